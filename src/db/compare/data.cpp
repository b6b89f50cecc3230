// The value rules, the row pairing and the whole-table reads of the data comparison.
#include "db/compare/data.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "db/compare/structure.h"
#include "db/table_reads.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// A decimal in canonical form, so that equal values have equal fields: no leading zeros in whole,
// no trailing zeros in fraction, no negative zero. The views point into the parsed text, which
// must outlive them.
struct Decimal {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

// True for empty text, which lets parse_decimal accept ".5" and "5."; the caller refuses the case
// where both parts are empty.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  std::string_view s = trim_unicode_whitespace(text);
  // Exponent forms are not expanded; decimal_texts_equal then falls back on comparing the texts.
  if (s.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  bool minus = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    minus = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string_view whole = s, fraction;
  if (auto dot = s.find('.'); dot != std::string_view::npos) {
    whole = s.substr(0, dot);
    fraction = s.substr(dot + 1);
  }
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction))
    return std::nullopt;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // "-007.50" becomes negative, "7", "5". "-0.00" strips down to two empty parts and loses its
  // sign, so it equals "0".
  return Decimal{minus && !(whole.empty() && fraction.empty()), whole, fraction};
}

// A numeric's text read as a double; an unreadable one is not a number.
double numeric_as_double(std::string_view text) {
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // The whole text must be consumed and in range, so "12x" and an overflowing value both become
  // NaN.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    return std::numeric_limits<double>::quiet_NaN();
  return d;
}

// Floating-point total order: equal only with identical bits.
bool same_float(double a, double b) {
  // Unlike ==, this finds a NaN equal to a NaN with the same bits, so an unchanged row does not
  // show as changed, and it tells 0.0 from -0.0.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Reached from cells_equal once nulls, text, binary values and exact decimal pairs are settled.
// What remains is mainly integers and reals, with a numeric against a real compared as doubles.
bool numbers_equal(const CellValue& a, const CellValue& b) {
  auto as_double = [](const CellValue& v) -> std::optional<double> {
    if (auto* i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v.v)) return *d;
    if (auto* n = std::get_if<NumericValue>(&v.v)) return numeric_as_double(n->text.view());
    return std::nullopt;
  };
  const auto* ia = std::get_if<std::int64_t>(&a.v);
  const auto* ib = std::get_if<std::int64_t>(&b.v);
  // Two integers are compared directly, because above 2^53 neighbours such as 9007199254740992 and
  // 9007199254740993 become the same double.
  if (ia && ib) return *ia == *ib;
  auto da = as_double(a), db = as_double(b);
  if (!da || !db) return value_to_string(a) == value_to_string(b);
  return same_float(*da, *db);
}

// The bytes a cell stands for when set against loaded binary content.
std::string_view raw_content(const CellValue& v, std::string& scratch) {
  // The view points either into the cell's own bytes or into scratch, so both must outlive it. A
  // BytesValue without content counts as empty.
  if (auto* b = std::get_if<BytesValue>(&v.v)) {
    if (!b->bytes) return {};
    return {reinterpret_cast<const char*>(b->bytes->data()), b->bytes->size()};
  }
  scratch = value_to_string(v);
  return scratch;
}

bool is_size_only(const CellValue& v) { return std::holds_alternative<BlobValue>(v.v); }

std::string thousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each remaining group of three: with 200000, i = 3 leaves 3 digits and
    // gives "200.000".
    if (i && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

void add_export_value(RowBatch& rows, const ExportValue& value) {
  std::visit(
      Overloaded{[&](NullValue) { rows.add_null(); }, [&](std::int64_t i) { rows.add_integer(i); },
                 [&](double d) { rows.add_real(d); },
                 [&](const ExportNumeric& n) { rows.add_numeric(n.text.view()); },
                 [&](const ExportText& t) { rows.add_text(t.text.view()); },
                 [&](const ExportBytes& b) {
                   // The bytes are copied into a vector of their own, so the rows stay valid after
                   // the export batch is gone.
                   rows.add_bytes(std::make_shared<const std::vector<std::uint8_t>>(b.bytes));
                 }},
      value);
}

// The positions must list the key columns in the same order for source and target, since the parts
// are joined in that order and the two texts are then compared.
std::string key_text(const RowBatch& rows, std::size_t row,
                     const std::vector<std::size_t>& positions) {
  std::string key;
  for (std::size_t p : positions) append_key_part(key, rows.cell(row, p));
  return key;
}

std::vector<CellValue> key_cells(const RowBatch& rows, std::size_t row,
                                 const std::vector<std::size_t>& positions) {
  std::vector<CellValue> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) out.push_back(rows.cell(row, p));
  return out;
}

}  // namespace

