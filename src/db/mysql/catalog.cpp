// MySQL catalogue readers over information_schema, and the live prepared-statement source.
#include "db/mysql/catalog.h"

#include <mysql.h>

#include <map>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/mysql/connection.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Deleter for the unique_ptr in MysqlClientRows::query: it closes the statement on each early
// error return as well as at the normal end.
struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { libmariadb().mysql_stmt_close(s); }
};

// NULL, an empty text and a column past the end of the row all read as "" here. Where NULL means
// something of its own, test is_null first.
std::string cell(const std::vector<MysqlCell>& row, std::size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}
// A row shorter than expected counts as NULL at the missing positions, so recorded rows with fewer
// columns don't cause an out-of-range read.
bool is_null(const std::vector<MysqlCell>& row, std::size_t i) {
  return i >= row.size() || !row[i];
}

std::string translated(const MysqlError& e) { return translate_mysql_error(e); }

bool contains(const std::string& hay, std::string_view needle) {
  return hay.find(needle) != std::string::npos;
}

std::string trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Takes a row of the column query in mysql_table_structure and relies on its order: 3 is
// column_default, 4 is extra. A column without a default still yields "auto_increment" when extra
// says so.
std::optional<SharedText> column_default(const std::vector<MysqlCell>& row, bool is_mariadb) {
  const std::string extra = ascii_lower(cell(row, 4));
  std::optional<std::string> def;
  // MariaDB reports defaults as expression text, so a column with no value of its own can hold the
  // four letters NULL there. On MySQL the same text is a real string default and is kept.
  if (is_null(row, 3) || (is_mariadb && cell(row, 3) == "NULL")) {
    if (contains(extra, "auto_increment")) def = "auto_increment";
  } else {
    def = cell(row, 3);
  }
  // MySQL marks expression defaults with DEFAULT_GENERATED and shows them without the parentheses
  // that its DDL needs. "uuid()" gives fn "uuid" and becomes "(uuid())"; "CURRENT_TIMESTAMP(6)"
  // gives fn "current_timestamp" and stays bare, as the DDL allows for that family. Text that
  // already starts with "(" is not wrapped again.
  if (def && contains(extra, "default_generated") && !def->starts_with("(")) {
    std::string fn = ascii_lower(trim_ascii(std::string_view(*def).substr(0, def->find('('))));
    if (fn != "now" && fn != "localtime" && fn != "localtimestamp" && fn != "current_timestamp")
      def = fmt::format("({})", *def);
  }
  if (!def) return std::nullopt;
  return SharedText(*def);
}

// Searches a lowered copy but cuts from the original, so the expression keeps its case. For
// "DEFAULT_GENERATED on update CURRENT_TIMESTAMP(3)" the match is at 18, and skipping the 10
// characters of "on update " leaves "CURRENT_TIMESTAMP(3)".
std::optional<std::string> on_update_of(const std::string& extra) {
  const std::string lower = ascii_lower(extra);
  std::size_t at = lower.find("on update ");
  if (at == std::string::npos) return std::nullopt;
  std::string rest = trim_ascii(std::string_view(extra).substr(at + 10));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// MySQL sorts these two types by member number but compares them with a text as strings. The two
// orders can differ, so mysql_row_edit_info marks such columns as not usable.
bool set_or_enum(const std::string& data_type) {
  return ascii_iequals(data_type, "set") || ascii_iequals(data_type, "enum");
}

}  // namespace

