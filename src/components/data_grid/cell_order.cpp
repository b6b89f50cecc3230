#include "components/data_grid/cell_order.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "db/utf8.h"

namespace tavoln::ui {
namespace {

int rank(const db::CellValue& v) {
  switch (v.tag()) {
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

// Walks a text yielding its lower-cased code points; U+0130 is the one character whose full
// lower-case mapping differs from the simple one (i followed by a combining dot above).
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
      out = (b >= 'A' && b <= 'Z') ? b + 32u : b;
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
    if (cp < 0xC0) {
      out = cp;
    } else if (cp == 0x130) {
      out = 'i';
      pending_ = 0x307;
    } else {
      out = static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(cp)));
    }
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

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::strong_ordering compare_cell_values(const db::CellValue& a, const db::CellValue& b) {
  const int ra = rank(a), rb = rank(b);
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

// The sort reads each key many times: resolving the row and the text once per row first keeps
// the comparisons on one pointer each instead of a chain of them.
struct SortKey {
  std::string_view text;  // the Text value's bytes, when the cell is Text
  std::uint64_t prefix;   // text_prefix of the text: decides most comparisons without the bytes
  const db::CellValue* cell;
  RowHandle handle;
};

// The first four folded characters in 16-bit slots (character + 1; 0 past the end). A character
// from U+FFFE up ends the prefix with 0xFFFF. Keys that differ order as the texts do; equal keys
// leave it to the full comparison.
std::uint64_t text_prefix(std::string_view text) {
  LowerWalker walker(text);
  std::uint64_t key = 0;
  for (int slot = 0; slot < 4; ++slot) {
    std::uint32_t c = 0;
    std::uint64_t v = 0;
    const bool more = walker.next(c);
    if (more) v = fold_accent(c) < 0xFFFE ? fold_accent(c) + 1 : 0xFFFF;
    key |= v << (48 - 16 * slot);
    if (!more || v == 0xFFFF) break;
  }
  return key;
}

struct KeyLess {
  bool descending;
  bool operator()(const SortKey& x, const SortKey& y) const {
    const SortKey& a = descending ? y : x;
    const SortKey& b = descending ? x : y;
    if (a.text.data() && b.text.data()) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return compare_texts(a.text, b.text) < 0;
    }
    return compare_cell_values(*a.cell, *b.cell) < 0;
  }
};

void sort_range(std::vector<RowHandle>::iterator first, std::vector<RowHandle>::iterator last,
                std::vector<RowHandle>::iterator merge_from, const LoadedRows& rows,
                std::size_t column, bool descending) {
  static const db::CellValue null = db::CellValue::null();
  std::vector<SortKey> keys;
  keys.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) {
    const db::CellValue* cell = rows.find(*it, column);
    if (!cell) cell = &null;
    const auto* t = std::get_if<db::TextValue>(&cell->v);
    const std::string_view text = t ? t->text.view() : std::string_view();
    keys.push_back({text, t ? text_prefix(text) : 0, cell, *it});
  }
  const KeyLess less{descending};
  const auto mid = keys.begin() + (merge_from - first);
  std::stable_sort(mid, keys.end(), less);
  if (mid != keys.begin()) std::inplace_merge(keys.begin(), mid, keys.end(), less);
  for (std::size_t i = 0; i < keys.size(); ++i)
    first[static_cast<std::ptrdiff_t>(i)] = keys[i].handle;
}

}  // namespace

void sort_rows(std::vector<RowHandle>& order, const LoadedRows& rows, std::size_t column,
               bool descending) {
  if (order.size() < 2) return;
  sort_range(order.begin(), order.end(), order.begin(), rows, column, descending);
}

void merge_sorted_rows(std::vector<RowHandle>& order, std::size_t sorted_prefix,
                       const LoadedRows& rows, std::size_t column, bool descending) {
  sorted_prefix = std::min(sorted_prefix, order.size());
  if (sorted_prefix == order.size()) return;
  sort_range(order.begin(), order.end(), order.begin() + static_cast<std::ptrdiff_t>(sorted_prefix),
             rows, column, descending);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b));
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t n = db::decode_utf8(text, i, cp);
    if (n == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    i += n;
    if (cp == 0x130) {
      out.push_back('i');
      append_utf8(out, 0x307);
    } else {
      append_utf8(out, static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(cp))));
    }
  }
  return out;
}

}  // namespace tavoln::ui