bool decimal_texts_equal(std::string_view a, std::string_view b) {
  auto pa = parse_decimal(a), pb = parse_decimal(b);
  // Both sides must parse for the comparison by value. Otherwise the trimmed texts decide, so
  // "NaN" equals "NaN " but "1e3" differs from "1000".
  if (pa && pb)
    return pa->negative == pb->negative && pa->whole == pb->whole && pa->fraction == pb->fraction;
  return trim_unicode_whitespace(a) == trim_unicode_whitespace(b);
}

// The order of the tests matters: nulls first, then exact decimals, then binary values, then text,
// and plain numbers last. Moving the numeric test down would send integer and numeric pairs
// through doubles and lose digits.
bool cells_equal(const CellValue& source, const CellValue& target) {
  // Null equals null here, unlike in SQL, and differs from every other value, the empty text
  // included.
  if (source.is_null() || target.is_null()) return source.is_null() && target.is_null();
  const auto* si = std::get_if<std::int64_t>(&source.v);
  const auto* ti = std::get_if<std::int64_t>(&target.v);
  const auto* sn = std::get_if<NumericValue>(&source.v);
  const auto* tn = std::get_if<NumericValue>(&target.v);
  if (si && tn) return decimal_texts_equal(tn->text.view(), std::to_string(*si));
  if (sn && ti) return decimal_texts_equal(sn->text.view(), std::to_string(*ti));
  if (sn && tn) return decimal_texts_equal(sn->text.view(), tn->text.view());
  const auto* sb = std::get_if<BlobValue>(&source.v);
  const auto* tb = std::get_if<BlobValue>(&target.v);
  // With only sizes known, equal size counts as equal. pair_table_rows lists such columns in
  // size_only_columns so that the result can be read with that in mind.
  if (sb && tb) return sb->size == tb->size;
  const bool s_bytes = std::holds_alternative<BytesValue>(source.v);
  const bool t_bytes = std::holds_alternative<BytesValue>(target.v);
  if (s_bytes || t_bytes) {
    // Loaded binary content compares by its bytes; against a value known only by its size,
    // by that size.
    std::string s1, s2;
    if (sb) return sb->size == raw_content(target, s2).size();
    if (tb) return tb->size == raw_content(source, s1).size();
    return raw_content(source, s1) == raw_content(target, s2);
  }
  if (std::holds_alternative<TextValue>(source.v) || std::holds_alternative<TextValue>(target.v) ||
      sb || tb)
    return value_to_string(source) == value_to_string(target);
  return numbers_equal(source, target);
}

// Null gives "N" and the text "ab" gives "V2:ab". The length keeps the parts apart: ("a", "bc")
// gives "V1:aV2:bc" and ("ab", "c") gives "V2:abV1:c". Rows pair on this text, not through
// cells_equal.
void append_key_part(std::string& key, const CellValue& cell) {
  if (cell.is_null()) {
    key += 'N';
    return;
  }
  std::string scratch;
  const std::string_view content = raw_content(cell, scratch);
  key += 'V';
  key += std::to_string(content.size());
  key += ':';
  key += content;
}