// Prepares, binds, executes and then reads each row in two steps: the fetch reports only lengths
// and NULL flags, and a second call per cell copies the text into a buffer of exactly that size.
// This way no maximum cell size is needed. An error halfway drops the rows already read.
std::expected<MysqlRows, MysqlError> MysqlClientRows::query(
    std::string_view sql, const std::vector<std::string>& params) {
  std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(libmariadb().mysql_stmt_init(client_));
  if (!stmt) return std::unexpected(mysql_error_of(client_));
  MYSQL_STMT* s = stmt.get();
  if (libmariadb().mysql_stmt_prepare(s, sql.data(), sql.size()) != 0)
    return std::unexpected(mysql_stmt_error_of(s, client_));
  std::vector<MYSQL_BIND> binds(params.size());
  // Sized once before the loop because each bind keeps a pointer to its element; growing the
  // vector later would leave those pointers dangling at execute.
  std::vector<unsigned long> param_lengths(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    binds[i] = MYSQL_BIND{};
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    // The cast only satisfies the C struct: parameter buffers are read, not written. They point
    // into `params`, which must stay unchanged until execute has returned.
    binds[i].buffer = const_cast<char*>(params[i].data());
    binds[i].buffer_length = param_lengths[i] = params[i].size();
    binds[i].length = &param_lengths[i];
  }
  // The call takes no count and reads one MYSQL_BIND for each "?" of the statement, so `params`
  // must hold exactly one text per marker.
  if (!binds.empty() && libmariadb().mysql_stmt_bind_param(s, binds.data()) != 0)
    return std::unexpected(mysql_stmt_error_of(s, client_));
  if (libmariadb().mysql_stmt_execute(s) != 0)
    return std::unexpected(mysql_stmt_error_of(s, client_));
  MysqlRows rows;
  const unsigned n = libmariadb().mysql_stmt_field_count(s);
  // A statement without a result set succeeds with no rows, which a caller can't tell apart from a
  // SELECT that found nothing.
  if (n == 0) return rows;
  std::vector<MYSQL_BIND> out(n);
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n);
  for (unsigned i = 0; i < n; ++i) {
    // The buffer stays null with length 0 on purpose: the fetch then has nowhere to copy to and
    // just fills `lengths` and `nulls`.
    out[i] = MYSQL_BIND{};
    out[i].buffer_type = MYSQL_TYPE_STRING;  // the library converts every kind to its text
    out[i].length = &lengths[i];
    out[i].is_null = &nulls[i];
  }
  if (libmariadb().mysql_stmt_bind_result(s, out.data()) != 0)
    return std::unexpected(mysql_stmt_error_of(s, client_));
  while (true) {
    int rc = libmariadb().mysql_stmt_fetch(s);
    if (rc == MYSQL_NO_DATA) break;
    // Only 1 is an error. With zero-length buffers the fetch may also report MYSQL_DATA_TRUNCATED,
    // which is expected here and must go on to the cell loop.
    if (rc == 1) return std::unexpected(mysql_stmt_error_of(s, client_));
    auto& row = rows.emplace_back();
    for (unsigned i = 0; i < n; ++i) {
      // An empty optional stands for NULL, while an empty text of length 0 falls through below and
      // is stored as a present "".
      if (nulls[i]) {
        row.emplace_back();
        continue;
      }
      std::string text(lengths[i], '\0');
      if (lengths[i] > 0) {
        MYSQL_BIND one{};
        one.buffer_type = MYSQL_TYPE_STRING;
        one.buffer = text.data();
        one.buffer_length = lengths[i];
        if (libmariadb().mysql_stmt_fetch_column(s, &one, i, 0) != 0)
          return std::unexpected(mysql_stmt_error_of(s, client_));
      }
      row.emplace_back(utf8_lossy(text));
    }
  }
  return rows;
}

// `lock` lives until the return, so the session stays held during the query and its client pointer
// stays valid. Taking it may ping or reconnect first, and that error is returned as it is.
std::expected<std::vector<TableEntry>, std::string> list_mysql_tables(
    const MysqlConnection& connection) {
  TAVOLN_TRY(auto lock, lock_mysql_conn(connection));
  MysqlClientRows source(lock.client());
  auto rows = source.query(
      "SELECT table_name, table_type FROM information_schema.tables\n"
      "                 WHERE table_schema = DATABASE() ORDER BY table_name",
      {});
  if (!rows) return std::unexpected(translated(rows.error()));
  std::vector<TableEntry> out;
  out.reserve(rows->size());
  for (const auto& r : *rows)
    out.push_back({SharedText(cell(r, 0)), ascii_iequals(cell(r, 1), "view")});
  return out;
}

