// The export file layouts and the page writer of the table export.
#include "db/export/table_export.h"

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// The table name inside a "--" comment: a line break there would end the comment and turn the
// rest of the name into SQL when the file is replayed.
std::string comment_safe(std::string_view name) {
  // Backslashes are doubled so that an escaped line break differs from a name that really contains
  // "\n". A byte of 1 becomes "\x01".
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative and fall
    // under the 0x20 test.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out.push_back(ch);
    }
  }
  return out;
}

// The stored definition with its name replaced by the export's, or none when the text is not
// a CREATE TABLE this can take apart.
std::optional<std::string> create_from_definition(const TableExportContext& c) {
  // Finds the end of the table name by tokens and copies the rest of the text unchanged, so keys,
  // defaults and constraints survive. "CREATE TEMP TABLE main.t (id INTEGER)" becomes CREATE TABLE
  // IF NOT EXISTS, the export's name and " (id INTEGER)"; TEMP is dropped.
  const TableStructure& s = *c.structure;
  if (s.is_view || !s.ddl) return std::nullopt;
  const std::string& text = *s.ddl;
  // Without blanks and comments, keywords can be found by position. The tokens keep their offsets
  // into text, which the final cut relies on.
  std::vector<SqlToken> tokens;
  for (const SqlToken& t : tokenize_sql(text, s.engine))
    if (t.kind != TokenKind::Whitespace && t.kind != TokenKind::Comment) tokens.push_back(t);
  const auto word = [&](std::size_t i) { return ascii_upper(tokens[i].text(text)); };
  // The size is tested first because word() indexes the tokens without a check.
  if (tokens.size() < 2 || word(0) != "CREATE") return std::nullopt;
  std::size_t i = 1;
  if (word(1) == "TEMP" || word(1) == "TEMPORARY") i = 2;
  if (i >= tokens.size()) return std::nullopt;
  bool is_virtual = false;
  if (word(i) == "VIRTUAL") {
    is_virtual = true;
    ++i;
  }
  if (i >= tokens.size() || word(i) != "TABLE") return std::nullopt;
  std::size_t j = i + 1;
  // Skips IF NOT EXISTS: with TABLE at 1, IF, NOT and EXISTS take 2 to 4 and the name is at 5,
  // which is i + 4.
  if (j < tokens.size() && word(j) == "IF") j = i + 4;
  if (j >= tokens.size()) return std::nullopt;
  std::size_t name_end = tokens[j].end;
  // In a qualified name the dot and the second part belong to the name too, so the cut moves past
  // them.
  if (j + 1 < tokens.size() && tokens[j + 1].text(text) == ".") {
    if (j + 2 >= tokens.size()) return std::nullopt;
    name_end = tokens[j + 2].end;
  }
  return fmt::format("{} IF NOT EXISTS {}{}", is_virtual ? "CREATE VIRTUAL TABLE" : "CREATE TABLE",
                     quote_export_table_name(c.table, c.options->sql_schema, s.engine),
                     std::string_view(text).substr(name_end));
}

// The comparison is exact, case included. The pointer goes into the structure and lives as long as
// it does; nullptr means the result column is not among the table's own.
const ColumnInfo* column_info(const TableStructure& s, std::string_view name) {
  for (const ColumnInfo& col : s.columns)
    if (col.name.view() == name) return &col;
  return nullptr;
}

// The structure carries identity as text in the default value, so this is a comparison of text.
bool is_identity_always(const ColumnInfo& col) {
  return col.default_value && col.default_value->view() == "GENERATED ALWAYS AS IDENTITY";
}

// PostgreSQL's serial form of a column whose default takes the next value of a sequence:
// the replay then makes the sequence, owned by the column, instead of naming one it lacks.
std::optional<std::string_view> serial_type(const ColumnInfo& col) {
  if (!col.default_value) return std::nullopt;
  const std::string_view d = col.default_value->view();
  // Both ends must match, so a default that does more than take the next value, such as
  // nextval(...) + 1, keeps its own text.
  if (!d.starts_with("nextval('") || !d.ends_with("'::regclass)")) return std::nullopt;
  const std::string_view type = col.data_type.view();
  if (type == "integer") return "serial";
  if (type == "bigint") return "bigserial";
  if (type == "smallint") return "smallserial";
  return std::nullopt;
}