// Works in four steps: pair the columns by name, choose the key columns, index the target rows by
// key text, then walk the source rows and take one target row for each. Target rows left over
// exist only in the target.
std::expected<DataDiff, std::string> pair_table_rows(const QueryRows& source,
                                                     const QueryRows& target,
                                                     const std::vector<std::string>& key_names) {
  DataDiff out;
  std::vector<ColumnPair> pairs;
  std::vector<bool> target_paired(target.columns.size(), false);
  for (std::size_t s = 0; s < source.columns.size(); ++s) {
    const std::string_view name = source.columns[s].name.view();
    std::optional<std::size_t> found;
    for (std::size_t t = 0; t < target.columns.size() && !found; ++t)
      if (names_match(name, target.columns[t].name.view())) found = t;
    if (found) {
      pairs.push_back(ColumnPair{std::string(name), s, *found});
      target_paired[*found] = true;
    } else {
      out.one_side_columns.emplace_back(name);
    }
  }
  if (pairs.empty())
    return std::unexpected(std::string("As duas tabelas não têm nenhuma coluna com o mesmo nome"));
  for (std::size_t t = 0; t < target.columns.size(); ++t)
    if (!target_paired[t]) out.one_side_columns.push_back(target.columns[t].name.str());
  for (const ColumnPair& p : pairs) out.compared_columns.push_back(p.name);

  // These pointers lead into pairs, which must not grow from here on, since a reallocation would
  // leave them dangling.
  std::vector<const ColumnPair*> keys;
  if (key_names.empty()) {
    // Without a primary key the whole row is its own key, so a row edited on one side normally
    // counts as one row only in the source and one only in the target, not as changed.
    for (const ColumnPair& p : pairs) keys.push_back(&p);
  } else {
    for (const std::string& k : key_names) {
      auto it = std::find_if(pairs.begin(), pairs.end(),
                             [&](const ColumnPair& p) { return names_match(p.name, k); });
      // Fails rather than pairing on part of a key, which could match unrelated rows.
      if (it == pairs.end())
        return std::unexpected(fmt::format("A coluna da chave \"{}\" não existe no destino", k));
      keys.push_back(&*it);
    }
  }
  std::vector<std::size_t> source_keys, target_keys;
  for (const ColumnPair* k : keys) {
    out.key_columns.push_back(k->name);
    source_keys.push_back(k->source_index);
    target_keys.push_back(k->target_index);
  }

  const RowBatch& srows = source.rows;
  const RowBatch& trows = target.rows;
  for (const ColumnPair& p : pairs) {
    // One size-only cell on either side is enough to list the column, so both scans stop at the
    // first one found.
    bool size_only = false;
    for (std::size_t r = 0; r < srows.size() && !size_only; ++r)
      size_only = is_size_only(srows.cell(r, p.source_index));
    for (std::size_t r = 0; r < trows.size() && !size_only; ++r)
      size_only = is_size_only(trows.cell(r, p.target_index));
    if (size_only) out.size_only_columns.push_back(p.name);
  }

  // Target rows under each key text, first in first out: a chain through `next`.
  constexpr std::size_t kEnd = SIZE_MAX;
  // Row numbers of the first and last target row in the chain. A head of kEnd means that all its
  // rows have been taken.
  struct Chain {
    std::size_t head, tail;
  };
  std::unordered_map<std::string, Chain> index;
  index.reserve(trows.size());
  std::vector<std::size_t> next(trows.size(), kEnd);
  for (std::size_t r = 0; r < trows.size(); ++r) {
    // Target rows 0 and 3 with the same key give head 0, tail 3, next[0] = 3 and next[3] = kEnd.
    // Appending at the tail keeps table order without a list for each key.
    auto [it, fresh] = index.try_emplace(key_text(trows, r, target_keys), Chain{r, r});
    if (!fresh) {
      if (it->second.head == kEnd) it->second.head = r;
      else next[it->second.tail] = r;
      it->second.tail = r;
    }
  }
  std::vector<bool> matched(trows.size(), false);
  for (std::size_t r = 0; r < srows.size(); ++r) {
    auto it = index.find(key_text(srows, r, source_keys));
    // Either no target row has this key, or earlier source rows have used them all: three equal
    // source rows against two target rows leave one only in the source.
    if (it == index.end() || it->second.head == kEnd) {
      ++out.only_in_source_count;
      if (out.only_in_source_rows.size() < kCompareListLimit)
        out.only_in_source_rows.push_back(key_cells(srows, r, source_keys));
      continue;
    }
    const std::size_t t = it->second.head;
    // Takes the row off the chain, so each target row pairs with at most one source row and
    // duplicates are counted one to one.
    it->second.head = next[t];
    matched[t] = true;
    std::vector<CellDiff> cells;
    bool differs = false;
    for (const ColumnPair& p : pairs) {
      CellValue sv = srows.cell(r, p.source_index);
      CellValue tv = trows.cell(t, p.target_index);
      if (cells_equal(sv, tv)) continue;
      differs = true;
      // Once the list is full the cells are no longer collected, which bounds memory, but the
      // comparison goes on because the counts cover every row.
      if (out.changed_rows.size() < kCompareListLimit)
        cells.push_back(CellDiff{p.name, std::move(sv), std::move(tv)});
    }
    if (!differs) {
      ++out.equal_count;
      continue;
    }
    ++out.changed_count;
    if (out.changed_rows.size() < kCompareListLimit)
      out.changed_rows.push_back(RowDiff{key_cells(srows, r, source_keys), std::move(cells)});
  }
  // Runs in table order, so the listed rows are the first unmatched ones of the target.
  for (std::size_t t = 0; t < trows.size(); ++t) {
    if (matched[t]) continue;
    ++out.only_in_target_count;
    if (out.only_in_target_rows.size() < kCompareListLimit)
      out.only_in_target_rows.push_back(key_cells(trows, t, target_keys));
  }
  return out;
}

