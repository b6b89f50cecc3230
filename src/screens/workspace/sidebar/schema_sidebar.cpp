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
#include "db/duplicate.h"
#include "db/open.h"
#include "db/schema_objects.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "store/identity.h"
#include "store/keymap.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

bool target_read_only(const db::DbTarget& t) {
  return std::visit([](const auto& c) { return c.read_only; }, t);
}

std::string shortcut_text(std::string_view label, std::string_view command) {
  return label_with_shortcut(label, command, current_keybindings());
}

Icon routine_icon(db::RoutineKind kind) {
  switch (kind) {
    case db::RoutineKind::Sequence: return Icon::Sequence;
    case db::RoutineKind::Trigger: return Icon::Zap;
    default: return Icon::Function;
  }
}

void elided(QPainter& p, const QRect& r, const QString& text, int flags = Qt::AlignVCenter) {
  p.drawText(r, flags | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

QColor connection_badge_color(std::string_view name, db::DbKind engine) {
  static const std::pair<const char*, ThemeRole> kTags[] = {
      {"green", ThemeRole::TagGreen},   {"teal", ThemeRole::TagTeal},
      {"yellow", ThemeRole::TagYellow}, {"orange", ThemeRole::TagOrange},
      {"red", ThemeRole::TagRed},       {"pink", ThemeRole::TagPink},
      {"purple", ThemeRole::TagPurple}, {"gray", ThemeRole::TagGray}};
  for (const auto& [n, role] : kTags)
    if (name == n) return color(role);
  switch (engine) {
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
  db::DbKind engine = db::DbKind::Sqlite;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_tint());
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    // Read at paint time, so a theme change shows at once.
    paint_icon(p, QRectF(rect()), icon, 15, connection_badge_color(color_name, engine));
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
  const db::DbKind engine = db::connection_dialect(connection_);
  const bool read_only = target_read_only(target_);
  model_.set_engine(engine, read_only);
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

  if (engine != db::DbKind::Sqlite) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 8);
    row->setSpacing(4);
    picker_ = new DatabasePicker(this);
    picker_->database = qs(std::visit(
        [](const auto& c) -> std::string {
          if constexpr (std::is_base_of_v<db::ServerConfig, std::decay_t<decltype(c)>>)
            return c.database;
          else return {};
        },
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
  badge_->engine = model_.engine();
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
  const bool hidden = std::holds_alternative<ObjectTarget>(target) &&
                      model_.is_hidden(std::get<ObjectTarget>(target).entry.name.view());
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
  const auto* object = std::get_if<ObjectTarget>(&target);
  const auto* query = std::get_if<SavedQuery>(&target);
  const auto* routine = std::get_if<db::RoutineEntry>(&target);
  const auto* snippet = std::get_if<Snippet>(&target);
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
      emit open_query({}, select_from_table_sql(model_.engine(), name));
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
  const db::DbKind engine = model_.engine();
  // PostgreSQL names are display names: schema before the first ".", "public" without one.
  const auto qualified = [engine](const std::string& name) {
    const std::size_t dot = name.find('.');
    if (engine != db::DbKind::Postgres) return db::QualifiedName{{}, name};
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
      db::quote_relation(model_.engine(), db::relation_of_display_name(name, model_.engine()),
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

// ---- the list --------------------------------------------------------------------

namespace {

constexpr int kPadX = 6;
constexpr int kPadBottom = 10;
constexpr int kRowH = 28;

}  // namespace

SidebarList::SidebarList(SchemaSidebar* sidebar) : QAbstractScrollArea(sidebar), sidebar_(sidebar) {
  setObjectName("objects");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
}

int SidebarList::row_height(int index) const {
  const SidebarModel& m = sidebar_->model_;
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(index)];
  const int text_w = std::max(40, viewport()->width() - 2 * kPadX - 20);
  switch (row.kind) {
    case RowKind::Loading: return 44;
    case RowKind::Error: {
      QFontMetrics fm(ui_font(12));
      return fm.boundingRect(QRect(0, 0, text_w, 10000), Qt::TextWordWrap,
                             qs(m.schema_error.value_or(std::string())))
                 .height() +
             20;
    }
    case RowKind::ToggleHidden: return 30;
    case RowKind::Header: return 36;
    case RowKind::EmptyMessage: {
      QFontMetrics fm(ui_font(12));
      return fm.boundingRect(
                   QRect(0, 0, text_w, 10000), Qt::TextWordWrap,
                   QStringLiteral("Nenhuma tabela ainda. Clique em + para criar a primeira."))
                 .height() +
             16;
    }
    case RowKind::SchemaGroup: return 26;
    default: return kRowH;
  }
}

void SidebarList::relayout() {
  const auto& rows = sidebar_->model_.rows();
  tops_.assign(rows.size() + 1, 0);
  int y = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tops_[i] = y;
    const RowKind k = rows[i].kind;
    // Fixed-height rows skip the font work: the long lists are made of them.
    y += (k == RowKind::Object || k == RowKind::Routine || k == RowKind::Query ||
          k == RowKind::Snippet || k == RowKind::Folder)
             ? kRowH
             : row_height(static_cast<int>(i));
  }
  tops_[rows.size()] = y;
  if (hovered_ >= static_cast<int>(rows.size())) hovered_ = -1;
  update_scrollbar();
  viewport()->update();
}

void SidebarList::update_scrollbar() {
  const int total = content_height() + kPadBottom;
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(kRowH);
}

QRect SidebarList::row_rect(int row) const {
  const SidebarRow& r = sidebar_->model_.rows()[static_cast<std::size_t>(row)];
  const int top = row_top(row) - verticalScrollBar()->value();
  const int h = tops_[static_cast<std::size_t>(row) + 1] - tops_[static_cast<std::size_t>(row)];
  return QRect(kPadX + r.indent, top, viewport()->width() - 2 * kPadX - r.indent, h);
}

QRect SidebarList::more_rect(const QRect& row) const {
  return QRect(row.right() - 2 - 22 + 1, row.top() + (row.height() - 22) / 2, 22, 22);
}

QRect SidebarList::header_button_rect(const QRect& row, int index, int count) const {
  // Buttons sit in the lower 30 px of the header, right-aligned, 24 px each.
  const int x = row.right() - 2 - (count - index) * 24 + 1;
  return QRect(x, row.top() + 6 + 3, 24, 24);
}

std::vector<std::pair<std::string, Icon>> SidebarList::header_buttons(SidebarSection s) const {
  const bool ro = sidebar_->model_.read_only();
  if (s == SidebarSection::Tables) {
    std::vector<std::pair<std::string, Icon>> out{{"open-erd", Icon::Diagram}};
    if (!ro) {
      out.emplace_back("import-file", Icon::Upload);
      out.emplace_back("new-table", Icon::Plus);
    }
    return out;
  }
  if (s == SidebarSection::Queries) return {{"new-query-section", Icon::Plus}};
  return {};
}

SidebarHit SidebarList::hit(QPoint pos) const {
  SidebarHit h;
  const int y = pos.y() + verticalScrollBar()->value();
  if (tops_.size() < 2 || y < 0 || y >= tops_.back()) return h;
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  h.row = static_cast<int>(it - tops_.begin()) - 1;
  const QRect r = row_rect(h.row);
  if (!r.contains(pos)) {
    h.row = -1;
    return h;
  }
  const SidebarRow& row = sidebar_->model_.rows()[static_cast<std::size_t>(h.row)];
  h.part = SidebarHit::Part::Row;
  if (row.kind == RowKind::Header) {
    const auto buttons = header_buttons(row.section);
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
      if (header_button_rect(r, i, static_cast<int>(buttons.size())).contains(pos)) {
        h.part = SidebarHit::Part::HeaderButton;
        h.button = i;
      }
  }
  if (sidebar_->model_.row_target(row) && more_rect(r).contains(pos))
    h.part = SidebarHit::Part::More;
  return h;
}

QString SidebarList::tooltip_at(QPoint pos) const {
  const SidebarHit h = hit(pos);
  if (h.row < 0) return {};
  const SidebarModel& m = sidebar_->model_;
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(h.row)];
  if (h.part == SidebarHit::Part::HeaderButton) {
    const std::string id = header_buttons(row.section)[static_cast<std::size_t>(h.button)].first;
    if (id == "open-erd") return QStringLiteral("Diagrama ER do banco");
    if (id == "import-file") return QStringLiteral("Importar de arquivo (CSV, JSON, JSONL, SQL)");
    if (id == "new-table") return qs(shortcut_text("Nova tabela", "new-table"));
    return qs(shortcut_text("Nova consulta", "new-query"));
  }
  if (row.kind == RowKind::Routine) {
    const db::RoutineEntry& r = m.routines()[row.index];
    if (r.detail.empty()) return qs(r.name.view());
    if (r.kind == db::RoutineKind::Trigger)
      return qs(fmt::format("{} em {}", r.name.view(), r.detail.view()));
    return qs(fmt::format("{}({})", r.name.view(), r.detail.view()));
  }
  if (row.kind == RowKind::Snippet) return qs(first_chars(m.snippets()[row.index].body, 400));
  return {};
}

void SidebarList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

void SidebarList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const auto& rows = sidebar_->model_.rows();
  if (rows.empty()) return;
  const int scroll = verticalScrollBar()->value();
  const int h = viewport()->height();
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, scroll);
  int first = std::max(0, static_cast<int>(it - tops_.begin()) - 1);
  for (int i = first; i < static_cast<int>(rows.size()); ++i) {
    if (tops_[static_cast<std::size_t>(i)] - scroll >= h) break;
    paint_row(p, i, row_rect(i));
  }
}

void SidebarList::paint_row(QPainter& p, int index, const QRect& r) {
  const SidebarModel& m = sidebar_->model_;
  const SidebarRow& row = m.rows()[static_cast<std::size_t>(index)];
  const bool hovered = index == hovered_;
  const QColor muted = color(slot::text_muted);
  const QColor secondary = color(slot::text_secondary);
  const QColor primary = color(slot::text_primary);
  const auto fill = [&](const QRect& box, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(box), 5, 5);
  };
  const auto more = [&](bool force) {
    if (!(hovered || force)) return;
    const QRect b = more_rect(r);
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    if (hovered && b.contains(cursor)) {
      p.setPen(Qt::NoPen);
      p.setBrush(selected_tint());
      p.drawRoundedRect(QRectF(b), 4, 4);
    }
    paint_icon(p, QRectF(b), Icon::More, 14, secondary);
  };
  const auto label_area = [&](int left_icon) {
    return QRect(r.left() + 8 + left_icon + 8, r.top(), r.width() - (8 + left_icon + 8) - 26,
                 r.height());
  };

  switch (row.kind) {
    case RowKind::Loading: {
      for (int i = 0; i < 3; ++i)
        fill(QRect(r.left() + 12, r.top() + 10 + i * 10, (r.width() - 24) * (3 - i) / 3, 6),
             hover_tint());
      return;
    }
    case RowKind::Error: {
      p.setFont(ui_font(12));
      p.setPen(color(slot::danger));
      p.drawText(r.adjusted(10, 10, -10, -10), Qt::TextWordWrap,
                 qs(m.schema_error.value_or(std::string())));
      return;
    }
    case RowKind::ToggleHidden: {
      const QRect box = r.adjusted(0, 2, 0, 0);
      p.setPen(color(slot::border));
      p.setBrush(hovered ? hover_tint() : QColor(Qt::transparent));
      p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
      paint_icon(p, QRectF(box.left() + 8, box.top() + 7.5, 13, 13),
                 m.show_hidden ? Icon::Eye : Icon::EyeOff, 13, muted);
      const std::size_t n = m.hidden_count();
      p.setFont(ui_font(12));
      p.setPen(secondary);
      elided(p, box.adjusted(29, 0, -70, 0), qs(fmt::format("{} oculta{}", n, db::plural_s(n))));
      p.setPen(color(slot::accent));
      p.drawText(box.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
                 m.show_hidden ? QStringLiteral("Esconder") : QStringLiteral("Mostrar"));
      return;
    }
    case RowKind::Header: {
      const QRect box = r.adjusted(0, 6, 0, 0);
      if (hovered) fill(box, hover_tint());
      paint_icon(p, QRectF(box.left() + 2, box.top() + 9, 12, 12),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 12, muted);
      p.setFont(ui_font(11, 600));
      p.setPen(muted);
      const QString title = qs(section_title(row.section)).toUpper();
      const int tw = p.fontMetrics().horizontalAdvance(title);
      p.drawText(QRect(box.left() + 18, box.top(), tw + 1, box.height()), Qt::AlignVCenter, title);
      p.drawText(QRect(box.left() + 18 + tw + 4, box.top(), 60, box.height()), Qt::AlignVCenter,
                 QString::number(row.count));
      const auto buttons = header_buttons(row.section);
      const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
      for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        const QRect b = header_button_rect(r, i, static_cast<int>(buttons.size()));
        if (hovered && b.contains(cursor)) fill(b, hover_tint());
        paint_icon(p, QRectF(b), buttons[static_cast<std::size_t>(i)].second, 14, secondary);
      }
      return;
    }
    case RowKind::EmptyMessage: {
      QString text =
          m.filtering() ? QStringLiteral("Nada encontrado.")
          : m.read_only()
              ? QStringLiteral("Nenhuma tabela ainda.")
              : QStringLiteral("Nenhuma tabela ainda. Clique em + para criar a primeira.");
      p.setFont(ui_font(12));
      p.setPen(muted);
      p.drawText(r.adjusted(10, 8, -10, -8), Qt::TextWordWrap, text);
      return;
    }
    case RowKind::SchemaGroup: {
      if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7.5, 11, 11),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 11, secondary);
      paint_icon(p, QRectF(r.left() + 25, r.top() + 6.5, 13, 13), Icon::Folder, 13, secondary);
      p.setFont(ui_font(11.5));
      p.setPen(muted);
      const QString count = QString::number(row.count);
      const int cw = p.fontMetrics().horizontalAdvance(count);
      elided(p, QRect(r.left() + 44, r.top(), r.width() - 44 - 8 - cw - 6, r.height()),
             qs(entry_schema(m.tables()[row.index].name.view())));
      p.drawText(QRect(r.right() - 8 - cw, r.top(), cw + 1, r.height()), Qt::AlignVCenter, count);
      return;
    }
    case RowKind::Object: {
      const db::TableEntry& e = m.tables()[row.index];
      const bool active = m.row_is_active(row);
      const bool target = m.row_is_menu_target(row);
      const bool hidden = m.is_hidden(e.name.view());
      if (active || target) fill(r, color(slot::accent_selection));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), e.is_view ? Icon::View : Icon::Table,
                 14, active ? color(slot::accent) : muted);
      QRect label = label_area(14);
      if (hidden) {
        paint_icon(p, QRectF(label.right() - 13, r.top() + 7.5, 13, 13), Icon::EyeOff, 13, muted);
        label.setRight(label.right() - 19);
      }
      p.setFont(ui_font(13));
      p.setPen(active ? primary : secondary);
      if (hidden && !active) p.setOpacity(0.55);
      elided(p, label, qs(object_display_name(m.engine(), e.name.view())));
      p.setOpacity(1.0);
      more(target);
      return;
    }
    case RowKind::Routine: {
      const db::RoutineEntry& e = m.routines()[row.index];
      const bool target = m.row_is_menu_target(row);
      if (target) fill(r, color(slot::accent_selection));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), routine_icon(e.kind), 14, muted);
      const QRect box = label_area(14);
      p.setFont(ui_font(13));
      p.setPen(secondary);
      const QString name = qs(object_display_name(m.engine(), e.name.view()));
      const int nw = std::min(p.fontMetrics().horizontalAdvance(name), box.width());
      elided(p, QRect(box.left(), box.top(), nw, box.height()), name);
      const std::string detail = e.kind == db::RoutineKind::Trigger && !e.detail.empty()
                                     ? fmt::format("em {}", e.detail.view())
                                     : e.detail.str();
      if (!detail.empty() && box.width() - nw - 6 > 8) {
        p.setFont(ui_font(11));
        p.setPen(muted);
        elided(p, QRect(box.left() + nw + 6, box.top() + 1, box.width() - nw - 6, box.height()),
               qs(detail));
      }
      more(target);
      return;
    }
    case RowKind::Folder: {
      if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 4, r.top() + 8, 12, 12),
                 row.expanded ? Icon::ChevronDown : Icon::ChevronRight, 12, muted);
      paint_icon(p, QRectF(r.left() + 22, r.top() + 7, 14, 14), Icon::Folder, 14, muted);
      p.setFont(ui_font(11));
      const QString count = QString::number(row.count);
      const int cw = p.fontMetrics().horizontalAdvance(count);
      p.setPen(muted);
      p.drawText(QRect(r.right() - 8 - cw, r.top(), cw + 1, r.height()), Qt::AlignVCenter, count);
      p.setFont(ui_font(13));
      p.setPen(secondary);
      elided(p, QRect(r.left() + 42, r.top(), r.width() - 42 - 8 - cw - 6, r.height()),
             qs(m.queries()[row.index].folder));
      return;
    }
    case RowKind::Query: {
      const SavedQuery& q = m.queries()[row.index];
      const bool active = m.row_is_active(row);
      const bool target = m.row_is_menu_target(row);
      if (active || target) fill(r, color(slot::accent_selection));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), Icon::Code, 14,
                 active ? color(slot::accent) : muted);
      p.setFont(ui_font(13));
      p.setPen(active ? primary : secondary);
      elided(p, label_area(14), qs(q.name));
      more(target);
      return;
    }
    case RowKind::Snippet: {
      const Snippet& s = m.snippets()[row.index];
      const bool target = m.row_is_menu_target(row);
      if (target) fill(r, color(slot::accent_selection));
      else if (hovered) fill(r, hover_tint());
      paint_icon(p, QRectF(r.left() + 8, r.top() + 7, 14, 14), Icon::Clipboard, 14, muted);
      p.setFont(ui_font(13));
      p.setPen(secondary);
      elided(p, label_area(14), qs(s.name));
      more(target);
      return;
    }
  }
}