std::string text_literal(std::string_view text) {
  // Doubles each single quote: O'Neil becomes 'O''Neil'.
  std::string out = "'";
  for (const char ch : text) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// A CREATE TYPE that a replay into a database already holding the type passes over, as the
// CREATE TABLE IF NOT EXISTS after it does.
std::string create_enum_statement(const std::string& type, const std::vector<std::string>& labels) {
  // The labels are quoted here, but type is inserted as it stands, so it must already be in the
  // form SQL expects. The exception branch covers only a duplicate; other errors still stop the
  // replay.
  std::string body = "BEGIN CREATE TYPE " + type + " AS ENUM (";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) body += ", ";
    body += text_literal(labels[i]);
  }
  body += "); EXCEPTION WHEN duplicate_object THEN NULL; END";
  // The body must not contain its own delimiter. If a label holds "$tavoln", the tag becomes
  // "$tavoln1$", then "$tavoln2$", until its beginning no longer occurs in the body.
  std::string tag = "$tavoln$";
  for (int n = 1; body.find(tag.substr(0, tag.size() - 1)) != std::string::npos; ++n)
    tag = fmt::format("$tavoln{}$", n);
  return "DO " + tag + " " + body + " " + tag;
}

// Works out from the first page what stays the same for the whole table. Later pages reuse it, so
// their columns must come in the same order.
TableExportState first_page_state(const TableExportContext& c, const ExportBatch& batch) {
  const DbKind dialect = c.structure->engine;
  TableExportState st;
  st.columns = batch.columns;
  st.csv = csv_style(*c.options);
  st.json_names.reserve(batch.columns.size());
  for (const ResultColumn& col : batch.columns) {
    st.json_names.push_back(write_json_string(col.name.view()));
    st.json_kinds.push_back(json_column_kind(col.type_name.view()));
  }
  st.table_member = "\"_table\":" + write_json_string(export_display_name(c.table));
  st.insert_prefix =
      "INSERT INTO " + quote_export_table_name(c.table, c.options->sql_schema, dialect) + " (";
  // Marks which values go into the INSERT. With columns a, b and c where b is generated, the
  // prefix names a and c, and append_row skips the value at index 1, so names and values stay
  // aligned.
  st.inserted.assign(batch.columns.size(), true);
  bool overriding = false;
  bool first = true;
  for (std::size_t i = 0; i < batch.columns.size(); ++i) {
    // A column that is missing from the structure gives nullptr and is inserted like an ordinary
    // one.
    const ColumnInfo* col = column_info(*c.structure, batch.columns[i].name.view());
    if (col && col->generated != 0) {
      st.inserted[i] = false;
      continue;
    }
    if (col && dialect == DbKind::Postgres && is_identity_always(*col)) overriding = true;
    if (!first) st.insert_prefix += ", ";
    first = false;
    st.insert_prefix += quote_ident(dialect, batch.columns[i].name.view());
  }
  // An identity GENERATED ALWAYS column takes the exported value only when told to.
  st.insert_prefix += overriding ? ") OVERRIDING SYSTEM VALUE VALUES (" : ") VALUES (";
  return st;
}

std::string table_head(const TableExportContext& c, const TableExportState& st) {
  const ExportOptions& o = *c.options;
  std::string out;
  switch (o.format) {
    case ExportFormat::Csv:
      // The byte-order mark for Excel is not added here: run_export writes it once at the start of
      // the file.
      if (o.csv_header) {
        for (std::size_t i = 0; i < st.columns.size(); ++i) {
          if (i) out.push_back(st.csv.delimiter);
          out += write_csv_field(st.csv, st.columns[i].name.view());
        }
        out += "\r\n";
      }
      break;
    case ExportFormat::Json:
      // A lone table is a plain array. In a combined file each table is a member of the object
      // whose "{" run_export has written, so tables after the first start with a comma.
      if (!c.combined) {
        out += "[";
      } else {
        if (!c.first) out += ",";
        if (o.json_pretty) out += "\n  ";
        out += write_json_string(export_display_name(c.table));
        out += o.json_pretty ? ": [" : ":[";
      }
      break;
    case ExportFormat::Jsonl: break;
    case ExportFormat::Sql:
      if (!c.first) out += "\n";
      out += "-- Tabela \"" + comment_safe(export_display_name(c.table)) +
             "\" exportada pelo Tavoln\n";
      // Needed once per file, hence only ahead of its first table.
      if (c.first) out += sql_client_charset_statement(c.structure->engine);
      if (o.sql_create) {
        // Types come before the table, since its columns may name them.
        for (const auto& [type, labels] : c.extras.enum_types)
          out += create_enum_statement(type, labels) + ";\n";
        out += export_create_statement(c, st.columns) + ";\n";
      }
      // Opened after the CREATE statements; table_export_closing ends it with COMMIT after the
      // rows and the counters.
      out += "\nBEGIN;\n";
      break;
  }
  return out;
}

