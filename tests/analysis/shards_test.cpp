// Shards: parsing K/N, the partition of the items, and the merge of the
// shards' outputs into the single run's output, byte for byte, with the
// mistakes a user can make (a shard missing, given twice, from another run,
// cut short) reported.
#include "analysis/shards.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analysis/clone_run_support.h"
#include "analysis/run_items.h"

namespace apophis {
namespace {

TEST(ParseShard, AcceptsKOfNAndSaysWhatIsWrongOtherwise) {
  struct Case {
    const char* text;
    bool ok;
    Shard shard;
    // A piece of the message a refused text must give; the accepted rows leave it empty and it
    // isn't looked at for them.
    const char* error_part;
  };
  // The limits are tried from both sides: 1000000 shards are accepted and 1000001 refused. Twenty
  // nines exceed 2^64 - 1, so that text must fail as a number and not wrap round into the allowed
  // range.
  const Case cases[] = {
      {"1/1", true, {1, 1}, ""},
      {"3/4", true, {3, 4}, ""},
      {"1000000/1000000", true, {1000000, 1000000}, ""},
      {"0/4", false, {}, "K must be from 1 to N"},
      {"5/4", false, {}, "K must be from 1 to N"},
      {"1/0", false, {}, "must be from 1 to"},
      {"1/1000001", false, {}, "must be from 1 to"},
      {"1/99999999999999999999", false, {}, "whole numbers"},
      {"-1/4", false, {}, "whole numbers"},
      {"+1/4", false, {}, "whole numbers"},
      {" 1/4", false, {}, "whole numbers"},
      {"1/4 ", false, {}, "whole numbers"},
      {"1.5/4", false, {}, "whole numbers"},
      {"1/", false, {}, "whole numbers"},
      {"/4", false, {}, "whole numbers"},
      {"14", false, {}, "not of the form K/N"},
      {"", false, {}, "not of the form K/N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ShardParse p = parse_shard(c.text);
    EXPECT_EQ(p.ok(), c.ok) << p.error;
    if (c.ok) {
      EXPECT_EQ(p.shard.index, c.shard.index);
      EXPECT_EQ(p.shard.count, c.shard.count);
    } else {
      EXPECT_NE(p.error.find(c.error_part), std::string::npos) << p.error;
    }
  }
}

TEST(ShardOwnership, TheShardsPartitionTheItems) {
  for (const std::uint32_t n : {1u, 2u, 3u, 7u, 64u}) {
    for (const std::uint64_t count : {0ull, 1ull, 10ull, 1001ull}) {
      std::set<std::uint64_t> seen;
      // The total counts repeats and the set does not, so both must equal the count. An item owned
      // twice while another is left out would still give the right total, but a smaller set. With
      // 10 items and 64 shards, most shards own nothing.
      std::size_t total = 0;
      for (std::uint32_t k = 1; k <= n; ++k) {
        for (const std::uint64_t i : owned_items(count, Shard{k, n})) {
          EXPECT_TRUE(shard_owns(i, Shard{k, n}));
          seen.insert(i);
          ++total;
        }
      }
      EXPECT_EQ(total, count) << n << " shards";
      EXPECT_EQ(seen.size(), count) << n << " shards";
    }
  }
}

// The text of a clone run (or of one shard of it), as a program would print it.
std::string clone_run_text(const CloneSetup& setup, const Shard& shard, unsigned threads) {
  const auto per_clone =
      run_items(setup.count, shard, threads, [&](std::uint64_t k) { return test::clone_rows(setup, k); });
  // Flattened in the order of the clones, since a merge refuses a shard whose rows are out of
  // order.
  std::vector<std::string> rows;
  for (const auto& clone : per_clone) {
    rows.insert(rows.end(), clone.begin(), clone.end());
  }
  // The same options for every shard, because shards with different hashes are refused as
  // different runs. The thread count stays out of it: it must not change the output.
  const std::uint64_t hash = options_hash("--clones 37 --seed 99942 --rule gaussian");
  return format_rows(shard, hash, {"clone,day,x,y,z"}, rows);
}

class MergeTest : public ::testing::Test {
 protected:
  // The single run uses 3 threads and the shards 2, so the byte comparison also covers the thread
  // count. Shard numbers start at 1 but the vector at 0: shards[2] is shard 3/4.
  void SetUp() override {
    single = clone_run_text(setup, Shard{1, 1}, 3);
    for (std::uint32_t k = 1; k <= 4; ++k) {
      shards.push_back({"shard" + std::to_string(k) + ".csv", clone_run_text(setup, Shard{k, 4}, 2)});
    }
  }

  // 37 clones do not divide evenly by 4: the shards own 10, 9, 9 and 9 of them, at two rows a
  // clone.
  CloneSetup setup = test::small_clone_setup(37);
  std::string single;
  std::vector<ShardInput> shards;
};

TEST_F(MergeTest, FourShardsMergedAreTheSingleRunByteForByte) {
  // In any order of the files.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{2, 0, 3, 1}}) {
    std::vector<ShardInput> inputs;
    for (const int i : order) {
      inputs.push_back(shards[static_cast<std::size_t>(i)]);
    }
    const MergeResult merged = merge_shards(inputs);
    ASSERT_TRUE(merged.ok()) << merged.error;
    EXPECT_EQ(merged.output, single);
  }
  // The hash is the 16 characters after the 16 of "# shard 1/1 run ". It is taken from the text
  // itself, so this checks the header's layout and counts, not the hash's value.
  EXPECT_EQ(single.substr(0, single.find('\n')),
            "# shard 1/1 run " + std::string(single.substr(16, 16)) + " titles 1 rows 74");
  // The whole run merged alone is itself.
  const MergeResult alone = merge_shards({{"all.csv", single}});
  ASSERT_TRUE(alone.ok()) << alone.error;
  EXPECT_EQ(alone.output, single);
}

TEST_F(MergeTest, RefusesIncompleteOrMixedSetsOfShards) {
  // Takes the position in the vector, not the shard's number: without(2) leaves out shard 3/4, the
  // one the "missing" case expects to see named.
  auto without = [&](std::size_t drop) {
    std::vector<ShardInput> v;
    for (std::size_t i = 0; i < shards.size(); ++i) {
      if (i != drop) {
        v.push_back(shards[i]);
      }
    }
    return v;
  };
  struct Case {
    const char* name;
    std::vector<ShardInput> inputs;
    const char* error_part;
  };
  // Shards 1, 2, 3 and 2 again: four files, with shard 4 absent too, yet the repeat is what must
  // be reported.
  std::vector<ShardInput> twice = without(3);
  twice.push_back(shards[1]);
  std::vector<ShardInput> other_run = without(2);
  {
    std::string text = shards[2].text;
    const std::string other_hash = format_rows(Shard{3, 4}, options_hash("--clones 38"), {}, {});
    // The first 32 characters, up to the end of the hash, come from the other run's header; the
    // titles and rows counts stay this shard's own, so only the hash is wrong.
    text.replace(0, text.find('\n'), other_hash.substr(0, 32) + text.substr(32, text.find('\n') - 32));
    other_run.push_back({"other.csv", text});
  }
  std::vector<ShardInput> truncated = without(1);
  // Cuts into the last row and takes its newline with it.
  truncated.push_back({"cut.csv", shards[1].text.substr(0, shards[1].text.size() - 5)});
  std::vector<ShardInput> short_rows = without(1);
  {
    std::string text = shards[1].text;
    // The search starts before the final newline and so finds the one that ends the row before.
    // The text still ends in a whole line, but the header promises one row more than there is.
    text.erase(text.rfind('\n', text.size() - 2) + 1);  // drop the last row whole
    short_rows.push_back({"short.csv", text});
  }
  std::vector<ShardInput> foreign_row = without(0);
  {
    std::string text = shards[0].text;
    // Goes in after the header and the title line. Clone 1 belongs to shard 2/4, while shard 1/4
    // owns clones 0, 4, 8 and so on.
    text.insert(text.find('\n', text.find('\n') + 1) + 1, "1,1000,0x1p+0,0x1p+0,0x1p+0\n");
    // Keep the header's count right, so that the row's owner is what fails.
    const std::size_t rows_at = text.find(" rows ") + 6;
    const std::size_t rows_end = text.find('\n');
    // The count is the header's last field, so it runs to the first newline; here 20 becomes 21.
    const int rows = std::stoi(text.substr(rows_at, rows_end - rows_at)) + 1;
    text.replace(rows_at, rows_end - rows_at, std::to_string(rows));
    foreign_row.push_back({"foreign.csv", text});
  }
  std::vector<ShardInput> other_titles = without(3);
  {
    std::string text = shards[3].text;
    const std::size_t at = text.find("clone,day");
    text.replace(at, 9, "clone,date");
    other_titles.push_back({"titles.csv", text});
  }
  std::vector<ShardInput> out_of_order = without(2);
  {
    // Shard 3's last row (its last clone) moved before its first, the
    // header and the set of rows intact: merged, it would sit in the wrong place.
    std::string text = shards[2].text;
    const std::size_t first_row = text.find('\n', text.find('\n') + 1) + 1;
    const std::size_t last_row = text.rfind('\n', text.size() - 2) + 1;
    // Copied before the erase. The first row lies ahead of the erased part, so its position still
    // holds for the insert.
    const std::string last = text.substr(last_row);
    text.erase(last_row);
    text.insert(first_row, last);
    out_of_order.push_back({"swapped.csv", text});
  }
  std::vector<ShardInput> other_split = without(3);
  // The options and so the hash are the same as the others'; only the number of shards differs, 5
  // against 4.
  other_split.push_back({"five.csv", clone_run_text(setup, Shard{4, 5}, 1)});

  const Case cases[] = {
      {"missing", without(2), "shards missing of 4: 3"},
      {"twice", twice, "given twice"},
      {"other_run", other_run, "from a different run"},
      {"truncated", truncated, "incomplete"},
      {"short_rows", short_rows, "lines after the header"},
      {"foreign_row", foreign_row, "does not belong to this shard"},
      {"other_titles", other_titles, "column titles differ"},
      {"other_split", other_split, "split into 4 shards"},
      {"out_of_order", out_of_order, "rows out of order"},
      {"none", {}, "no shard outputs"},
      {"not_a_shard", {{"notes.txt", "hello\n"}}, "not a shard header"},
      {"empty", {{"empty.csv", ""}}, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeResult r = merge_shards(c.inputs);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
    // A refused merge must leave no partial output that could be taken for a whole run.
    EXPECT_TRUE(r.output.empty());
  }
}

TEST(OptionsHash, IsFnv1aOfTheCanonicalOptions) {
  // The published FNV-1a 64 test values.
  EXPECT_EQ(options_hash(""), 0xcbf29ce484222325ULL);
  // One byte is enough to tell FNV-1a, which xors the byte in and then multiplies, from FNV-1,
  // which multiplies first.
  EXPECT_EQ(options_hash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(options_hash("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
}  // namespace apophis