void SidebarList::mouseMoveEvent(QMouseEvent* e) {
  const SidebarHit h = hit(e->position().toPoint());
  const SidebarRow* row =
      h.row >= 0 ? &sidebar_->model_.rows()[static_cast<std::size_t>(h.row)] : nullptr;
  const bool clickable = row && row->kind != RowKind::Loading && row->kind != RowKind::Error &&
                         row->kind != RowKind::EmptyMessage;
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  viewport()->setToolTip(tooltip_at(e->position().toPoint()));
  hovered_ = h.row;
  viewport()->update();
}

void SidebarList::leaveEvent(QEvent* e) {
  hovered_ = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(e);
}

bool SidebarList::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Leave) {
    hovered_ = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(e);
}

void SidebarList::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const SidebarHit h = hit(pos);
  pressed_ = h;
  if (h.row < 0) return;
  const SidebarRow& row = sidebar_->model_.rows()[static_cast<std::size_t>(h.row)];
  if (e->button() == Qt::RightButton) {
    if (auto target = sidebar_->model_.row_target(row))
      sidebar_->open_menu(*target, viewport()->mapTo(sidebar_->window(), pos));
    pressed_ = {};
  }
}

void SidebarList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const SidebarHit h = hit(pos);
  const SidebarHit pressed = std::exchange(pressed_, {});
  if (h.row < 0 || h.row != pressed.row || h.part != pressed.part || h.button != pressed.button)
    return;
  click(h, pos);
}