// index is the row's position in the whole table, not in its page, because the JSON commas depend
// on it.
void append_row(const TableExportContext& c, const TableExportState& st,
                std::span<const ExportValue> row, std::uint64_t index, std::string& out) {
  const ExportOptions& o = *c.options;
  // Guards the JSON names against a row that is wider than the first page's columns.
  const std::size_t n = std::min(row.size(), st.json_names.size());
  switch (o.format) {
    case ExportFormat::Csv: write_csv_row(st.csv, out, row); break;
    case ExportFormat::Json:
      if (o.json_pretty) {
        const std::string_view indent = c.combined ? "    " : "  ";
        // The break comes before each row, so the array can be closed without knowing in advance
        // which row is the last.
        out += index == 0 ? "\n" : ",\n";
        out += indent;
        out += "{";
        for (std::size_t i = 0; i < n; ++i) {
          out += i == 0 ? "\n" : ",\n";
          out += indent;
          out += "  ";
          out += st.json_names[i];
          out += ": ";
          write_json_cell(out, row[i], st.json_kinds[i]);
        }
        out += "\n";
        out += indent;
        out += "}";
      } else {
        if (index != 0) out += ",";
        out += "{";
        for (std::size_t i = 0; i < n; ++i) {
          if (i) out += ",";
          out += st.json_names[i];
          out += ":";
          write_json_cell(out, row[i], st.json_kinds[i]);
        }
        out += "}";
      }
      break;
    case ExportFormat::Jsonl:
      out += "{";
      if (c.combined) {
        // Lines of several tables share one file, so each line names its table. The comma is left
        // out when no columns follow.
        out += st.table_member;
        if (n > 0) out += ",";
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ",";
        out += st.json_names[i];
        out += ":";
        write_json_cell(out, row[i], st.json_kinds[i]);
      }
      out += "}\n";
      break;
    case ExportFormat::Sql: {
      out += st.insert_prefix;
      bool first = true;
      for (std::size_t i = 0; i < row.size(); ++i) {
        // Generated columns are missing from the INSERT's column list, so their values must be
        // left out as well.
        if (i < st.inserted.size() && !st.inserted[i]) continue;
        if (!first) out += ", ";
        first = false;
        write_sql_literal(out, row[i], c.structure->engine);
      }
      out += ");\n";
      break;
    }
  }
}

}  // namespace

std::string export_display_name(const QualifiedName& table) {
  return table.schema.empty() ? table.name : display_qualified_name(table);
}

std::string export_create_statement(const TableExportContext& c,
                                    const std::vector<ResultColumn>& columns) {
  // The stored definition is preferred, since the fallback below knows only column names and types
  // and so writes no keys, constraints or defaults.
  if (auto stored = create_from_definition(c)) {
    if (c.structure->engine != DbKind::Postgres) return std::move(*stored);
    // "id integer DEFAULT nextval('t_id_seq'::regclass)" names a sequence the file does not
    // make: written as "id serial", the replay makes one of its own.
    for (const ColumnInfo& col : c.structure->columns) {
      const auto serial = serial_type(col);
      if (!serial) continue;
      const std::string ident = quote_ident(DbKind::Postgres, col.name.view()) + " ";
      // The search text must match the stored definition exactly. If anything stands between the
      // type and DEFAULT, nothing is found and the column keeps its own text; whatever follows the
      // default, such as NOT NULL, stays in place.
      const std::string from = ident + std::string(col.data_type.view()) + " DEFAULT " +
                               std::string(col.default_value->view());
      if (const std::size_t at = stored->find(from); at != std::string::npos)
        stored->replace(at, from.size(), ident + std::string(*serial));
    }
    return std::move(*stored);
  }
  const DbKind dialect = c.structure->engine;
  std::string out = "CREATE TABLE IF NOT EXISTS " +
                    quote_export_table_name(c.table, c.options->sql_schema, dialect) + " (\n  ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ",\n  ";
    out += quote_ident(dialect, columns[i].name.view());
    // A column without a type name is written as its name alone.
    if (!columns[i].type_name.empty()) {
      out += " ";
      out += columns[i].type_name.view();
    }
  }
  out += "\n)";
  return out;
}

