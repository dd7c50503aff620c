/*
 * Splits the items of a run among N shards and puts the shards' text outputs back together. An
 * item goes to a shard by its index modulo N, so the shards need no word from each other.
 * format_rows writes a header with the shard, the options hash and the line counts above the
 * titles and rows; merge_shards reads that header back, and uses it to refuse inputs that are cut,
 * repeated, missing or from another run. The merged text goes through format_rows again as shard
 * 1/1. Failures are returned as error strings, and a failed merge gives no output.
 */
#include "analysis/shards.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace apophis {

namespace {

// Digits only, so signs and blanks are refused, while leading zeros pass ("007" is 7). Ten digits
// at most always fit the 64-bit value, so the range check below sees the true number.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  for (char ch : text) {
    if (ch < '0' || ch > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value > MAX_SHARDS) {
    return std::uint32_t{MAX_SHARDS + 1};  // recognised as too large by the caller
  }
  return static_cast<std::uint32_t>(value);
}

// Always 16 lower-case digits with leading zeros, the only form of the hash that parse_header
// accepts; the 17th char is the terminating null.
std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

struct Header {
  Shard shard;
  std::uint64_t run_hash = 0;
  std::uint64_t titles = 0;
  std::uint64_t rows = 0;
};

// Reads one unsigned decimal number that runs up to the next blank or the end.
bool take_number(std::string_view& text, std::uint64_t& value) {
  // Stops at the first character that is not a digit: "3/8 run" gives 3 and leaves "/8 run". With
  // no digit in front, or a number beyond 64 bits, text stays where it was.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool take_literal(std::string_view& text, std::string_view literal) {
  if (text.substr(0, literal.size()) != literal) {
    return false;
  }
  text.remove_prefix(literal.size());
  return true;
}

// Consumes the line from the left, literal by literal, in the exact wording of format_rows; a
// change to one needs the same change in the other.
std::optional<Header> parse_header(std::string_view line) {
  Header h;
  std::uint64_t k = 0;
  std::uint64_t n = 0;
  if (!take_literal(line, "# shard ") || !take_number(line, k) || !take_literal(line, "/") ||
      !take_number(line, n) || !take_literal(line, " run ")) {
    return std::nullopt;
  }
  if (line.size() < 16) {
    return std::nullopt;
  }
  const std::string_view hash = line.substr(0, 16);
  if (!std::all_of(hash.begin(), hash.end(),
                   [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); })) {
    return std::nullopt;
  }
  // The result needs no check: all 16 characters are known to be hex digits, and 16 of them
  // exactly fill 64 bits.
  std::from_chars(hash.data(), hash.data() + 16, h.run_hash, 16);
  line.remove_prefix(16);
  if (!take_literal(line, " titles ") || !take_number(line, h.titles) ||
      !take_literal(line, " rows ") || !take_number(line, h.rows) || !line.empty()) {
    return std::nullopt;
  }
  // Checked before the narrowing to 32 bits. merge_shards relies on it too: it sizes a table by n
  // and indexes it with k - 1.
  if (n < 1 || n > MAX_SHARDS || k < 1 || k > n) {
    return std::nullopt;
  }
  h.shard = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n)};
  return h;
}

