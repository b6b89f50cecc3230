// Page reads with row identities, counts and the tab's SELECT text.
#include "screens/table_view/page_fetch.h"

#include <algorithm>
#include <charconv>

#include <memory>

#include "components/data_grid/cell_files.h"
#include "db/base/utf8.h"
#include "db/sql/completion.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "db/table_reads.h"
#include "platform/try.h"

namespace tavoln::ui {

namespace {

// Reads a page of rows and pairs each row with an identity by which it can be found again.
// page_fetch_job loads the structure, lets identity_column choose an extra leading column for the
// read, then strips that column and turns its values into keys through identity_from_cell. Where
// no such column is chosen, column_identities builds the keys from the shown values. Sorts and
// filters that name vanished columns can be dropped, and the result says so. The remaining jobs
// count rows and read single cells, and table_select_sql only composes text.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "12a" stops at the "a" and yields none, as do an empty text
  // and a value beyond 64 bits.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

// None sends page_fetch_job to column_identities instead, so MySQL, views on PostgreSQL and
// PostgreSQL tables with a primary key are identified by their values.
std::optional<std::string> identity_column(const db::TableStructure& structure) {
  switch (structure.engine) {
    case db::DbKind::Sqlite:
      if (auto alias = db::sqlite_rowid_alias(structure)) return std::string(*alias);
      return std::nullopt;
    case db::DbKind::Postgres:
      if (!structure.is_view && db::primary_key_columns(structure.columns).empty())
        return std::string("ctid");
      return std::nullopt;
    default: return std::nullopt;
  }
}

db::RowIdentity identity_from_cell(const db::CellValue& cell, std::string_view column) {
  if (const auto* id = std::get_if<std::int64_t>(&cell.v))
    return db::RowIdIdentity{*id, std::string(column)};
  if (const auto* t = std::get_if<db::TextValue>(&cell.v)) {
    const std::string_view s = t->text.view();
    // The text is split at its first and last colon: "16384:(0,1):745" gives oid 16384, ctid
    // "(0,1)" and xmin 745. With a single colon both searches meet at one position and the text is
    // refused.
    const auto first = s.find(':');
    const auto last = s.rfind(':');
    if (first != std::string_view::npos && last != first) {
      auto oid = parse_i64(s.substr(0, first));
      auto xmin = parse_i64(s.substr(last + 1));
      if (oid && xmin) {
        return db::PgSystemColumnsIdentity{db::SharedText(s.substr(first + 1, last - first - 1)),
                                           *oid, *xmin};
      }
    }
  }
  // An identity with no columns is the mark for a row that cannot be named.
  return db::PrimaryKeyIdentity{};
}

std::vector<db::RowIdentity> column_identities(const db::TableStructure& structure,
                                               const std::vector<db::ResultColumn>& columns,
                                               const db::RowBatch& rows, bool mariadb) {
  std::vector<db::RowIdentity> keys;
  keys.reserve(rows.size());
  const auto pk = db::primary_key_columns(structure.columns);
  // Without a primary key the row is identified by all its values together, so this branch returns
  // before any key columns are looked up.
  if (structure.engine == db::DbKind::Mysql && !structure.is_view && pk.empty()) {
    // Both flags are worked out once per column and share the index of `columns`.
    std::vector<bool> is_float, is_json;
    for (const auto& c : columns) {
      is_float.push_back(db::ascii_iequals(c.type_name.view(), "float"));
      is_json.push_back(!mariadb && db::ascii_iequals(c.type_name.view(), "json"));
    }
    for (const auto& row : rows) {
      db::AllColumnsIdentity all;
      for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
        db::CellValue v = row[i];
        // A FLOAT arrives here as a double. Going through float gives the single-precision value:
        // 0.1 becomes about 0.10000000149, which is what a comparison with the stored column has
        // to use.
        if (const auto* f = std::get_if<double>(&v.v); f && is_float[i])
          v = db::CellValue::real(static_cast<double>(static_cast<float>(*f)));
        all.columns.push_back({columns[i].name, std::move(v), is_json[i]});
      }
      keys.emplace_back(std::move(all));
    }
    return keys;
  }
  // Key columns are matched to result positions by name once, since the result need not list them
  // in key order. A key column "id" standing third in the result is kept as ("id", 2).
  std::vector<std::pair<db::SharedText, std::size_t>> key_columns;
  for (const db::ColumnInfo* k : pk) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name.view() == k->name.view()) {
        key_columns.emplace_back(columns[i].name, i);
        break;
      }
    }
  }
  for (const auto& row : rows) {
    db::PrimaryKeyIdentity id;
    for (const auto& [name, i] : key_columns) {
      if (i < row.size()) id.columns.emplace_back(name, row[i]);
    }
    keys.emplace_back(std::move(id));
  }
  return keys;
}

bool filter_names_gone_column(std::string_view where, const db::TableStructure& structure,
                              bool quoted_only) {
  // Quoted names are unquoted and compared exactly, bare ones without regard to ASCII case, so
  // bare ID matches a column "id" while quoted "ID" does not. With `quoted_only` bare words are
  // passed over.
  for (const db::SqlToken& t : db::tokenize_sql(where, structure.engine)) {
    const bool quoted = t.kind == db::TokenKind::QuotedIdentifier;
    if (!quoted && (quoted_only || t.kind != db::TokenKind::Identifier)) continue;
    const std::string name = quoted ? db::unquote_ident(t.text(where)) : std::string(t.text(where));
    const bool known = std::ranges::any_of(structure.columns, [&](const db::ColumnInfo& c) {
      return quoted ? c.name.view() == name : db::ascii_iequals(c.name.view(), name);
    });
    if (!known) return true;
  }
  return false;
}

