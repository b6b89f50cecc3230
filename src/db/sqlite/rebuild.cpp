// sqlite_rebuild_table and the foreign-key survey it compares before and after the change.
#include "db/sqlite/rebuild.h"

#include <fmt/format.h>

#include "db/sql/quoting.h"
#include "db/sql/tokenizer.h"
#include "db/sqlite/connection.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// Applies a structure change plan to one table inside a single outermost transaction. Renames and
// added columns run first, on the table itself; a rebuild, when the plan has one, then creates a
// second table, copies the rows, drops the old table, takes over its name and replays the saved
// index and trigger statements. A count of dangling foreign keys taken before the first change is
// compared with one taken after the last of these steps, and the table's own new name comes after
// that check. The entry point that switches foreign keys off wraps all this from outside, because
// SQLite ignores that switch inside a transaction.
std::string q(std::string_view name) { return quote_ident(DbKind::Sqlite, name); }

std::string step_error(std::string_view step, const SqliteError& e) {
  return fmt::format("{}: {}", step, translate_sqlite_error(e));
}

// Clauses of a table's DDL the rebuilt table may silently lose, counted by kind.
struct KeptClauses {
  // Plain counts over the whole statement, kept so that two versions of the DDL can be compared by
  // subtraction alone.
  int deferrable = 0, constraint_names = 0, on_conflict = 0, collate = 0;
};

// Works on tokens, not on a text search. ON counts only when CONFLICT follows directly, so ON
// DELETE and ON UPDATE of a foreign key are left out; the bound on i + 1 covers a statement that
// ends in ON.
KeptClauses count_clauses(std::string_view ddl) {
  KeptClauses k;
  const std::vector<std::string> words = significant_tokens(ddl, SIZE_MAX, DbKind::Sqlite);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "DEFERRABLE") ++k.deferrable;
    else if (w == "CONSTRAINT") ++k.constraint_names;
    else if (w == "COLLATE") ++k.collate;
    else if (w == "ON" && i + 1 < words.size() && words[i + 1] == "CONFLICT") ++k.on_conflict;
  }
  return k;
}

// Compares how many clauses there are, not which ones: two COLLATE before and one after give a
// note, two before and two after give none. The notes inform the user and do not stop the rebuild.
std::vector<std::string> lost_clause_notes(std::string_view old_ddl, std::string_view new_ddl) {
  const KeptClauses before = count_clauses(old_ddl), after = count_clauses(new_ddl);
  std::vector<std::string> notes;
  if (before.deferrable > after.deferrable)
    notes.emplace_back(
        "A nova estrutura não mantém DEFERRABLE das chaves estrangeiras da tabela antiga.");
  if (before.constraint_names > after.constraint_names)
    notes.emplace_back(
        "A nova estrutura não mantém os nomes de restrição (CONSTRAINT) da tabela antiga.");
  if (before.on_conflict > after.on_conflict)
    notes.emplace_back("A nova estrutura não mantém as cláusulas ON CONFLICT da tabela antiga.");
  if (before.collate > after.collate)
    notes.emplace_back("A nova estrutura não mantém as ordenações COLLATE da tabela antiga.");
  return notes;
}

// An index or trigger saved before the old table goes. `sql` is its own CREATE statement, replayed
// later; `discarded` is set for an index over a dropped column and keeps it out of the replay.
struct SchemaObject {
  std::string type, name, sql;
  bool discarded = false;
};

}  // namespace