// An identifier can't be bound to a "?", so the name is quoted into the statement. Column 1 holds
// the CREATE text for tables and views alike; column 0 is the name.
std::expected<std::string, std::string> mysql_show_create_table(MysqlRowSource& source,
                                                                std::string_view table) {
  auto rows =
      source.query(fmt::format("SHOW CREATE TABLE {}", quote_ident(DbKind::Mysql, table)), {});
  if (!rows) return std::unexpected(translated(rows.error()));
  if (rows->empty()) return std::unexpected(fmt::format("\"{}\" não existe neste banco", table));
  return cell(rows->front(), 1);
}

// Runs one query per aspect and joins the results in memory. The first one also proves that the
// table exists, so later empty results just mean no keys or indexes. An error in any query ends
// the call, except for the DDL text.
std::expected<TableStructure, std::string> mysql_table_structure(MysqlRowSource& source,
                                                                 std::string_view table,
                                                                 bool count_rows, bool is_mariadb) {
  const std::vector<std::string> p{std::string(table)};
  TableStructure t;
  t.name = SharedText(std::string(table));
  t.engine = DbKind::Mysql;

  auto info = source.query(
      "SELECT table_type, table_collation FROM information_schema.tables WHERE table_schema = "
      "DATABASE() AND table_name = ?",
      p);
  if (!info) return std::unexpected(translated(info.error()));
  if (info->empty()) return std::unexpected(fmt::format("\"{}\" não existe neste banco", table));
  t.is_view = ascii_iequals(cell(info->front(), 0), "view");
  // Stays an optional because views have a NULL collation; a column's collation is then recorded
  // whenever it has one.
  const MysqlCell table_collation = info->front().size() > 1 ? info->front()[1] : MysqlCell();

  auto cols = source.query(
      "SELECT column_name, column_type, is_nullable, column_default, extra, collation_name, column_comment\n"
      "             FROM information_schema.columns\n"
      "             WHERE table_schema = DATABASE() AND table_name = ?\n"
      "             ORDER BY ordinal_position",
      p);
  if (!cols) return std::unexpected(translated(cols.error()));
  auto pk = source.query(
      "SELECT column_name FROM information_schema.statistics\n"
      "             WHERE table_schema = DATABASE() AND table_name = ? AND index_name = 'PRIMARY'\n"
      "             ORDER BY seq_in_index",
      p);
  if (!pk) return std::unexpected(translated(pk.error()));
  for (const auto& r : *cols) {
    ColumnInfo c;
    c.name = SharedText(cell(r, 0));
    c.data_type = SharedText(cell(r, 1));
    c.not_null = ascii_iequals(cell(r, 2), "no");
    c.default_value = column_default(r, is_mariadb);
    const std::string extra = cell(r, 4);
    // Only a collation that differs from the table's is recorded. Columns that are not text have
    // NULL here and get none.
    if (!is_null(r, 5) && (!table_collation || *table_collation != cell(r, 5)))
      c.collation = cell(r, 5);
    c.on_update = on_update_of(extra);
    if (!cell(r, 6).empty()) c.comment = cell(r, 6);
    // Positions start at 1 and follow the key's order, not the table's: for PRIMARY KEY (b, a), b
    // gets 1 and a gets 2.
    for (std::size_t i = 0; i < pk->size(); ++i)
      if (cell((*pk)[i], 0) == c.name.view()) c.pk_position = static_cast<std::int64_t>(i) + 1;
    const std::string lower = ascii_lower(extra);
    // These words identify a generated column. The word "generated" alone would not do, since
    // DEFAULT_GENERATED marks an ordinary column with an expression default.
    if (contains(lower, "virtual") || contains(lower, "stored") || contains(lower, "persistent"))
      c.generated = 2;
    t.columns.push_back(std::move(c));
  }

  // Each information_schema view is read alone, narrowed to the table: MariaDB opens every
  // table of the server for the other side of a join over them.
  auto fks = source.query(
      "SELECT constraint_name, column_name, referenced_table_schema, referenced_table_name,\n"
      "                    referenced_column_name\n"
      "             FROM information_schema.key_column_usage\n"
      "             WHERE table_schema = DATABASE() AND table_name = ? AND referenced_table_name IS NOT NULL\n"
      "             ORDER BY constraint_name, ordinal_position",
      p);
  if (!fks) return std::unexpected(translated(fks.error()));
  // Update and delete rule by constraint name, filled only when the table has foreign keys, which
  // saves a query for the others.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> rules;
  if (!fks->empty()) {
    auto r = source.query(
        "SELECT constraint_name, update_rule, delete_rule FROM information_schema.referential_constraints\n"
        "             WHERE constraint_schema = DATABASE() AND table_name = ?",
        p);
    if (!r) return std::unexpected(translated(r.error()));
    for (const auto& row : *r) rules[cell(row, 0)] = {cell(row, 1), cell(row, 2)};
  }
  auto current = source.query("SELECT DATABASE()", {});
  if (!current) return std::unexpected(translated(current.error()));
  const std::string database = current->empty() ? std::string() : cell(current->front(), 0);
  for (std::size_t i = 0; i < fks->size(); ++i) {
    const auto& r = (*fks)[i];
    // The rows come sorted by constraint name, so a change of name starts a new key. A two-column
    // key gives two neighbouring rows: the first creates the entry, and both append to `columns`
    // and `ref_columns`, keeping the pairs in step.
    if (i == 0 || cell(r, 0) != cell((*fks)[i - 1], 0)) {
      ForeignKeyInfo fk;
      fk.name = SharedText(cell(r, 0));
      // A target in another database is written as "other.table"; one in the current database
      // keeps its bare name.
      fk.ref_table = cell(r, 2) != database
                         ? SharedText(fmt::format("{}.{}", cell(r, 2), cell(r, 3)))
                         : SharedText(cell(r, 3));
      if (auto rule = rules.find(cell(r, 0)); rule != rules.end()) {
        fk.on_update = rule->second.first;
        fk.on_delete = rule->second.second;
      }
      t.foreign_keys.push_back(std::move(fk));
    }
    t.foreign_keys.back().columns.push_back(SharedText(cell(r, 1)));
    t.foreign_keys.back().ref_columns.push_back(SharedText(cell(r, 4)));
  }

  // The comparison in ORDER BY is 1 for PRIMARY and 0 otherwise, so DESC puts the primary key
  // first. Sorting by name next keeps the columns of one index together, as the grouping below
  // needs.
  auto idx = source.query(
      "SELECT index_name, column_name, non_unique FROM information_schema.statistics\n"
      "             WHERE table_schema = DATABASE() AND table_name = ?\n"
      "             ORDER BY index_name = 'PRIMARY' DESC, index_name, seq_in_index",
      p);
  if (!idx) return std::unexpected(translated(idx.error()));
  for (std::size_t i = 0; i < idx->size(); ++i) {
    const auto& r = (*idx)[i];
    if (i == 0 || cell(r, 0) != cell((*idx)[i - 1], 0)) {
      IndexInfo index;
      index.name = SharedText(cell(r, 0));
      index.unique = !is_null(r, 2) && cell(r, 2) == "0";
      // PRIMARY is tested first because it is unique too and would otherwise get "u".
      index.origin = cell(r, 0) == "PRIMARY" ? "pk" : index.unique ? "u" : "c";
      t.indexes.push_back(std::move(index));
    }
    // An index part built on an expression has no column name and comes as NULL; a fixed label
    // holds its place so that the other parts keep their positions.
    t.indexes.back().columns.push_back(is_null(r, 1) ? SharedText("(expressão)")
                                                     : SharedText(cell(r, 1)));
  }

  // A failure here is not passed on: the structure is still returned, just without the DDL text.
  if (auto ddl = mysql_show_create_table(source, table)) t.ddl = std::move(*ddl);

  // An exact count, which can take long on a large table, so the caller must ask for it. Unlike
  // the DDL, a failed count fails the whole call.
  if (count_rows) {
    auto n =
        source.query(fmt::format("SELECT COUNT(*) FROM {}", quote_ident(DbKind::Mysql, table)), {});
    if (!n) return std::unexpected(translated(n.error()));
    if (!n->empty()) {
      t.row_count = parse_int<std::int64_t>(cell(n->front(), 0)).value_or(0);
    }
  }
  return t;
}

