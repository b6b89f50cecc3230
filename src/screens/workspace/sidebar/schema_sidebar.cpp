// The sidebar widget: header, database row, filter, the painted list and the footer.
#include "screens/workspace/sidebar/schema_sidebar.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/style.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/duplicate.h"
#include "db/open.h"
#include "db/schema_objects.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "screens/workspace/sidebar/sidebar_paint.h"
#include "store/identity.h"
#include "store/keymap.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"

namespace tavoln::ui {

using sidebar_paint::elided;
using sidebar_paint::qs;
using sidebar_paint::shortcut_text;

namespace {

bool target_read_only(const db::DbTarget& t) {
  return std::visit(db::Overloaded{[](const db::SqliteTarget& c) { return c.read_only; },
                                   [](const db::PgConfig& c) { return c.read_only; },
                                   [](const db::MysqlConfig& c) { return c.read_only; },
                                   [](const db::RedisConfig& c) { return c.read_only; }},
                    t);
}

}  // namespace

QColor connection_badge_color(std::string_view name, db::DbKind dialect) {
  static const std::pair<const char*, ThemeRole> kTags[] = {
      {"green", ThemeRole::TagGreen},   {"teal", ThemeRole::TagTeal},
      {"yellow", ThemeRole::TagYellow}, {"orange", ThemeRole::TagOrange},
      {"red", ThemeRole::TagRed},       {"pink", ThemeRole::TagPink},
      {"purple", ThemeRole::TagPurple}, {"gray", ThemeRole::TagGray}};
  for (const auto& [n, role] : kTags)
    if (name == n) return color(role);
  switch (dialect) {
    case db::DbKind::Sqlite: return color(ThemeRole::Sqlite);
    case db::DbKind::Postgres: return color(ThemeRole::Postgres);
    case db::DbKind::Mysql: return color(ThemeRole::Mysql);
  }
  return color(slot::text_secondary);
}

// The 28 px badge with the database or lock icon.
class SidebarBadge : public QWidget {
 public:
  explicit SidebarBadge(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }
  Icon icon = Icon::Database;
  std::string color_name = "default";
  db::DbKind dialect = db::DbKind::Sqlite;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_tint());
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    // Read at paint time, so a theme change shows at once.
    paint_icon(p, QRectF(rect()), icon, 15, connection_badge_color(color_name, dialect));
  }
};

// The two elided lines naming the database.
class SidebarTitle : public QWidget {
 public:
  explicit SidebarTitle(QWidget* parent) : QWidget(parent) {
    setObjectName("db-name");
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(32);
  }
  QString title, subtitle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(ui_font(13, 600));
    p.setPen(color(slot::text_primary));
    elided(p, QRect(0, 0, width(), 17), title);
    p.setFont(ui_font(11));
    p.setPen(color(slot::text_muted));
    elided(p, QRect(0, 17, width(), 15), subtitle);
  }
};

