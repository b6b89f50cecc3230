#include "components/data_grid/cell_order.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "components/data_grid/parallel.h"
#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::ui {
namespace {

constexpr std::size_t kTextTag = 4;  // CellValue::tag() of a Text

int rank_of_tag(std::size_t tag) {
  switch (tag) {
    case 0: return 0;
    case 1:
    case 2:
    case 3: return 1;
    case 4: return 2;
    default: return 3;
  }
}

double parse_numeric(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    return std::numeric_limits<double>::quiet_NaN();
  return out;
}

double as_double(const db::CellValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v.v)) return *d;
  return parse_numeric(std::get<db::NumericValue>(v.v).text.view());
}

// IEEE 754 totalOrder as a signed key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Folds the accented Latin lower-case letters the order treats as their base letter.
std::uint32_t fold_accent(std::uint32_t c) {
  if (c < 0xE0 || c > 0xFC) return c;
  if (c <= 0xE4) return 'a';
  if (c == 0xE7) return 'c';
  if (c >= 0xE8 && c <= 0xEB) return 'e';
  if (c >= 0xEC && c <= 0xEF) return 'i';
  if (c == 0xF1) return 'n';
  if (c >= 0xF2 && c <= 0xF6) return 'o';
  if (c >= 0xF9) return 'u';
  return c;
}

// Walks a text yielding its lower-cased code points (db/base/text_case's mapping), without
// building the lower-cased string.
class LowerWalker {
 public:
  explicit LowerWalker(std::string_view s) : s_(s) {}
  // False at the end.
  bool next(std::uint32_t& out) {
    if (pending_) {
      out = pending_;
      pending_ = 0;
      return true;
    }
    if (i_ >= s_.size()) return false;
    const auto b = static_cast<unsigned char>(s_[i_]);
    if (b < 0x80) {
      ++i_;
      out = static_cast<unsigned char>(db::ascii_to_lower(static_cast<char>(b)));
      return true;
    }
    std::uint32_t cp = 0;
    std::size_t n = db::decode_utf8(s_, i_, cp);
    if (n == 0) {
      ++i_;
      out = 0xFFFD;
      return true;
    }
    i_ += n;
    const db::LowerCodePoint lower = db::lower_code_point(cp);
    out = lower.first;
    pending_ = lower.second;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t pending_ = 0;
};

std::strong_ordering compare_texts(std::string_view a, std::string_view b) {
  LowerWalker wa(a), wb(b);
  for (;;) {
    std::uint32_t ca = 0, cb = 0;
    const bool ha = wa.next(ca), hb = wb.next(cb);
    if (!ha || !hb) {
      if (ha != hb) return ha ? std::strong_ordering::greater : std::strong_ordering::less;
      break;
    }
    ca = fold_accent(ca);
    cb = fold_accent(cb);
    if (ca != cb) return ca <=> cb;
  }
  const int c = a.compare(b);  // bytes decide between texts that fold alike
  return c <=> 0;
}

}  // namespace

std::strong_ordering compare_cell_values(const db::CellValue& a, const db::CellValue& b) {
  const int ra = rank_of_tag(a.tag()), rb = rank_of_tag(b.tag());
  if (ra != rb) return ra <=> rb;
  switch (ra) {
    case 1: {
      const auto* ia = std::get_if<std::int64_t>(&a.v);
      const auto* ib = std::get_if<std::int64_t>(&b.v);
      if (ia && ib) return *ia <=> *ib;
      return total_order_key(as_double(a)) <=> total_order_key(as_double(b));
    }
    case 2:
      return compare_texts(std::get<db::TextValue>(a.v).text.view(),
                           std::get<db::TextValue>(b.v).text.view());
    case 3: {
      const auto* ba = std::get_if<db::BlobValue>(&a.v);
      const auto* bb = std::get_if<db::BlobValue>(&b.v);
      if (ba && bb) return ba->size <=> bb->size;
      const auto* xa = std::get_if<db::BytesValue>(&a.v);
      const auto* xb = std::get_if<db::BytesValue>(&b.v);
      if (xa && xb) {
        const std::size_t la = xa->bytes ? xa->bytes->size() : 0;
        const std::size_t lb = xb->bytes ? xb->bytes->size() : 0;
        return la <=> lb;
      }
      return std::strong_ordering::equal;
    }
    default: return std::strong_ordering::equal;
  }
}

std::strong_ordering compare_cell_values(const std::optional<db::CellValue>& a,
                                         const std::optional<db::CellValue>& b) {
  static const db::CellValue null = db::CellValue::null();
  return compare_cell_values(a ? *a : null, b ? *b : null);
}