// Builds the sort order as the user's column plus the columns of a unique index, which break ties
// between equal values. Without such an index it falls back to all columns marked not usable if
// there is a sort, and to an empty list if there is none.
std::expected<std::vector<SortKey>, std::string> mysql_row_edit_info(
    MysqlRowSource& source, std::string_view table,
    const std::optional<std::pair<std::string, bool>>& sort) {
  const std::string quoted_table = quote_ident(DbKind::Mysql, table);
  auto key = [&](const std::string& column, bool descending, bool usable) {
    return SortKey{ColumnRef{column},
                   fmt::format("{}.{}", quoted_table, quote_ident(DbKind::Mysql, column)),
                   descending, usable};
  };
  // The columns and the unique indexes apart: MariaDB opens every table of the server for the
  // other side of a join over information_schema.
  auto columns = source.query(
      "SELECT column_name, is_nullable, data_type FROM information_schema.columns\n"
      "             WHERE table_schema = DATABASE() AND table_name = ? ORDER BY ordinal_position",
      {std::string(table)});
  if (!columns) return std::unexpected(translated(columns.error()));
  // Returns a pointer into `columns`, so that result must not change while the pointer is in use.
  // The name has to match exactly, case included.
  auto column_row = [&](std::string_view name) -> const std::vector<MysqlCell>* {
    for (const auto& r : *columns)
      if (!is_null(r, 0) && *r[0] == name) return &r;
    return nullptr;
  };
  std::vector<SortKey> keys;
  if (sort) {
    const auto* c = column_row(sort->first);
    // A nullable column is not usable because a comparison with NULL is never true, so paging by
    // "greater than the last value" would lose those rows. An unknown column is kept as a key but
    // marked not usable as well.
    const bool usable = c && cell(*c, 1) == "NO" && !set_or_enum(cell(*c, 2));
    keys.push_back(key(sort->first, sort->second, usable));
  }
  auto rows = source.query(
      "SELECT index_name, column_name, nullable FROM information_schema.statistics\n"
      "             WHERE table_schema = DATABASE() AND table_name = ? AND non_unique = 0\n"
      "             ORDER BY index_name = 'PRIMARY' DESC, index_name, seq_in_index",
      {std::string(table)});
  if (!rows) return std::unexpected(translated(rows.error()));
  std::size_t i = 0;
  bool chosen = false;
  // Walks the indexes group by group, with `i` at the first row of one and `j` ending just past
  // its last. If uq_a has a nullable column and uq_b has none, uq_a is rejected, `i` jumps to
  // uq_b, and that one is taken.
  while (i < rows->size() && !chosen) {
    std::size_t j = i;
    bool ok = true;
    while (j < rows->size() && cell((*rows)[j], 0) == cell((*rows)[i], 0)) {
      const auto& r = (*rows)[j];
      // `nullable` is empty for a NOT NULL column and "YES" otherwise. One nullable or expression
      // part rules out the whole index, since NULLs may repeat in a unique index.
      ok = ok && !is_null(r, 1) && cell(r, 2).empty();
      ++j;
    }
    if (ok) {
      for (std::size_t k = i; k < j; ++k) {
        const std::string name = cell((*rows)[k], 1);
        const auto* c = column_row(name);
        // A SET or ENUM column stays in the list, because the index is unique only with all its
        // columns, but it is marked not usable.
        keys.push_back(key(name, false, !(c && set_or_enum(cell(*c, 2)))));
      }
      chosen = true;
    }
    i = j;
  }
  if (!chosen && sort) {
    for (const auto& r : *columns) keys.push_back(key(cell(r, 0), false, false));
  }
  return keys;
}

