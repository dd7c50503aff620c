// Splitting a clone run or a scan into shards, and joining their outputs.
//
// Shard K/N (1-based: 1 <= K <= N) owns the items (clones, scan samples)
// whose 0-based index i has i mod N = K - 1.  The slices are interleaved so
// that neighbouring items, which tend to cost the same, spread over all
// shards; together the N shards own every item exactly once.
//
// Row text (one format for a whole run and for a shard):
//   line 1      "# shard K/N run HHHHHHHHHHHHHHHH titles T rows R"
//               (a whole run is shard 1/1; H the run's options hash in 16
//               lower-case hex digits; T title lines; R data lines)
//   T lines     the table's column titles, the same in every shard
//   R lines     the rows; the first decimal number on a line is the item's
//               index, and the rows are in order of index, the rows of one
//               item in the producer's order (by the time of the approach)
// Every line ends with '\n'.  As all rows of an item come from the one shard
// that owns it, sorting the shards' rows by index (stable) gives the rows of
// the whole run in its order, and merge_shards reproduces the output of the
// unsharded run byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace apophis {

struct Shard {
  std::uint32_t index = 1;  // K, 1-based
  std::uint32_t count = 1;  // N
};

struct ShardParse {
  Shard shard;
  std::string error;  // empty when parsed
  bool ok() const { return error.empty(); }
};

// "K/N" with decimal K and N, 1 <= K <= N <= MAX_SHARDS; anything else
// (signs, blanks, missing parts, overflow) gives an error that says why.
constexpr std::uint32_t MAX_SHARDS = 1000000;
ShardParse parse_shard(std::string_view text);

// Whether shard K/N owns item i (0-based).
constexpr bool shard_owns(std::uint64_t item, const Shard& shard) {
  return item % shard.count == shard.index - 1;
}

// The items 0 .. count-1 owned by shard K/N, in increasing order (none for
// an invalid shard).
std::vector<std::uint64_t> owned_items(std::uint64_t count, const Shard& shard);

// FNV-1a (64 bit) of the run's canonical options: the options that change
// the rows, without --shard and --threads, so that the shards of one run
// carry the same hash.
std::uint64_t options_hash(std::string_view canonical_options);

// The whole text of one shard (or of the whole run, shard 1/1): the header
// line, the titles and the rows, each line without its '\n'.  The rows must
// be in order of index.
std::string format_rows(const Shard& shard, std::uint64_t run_hash,
                        const std::vector<std::string>& titles,
                        const std::vector<std::string>& rows);

struct ShardInput {
  std::string name;  // for the messages (the file's path)
  std::string text;  // its whole content
};

struct MergeResult {
  std::string output;  // the whole run's text (format_rows with shard 1/1)
  std::string error;   // empty when merged
  bool ok() const { return error.empty(); }
};

// Joins the outputs of all N shards of one run, given once each in any
// order.  Checks: every header well formed, the same N, run hash and titles
// in all, each K present exactly once, the row count of each header met,
// every row's index owned by its shard and the indices non-decreasing, every
// line complete.
MergeResult merge_shards(const std::vector<ShardInput>& inputs);

}  // namespace apophis