std::expected<void, std::string> write_table_export(TableExportContext& c,
                                                    const ExportBatch& batch) {
  // Done for a first page without rows too, so an empty table still gets its heading or CREATE
  // statement. export_one_table takes a state that was never set as a failure.
  if (!c.state) {
    c.state = first_page_state(c, batch);
    TAVOLN_CHECK(c.file->write(table_head(c, *c.state)));
  }
  // Rows go to the file in blocks of some 64 KiB, not one call each.
  constexpr std::size_t kBlock = 64 * 1024;
  // Reserves 80 KiB: a block plus a quarter, room for the row that takes it past 64 KiB.
  std::string text;
  text.reserve(kBlock + kBlock / 4);
  for (const auto& row : batch.rows) {
    // Passes the count before it is raised, and the count runs on across pages: with pages of 1000
    // rows, the second page starts at index 1000 and so gets its JSON comma.
    append_row(c, *c.state, row, c.rows_written, text);
    ++c.rows_written;
    if (text.size() >= kBlock) {
      TAVOLN_CHECK(c.file->write(text));
      text.clear();
    }
  }
  // Writes what the last full block left over, so each page is with the file writer before
  // progress reports it.
  TAVOLN_CHECK(c.file->write(text));
  if (c.progress) {
    c.progress->rows_done.store(c.rows_written, std::memory_order_relaxed);
    if (c.progress->cancelled.load(std::memory_order_relaxed)) {
      // The returned text alone would look like a failure; this flag is what export_one_table
      // checks first to report a cancel. The flag is read once per page, after its rows are
      // written.
      c.cancelled = true;
      return std::unexpected(std::string(ExportCancelled::kText));
    }
  }
  return {};
}

// Must follow the last page, as the JSON layout depends on rows_written: an empty table closes as
// "[]" even when pretty.
std::string table_export_closing(const TableExportContext& c) {
  const ExportOptions& o = *c.options;
  switch (o.format) {
    case ExportFormat::Json: {
      std::string out;
      if (o.json_pretty && c.rows_written > 0) out = c.combined ? "\n  ]" : "\n]";
      else out = "]";
      // In a combined file the break is left to the next table's heading or to run_export's final
      // brace.
      if (!c.combined) out += "\n";
      return out;
    }
    case ExportFormat::Sql: {
      // The sequence behind each serial or identity column goes on after the rows written with
      // their values, so the next row the replayed table makes takes a free number.
      std::string out;
      if (c.structure->engine == DbKind::Postgres) {
        const std::string table =
            quote_export_table_name(c.table, c.options->sql_schema, DbKind::Postgres);
        for (const ColumnInfo& col : c.structure->columns) {
          // The trailing blank lets both identity forms through, GENERATED ALWAYS and GENERATED BY
          // DEFAULT.
          const bool identity =
              col.default_value && col.default_value->view().starts_with("GENERATED ");
          if (!identity && !serial_type(col)) continue;
          const std::string ident = quote_ident(DbKind::Postgres, col.name.view());
          // With false as the third argument, setval makes the next value exactly the one given:
          // 42 when the highest key is 41, and 1 for an empty table. The sequence is looked up
          // through its column, so its name in the target database does not matter.
          out += fmt::format(
              "SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence({}, {}), "
              "COALESCE(max({}), 0) + 1, false) FROM {};\n",
              text_literal(table), text_literal(col.name.view()), ident, table);
        }
      }
      // The AUTOINCREMENT counter may be past the last row: the next row takes the key it
      // would take in the source.
      if (c.structure->engine == DbKind::Sqlite && c.extras.sqlite_sequence &&
          c.options->sql_create) {
        // Rows inserted into an AUTOINCREMENT table have already given it a counter row, so that
        // one is deleted first to avoid two for the same name. A stored counter of 57 makes the
        // next key 58. Tied to sql_create, because sqlite_sequence exists only once such a table
        // has been created.
        const std::string name = text_literal(c.table.name);
        out += fmt::format(
            "DELETE FROM sqlite_sequence WHERE name = {0};\n"
            "INSERT INTO sqlite_sequence (name, seq) VALUES ({0}, {1});\n",
            name, *c.extras.sqlite_sequence);
      }
      return out + "COMMIT;\n";
    }
    case ExportFormat::Csv:
    case ExportFormat::Jsonl: return {};
  }
  return {};
}

}  // namespace tavoln::db
