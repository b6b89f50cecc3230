/*
 * Holds the state behind the workspace sidebar in rows_ and turns clicks, menu actions and
 * database results into changes to it or into signals. After construction, a change that can alter
 * the list of rows goes through relist(), which rebuilds before it emits changed(); header, active
 * and menu state only emit. Database work goes to run_db_job with a copy of the connection, and
 * its callback updates the model, opens something or raises a toast. Schema loads carry a
 * generation number so that a late result cannot replace a newer one, and creating a view or
 * duplicating a table starts such a load.
 */
#include "screens/workspace/sidebar/sidebar_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/duplicate.h"
#include "db/open.h"
#include "db/schema_objects.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "store/identity.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"

namespace tavoln::ui {

// The parameters are moved into members, so everything after that reads connection_ and target_.
// key_ needs connection_ to be declared before it, because members initialise in declaration
// order. Tables and routines stay empty here; they arrive with reload_schema().
SidebarModel::SidebarModel(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
                           SnippetStore& snippets, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      target_(std::move(target)),
      prefs_(prefs),
      snippets_(snippets),
      key_(connection_key(db::connection_identity(connection_))) {
  rows_.set_dialect(db::connection_dialect(connection_), db::target_read_only(target_));
  const DbPrefs entry = find_db_prefs(prefs_.entries, db::connection_identity(connection_));
  rows_.set_hidden(entry.hidden);
  rows_.set_queries(entry.queries);
  rows_.set_snippets(snippets_.snippets);
  header_ = {target_short_name(db::connection_identity(connection_)), {}, "default"};
  rows_.rebuild();
}

// Built from the inside out: with category "Loja" and engine text "X" on a read-only target, sub
// goes "X", "Loja · X", "Somente leitura · Loja · X". An empty category leaves no stray separator.
std::string SidebarModel::header_subtitle() const {
  std::string sub = db::engine_version_text(connection_);
  if (!header_.category.empty()) sub = fmt::format("{} · {}", header_.category, sub);
  if (read_only()) sub = "Somente leitura · " + sub;
  return sub;
}

// SQLite and Redis have no database name to give and return an empty string. The visit must cover
// every alternative of the target, so a new engine fails to compile until it is handled here.
std::string SidebarModel::database_name() const {
  return std::visit(db::Overloaded{[](const db::SqliteTarget&) { return std::string(); },
                                   [](const db::PgConfig& c) { return c.database; },
                                   [](const db::MysqlConfig& c) { return c.database; },
                                   [](const db::RedisConfig&) { return std::string(); }},
                    db::connection_identity(connection_));
}

// No rebuild is needed, since no row is derived from the header.
void SidebarModel::set_header(SidebarHeaderInfo info) {
  header_ = std::move(info);
  emit changed();
}

// The rebuild comes first because a slot on changed() that reads the rows would otherwise see the
// previous list.
void SidebarModel::relist() {
  rows_.rebuild();
  emit changed();
}

void SidebarModel::reload_schema() {
  // Set before relist() so that the Loading row can appear, which happens only while there are no
  // tables to show. On a later reload the old rows stay visible.
  rows_.schema_loading = true;
  relist();
  // The number comes from the begin hook when there is one, else from the model's own counter.
  // Storing it in load_generation_ marks this load as the current one.
  const std::uint64_t generation = load_hooks_.begin ? load_hooks_.begin() : ++load_generation_;
  load_generation_ = generation;
  run_db_job(
      this, [c = connection_] { return db::load_schema_objects(c); },
      [this, generation](db::SchemaObjects loaded) {
        // If load 1 answers after load 2 has started, 1 != 2 and its result is dropped. The check
        // comes before any state is touched, so schema_loading stays set for load 2 to clear.
        if (generation != load_generation_) return;
        std::vector<db::TableEntry> tables;
        if (loaded.tables) tables = std::move(*loaded.tables);
        else tables = rows_.tables();  // a failed load keeps what was shown
        // The hook runs before the lists are moved into rows_, so it still sees them whole. A
        // false result ends the callback with rows_ as it was.
        if (load_hooks_.apply && !load_hooks_.apply(generation, tables, loaded.routines)) return;
        rows_.schema_loading = false;
        if (loaded.tables) rows_.schema_error.reset();
        else rows_.schema_error = loaded.tables.error();
        // After a failed table load this puts back the copy taken above, next to the error set in
        // schema_error.
        rows_.set_objects(std::move(tables), std::move(loaded.routines));
        relist();
        // Emitted after relist(), so slots find the new rows in place. It also follows a load
        // whose tables failed, so a listener has to look at schema_error to tell the two apart.
        emit schema_loaded();
      });
}

// Rows are not rebuilt, because row_is_active() compares against these two fields when it is
// asked. The early return spares a changed() when the same tab is activated again.
void SidebarModel::set_active(std::optional<std::string> table,
                              std::optional<std::uint64_t> saved_query) {
  if (rows_.active_table == table && rows_.active_query == saved_query) return;
  rows_.active_table = std::move(table);
  rows_.active_query = saved_query;
  emit changed();
}

// rows_ keeps its own copy of the list, so a change in the store shows here only after this call.
// The same holds for refresh_snippets().
void SidebarModel::refresh_saved_queries() {
  rows_.set_queries(saved_queries_of(prefs_, key_));
  relist();
}

void SidebarModel::refresh_snippets() {
  rows_.set_snippets(snippets_.snippets);
  relist();
}

void SidebarModel::expand_section(SidebarSection section) {
  rows_.collapsed_sections.erase(section);
  relist();
}

void SidebarModel::expand_folder(const std::string& folder) {
  rows_.collapsed_folders.erase(folder);
  relist();
}

// erase() returns how many entries it removed: 1 means the section was collapsed and is now open,
// 0 means it was open and must be inserted. The other toggles work the same way. While a filter is
// set the sections are drawn open regardless, so the change shows once the filter is cleared.
void SidebarModel::toggle_section(SidebarSection section) {
  if (!rows_.collapsed_sections.erase(section)) rows_.collapsed_sections.insert(section);
  relist();
}

void SidebarModel::toggle_folder(const std::string& folder) {
  if (!rows_.collapsed_folders.erase(folder)) rows_.collapsed_folders.insert(folder);
  relist();
}

// The key names both the list and the schema, such as "tables:sales", so the same schema folds
// separately under tables and under views.
void SidebarModel::toggle_group(const std::string& key) {
  if (!rows_.collapsed_groups.erase(key)) rows_.collapsed_groups.insert(key);
  relist();
}

void SidebarModel::set_copying_schema(bool copying) {
  copying_ = copying;
  emit changed();
}

void SidebarModel::set_switching_database(bool switching) {
  if (switching_ == switching) return;
  switching_ = switching;
  emit changed();
}

void SidebarModel::toggle_object_hidden(const std::string& name) {
  // Read before the change, since set_hidden() replaces the set it looks in; both the new state
  // and the wording of the toast depend on the old one.
  const bool was_hidden = rows_.is_hidden(name);
  rows_.set_hidden(change_hidden_object(prefs_, key_, name, !was_hidden));
  relist();
  emit toast_requested(ToastKind::Success,
                       was_hidden ? fmt::format("\"{}\" voltou para a barra lateral", name)
                                  : fmt::format("\"{}\" oculta da barra lateral", name));
}

void SidebarModel::set_show_hidden(bool show) {
  rows_.show_hidden = show;
  relist();
}

void SidebarModel::set_filter(std::string text) {
  rows_.set_filter(std::move(text));
  relist();
}

// Takes the first match in the order of the table list, with tables and views together and
// collapsed state ignored. Routines, queries and snippets are not candidates, and without a match
// nothing happens.
void SidebarModel::submit_filter() {
  auto visible = rows_.visible_objects();
  if (!visible.empty()) emit open_table(visible.front(), false);
}

void SidebarModel::set_menu_target(std::optional<ContextMenuTarget> target) {
  rows_.menu_target = std::move(target);
  emit changed();
}

// The hidden state is looked up now rather than taken from the target, which is a copy of the
// row's data. Only tables and views can be hidden, so the other kinds answer false.
std::vector<SidebarMenuEntry> SidebarModel::menu_entries(const ContextMenuTarget& target) const {
  const bool hidden = std::visit(
      db::Overloaded{[this](const ObjectTarget& o) { return rows_.is_hidden(o.entry.name.view()); },
                     [](const SavedQuery&) { return false; },
                     [](const db::RoutineEntry&) { return false; },
                     [](const Snippet&) { return false; }},
      target);
  return sidebar_menu_entries(target, read_only(), hidden);
}

// Exactly one of the four pointers is set, and it points into target. The caller must therefore
// keep target alive and unchanged until the emitted signals return, which matters if it passes the
// stored menu target and a slot calls set_menu_target().
void SidebarModel::run_action(SidebarAction action, const ContextMenuTarget& target) {
  const ObjectTarget* object = nullptr;
  const SavedQuery* query = nullptr;
  const db::RoutineEntry* routine = nullptr;
  const Snippet* snippet = nullptr;
  std::visit(db::Overloaded{[&](const ObjectTarget& o) { object = &o; },
                            [&](const SavedQuery& q) { query = &q; },
                            [&](const db::RoutineEntry& r) { routine = &r; },
                            [&](const Snippet& n) { snippet = &n; }},
             target);
  // Stays empty for queries and snippets; the check below keeps them away from the actions that
  // use it.
  const std::string name = object    ? object->entry.name.str()
                           : routine ? routine->name.str()
                                     : std::string();
  const auto copy = [](const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  };
  // Each action belongs to the menus of some targets; any other pairing does nothing.
  const bool fits = [&] {
    switch (action) {
      case SidebarAction::CopyName: return object || routine;
      case SidebarAction::CopySql: return query || snippet;
      case SidebarAction::OpenQuery:
      case SidebarAction::RenameQuery:
      case SidebarAction::MoveQuery:
      case SidebarAction::ExportQuery:
      case SidebarAction::CreateViewFromQuery:
      case SidebarAction::DeleteQuery: return query != nullptr;
      case SidebarAction::OpenDefinition:
      case SidebarAction::DropRoutine: return routine != nullptr;
      case SidebarAction::InsertSnippet:
      case SidebarAction::OpenSnippetInQuery:
      case SidebarAction::RenameSnippet:
      case SidebarAction::DeleteSnippet: return snippet != nullptr;
      // An action not listed above needs a table or view. A new action for another kind of target
      // must get its own case, or it is ignored for that target.
      default: return object != nullptr;
    }
  }();
  // The switch below dereferences the pointers without testing them and relies on this return. For
  // CopySql it means that when query is null, snippet is set.
  if (!fits) return;
  switch (action) {
    case SidebarAction::OpenData: emit open_table(object->entry, false); break;
    case SidebarAction::OpenInNewTab: emit open_table(object->entry, true); break;
    case SidebarAction::NewQueryWithTable:
      emit open_query({}, select_from_table_sql(dialect(), name));
      break;
    case SidebarAction::CreateScript: open_create_script(name); break;
    case SidebarAction::OpenErd: emit open_erd_requested(name); break;
    case SidebarAction::Compare: emit compare_requested(name); break;
    case SidebarAction::EditStructure: emit edit_structure_requested(name); break;
    case SidebarAction::Duplicate: emit duplicate_requested(name); break;
    case SidebarAction::CopyName: copy(name); break;
    case SidebarAction::CopySummaryForAi: emit copy_summary_requested(name); break;
    case SidebarAction::Export: emit export_requested(name, object->entry.is_view); break;
    case SidebarAction::Import: emit import_requested(name); break;
    case SidebarAction::ToggleHidden: toggle_object_hidden(name); break;
    case SidebarAction::Truncate: emit truncate_requested(name); break;
    case SidebarAction::DropObject: emit drop_object_requested(object->entry); break;
    case SidebarAction::OpenQuery: emit open_saved_query(*query); break;
    case SidebarAction::RenameQuery: emit rename_query_requested(*query); break;
    case SidebarAction::MoveQuery: emit move_query_requested(*query); break;
    case SidebarAction::CopySql: copy(query ? query->sql : snippet->body); break;
    case SidebarAction::ExportQuery: emit export_query_requested(*query); break;
    case SidebarAction::CreateViewFromQuery: emit create_view_requested(*query); break;
    case SidebarAction::DeleteQuery: emit delete_query_requested(*query); break;
    case SidebarAction::OpenDefinition: open_definition(*routine); break;
    case SidebarAction::DropRoutine: emit drop_routine_requested(*routine); break;
    case SidebarAction::InsertSnippet: emit insert_snippet(snippet->body); break;
    case SidebarAction::OpenSnippetInQuery: emit open_query({}, snippet->body); break;
    case SidebarAction::RenameSnippet: emit rename_snippet_requested(*snippet); break;
    case SidebarAction::DeleteSnippet: emit delete_snippet_requested(*snippet); break;
  }
}

// row.index is valid only for the lists the row was built from, so the row must come from the
// latest rebuild(). The toggles rebuild the rows, so a reference into rows() must not be used
// after this call.
void SidebarModel::activate_row(const SidebarRow& row) {
  switch (row.kind) {
    case RowKind::ToggleHidden: set_show_hidden(!rows_.show_hidden); break;
    case RowKind::Header: toggle_section(row.section); break;
    case RowKind::SchemaGroup:
      // The id is "schema-" plus the key, so "schema-tables:sales" gives "tables:sales", the form
      // kept in collapsed_groups. The id format and this cut must change together.
      toggle_group(rows_.row_id(row).substr(std::string_view("schema-").size()));
      break;
    // A folder row's index points to a query inside the folder, not to a folder list.
    case RowKind::Folder: toggle_folder(rows_.queries()[row.index].folder); break;
    case RowKind::Object: emit open_table(rows_.tables()[row.index], false); break;
    case RowKind::Routine: open_definition(rows_.routines()[row.index]); break;
    case RowKind::Query: emit open_saved_query(rows_.queries()[row.index]); break;
    case RowKind::Snippet: emit insert_snippet(rows_.snippets()[row.index].body); break;
    case RowKind::Loading:
    case RowKind::Error:
    case RowKind::EmptyMessage: break;
  }
}

void SidebarModel::duplicate_table(const std::string& source, const std::string& copy,
                                   bool with_rows) {
  const bool postgres = dialect() == db::DbKind::Postgres;
  // PostgreSQL names are display names: schema before the first ".", "public" without one.
  const auto qualified = [postgres](const std::string& name) {
    // Only the first dot splits, so on PostgreSQL "sales.a.b" becomes schema "sales" and name
    // "a.b". Other engines keep the dot as part of the name and leave the schema empty.
    const std::size_t dot = name.find('.');
    if (!postgres) return db::QualifiedName{{}, name};
    if (dot == std::string::npos) return db::QualifiedName{"public", name};
    return db::QualifiedName{name.substr(0, dot), name.substr(dot + 1)};
  };
  run_db_job(
      this,
      [c = connection_, from = qualified(source), to = qualified(copy), with_rows] {
        return db::duplicate_table(c, from, to, with_rows);
      },
      [this, source, copy](std::expected<std::vector<std::string>, std::string> notes) {
        if (!notes) {
          emit toast_requested(ToastKind::Error, notes.error());
          return;
        }
        reload_schema();
        // The entry is made from the name instead of being looked up, so opening the copy does not
        // depend on the reload having listed it. The false marks it as a table; create_view()
        // passes true.
        emit open_table(db::TableEntry{db::SharedText(copy), false}, false);
        emit toast_requested(ToastKind::Success, table_copied_text(copy, source, *notes));
      });
}

// The name is a display name, split and quoted for the dialect, while select is inserted as it is
// and must be able to stand after AS. The model changes only once the statement has succeeded; on
// failure a toast carries the error.
void SidebarModel::create_view(const std::string& name, const std::string& select) {
  const std::string sql = fmt::format(
      "CREATE VIEW {} AS\n{}",
      db::quote_relation(dialect(), db::relation_of_display_name(name, dialect())), select);
  run_db_job(
      this, [c = connection_, sql] { return db::execute_ddl(c, sql); },
      [this, name](std::expected<void, std::string> done) {
        if (!done) {
          emit toast_requested(ToastKind::Error, "View não criada: " + done.error());
          return;
        }
        reload_schema();
        emit open_table(db::TableEntry{db::SharedText(name), true}, false);
        emit toast_requested(ToastKind::Success, fmt::format("View \"{}\" criada", name));
      });
}

// The job takes a copy of entry and the callback a copy of its name, so the routine list may be
// replaced while the job runs. The name becomes the title of the opened query.
void SidebarModel::open_definition(const db::RoutineEntry& entry) {
  run_db_job(
      this, [c = connection_, entry] { return db::object_definition_sql(c, entry); },
      [this, title = entry.name.str()](std::expected<std::string, std::string> sql) {
        if (!sql) emit toast_requested(ToastKind::Error, sql.error());
        else emit open_query(title, *sql + "\n");
      });
}

void SidebarModel::open_create_script(const std::string& name) {
  run_db_job(
      this, [c = connection_, name] { return db::table_create_script(c, name); },
      [this](std::expected<std::string, std::string> sql) {
        if (!sql) emit toast_requested(ToastKind::Error, sql.error());
        else emit open_query({}, *sql + "\n");
      });
}

}  // namespace tavoln::ui