// The database picker row of server connections.
class DatabasePicker : public QWidget {
 public:
  explicit DatabasePicker(QWidget* parent) : QWidget(parent) {
    setObjectName("database-picker");
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Trocar de banco neste servidor"));
    setAttribute(Qt::WA_Hover);
  }
  QString database;
  bool switching = false;
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(color(slot::border));
    p.setBrush(underMouse() ? hover_tint() : QColor(Qt::transparent));
    p.drawRoundedRect(box, 6, 6);
    paint_icon(p, QRectF(8, 7.5, 13, 13), Icon::Database, 13, color(slot::text_muted));
    p.setFont(ui_font(12));
    p.setPen(color(slot::text_primary));
    elided(p, QRect(27, 0, width() - 27 - 26, height()), database);
    if (switching) {
      p.setPen(Qt::NoPen);
      p.setBrush(hover_tint());
      p.drawRoundedRect(QRectF(width() - 22, 11, 14, 6), 3, 3);
    } else {
      paint_icon(p, QRectF(width() - 20, 8, 12, 12), Icon::ChevronDown, 12,
                 color(slot::text_muted));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click)
      on_click();
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// The footer's "Nova consulta" button with its key chip.
class NewQueryButton : public QWidget {
 public:
  explicit NewQueryButton(QWidget* parent) : QWidget(parent) {
    setObjectName("new-query");
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color(slot::border));
    p.setBrush(underMouse() ? hover_tint() : QColor(Qt::transparent));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    paint_icon(p, QRectF(10, 8, 16, 16), Icon::Code, 16, color(slot::accent));
    p.setFont(ui_font(13));
    p.setPen(color(slot::text_primary));
    int right = width() - 10;
    if (auto keys = shortcut_label("new-query", current_keybindings())) {
      const QString k = qs(*keys);
      QFont f = ui_font(11);
      const int w = QFontMetrics(f).horizontalAdvance(k) + 10;
      const QRectF chip(right - w, 7, w, 18);
      p.setPen(color(slot::border_strong));
      p.setBrush(color(slot::bg_surface));
      p.drawRoundedRect(chip, 4, 4);
      p.setFont(f);
      p.setPen(color(slot::text_secondary));
      p.drawText(chip, Qt::AlignCenter, k);
      right -= w + 8;
      p.setFont(ui_font(13));
      p.setPen(color(slot::text_primary));
    }
    elided(p, QRect(34, 0, right - 34, height()), QStringLiteral("Nova consulta"));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click)
      on_click();
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

SchemaSidebar::SchemaSidebar(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
                             SnippetStore& snippets, QWidget* parent)
    : QWidget(parent),
      connection_(std::move(connection)),
      target_(std::move(target)),
      prefs_(prefs),
      snippets_(snippets),
      key_(connection_key(db::connection_identity(connection_))) {
  setObjectName("sidebar");
  setFixedWidth(kWidth);
  const db::DbKind dialect = db::connection_dialect(connection_);
  const bool read_only = target_read_only(target_);
  model_.set_dialect(dialect, read_only);
  const DbPrefs entry = find_db_prefs(prefs_.entries, db::connection_identity(connection_));
  model_.set_hidden(entry.hidden);
  model_.set_queries(entry.queries);
  model_.set_snippets(snippets_.snippets);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 1, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 8);
  header->setSpacing(6);
  badge_ = new SidebarBadge(this);
  badge_->icon = read_only ? Icon::Lock : Icon::Database;
  title_ = new SidebarTitle(this);
  title_->setToolTip(qs(describe_target(db::connection_identity(connection_))));
  header->addWidget(badge_);
  header->addWidget(title_, 1);
  const auto ghost = [this](const char* id, Icon icon, const std::string& tip) {
    auto* b = new Button(QString::fromUtf8(id), ButtonVariant::Ghost, this);
    b->set_icon(icon).set_tooltip(qs(tip));
    return b;
  };
  copy_schema_ = ghost("copy-schema-ai", Icon::Sparkles, "Copiar o esquema do banco para IA");
  copy_schema_->on_click([this] { emit copy_schema_requested(); });
  auto* refresh =
      ghost("refresh-schema", Icon::Refresh, shortcut_text("Recarregar tabelas", "refresh-schema"));
  refresh->on_click([this] { reload_schema(); });
  auto* close = ghost("close-db", Icon::Close, "Fechar conexão");
  close->on_click([this] { emit close_requested(); });
  header->addWidget(copy_schema_);
  header->addWidget(refresh);
  header->addWidget(close);
  column->addLayout(header);

  if (dialect != db::DbKind::Sqlite) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 8);
    row->setSpacing(4);
    picker_ = new DatabasePicker(this);
    picker_->database =
        qs(std::visit(db::Overloaded{[](const db::SqliteTarget&) { return std::string(); },
                                     [](const db::PgConfig& c) { return c.database; },
                                     [](const db::MysqlConfig& c) { return c.database; },
                                     [](const db::RedisConfig&) { return std::string(); }},
                      db::connection_identity(connection_)));
    picker_->on_click = [this] {
      const QPoint below = picker_->mapTo(window(), QPoint(0, picker_->height() + 4));
      emit database_picker_clicked(below);
    };
    auto* users = ghost("open-users", Icon::Users, "Usuários e permissões");
    users->on_click([this] { emit open_users_requested(); });
    row->addWidget(picker_, 1);
    row->addWidget(users);
    column->addLayout(row);
  }

  auto* filter_row = new QHBoxLayout;
  filter_row->setContentsMargins(12, 0, 12, 8);
  filter_ = new TextField(false, this);
  filter_->setObjectName("sidebar-filter");
  filter_->set_placeholder(shortcut_text("Buscar tabelas…", "focus-sidebar-filter"));
  connect(filter_, &TextField::input_event, this,
          [this](TextInputEvent e) { on_filter_event(static_cast<int>(e.kind)); });
  filter_row->addWidget(filter_);
  column->addLayout(filter_row);

  list_ = new SidebarList(this);
  column->addWidget(list_, 1);

  auto* footer = new QWidget(this);
  footer->setObjectName("sidebar-footer");
  auto* footer_layout = new QHBoxLayout(footer);
  footer_layout->setContentsMargins(10, 11, 10, 10);
  new_query_ = new NewQueryButton(footer);
  new_query_->on_click = [this] { emit new_query_requested(); };
  footer_layout->addWidget(new_query_);
  column->addWidget(footer);

  set_header({target_short_name(db::connection_identity(connection_)), {}, "default"});
  relist();
}