std::expected<FkViolations, SqliteError> sqlite_fk_violations(sqlite3* db, std::string_view table) {
  // The table itself is checked for its own keys, and its children because their keys point at it:
  // a change here can break either side.
  std::vector<std::string> tables{std::string(table)};
  TAVOLN_TRY(auto children,
             sqlite_query_texts(
                 db,
                 "SELECT DISTINCT m.name FROM sqlite_schema m, pragma_foreign_key_list(m.name) f\n"
                 "         WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE",
                 table));
  // A table that refers to itself is found as its own child. Without this test, which ignores
  // ASCII case, its violations would be counted twice.
  for (const auto& row : children) {
    bool seen = false;
    for (const std::string& t : tables) seen = seen || ascii_iequals(t, row[0]);
    if (!seen) tables.push_back(row[0]);
  }
  FkViolations out;
  for (const std::string& t : tables) {
    TAVOLN_TRY(auto rows, sqlite_query_texts(
                              db, "SELECT \"table\", parent FROM pragma_foreign_key_check(?1)", t));
    for (const auto& r : rows) ++out[{r[0], r[1]}];
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> sqlite_rebuild_table(
    sqlite3* db, std::string_view table, const StructureChangePlan& plan) {
  // Declared outside the lambda below: a return from any step in there leaves `work` uncommitted,
  // and its destructor then rolls back the whole change when this function ends.
  auto work = SqliteOwnWork::begin_outermost(db);
  if (!work) return std::unexpected(translate_sqlite_error(work.error()));
  auto result = [&]() -> std::expected<std::vector<std::string>, std::string> {
    // Must come before the first change. A failure is not returned here; it is dealt with where
    // the two surveys are compared.
    auto baseline = sqlite_fk_violations(db, table);

    for (const auto& [old_name, new_name] : plan.column_renames) {
      auto r = sqlite_exec(db, fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", q(table),
                                           q(old_name), q(new_name)));
      if (!r)
        return std::unexpected(
            step_error(fmt::format("Renomear a coluna \"{}\"", old_name), r.error()));
    }
    // `def` goes into the statement unquoted, so it has to be a complete column definition with
    // its name already quoted.
    for (const std::string& def : plan.added_columns) {
      auto r = sqlite_exec(db, fmt::format("ALTER TABLE {} ADD COLUMN {}", q(table), def));
      if (!r) return std::unexpected(step_error("Adicionar coluna", r.error()));
    }

    // Kept apart so that the notes on what was lost come before those on what could not be
    // re-created.
    std::vector<std::string> survey_notes, recreate_notes;
    if (const auto& rebuild = plan.rebuild) {
      // Names are compared exactly, so `table` must be spelled as the schema has it. No row here
      // means just that there are no clauses to compare.
      auto old_ddl = sqlite_query_texts(
          db, "SELECT sql FROM sqlite_schema WHERE name = ?1 AND type = 'table'", table);
      if (!old_ddl) return std::unexpected(translate_sqlite_error(old_ddl.error()));
      // Read after the renames, so that the saved statements already use the new column names, and
      // before DROP TABLE, which deletes these objects. Indexes without sql are the ones SQLite
      // makes itself for UNIQUE and PRIMARY KEY; the new CREATE TABLE brings its own.
      auto objects_rows = sqlite_query_texts(
          db,
          "SELECT type, name, sql FROM sqlite_schema\n"
          "             WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL",
          table);
      if (!objects_rows) return std::unexpected(translate_sqlite_error(objects_rows.error()));
      std::vector<SchemaObject> objects;
      for (auto& r : *objects_rows) objects.push_back({r[0], r[1], r[2]});
      for (SchemaObject& o : objects) {
        if (o.type != "index") continue;
        // Looks at the key columns only. An index that uses a dropped column just in an expression
        // or in its WHERE is not marked here; if its CREATE fails later, that becomes a note.
        auto cols = sqlite_query_texts(db, "SELECT name FROM pragma_index_info(?1)", o.name);
        if (!cols) return std::unexpected(translate_sqlite_error(cols.error()));
        for (const auto& c : *cols) {
          for (const std::string& dropped : rebuild->dropped_columns)
            o.discarded = o.discarded || c[0] == dropped;
        }
        if (o.discarded)
          survey_notes.push_back(
              fmt::format("O índice \"{}\" usava uma coluna removida e foi descartado.", o.name));
      }
      if (!old_ddl->empty()) {
        for (std::string& n : lost_clause_notes(old_ddl->front()[0], rebuild->create_sql))
          survey_notes.push_back(std::move(n));
      }

      // This statement has to create the table under the name in temp_table, since the copy and
      // the rename below look for it there.
      if (auto r = sqlite_exec(db, rebuild->create_sql); !r)
        return std::unexpected(step_error("Criar a nova estrutura", r.error()));
      // With no column carried over there is nothing to copy, and an INSERT with an empty column
      // list would be a syntax error; the new table then starts empty.
      if (!rebuild->column_map.empty()) {
        std::string to, from;
        for (const auto& [new_name, old_name] : rebuild->column_map) {
          if (!to.empty()) {
            to += ", ";
            from += ", ";
          }
          // Both lists grow in step, so position i of one feeds position i of the other. The pairs
          // (nome, nome) and (idade, anos) insert into nome, idade from nome, anos.
          to += q(new_name);
          from += q(old_name);
        }
        auto r = sqlite_exec(db, fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}",
                                             q(rebuild->temp_table), to, from, q(table)));
        if (!r)
          return std::unexpected(step_error("Copiar os dados para a nova estrutura", r.error()));
      }
      // Only after the copy. It also frees the names of the table, its indexes and its triggers
      // for the steps below.
      if (auto r = sqlite_exec(db, fmt::format("DROP TABLE {}", q(table))); !r)
        return std::unexpected(step_error("Remover a tabela antiga", r.error()));

      // Outside legacy mode a rename checks the views and triggers of the whole schema, and one
      // that mentions the table just dropped would make it fail. The old setting is read first so
      // that it can be put back.
      auto legacy = sqlite_query_texts(db, "PRAGMA legacy_alter_table");
      if (!legacy) return std::unexpected(translate_sqlite_error(legacy.error()));
      const bool was_legacy = !legacy->empty() && legacy->front()[0] != "0";
      if (auto r = sqlite_exec(db, "PRAGMA legacy_alter_table = ON"); !r)
        return std::unexpected(translate_sqlite_error(r.error()));
      auto renamed = sqlite_exec(
          db, fmt::format("ALTER TABLE {} RENAME TO {}", q(rebuild->temp_table), q(table)));
      if (auto r = sqlite_exec(db, was_legacy ? "PRAGMA legacy_alter_table = ON"
                                              : "PRAGMA legacy_alter_table = OFF");
          !r)
        return std::unexpected(translate_sqlite_error(r.error()));
      if (!renamed) return std::unexpected(step_error("Renomear a nova tabela", renamed.error()));

      // Waits for the rename because the saved statements name the table by its final name. A
      // failure here costs one index or trigger and a note, not the whole rebuild.
      for (const SchemaObject& o : objects) {
        if (o.discarded) continue;
        if (auto r = sqlite_exec(db, o.sql); !r)
          recreate_notes.push_back(fmt::format("Não foi possível recriar o {} \"{}\": {}",
                                               o.type == "index" ? "índice" : "gatilho", o.name,
                                               translate_sqlite_error(r.error())));
      }
    }

    // Without a baseline every violation counts as new: a failed survey must not let new
    // dangling rows through.
    auto after = sqlite_fk_violations(db, table);
    // The check itself fails, for example, when the columns a child refers to are no longer a
    // primary key or unique, so an error is treated as a broken key.
    if (!after)
      return std::unexpected(fmt::format(
          "A alteração quebraria uma chave estrangeira ligada a \"{}\": {}. Nada foi alterado.",
          table, translate_sqlite_error(after.error())));
    const FkViolations before = baseline ? *baseline : FkViolations{};
    // Violations the file already had are tolerated. For one pair of tables, 2 before and 2 after
    // pass, 2 before and 3 after are refused, and the message gives the total of 3.
    for (const auto& [key, count] : *after) {
      auto it = before.find(key);
      if (count > 0 && (it == before.end() || count > it->second))
        return std::unexpected(fmt::format(
            "A alteração deixaria {} linha(s) de \"{}\" apontando para registros que não existem em "
            "\"{}\" (chave estrangeira). Nada foi alterado.",
            count, key.first, key.second));
    }

    // Last, because every statement above and the keys of both surveys use the old name; renamed
    // earlier, old violations would show up under a new key and look new.
    if (plan.new_table_name) {
      auto r = sqlite_exec(
          db, fmt::format("ALTER TABLE {} RENAME TO {}", q(table), q(*plan.new_table_name)));
      if (!r) return std::unexpected(step_error("Renomear a tabela", r.error()));
    }
    // If COMMIT fails, the work is still open and is rolled back like any other failed step.
    if (auto r = work->commit(); !r) return std::unexpected(translate_sqlite_error(r.error()));
    survey_notes.insert(survey_notes.end(), recreate_notes.begin(), recreate_notes.end());
    return survey_notes;
  }();
  return result;
}

