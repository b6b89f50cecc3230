// Row edit statements in every dialect.
#include "db/sql/row_edits.h"

#include <memory>

#include <fmt/format.h>

#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "platform/try.h"

namespace tavoln::db {

// In parameter mode the value is pushed first, so the size after the push is its 1-based number:
// the first call gives ?1 or $1. MySQL's plain "?" carries no number, so callers must bind in the
// order the placeholders stand in the text.
std::string bind_value(StatementArgs& args, const CellValue& value) {
  if (args.literals) return sql_literal(args.dialect, value);
  args.params.push_back(value);
  switch (args.dialect) {
    case DbKind::Sqlite: return fmt::format("?{}", args.params.size());
    case DbKind::Postgres: return fmt::format("${}", args.params.size());
    default: return "?";
  }
}

// Appends to args.params, so numbering goes on from the values already bound there. The identity
// kind must suit the dialect; any other pairing gives an error and no condition.
std::expected<std::string, std::string> row_where_clause(StatementArgs& args,
                                                         const RowIdentity& row) {
  const DbKind dialect = args.dialect;
  if (const auto* r = std::get_if<RowIdIdentity>(&row)) {
    if (dialect != DbKind::Sqlite) return std::unexpected(kNoKeyForRow);
    return r->alias + " = " + bind_value(args, CellValue::integer(r->id));
  }
  if (const auto* pk = std::get_if<PrimaryKeyIdentity>(&row)) {
    if (pk->columns.empty()) return std::unexpected(kNoKeyForRow);
    std::string out;
    for (const auto& [name, value] : pk->columns) {
      if (!out.empty()) out += " AND ";
      // SQLite allows NULL in most primary keys, and "= NULL" matches no row; IS compares NULL
      // with NULL as true and otherwise acts as "=".
      out += quote_ident(dialect, name.view()) + (dialect == DbKind::Sqlite ? " IS " : " = ") +
             bind_value(args, value);
    }
    return out;
  }
  if (const auto* sys = std::get_if<PgSystemColumnsIdentity>(&row)) {
    if (dialect != DbKind::Postgres) return std::unexpected(kNoKeyForRow);
    // Separate statements fix the binding order; inside one concatenation the order of the calls
    // would be unspecified. xmin changes when another transaction rewrites the row, so an outdated
    // copy matches nothing and run_row_changes reports it.
    std::string oid = bind_value(args, CellValue::integer(sys->table_oid));
    std::string ctid = bind_value(args, CellValue::text(sys->ctid.str()));
    std::string xmin = bind_value(args, CellValue::text(std::to_string(sys->xmin)));
    return "tableoid = " + oid + " AND ctid = " + ctid + " AND xmin = " + xmin;
  }
  const auto& all = std::get<AllColumnsIdentity>(row);
  if (dialect != DbKind::Mysql || all.columns.empty()) return std::unexpected(kNoKeyForRow);
  // A BlobValue carries no bytes to compare with, so the row cannot be told apart by it. The check
  // runs before the first bind, leaving args.params untouched on refusal.
  for (const AllColumnsEntry& e : all.columns)
    if (std::holds_alternative<BlobValue>(e.value.v)) return std::unexpected(kNoKeyBinaryRow);
  std::string out;
  for (const AllColumnsEntry& e : all.columns) {
    if (!out.empty()) out += " AND ";
    std::string v = bind_value(args, e.value);
    // MySQL does not treat a JSON column as equal to a plain string of the same text, so the value
    // is cast first. NULL stays uncast, and "<=>" below matches it.
    if (e.json && std::holds_alternative<TextValue>(e.value.v)) v = "CAST(" + v + " AS JSON)";
    out += quote_ident(dialect, e.column.view()) + " <=> " + v;
  }
  return out;
}

std::expected<std::string, std::string> edits_to_sql(StatementArgs& args,
                                                     const std::string& table_ref,
                                                     const RowChange& change) {
  // Without a key, several rows may be equal in every column; LIMIT 1 changes just one of them.
  // Only MySQL gets this far with such an identity, as row_where_clause refuses it elsewhere.
  auto limit_of = [](const RowIdentity& r) {
    return std::holds_alternative<AllColumnsIdentity>(r) ? " LIMIT 1" : "";
  };
  if (const auto* u = std::get_if<RowUpdate>(&change)) {
    std::string sets;
    // SET values are bound before the WHERE values, as they stand in the statement: two cells and
    // a one-column key give ?1, ?2 and then ?3 on SQLite.
    for (const auto& [col, value] : u->cells) {
      if (!sets.empty()) sets += ", ";
      sets += quote_ident(args.dialect, col) + " = " + bind_value(args, value);
    }
    TAVOLN_TRY(auto where, row_where_clause(args, u->row));
    return fmt::format("UPDATE {} SET {} WHERE {}{}", table_ref, sets, where, limit_of(u->row));
  }
  if (const auto* del = std::get_if<RowDelete>(&change)) {
    TAVOLN_TRY(auto where, row_where_clause(args, del->row));
    return fmt::format("DELETE FROM {} WHERE {}{}", table_ref, where, limit_of(del->row));
  }
  const auto& ins = std::get<RowInsert>(change);
  // An insert without cells takes the column defaults; MySQL has no DEFAULT VALUES form and uses
  // empty lists instead.
  if (ins.cells.empty()) {
    return args.dialect == DbKind::Mysql ? fmt::format("INSERT INTO {} () VALUES ()", table_ref)
                                         : fmt::format("INSERT INTO {} DEFAULT VALUES", table_ref);
  }
  std::string cols, vals;
  for (const auto& [col, value] : ins.cells) {
    if (!cols.empty()) cols += ", ";
    cols += quote_ident(args.dialect, col);
  }
  for (const auto& [col, value] : ins.cells) {
    if (!vals.empty()) vals += ", ";
    vals += bind_value(args, value);
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table_ref, cols, vals);
}

std::expected<std::uint64_t, std::string> run_row_changes(DbKind dialect,
                                                          const std::string& table_ref,
                                                          const std::vector<RowChange>& changes,
                                                          const RunChangeStatement& run) {
  std::uint64_t total = 0;
  std::size_t updates = 0, deletes = 0, inserts = 0;
  for (const RowChange& change : changes) {
    const char* label = "Nova linha";
    std::size_t ordinal = 0;
    if (std::holds_alternative<RowUpdate>(change)) {
      label = "Atualização";
      ordinal = ++updates;
    } else if (std::holds_alternative<RowDelete>(change)) {
      label = "Exclusão";
      ordinal = ++deletes;
    } else {
      ordinal = ++inserts;
    }
    // Fresh arguments for each change restart the placeholders at 1 and keep one statement's
    // values out of the next.
    StatementArgs args{dialect, false, {}};
    auto sql = edits_to_sql(args, table_ref, change);
    if (!sql) return std::unexpected(fmt::format("{} {}: {}", label, ordinal, sql.error()));
    auto changed = run(*sql, args.params);
    if (!changed) return std::unexpected(fmt::format("{} {}: {}", label, ordinal, changed.error()));
    // Zero rows means the condition no longer finds the row, so counting it as done would hide a
    // lost edit. Inserts have no condition and are exempt.
    if (*changed == 0 && !std::holds_alternative<RowInsert>(change)) {
      return std::unexpected(fmt::format(
          "{} {}: a linha não foi encontrada (talvez tenha sido alterada fora do Tavoln). "
          "Recarregue a tabela.",
          label, ordinal));
    }
    total += *changed;
  }
  return total;
}

}  // namespace tavoln::db