SchemaSidebar::~SchemaSidebar() {
  if (menu_) menu_->deleteLater();
}

void SchemaSidebar::set_header(SidebarHeaderInfo info) {
  header_ = std::move(info);
  badge_->color_name = header_.color;
  badge_->dialect = model_.dialect();
  title_->title = qs(header_.title);
  std::string sub = db::engine_version_text(connection_);
  if (!header_.category.empty()) sub = fmt::format("{} · {}", header_.category, sub);
  if (model_.read_only()) sub = "Somente leitura · " + sub;
  title_->subtitle = qs(sub);
  badge_->update();
  title_->update();
}

void SchemaSidebar::paintEvent(QPaintEvent*) {
  // The purple of the AI button follows the theme drawn now.
  const QColor purple = light_theme() ? QColor::fromRgbF(0.514f, 0.220f, 0.902f)
                                      : QColor::fromRgbF(0.769f, 0.608f, 1.0f);
  if (copy_schema_icon_ != purple) {
    copy_schema_icon_ = purple;
    copy_schema_->set_icon_color(purple);
  }
  QPainter p(this);
  p.fillRect(rect(), color(slot::bg_panel));
  p.fillRect(QRect(width() - 1, 0, 1, height()), color(slot::border));
  const QWidget* footer = findChild<QWidget*>("sidebar-footer");
  if (footer) p.fillRect(QRect(0, footer->y(), width() - 1, 1), color(slot::border));
}

void SchemaSidebar::relist() {
  model_.rebuild();
  list_->relayout();
}

void SchemaSidebar::reload_schema() {
  model_.schema_loading = true;
  relist();
  const std::uint64_t generation = load_hooks_.begin ? load_hooks_.begin() : ++load_generation_;
  load_generation_ = generation;
  run_job(
      this, [c = connection_] { return db::load_schema_objects(c); },
      [this, generation](db::SchemaObjects loaded) {
        if (generation != load_generation_) return;
        std::vector<db::TableEntry> tables;
        if (loaded.tables) tables = std::move(*loaded.tables);
        else tables = model_.tables();  // a failed load keeps what was shown
        if (load_hooks_.apply && !load_hooks_.apply(generation, tables, loaded.routines)) return;
        model_.schema_loading = false;
        if (loaded.tables) model_.schema_error.reset();
        else model_.schema_error = loaded.tables.error();
        model_.set_objects(std::move(tables), std::move(loaded.routines));
        relist();
        emit schema_loaded();
      });
}

void SchemaSidebar::set_active(std::optional<std::string> table,
                               std::optional<std::uint64_t> saved_query) {
  model_.active_table = std::move(table);
  model_.active_query = saved_query;
  list_->viewport()->update();
}

void SchemaSidebar::refresh_saved_queries() {
  model_.set_queries(saved_queries_of(prefs_, key_));
  relist();
}

void SchemaSidebar::refresh_snippets() {
  model_.set_snippets(snippets_.snippets);
  relist();
}

void SchemaSidebar::expand_section(SidebarSection section) {
  model_.collapsed_sections.erase(section);
  relist();
}

void SchemaSidebar::expand_folder(const std::string& folder) {
  model_.collapsed_folders.erase(folder);
  relist();
}

void SchemaSidebar::toggle_section(SidebarSection section) {
  if (!model_.collapsed_sections.erase(section)) model_.collapsed_sections.insert(section);
  relist();
}

void SchemaSidebar::set_copying_schema(bool copying) { copy_schema_->set_disabled(copying); }

void SchemaSidebar::set_switching_database(bool switching) {
  switching_ = switching;
  if (picker_) {
    picker_->switching = switching;
    picker_->update();
  }
}

void SchemaSidebar::toggle_object_hidden(const std::string& name) {
  const bool was_hidden = model_.is_hidden(name);
  model_.set_hidden(change_hidden_object(prefs_, key_, name, !was_hidden));
  relist();
  emit toast_requested(ToastKind::Success,
                       was_hidden ? fmt::format("\"{}\" voltou para a barra lateral", name)
                                  : fmt::format("\"{}\" oculta da barra lateral", name));
}

void SchemaSidebar::set_show_hidden(bool show) {
  model_.show_hidden = show;
  relist();
}

void SchemaSidebar::focus_filter() { filter_->focus(); }
bool SchemaSidebar::filter_has_focus() const { return filter_->has_focus(); }