std::expected<QueryRows, std::string> read_table_for_compare(const Connection& connection,
                                                             const QualifiedName& table,
                                                             std::string_view shown) {
  QueryRows out;
  bool too_many = false;
  auto write = [&](const ExportBatch& batch) -> std::expected<void, std::string> {
    // The column list comes from the first batch that carries one; later batches are expected to
    // have the same layout.
    if (out.columns.empty() && !batch.columns.empty()) out.columns = batch.columns;
    // Tested before the batch is added, so more than the limit is never stored. Exactly 200000
    // rows pass; one more sets the flag, and the returned error stops the export.
    if (out.rows.size() + batch.rows.size() > kCompareRowLimit) {
      too_many = true;
      return std::unexpected(std::string("limite"));
    }
    out.rows.reserve(out.rows.size() + batch.rows.size(), out.columns.size());
    for (const auto& row : batch.rows) {
      for (const ExportValue& v : row) add_export_value(out.rows, v);
      out.rows.end_row();
    }
    return {};
  };
  // One row past the limit in the last batch is enough to tell a table that is too large.
  auto read = export_table_rows(connection, table, std::nullopt, 5000, write);
  // Must be tested before read: the stop requested by write also comes back as a failed read, and
  // its placeholder text is not meant for the user.
  if (too_many)
    return std::unexpected(
        fmt::format("\"{}\" tem mais de {} linhas: grande demais para comparar aqui (use um "
                    "filtro numa consulta)",
                    shown, thousands(kCompareRowLimit)));
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<DataDiff, std::string> compare_table_data(const Connection& source,
                                                        const Connection& target,
                                                        const QualifiedName& source_table,
                                                        std::string_view source_shown,
                                                        const QualifiedName& target_table,
                                                        std::string_view target_shown) {
  // Only the source's key is looked up. A table without a primary key leaves key_names empty,
  // which makes pair_table_rows use every shared column.
  TAVOLN_TRY(auto structure, load_table_structure(source, source_table));
  std::vector<std::string> key_names;
  for (const ColumnInfo* c : primary_key_columns(structure.columns))
    key_names.push_back(c->name.str());
  // The reads run one after the other and both tables are then held in memory together; if the
  // source fails or is too large, the target is not read at all.
  TAVOLN_TRY(auto source_rows, read_table_for_compare(source, source_table, source_shown));
  TAVOLN_TRY(auto target_rows, read_table_for_compare(target, target_table, target_shown));
  return pair_table_rows(source_rows, target_rows, key_names);
}

}  // namespace tavoln::db
