// The designer's form: rows, loading, reading back, the save plan and its texts.
#include "screens/table_designer/designer_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/schema/plan.h"

namespace tavoln::ui {

namespace {

// Returns an owned copy, so callers can store the result in a design or compare it later without
// depending on the lifetime of the argument.
std::string trimmed(std::string_view text) {
  return std::string(db::trim_unicode_whitespace(text));
}

// The comparison is exact, letter case included: "Id" does not find a column named "id".
bool has_column(const db::TableStructure& table, std::string_view name) {
  return std::ranges::any_of(table.columns,
                             [&](const db::ColumnInfo& c) { return c.name.view() == name; });
}

// The preview's names: always in double quotes, inner quotes doubled.
std::string quoted(std::string_view name) {
  // Doubling keeps an inner quote from ending the name early: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// The lists are static, so the returned reference stays valid for the whole run. push_row copies
// the list into each row and may extend that copy, which leaves the shared list untouched. Any
// dialect other than Postgres and MySQL gets the SQLite list.
const std::vector<std::string>& designer_type_list(db::DbKind dialect) {
  static const std::vector<std::string> sqlite{"INTEGER", "TEXT",    "REAL", "NUMERIC",
                                               "BLOB",    "BOOLEAN", "DATE", "DATETIME"};
  static const std::vector<std::string> postgres{
      "integer",       "bigint",       "smallint",
      "text",          "varchar(255)", "boolean",
      "numeric(12,2)", "real",         "double precision",
      "date",          "timestamp",    "timestamptz",
      "time",          "uuid",         "jsonb",
      "bytea"};
  static const std::vector<std::string> mysql{"INT",           "BIGINT",   "SMALLINT", "TINYINT(1)",
                                              "VARCHAR(255)",  "CHAR(36)", "TEXT",     "LONGTEXT",
                                              "DECIMAL(12,2)", "DOUBLE",   "DATE",     "DATETIME",
                                              "TIMESTAMP",     "TIME",     "JSON",     "BLOB"};
  switch (dialect) {
    case db::DbKind::Postgres: return postgres;
    case db::DbKind::Mysql: return mysql;
    default: return sqlite;
  }
}

// Needs state.dialect and state.reference_targets to be set already, because the row's indices are
// worked out against them. Ids come from a counter that is not reset when rows are cleared or
// removed, so an id held by a widget cannot later name a different row.
std::uint64_t push_row(DesignerState& state, const db::ColumnDesign& column) {
  ColumnDraft row;
  row.id = ++state.next_row_id;
  row.name = column.name;
  row.default_text = column.default_value;
  row.type_options = designer_type_list(state.dialect);
  const std::string type = trimmed(column.data_type);
  if (!type.empty()) {
    // Letter case is ignored, and a match takes the list's spelling: on SQLite "text" selects
    // index 1 and reads back as "TEXT". An unlisted type such as "VARCHAR(40)" is appended to this
    // row's own copy, at index 8 after the eight listed ones, so the loaded type is not lost. An
    // empty type leaves type_index unset.
    auto it = std::ranges::find_if(
        row.type_options, [&](const std::string& o) { return db::ascii_iequals(o, type); });
    if (it == row.type_options.end()) {
      row.type_options.push_back(type);
      row.type_index = row.type_options.size() - 1;
    } else {
      row.type_index = static_cast<std::size_t>(it - row.type_options.begin());
    }
  }
  if (const auto& ref = column.reference) {
    // A reference that names no column matches on the table alone.
    auto it = std::ranges::find_if(state.reference_targets, [&](const ReferenceTarget& t) {
      return t.table == ref->ref_table && (ref->ref_column.empty() || t.column == ref->ref_column);
    });
    // A target missing from the list, such as a table skipped for its composite key, is appended.
    // Appending at the end keeps the indices of earlier rows valid. With three targets the new one
    // sits at position 3 and the size is then 4, which is already the one-based index the row
    // stores.
    if (it == state.reference_targets.end()) {
      state.reference_targets.push_back({ref->ref_table, ref->ref_column});
      row.reference_index = state.reference_targets.size();
    } else {
      row.reference_index = static_cast<std::size_t>(it - state.reference_targets.begin()) + 1;
    }
  }
  row.reference_option_count = state.reference_targets.size();
  row.reference_actions = column.ref_actions;
  row.loaded_name = column.original_name;
  row.primary_key = column.primary_key;
  row.not_null = column.not_null;
  row.unique = column.unique;
  state.rows.push_back(std::move(row));
  return state.rows.back().id;
}

std::uint64_t push_new_row(DesignerState& state) {
  db::ColumnDesign column;
  // push_row matches this without regard to case, so the same text finds an entry in all three
  // lists: index 1 on SQLite, 6 on MySQL and 3 ("text") on Postgres.
  column.data_type = "TEXT";
  return push_row(state, column);
}

bool remove_row(DesignerState& state, std::uint64_t id) {
  return std::erase_if(state.rows, [&](const ColumnDraft& r) { return r.id == id; }) > 0;
}

std::vector<ReferenceTarget> reference_targets_from(const std::vector<db::TableStructure>& tables) {
  std::vector<ReferenceTarget> out;
  for (const db::TableStructure& t : tables) {
    if (t.is_view) continue;
    const auto key = db::primary_key_columns(t.columns);
    // A row's reference holds one column, so a key of several columns cannot be offered. A table
    // with no key stays in the list with an empty column.
    if (key.size() > 1) continue;
    out.push_back({std::string(t.name.view()),
                   key.empty() ? std::string() : std::string(key[0]->name.view())});
  }
  return out;
}

// The order matters: the reference targets come first because push_row looks rows up in them, and
// the baseline comes last because it reads the finished form. On a load error only loading and
// message change; the rows and the baseline stay as they were.
void apply_loaded_structures(
    DesignerState& state, const std::expected<std::vector<db::TableStructure>, std::string>& loaded,
    const std::optional<std::string>& requested) {
  state.loading = false;
  if (!loaded) {
    state.message = loaded.error();
    return;
  }
  state.reference_targets = reference_targets_from(*loaded);
  db::TableDesign design = db::new_table_design(state.dialect);
  state.existing_table.reset();
  if (requested) {
    auto it = std::ranges::find_if(
        *loaded, [&](const db::TableStructure& t) { return t.name.view() == *requested; });
    if (it == loaded->end()) {
      // The form then keeps the new-table design and existing_table stays empty, so saving it
      // plans a creation.
      state.message = fmt::format("A tabela \"{}\" não existe mais.", *requested);
    } else {
      state.existing_table = *it;
      design = db::design_from_structure(*it);
    }
  }
  state.table_name = design.name;
  state.auto_numbering = design.auto_numbering;
  state.without_rowid = design.without_rowid;
  state.strict = design.strict;
  state.preserved_definitions = design.table_constraints;
  state.rows.clear();
  for (const db::ColumnDesign& c : design.columns) push_row(state, c);
  // The baseline is taken from the form rather than from the design, so changes push_row makes
  // itself, such as "text" becoming "TEXT", do not count as edits by the user.
  state.baseline = collect_designer_definition(state);
}

// Used for the baseline, the dirty check and the save plan alike, so a field left out here would
// be neither noticed as an edit nor saved. Row order becomes column order.
db::TableDesign collect_designer_definition(const DesignerState& state) {
  db::TableDesign design;
  design.name = trimmed(state.table_name);
  design.engine = state.dialect;
  design.auto_numbering = state.auto_numbering;
  design.without_rowid = state.without_rowid;
  design.strict = state.strict;
  design.table_constraints = state.preserved_definitions;
  for (const ColumnDraft& row : state.rows) {
    db::ColumnDesign c;
    c.name = trimmed(row.name);
    if (row.type_index && *row.type_index < row.type_options.size())
      c.data_type = row.type_options[*row.type_index];
    c.default_value = trimmed(row.default_text);
    // Testing for at least 1 first matters because the index is unsigned and 0 - 1 would wrap
    // around. Index 2 reads reference_targets[1]. The actions are copied only along with a
    // reference, so a row set back to "—" yields neither.
    if (row.reference_index >= 1 && row.reference_index - 1 < state.reference_targets.size()) {
      const ReferenceTarget& t = state.reference_targets[row.reference_index - 1];
      c.reference = db::ColumnReference{t.table, t.column};
      c.ref_actions = row.reference_actions;
    }
    c.original_name = row.loaded_name;
    c.primary_key = row.primary_key;
    c.not_null = row.not_null;
    c.unique = row.unique;
    design.columns.push_back(std::move(c));
  }
  return design;
}

std::string designer_caption(const DesignerState& state) {
  if (!state.existing_table) return "Nova tabela";
  return "Estrutura: " + std::string(state.existing_table->name.view());
}

std::optional<std::size_t> designer_tab_to_activate(const std::vector<std::string>& captions,
                                                    const std::optional<std::string>& table) {
  if (!table) return std::nullopt;
  // This prefix has to stay identical to the one in designer_caption, since tabs are found by
  // comparing whole captions. With captions "Nova tabela" and "Estrutura: a", a request for table
  // a gives 1.
  const std::string wanted = "Estrutura: " + *table;
  auto it = std::ranges::find(captions, wanted);
  if (it == captions.end()) return std::nullopt;
  return static_cast<std::size_t>(it - captions.begin());
}

// Compares values, not a history of edits: typing a letter and deleting it again leaves the form
// clean, and so does adding a space after a name, because both sides are trimmed. Without a
// baseline, as before the first load ends, the form is not dirty.
bool designer_is_dirty(const DesignerState& state) {
  return state.baseline && collect_designer_definition(state) != *state.baseline;
}

// The presence of existing_table alone decides between creating and altering. Problems come back
// as Invalid instead of being thrown or written to the state, so this can be called on each redraw
// as well as before a save.
DesignerPlan plan_designer_save(const DesignerState& state) {
  const db::TableDesign design = collect_designer_definition(state);
  if (!state.existing_table) {
    if (auto problem = db::validate_design(design)) return designer_plan::Invalid{*problem};
    return designer_plan::Create{db::create_table_from_design(design, design.name)};
  }
  auto plan = db::plan_structure_change(*state.existing_table, design);
  if (!plan) return designer_plan::Invalid{plan.error()};
  return designer_plan::Alter{std::move(*plan)};
}

namespace {

// The statements an Alter plan stands for, one per line.
std::string alter_preview(const DesignerState& state, const db::StructureChangePlan& p) {
  std::vector<std::string> lines;
  // Statements already present in the plan are shown as they are. Only a plan without them has its
  // steps spelled out below.
  if (!p.statements.empty()) {
    for (const std::string& statement : p.statements) lines.push_back(statement + ";");
  } else {
    const std::string t =
        quoted(state.existing_table ? state.existing_table->name.view() : std::string_view());
    for (const auto& [from, to] : p.column_renames)
      lines.push_back(
          fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {};", t, quoted(from), quoted(to)));
    for (const std::string& def : p.added_columns)
      lines.push_back(fmt::format("ALTER TABLE {} ADD COLUMN {};", t, def));
    // New and old names are collected in the same pass so that both lists pair up by position. A
    // map of b from a and id from id gives INSERT INTO temp ("b", "id") SELECT "a", "id" FROM the
    // table. The copy has to precede the DROP, and the temporary table takes over the old name
    // only after it.
    if (const auto& r = p.rebuild) {
      std::string to, from;
      for (const auto& [new_name, old_name] : r->column_map) {
        to += (to.empty() ? "" : ", ") + quoted(new_name);
        from += (from.empty() ? "" : ", ") + quoted(old_name);
      }
      const std::string temp = quoted(r->temp_table);
      lines.emplace_back("-- Reconstrução da tabela (os dados são preservados)");
      lines.push_back(r->create_sql + ";");
      lines.push_back(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {};", temp, to, from, t));
      lines.push_back(fmt::format("DROP TABLE {};", t));
      lines.push_back(fmt::format("ALTER TABLE {} RENAME TO {};", temp, t));
      lines.emplace_back("-- + recria índices e gatilhos da tabela");
    }
    // Comes last because the lines above still address the table by its old name, which a rebuild
    // also ends with.
    if (p.new_table_name)
      lines.push_back(fmt::format("ALTER TABLE {} RENAME TO {};", t, quoted(*p.new_table_name)));
  }
  if (lines.empty()) return "-- Nenhuma alteração ainda";
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

}  // namespace

// std::visit needs one common return type, hence the explicit ones on the lambdas. A new
// alternative in DesignerPlan will not compile here until it gets its own case.
std::optional<std::string> designer_plan_error(const DesignerPlan& plan) {
  return std::visit(
      db::Overloaded{
          [](const designer_plan::Create&) -> std::optional<std::string> { return std::nullopt; },
          [](const designer_plan::Alter&) -> std::optional<std::string> { return std::nullopt; },
          [](const designer_plan::Invalid& i) -> std::optional<std::string> { return i.message; },
      },
      plan);
}

// An invalid plan answers false, so the keyboard's save goes on to save_structure, which shows the
// error instead of reporting that there is nothing to save.
bool designer_plan_changes_nothing(const DesignerPlan& plan) {
  return std::visit(db::Overloaded{
                        [](const designer_plan::Create&) { return false; },
                        [](const designer_plan::Alter& a) { return db::plan_is_empty(a.plan); },
                        [](const designer_plan::Invalid&) { return false; },
                    },
                    plan);
}

std::string designer_preview_text(const DesignerState& state, const DesignerPlan& plan) {
  return std::visit(db::Overloaded{
                        [](const designer_plan::Create& c) { return c.sql; },
                        [](const designer_plan::Invalid& i) { return i.message; },
                        [&](const designer_plan::Alter& a) { return alter_preview(state, a.plan); },
                    },
                    plan);
}

// A Create can always be saved here, since plan_designer_save returns one only after validation
// passed. An Alter also needs at least one change.
bool designer_can_save(const DesignerState& state, const DesignerPlan& plan) {
  if (state.loading || state.saving) return false;
  return std::visit(db::Overloaded{
                        [](const designer_plan::Create&) { return true; },
                        [](const designer_plan::Alter& a) { return !db::plan_is_empty(a.plan); },
                        [](const designer_plan::Invalid&) { return false; },
                    },
                    plan);
}

std::vector<std::string> removed_columns(const DesignerState& state) {
  std::vector<std::string> out;
  if (!state.existing_table) return out;
  for (const db::ColumnInfo& c : state.existing_table->columns) {
    // Rows are matched by the name they were loaded under, so a column renamed from a to b still
    // counts as kept. A row whose name was cleared or holds only whitespace does not keep its
    // column.
    const bool kept = std::ranges::any_of(state.rows, [&](const ColumnDraft& r) {
      return r.loaded_name == c.name.view() && !trimmed(r.name).empty();
    });
    if (!kept) out.emplace_back(c.name.view());
  }
  return out;
}

std::optional<std::string> removal_confirmation_text(const DesignerState& state) {
  const std::vector<std::string> gone = removed_columns(state);
  if (gone.empty()) return std::nullopt;
  std::string names;
  for (const std::string& n : gone) {
    if (!names.empty()) names += ", ";
    names += "\"" + n + "\"";
  }
  if (gone.size() == 1) return fmt::format("A coluna {} será apagada com seus dados.", names);
  return fmt::format("As colunas {} serão apagadas com seus dados.", names);
}

// The bool is true for an error toast. Notes take precedence over the usual text and are joined
// with spaces; without them, a missing previous_name means the table was just created.
std::pair<std::string, bool> saved_toast(const std::vector<std::string>& notes,
                                         const std::optional<std::string>& previous_name,
                                         const std::string& new_name) {
  if (!notes.empty()) {
    std::string text;
    for (const std::string& n : notes) text += (text.empty() ? "" : " ") + n;
    return {text, true};
  }
  if (!previous_name) return {fmt::format("Tabela \"{}\" criada", new_name), false};
  return {fmt::format("Estrutura de \"{}\" atualizada", new_name), false};
}

// Example: a row loaded as a and renamed to b, where the rename already ran. The table now has b
// and not a, so loaded_name becomes b and the next plan does not try to rename a again. Rows whose
// loaded column still exists, and rows that never had one, are left alone.
void rebase_on_reloaded_table(DesignerState& state, db::TableStructure reloaded) {
  for (ColumnDraft& row : state.rows) {
    if (!row.loaded_name || has_column(reloaded, *row.loaded_name)) continue;
    const std::string name = trimmed(row.name);
    // Two rows must not claim the same column. Updates made earlier in this loop are seen here
    // too, so of two rows both named b only the first can take it.
    const bool taken = std::ranges::any_of(
        state.rows, [&](const ColumnDraft& r) { return &r != &row && r.loaded_name == name; });
    if (!taken && has_column(reloaded, name)) row.loaded_name = name;
  }
  state.existing_table = std::move(reloaded);
}

}  // namespace tavoln::ui