namespace {

// The sort works on one entry per row built up front, so most comparisons stay on a flat array
// and never reach the cells: two keys ordering the rows by rank and then, for texts, by the
// first 15 bytes of the folded text, for numbers by their value as a double. Keys that tie fall
// back to the whole folded text and the raw bytes (texts) or to compare_cell_values, then to the
// row's place in the input, which keeps the sort stable and the order total.
struct Entry {
  std::uint64_t key0;  // rank in the top byte; for texts, then folded bytes 0..6
  std::uint64_t key1;  // texts: folded bytes 7..14; numbers: the double's total order
  std::size_t index;   // position in the input order
};

constexpr std::uint64_t kTextRank = 2;

void append_folded(std::string& out, std::string_view text) {
  LowerWalker walker(text);
  std::uint32_t c = 0;
  while (walker.next(c)) db::append_utf8(out, fold_accent(c));
}

// Big-endian bytes [from, from + count) of `s`, zero past its end, placed from bit `top` down.
std::uint64_t packed_bytes(std::string_view s, std::size_t from, std::size_t count) {
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint64_t byte = from + k < s.size() ? static_cast<unsigned char>(s[from + k]) : 0;
    key |= byte << (8 * (count - 1 - k));
  }
  return key;
}

class RowSorter {
 public:
  RowSorter(const std::vector<RowHandle>& order, const LoadedRows& rows, std::size_t column,
            bool descending)
      : descending_(descending), rows_(rows), column_(column), order_(order) {
    const std::size_t n = order.size();
    folded_.resize(n);
    entries_.resize(n);
    const std::size_t chunks = chunk_count(n, 50'000);
    arenas_.resize(chunks);
    for_each_chunk(n, chunks, [&](std::size_t k, std::size_t begin, std::size_t end) {
      build(arenas_[k], begin, end);
    });
  }

  // Sorts [from, end) and merges it after the sorted [0, from).
  std::vector<RowHandle> sorted(std::size_t from) {
    const auto less = [this](const Entry& a, const Entry& b) { return before(a, b); };
    const auto mid = entries_.begin() + static_cast<std::ptrdiff_t>(from);
    parallel_sort(mid, entries_.end(), less);
    if (from > 0) std::inplace_merge(entries_.begin(), mid, entries_.end(), less);
    std::vector<RowHandle> out(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) out[i] = order_[entries_[i].index];
    return out;
  }

 private:
  // Cells are read in place from the batch: texts by view, a value only where one is needed.
  bool has(std::size_t i) const { return rows_.has(order_[i], column_); }
  std::size_t tag(std::size_t i) const { return has(i) ? rows_.tag(order_[i], column_) : 0; }
  db::CellValue cell(std::size_t i) const {
    return has(i) ? rows_.cell(order_[i], column_) : db::CellValue::null();
  }

  void build(std::string& arena, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> start(end - begin + 1);
    for (std::size_t i = begin; i < end; ++i) {
      start[i - begin] = arena.size();
      if (tag(i) == kTextTag) append_folded(arena, rows_.text(order_[i], column_));
    }
    start[end - begin] = arena.size();
    for (std::size_t i = begin; i < end; ++i) {
      const auto r = static_cast<std::uint64_t>(rank_of_tag(tag(i)));
      Entry e{r << 56, 0, i};
      if (r == kTextRank) {
        folded_[i] = std::string_view(arena).substr(start[i - begin],
                                                    start[i - begin + 1] - start[i - begin]);
        e.key0 |= packed_bytes(folded_[i], 0, 7);
        e.key1 = packed_bytes(folded_[i], 7, 8);
      } else if (r == 1) {
        e.key1 = static_cast<std::uint64_t>(total_order_key(as_double(cell(i)))) ^ (1ull << 63);
      }
      entries_[i] = e;
    }
  }

  bool before(const Entry& a, const Entry& b) const {
    const int c = descending_ ? compare(b, a) : compare(a, b);
    return c != 0 ? c < 0 : a.index < b.index;
  }
  int compare(const Entry& a, const Entry& b) const {
    if (a.key0 != b.key0) return a.key0 < b.key0 ? -1 : 1;
    if (a.key1 != b.key1) return a.key1 < b.key1 ? -1 : 1;
    if ((a.key0 >> 56) == kTextRank) {
      if (const int f = folded_[a.index].compare(folded_[b.index]); f != 0) return f;
      return rows_.text(order_[a.index], column_).compare(rows_.text(order_[b.index], column_));
    }
    // Equal doubles: two Ints may still differ beyond a double's precision.
    const auto o = compare_cell_values(cell(a.index), cell(b.index));
    return o < 0 ? -1 : o > 0 ? 1 : 0;
  }

  bool descending_;
  const LoadedRows& rows_;
  std::size_t column_;
  const std::vector<RowHandle>& order_;
  std::vector<std::string_view> folded_;  // texts only
  std::vector<std::string> arenas_;       // one per chunk, holding the folded texts
  std::vector<Entry> entries_;
};

void sort_range(std::vector<RowHandle>& order, std::size_t from, const LoadedRows& rows,
                std::size_t column, bool descending) {
  RowSorter sorter(order, rows, column, descending);
  order = sorter.sorted(from);
}

}  // namespace

void sort_rows(std::vector<RowHandle>& order, const LoadedRows& rows, std::size_t column,
               bool descending) {
  if (order.size() < 2) return;
  sort_range(order, 0, rows, column, descending);
}

void merge_sorted_rows(std::vector<RowHandle>& order, std::size_t sorted_prefix,
                       const LoadedRows& rows, std::size_t column, bool descending) {
  sorted_prefix = std::min(sorted_prefix, order.size());
  if (sorted_prefix == order.size()) return;
  sort_range(order, sorted_prefix, rows, column, descending);
}

}  // namespace tavoln::ui