void SidebarList::click(const SidebarHit& h, QPoint pos) {
  SidebarModel& m = sidebar_->model_;
  const SidebarRow row = m.rows()[static_cast<std::size_t>(h.row)];
  if (h.part == SidebarHit::Part::More) {
    if (auto target = m.row_target(row))
      sidebar_->open_menu(*target, viewport()->mapTo(sidebar_->window(), pos));
    return;
  }
  if (h.part == SidebarHit::Part::HeaderButton) {
    const std::string id = header_buttons(row.section)[static_cast<std::size_t>(h.button)].first;
    if (id == "open-erd") emit sidebar_->open_erd_requested(std::nullopt);
    else if (id == "import-file") emit sidebar_->import_requested(std::nullopt);
    else if (id == "new-table") emit sidebar_->new_table_requested();
    else emit sidebar_->new_query_requested();
    return;
  }
  switch (row.kind) {
    case RowKind::ToggleHidden: sidebar_->set_show_hidden(!m.show_hidden); break;
    case RowKind::Header: sidebar_->toggle_section(row.section); break;
    case RowKind::SchemaGroup: {
      const std::string key = m.row_id(row).substr(std::string_view("schema-").size());
      if (!m.collapsed_groups.erase(key)) m.collapsed_groups.insert(key);
      sidebar_->relist();
      break;
    }
    case RowKind::Folder: {
      const std::string folder = m.queries()[row.index].folder;
      if (!m.collapsed_folders.erase(folder)) m.collapsed_folders.insert(folder);
      sidebar_->relist();
      break;
    }
    case RowKind::Object: emit sidebar_->open_table(m.tables()[row.index], false); break;
    case RowKind::Routine: sidebar_->open_definition(m.routines()[row.index]); break;
    case RowKind::Query: emit sidebar_->open_saved_query(m.queries()[row.index]); break;
    case RowKind::Snippet: emit sidebar_->insert_snippet(m.snippets()[row.index].body); break;
    default: break;
  }
}

}  // namespace tavoln::ui
