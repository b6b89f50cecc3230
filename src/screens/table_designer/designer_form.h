// The table designer's form as plain values and functions: the column rows, the engine
// options, the structure it was opened on, how the loaded structures fill it, how it is read
// back into a TableDesign, and what saving it would run. DesignerModel owns one state and
// changes it on the UI thread only; the functions themselves keep no state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::ui {

// A table a row may reference, with its single key column (empty when it has no key).
struct ReferenceTarget {
  std::string table;
  std::string column;
  friend bool operator==(const ReferenceTarget&, const ReferenceTarget&) = default;
};

// One column row of the form.
struct ColumnDraft {
  std::uint64_t id = 0;
  std::string name;
  std::vector<std::string> type_options;
  std::optional<std::size_t> type_index;  // into type_options; none = "sem tipo"
  std::string default_text;
  // 0 = "—"; k names reference_targets[k - 1]. The row offers the targets that existed when it
  // was made, `reference_option_count` of them.
  std::size_t reference_index = 0;
  std::size_t reference_option_count = 0;
  std::string reference_actions;
  std::optional<std::string> loaded_name;
  bool primary_key = false;
  bool not_null = false;
  bool unique = false;
};

struct DesignerState {
  db::DbKind dialect = db::DbKind::Sqlite;
  std::optional<db::TableStructure> existing_table;
  std::optional<std::string> message;
  std::string table_name;  // the name input's text
  std::vector<ColumnDraft> rows;
  std::vector<std::string> preserved_definitions;
  std::vector<ReferenceTarget> reference_targets;
  std::optional<db::TableDesign> baseline;
  std::uint64_t next_row_id = 0;
  bool auto_numbering = false;
  bool without_rowid = false;
  bool strict = false;
  bool loading = true;
  bool saving = false;
  // Set while the user is asked to confirm dropping columns with their data.
  std::optional<std::string> pending_confirmation;
};

// The type names a row offers on the dialect, in order.
const std::vector<std::string>& designer_type_list(db::DbKind dialect);

// Appends a row built from a column design; returns its id.
std::uint64_t push_row(DesignerState& state, const db::ColumnDesign& column);

// The row "Adicionar coluna" appends: empty name and default, type "TEXT", no flags.
std::uint64_t push_new_row(DesignerState& state);

// Drops the row of that id; false when there is none.
bool remove_row(DesignerState& state, std::uint64_t id);

// The tables offered as references: views skipped, tables with a composite key skipped.
std::vector<ReferenceTarget> reference_targets_from(const std::vector<db::TableStructure>& tables);

// Fills the form from the loaded structures (or the load's error) for the requested table,
// or a new table when none; ends loading and records the baseline.
void apply_loaded_structures(
    DesignerState& state, const std::expected<std::vector<db::TableStructure>, std::string>& loaded,
    const std::optional<std::string>& requested);

// The form read back: names, types and defaults trimmed.
db::TableDesign collect_designer_definition(const DesignerState& state);

// "Nova tabela" or "Estrutura: " + the table's name.
std::string designer_caption(const DesignerState& state);

// Which open designer tab (by caption, in tab order) a request for `table` activates instead
// of opening another; a new-table request always opens one.
std::optional<std::size_t> designer_tab_to_activate(const std::vector<std::string>& captions,
                                                    const std::optional<std::string>& table);

// The refusal shown instead of opening the designer on a read-only connection.
inline constexpr const char* kDesignerReadOnly =
    "Criar e alterar tabelas: a conexão está em modo somente leitura";

// Whether the form differs from what it showed right after loading.
bool designer_is_dirty(const DesignerState& state);

namespace designer_plan {
struct Create {
  std::string sql;
};
struct Alter {
  db::StructureChangePlan plan;
};
struct Invalid {
  std::string message;
};
}  // namespace designer_plan
using DesignerPlan =
    std::variant<designer_plan::Create, designer_plan::Alter, designer_plan::Invalid>;

// What saving the form would run now; reads only the form and the loaded table.
DesignerPlan plan_designer_save(const DesignerState& state);

// Why the plan cannot run (an invalid form), or none.
std::optional<std::string> designer_plan_error(const DesignerPlan& plan);
// Whether the plan alters an existing table without changing anything.
bool designer_plan_changes_nothing(const DesignerPlan& plan);

// The SQL text the preview shows for a plan (the message for an invalid one); the steps a
// SQLite plan carries out written as the statements they stand for.
std::string designer_preview_text(const DesignerState& state, const DesignerPlan& plan);

// Whether the save button is enabled.
bool designer_can_save(const DesignerState& state, const DesignerPlan& plan);

// Columns of the loaded table that no row keeps any more, in table order.
std::vector<std::string> removed_columns(const DesignerState& state);

// The question asked before a save drops columns with their data; none when nothing is dropped.
std::optional<std::string> removal_confirmation_text(const DesignerState& state);

// The toast after a successful save: the notes as an error when there are any.
std::pair<std::string, bool> saved_toast(const std::vector<std::string>& notes,
                                         const std::optional<std::string>& previous_name,
                                         const std::string& new_name);

// After a save that ran part of its statements (MySQL runs them one by one), the form plans
// from the table as it now is: the rows whose loaded column was renamed by the part that ran
// now name it by its new name.
void rebase_on_reloaded_table(DesignerState& state, db::TableStructure reloaded);

}  // namespace tavoln::ui