namespace {

// No row at all counts as off: that is how a SQLite built without foreign keys answers.
std::expected<bool, std::string> foreign_keys_on(sqlite3* db) {
  auto rows = sqlite_query_texts(db, "PRAGMA foreign_keys");
  if (!rows) return std::unexpected(translate_sqlite_error(rows.error()));
  return !rows->empty() && !rows->front().empty() && rows->front()[0] != "0";
}

}  // namespace

std::expected<std::vector<std::string>, std::string> sqlite_rebuild_with_foreign_keys_off(
    sqlite3* db, std::string_view table, const StructureChangePlan& plan) {
  TAVOLN_TRY(auto enforced, foreign_keys_on(db));
  // Already off: nothing to switch, and nothing is switched on afterwards either.
  if (!enforced) return sqlite_rebuild_table(db, table, plan);
  if (auto off = sqlite_exec(db, "PRAGMA foreign_keys = OFF"); !off)
    return std::unexpected(translate_sqlite_error(off.error()));
  auto still = foreign_keys_on(db);
  if (!still || *still) {
    (void)sqlite_exec(db, "PRAGMA foreign_keys = ON");
    if (!still) return std::unexpected(still.error());
    return std::unexpected(
        "Não foi possível desligar as chaves estrangeiras do SQLite (há uma transação aberta?). "
        "Termine a transação e tente de novo: nada foi alterado.");
  }
  // The rebuild's transaction has ended, committed or rolled back, when this returns. The switch
  // back on must wait for that, or SQLite would ignore it too.
  auto result = sqlite_rebuild_table(db, table, plan);
  (void)sqlite_exec(db, "PRAGMA foreign_keys = ON");
  return result;
}

}  // namespace tavoln::db