// Both halves of the UNION must keep the same three columns: type, name and the trigger's table,
// which is empty for routines. ORDER BY 1, 2 refers to them by position.
std::expected<std::vector<RoutineEntry>, std::string> mysql_list_routines(MysqlRowSource& source) {
  auto rows = source.query(
      "SELECT routine_type, routine_name, '' FROM information_schema.routines\n"
      "                 WHERE routine_schema = DATABASE()\n"
      "                 UNION ALL\n"
      "                 SELECT 'TRIGGER', trigger_name, event_object_table FROM "
      "information_schema.triggers\n"
      "                 WHERE trigger_schema = DATABASE()\n"
      "                 ORDER BY 1, 2",
      {});
  if (!rows) return std::unexpected(translated(rows.error()));
  std::vector<RoutineEntry> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    const std::string type = cell(r, 0);
    const RoutineKind kind = type == "TRIGGER"     ? RoutineKind::Trigger
                             : type == "PROCEDURE" ? RoutineKind::Procedure
                                                   : RoutineKind::Function;
    SharedText name(cell(r, 1));
    out.push_back({name, SharedText(cell(r, 2)), name, kind});
  }
  return out;
}

// The three SHOW CREATE forms used here put the statement in column 2, after the name and the
// sql_mode, unlike SHOW CREATE TABLE with column 1. A sequence is refused before any query is
// sent.
std::expected<std::string, std::string> mysql_routine_definition(MysqlRowSource& source,
                                                                 const RoutineEntry& entry) {
  std::string_view keyword;
  switch (entry.kind) {
    case RoutineKind::Function: keyword = "FUNCTION"; break;
    case RoutineKind::Procedure: keyword = "PROCEDURE"; break;
    case RoutineKind::Trigger: keyword = "TRIGGER"; break;
    case RoutineKind::Sequence: return std::unexpected(std::string("O MySQL não tem sequências"));
  }
  auto rows = source.query(
      fmt::format("SHOW CREATE {} {}", keyword, quote_ident(DbKind::Mysql, entry.id.view())), {});
  if (!rows) return std::unexpected(translated(rows.error()));
  // The server gives NULL instead of the text when the user lacks the privilege to see the body,
  // so that case shares one message with a missing row.
  if (rows->empty() || is_null(rows->front(), 2) || cell(rows->front(), 2).empty())
    return std::unexpected(
        fmt::format("Sem permissão para ver a definição de \"{}\" (ou ela não existe mais)",
                    entry.name.view()));
  return close_sql_statement(cell(rows->front(), 2), false);
}

// The table's own statement goes first, as its triggers can't be created without it. If reading it
// fails, the triggers are not queried.
std::expected<std::vector<std::string>, std::string> mysql_object_statements(
    MysqlRowSource& source, std::string_view table) {
  TAVOLN_TRY(auto create, mysql_show_create_table(source, table));
  std::vector<std::string> out{std::move(create)};
  auto names = source.query(
      "SELECT trigger_name FROM information_schema.triggers\n"
      "                 WHERE event_object_schema = DATABASE() AND event_object_table = ? ORDER "
      "BY trigger_name",
      {std::string(table)});
  if (!names) return std::unexpected(translated(names.error()));
  for (const auto& n : *names) {
    auto rows = source.query(
        fmt::format("SHOW CREATE TRIGGER {}", quote_ident(DbKind::Mysql, cell(n, 0))), {});
    if (!rows) return std::unexpected(translated(rows.error()));
    if (rows->empty()) continue;
    out.push_back(cell(rows->front(), 2));
  }
  return out;
}

}  // namespace tavoln::db