// The item index of a row: its first decimal number.
std::optional<std::uint64_t> row_item(std::string_view row) {
  // Skips whatever stands before the first digit, so "  12  3.5" is item 12. An index too large
  // for 64 bits counts as none.
  const auto first = std::find_if(row.begin(), row.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (first == row.end()) {
    return std::nullopt;
  }
  const char* begin = row.data() + (first - row.begin());
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(begin, row.data() + row.size(), value);
  if (ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

// The text is a view into the caller's input, copied only when the merged output is built.
struct Row {
  std::uint64_t item;
  std::string_view text;
};

}  // namespace

ShardParse parse_shard(std::string_view text) {
  ShardParse out;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    out.error = "shard '" + std::string(text) + "' is not of the form K/N";
    return out;
  }
  const auto k = parse_count(text.substr(0, slash));
  // Everything after the first slash, so "1/2/3" fails here on its second slash.
  const auto n = parse_count(text.substr(slash + 1));
  if (!k || !n) {
    out.error = "shard '" + std::string(text) + "' is not of the form K/N with whole numbers K and N";
    return out;
  }
  // N comes before K, so that K is compared with a valid N; a K that was cut to MAX_SHARDS + 1 is
  // then larger than any N allowed.
  if (*n < 1 || *n > MAX_SHARDS) {
    out.error = "shard '" + std::string(text) + "': the number of shards N must be from 1 to " +
                std::to_string(MAX_SHARDS);
    return out;
  }
  if (*k < 1 || *k > *n) {
    out.error = "shard '" + std::string(text) + "': K must be from 1 to N (shards count from 1)";
    return out;
  }
  out.shard = {*k, *n};
  return out;
}

// The 64-bit FNV-1a hash. The cast to unsigned char keeps bytes above 127 from being sign-extended
// where char is signed, which would make the hash depend on the platform.
std::uint64_t options_hash(std::string_view canonical_options) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char ch : canonical_options) {
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The titles and rows must hold no newline of their own, or the counts in the header would no
// longer match the lines.
std::string format_rows(const Shard& shard, std::uint64_t run_hash,
                        const std::vector<std::string>& titles,
                        const std::vector<std::string>& rows) {
  std::string out = "# shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count) +
                    " run " + hex16(run_hash) + " titles " + std::to_string(titles.size()) +
                    " rows " + std::to_string(rows.size()) + "\n";
  for (const auto& line : titles) {
    out += line;
    out += '\n';
  }
  for (const auto& line : rows) {
    out += line;
    out += '\n';
  }
  return out;
}

MergeResult merge_shards(const std::vector<ShardInput>& inputs) {
  MergeResult result;
  if (inputs.empty()) {
    result.error = "no shard outputs to merge";
    return result;
  }
  std::optional<Header> first;
  std::vector<std::string_view> titles;
  std::vector<const ShardInput*> by_index;
  std::vector<Row> rows;
  for (const ShardInput& input : inputs) {
    const std::string& name = input.name;
    std::string_view text = input.text;
    // Also what makes the splitting below work: with a newline at the end, find always succeeds
    // and end + 1 never passes the end of the text.
    if (!text.empty() && text.back() != '\n') {
      result.error = name + ": the last line is incomplete (no newline): a truncated shard output?";
      return result;
    }
    std::vector<std::string_view> lines;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      lines.push_back(text.substr(0, end));
      text.remove_prefix(end + 1);
    }
    if (lines.empty()) {
      result.error = name + ": empty, not a shard output";
      return result;
    }
    const auto header = parse_header(lines[0]);
    if (!header) {
      result.error = name + ": the first line is not a shard header (# shard K/N run H titles T rows R)";
      return result;
    }
    const Shard& shard = header->shard;
    const std::string label = name + " (shard " + std::to_string(shard.index) + "/" +
                              std::to_string(shard.count) + ")";
    // The first input sets the shard count and hash that the others must match.
    if (!first) {
      first = header;
      by_index.assign(shard.count, nullptr);
    } else if (shard.count != first->shard.count) {
      result.error = label + ": the run was split into " + std::to_string(first->shard.count) +
                     " shards, this one says " + std::to_string(shard.count);
      return result;
    } else if (header->run_hash != first->run_hash) {
      result.error = label + ": from a different run (options hash " + hex16(header->run_hash) +
                     ", expected " + hex16(first->run_hash) + ")";
      return result;
    }
    if (by_index[shard.index - 1] != nullptr) {
      result.error = label + ": given twice (also " + by_index[shard.index - 1]->name + ")";
      return result;
    }
    by_index[shard.index - 1] = &input;
    const std::size_t after_header = lines.size() - 1;
    // The titles are compared first so that the unsigned subtraction cannot wrap. With 10 lines
    // after the header and 2 titles, rows must be 8. It also keeps title_end within the lines.
    if (header->titles > after_header || header->rows != after_header - header->titles) {
      result.error = label + ": has " + std::to_string(after_header) +
                     " lines after the header, its header says " +
                     std::to_string(header->titles + header->rows);
      return result;
    }
    const auto title_begin = lines.begin() + 1;
    const auto title_end = title_begin + static_cast<std::ptrdiff_t>(header->titles);
    if (&input == &inputs.front()) {
      titles.assign(title_begin, title_end);
    } else if (!std::equal(titles.begin(), titles.end(), title_begin, title_end)) {
      result.error = label + ": its column titles differ from those of " + inputs.front().name;
      return result;
    }
    std::uint64_t previous = 0;
    for (auto it = title_end; it != lines.end(); ++it) {
      const auto line_number = std::to_string(it - lines.begin() + 1);
      const auto item = row_item(*it);
      if (!item) {
        result.error = label + ", line " + line_number + ": no item index in the row";
        return result;
      }
      if (!shard_owns(*item, shard)) {
        result.error = label + ", line " + line_number + ": item " + std::to_string(*item) +
                       " does not belong to this shard";
        return result;
      }
      // Equal items pass, since one item may have several rows.
      if (*item < previous) {
        result.error = label + ", line " + line_number + ": rows out of order (item " +
                       std::to_string(*item) + " after " + std::to_string(previous) + ")";
        return result;
      }
      previous = *item;
      rows.push_back({*item, *it});
    }
  }
  std::string missing;
  for (std::size_t k = 0; k < by_index.size(); ++k) {
    if (by_index[k] == nullptr) {
      missing += (missing.empty() ? "" : ", ") + std::to_string(k + 1);
    }
  }
  if (!missing.empty()) {
    result.error = "shards missing of " + std::to_string(first->shard.count) + ": " + missing;
    return result;
  }

  // Stable, so the rows of one item, which all come from the one shard that owns it, keep their
  // written order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.item < b.item; });
  std::vector<std::string> title_text(titles.begin(), titles.end());
  std::vector<std::string> row_text;
  row_text.reserve(rows.size());
  for (const Row& row : rows) {
    row_text.emplace_back(row.text);
  }
  result.output = format_rows(Shard{1, 1}, first->run_hash, title_text, row_text);
  return result;
}

std::vector<std::uint64_t> owned_items(std::uint64_t count, const Shard& shard) {
  std::vector<std::uint64_t> items;
  // A shard count of 0 would divide by zero below, and the loop would never advance.
  if (shard.count == 0 || shard.index == 0 || shard.index > shard.count) {
    return items;
  }
  items.reserve(static_cast<std::size_t>(count / shard.count + 1));
  // For 10 items and N = 3, shard 1 gets 0, 3, 6, 9 and shard 2 gets 1, 4, 7. With fewer items
  // than shards, the last shards get none.
  for (std::uint64_t i = shard.index - 1; i < count; i += shard.count) {
    items.push_back(i);
  }
  return items;
}

}  // namespace apophis