std::expected<PageResult, std::string> page_fetch_job(const PageRequest& request) {
  TAVOLN_TRY(auto structure,
             db::load_page_structure(request.connection, request.table, request.fresh_structure));
  const auto identity = identity_column(structure);
  std::optional<db::TableSort> sort = request.sort;
  // The check precedes the read so that ORDER BY never names a missing column. The name is
  // compared exactly.
  const bool sort_gone = sort && std::ranges::none_of(structure.columns, [&](const auto& c) {
                           return c.name.view() == sort->column;
                         });
  if (sort_gone) sort.reset();
  // A quoted name of a gone column is dropped before the read: SQLite would take it for a
  // string and match no row, without an error.
  bool filter_gone = request.where && request.drop_gone_filter &&
                     filter_names_gone_column(*request.where, structure, true);
  const auto where = filter_gone ? std::nullopt : request.where;
  auto read = db::fetch_table_page(request.connection, request.table, where, sort, identity,
                                   request.limit, request.cursor);
  // Bare names are checked only after a read has failed, because a bare word that is no column may
  // still be valid in a condition that runs. The retry goes without the filter and keeps the sort.
  // If no gone column is named, the original error is returned.
  if (!read && where && request.drop_gone_filter &&
      filter_names_gone_column(*where, structure, false)) {
    filter_gone = true;
    read = db::fetch_table_page(request.connection, request.table, std::nullopt, sort, identity,
                                request.limit, request.cursor);
  }
  if (!read) return std::unexpected(std::move(read.error()));
  auto& page = *read;
  PageResult out;
  out.sort_dropped = sort_gone;
  out.filter_dropped = filter_gone;
  // The structure is moved only now, after the last filter check that needs it. `identity` is a
  // string of its own and stays valid.
  out.structure = std::move(structure);
  out.columns = std::move(page.rows.columns);
  out.rows = std::move(page.rows.rows);
  out.next_cursor = std::move(page.next);
  if (identity && !out.columns.empty()) {
    // The identity column was read first, so its heading is removed here and its value is skipped
    // in each row below.
    out.columns.erase(out.columns.begin());
    out.keys.reserve(out.rows.size());
    // The shown rows without the identity column.
    db::RowBatch shown;
    shown.reserve(out.rows.size(), out.columns.size());
    for (const db::BatchRow row : out.rows) {
      // Even an empty row adds a key and ends a row, which keeps keys[i] belonging to rows[i].
      if (row.empty()) {
        out.keys.emplace_back(db::PrimaryKeyIdentity{});
        shown.end_row();
        continue;
      }
      out.keys.push_back(identity_from_cell(row.front(), *identity));
      for (std::size_t c = 1; c < row.size(); ++c) shown.add(row[c]);
      shown.end_row();
    }
    out.rows = std::move(shown);
  } else {
    // The flag stays false for the other engines and matters only to the JSON marking in
    // column_identities.
    bool mariadb = false;
    db::on_engine(
        request.connection, [](const db::SqliteConnection&) {},
        [](const db::PostgresConnection&) {},
        [&](const db::MysqlConnection& c) { mariadb = c.mariadb; });
    out.keys = column_identities(out.structure, out.columns, out.rows, mariadb);
  }
  return out;
}

std::expected<std::uint64_t, std::string> fetch_cell_to_file_job(
    const db::Connection& connection, const db::QualifiedName& table, const db::RowIdentity& row,
    const std::string& column, const std::filesystem::path& path) {
  TAVOLN_TRY(auto bytes, db::fetch_cell_bytes(connection, table, row, column));
  if (!bytes) return std::unexpected(std::string(kEmptyCellToSave));
  const std::uint64_t size = bytes->size();
  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  TAVOLN_CHECK(write_cell_file(path, shared));
  return size;
}

std::expected<db::CellValue, std::string> fetch_whole_cell_job(const db::Connection& connection,
                                                               const db::QualifiedName& table,
                                                               const db::RowIdentity& row,
                                                               const std::string& column) {
  TAVOLN_TRY(auto bytes, db::fetch_cell_bytes(connection, table, row, column));
  // NULL is answered before `bytes` is dereferenced. An empty text takes the path below and stays
  // a text.
  if (!bytes) return db::CellValue::null();
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // As a page reads texts: bytes that are no UTF-8 shown replaced.
  if (db::is_valid_utf8(raw)) return db::CellValue::text(raw);
  return db::CellValue::text(db::utf8_lossy(raw));
}

std::expected<std::uint64_t, std::string> count_rows_job(const db::Connection& connection,
                                                         const db::QualifiedName& table,
                                                         const std::optional<std::string>& where) {
  return db::count_table_rows(connection, table, where);
}

// Column and table names are quoted for the dialect, while `where` is inserted as written. Visible
// columns id and name sorted descending by name give a SELECT of the two quoted names, then FROM,
// then ORDER BY the quoted name DESC, each clause on its own line.
std::string table_select_sql(db::DbKind dialect, const db::QualifiedName& table,
                             const std::optional<std::vector<std::string>>& visible,
                             const std::optional<std::string>& where,
                             const std::optional<db::TableSort>& sort) {
  std::string cols;
  if (!visible) {
    cols = "*";
  } else {
    for (const auto& c : *visible) {
      if (!cols.empty()) cols += ", ";
      cols += db::quote_ident(dialect, c);
    }
  }
  std::string sql = "SELECT " + cols + "\nFROM " + db::quote_relation(dialect, table);
  if (where) sql += "\nWHERE " + *where;
  if (sort) {
    sql += "\nORDER BY " + db::quote_ident(dialect, sort->column) +
           (sort->descending ? " DESC" : " ASC");
  }
  return sql;
}

}  // namespace tavoln::ui