void SchemaSidebar::on_filter_event(int kind) {
  switch (static_cast<TextInputEvent::Kind>(kind)) {
    case TextInputEvent::Kind::Changed:
    case TextInputEvent::Kind::Pasted:
      model_.set_filter(filter_->text());
      relist();
      break;
    case TextInputEvent::Kind::Submitted: {
      auto visible = model_.visible_objects();
      if (!visible.empty()) emit open_table(visible.front(), false);
      break;
    }
    case TextInputEvent::Kind::Cancelled:
      filter_->set_text("");
      model_.set_filter("");
      relist();
      break;
    default: break;
  }
}

void SchemaSidebar::open_menu(const ContextMenuTarget& target, QPoint window_pos) {
  if (menu_) {
    menu_->close_menu();
    menu_ = nullptr;
  }
  model_.menu_target = target;
  const bool hidden = std::visit(
      db::Overloaded{
          [this](const ObjectTarget& o) { return model_.is_hidden(o.entry.name.view()); },
          [](const SavedQuery&) { return false; }, [](const db::RoutineEntry&) { return false; },
          [](const Snippet&) { return false; }},
      target);
  std::vector<MenuItem> items;
  for (const SidebarMenuEntry& e : sidebar_menu_entries(target, model_.read_only(), hidden)) {
    if (!e.action) {
      items.push_back(MenuItem::separator());
      continue;
    }
    MenuItem item = MenuItem::action(
        e.label, [this, a = *e.action, target] { run_action(a, target); }, e.icon);
    std::get<MenuItem::Action>(item.v).destructive = e.danger;
    items.push_back(std::move(item));
  }
  QPointer<SchemaSidebar> self(this);
  auto* menu = new ContextMenu(window(), window_pos, std::move(items), 210, [self] {
    if (!self) return;
    self->model_.menu_target.reset();
    self->menu_ = nullptr;
    self->list_->viewport()->update();
  });
  menu->setObjectName("context-menu");
  menu_ = menu;
  menu->show_overlay();
  list_->viewport()->update();
}

void SchemaSidebar::close_menu() {
  if (menu_) menu_->close_menu();
  menu_ = nullptr;
  model_.menu_target.reset();
  list_->viewport()->update();
}

void SchemaSidebar::run_action(SidebarAction action, const ContextMenuTarget& target) {
  const ObjectTarget* object = nullptr;
  const SavedQuery* query = nullptr;
  const db::RoutineEntry* routine = nullptr;
  const Snippet* snippet = nullptr;
  std::visit(db::Overloaded{[&](const ObjectTarget& o) { object = &o; },
                            [&](const SavedQuery& q) { query = &q; },
                            [&](const db::RoutineEntry& r) { routine = &r; },
                            [&](const Snippet& n) { snippet = &n; }},
             target);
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
      default: return object != nullptr;
    }
  }();
  if (!fits) return;
  switch (action) {
    case SidebarAction::OpenData: emit open_table(object->entry, false); break;
    case SidebarAction::OpenInNewTab: emit open_table(object->entry, true); break;
    case SidebarAction::NewQueryWithTable:
      emit open_query({}, select_from_table_sql(model_.dialect(), name));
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

void SchemaSidebar::duplicate_table(const std::string& source, const std::string& copy,
                                    bool with_rows) {
  const db::DbKind dialect = model_.dialect();
  // PostgreSQL names are display names: schema before the first ".", "public" without one.
  const auto qualified = [dialect](const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dialect != db::DbKind::Postgres) return db::QualifiedName{{}, name};
    if (dot == std::string::npos) return db::QualifiedName{"public", name};
    return db::QualifiedName{name.substr(0, dot), name.substr(dot + 1)};
  };
  run_job(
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
        emit open_table(db::TableEntry{db::SharedText(copy), false}, false);
        emit toast_requested(ToastKind::Success, table_copied_text(copy, source, *notes));
      });
}

void SchemaSidebar::create_view(const std::string& name, const std::string& select) {
  const std::string sql = fmt::format(
      "CREATE VIEW {} AS\n{}",
      db::quote_relation(model_.dialect(), db::relation_of_display_name(name, model_.dialect()),
                         db::DefaultSchema::Omitted),
      select);
  run_job(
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

void SchemaSidebar::open_definition(const db::RoutineEntry& entry) {
  run_job(
      this, [c = connection_, entry] { return db::object_definition_sql(c, entry); },
      [this, title = entry.name.str()](std::expected<std::string, std::string> sql) {
        if (!sql) emit toast_requested(ToastKind::Error, sql.error());
        else emit open_query(title, *sql + "\n");
      });
}

void SchemaSidebar::open_create_script(const std::string& name) {
  run_job(
      this, [c = connection_, name] { return db::table_create_script(c, name); },
      [this](std::expected<std::string, std::string> sql) {
        if (!sql) emit toast_requested(ToastKind::Error, sql.error());
        else emit open_query({}, *sql + "\n");
      });
}

}  // namespace tavoln::ui
