// The sidebar widget: header, database row, filter, the painted list and the footer.
#include "screens/workspace/sidebar/schema_sidebar.h"

#include <algorithm>
#include <utility>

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
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "db/open.h"
#include "screens/workspace/sidebar/sidebar_paint.h"
#include "store/identity.h"
#include "store/keymap.h"

namespace tavoln::ui {

using sidebar_paint::elided;
using sidebar_paint::name_qs;
using sidebar_paint::shortcut_text;

QColor connection_badge_color(std::string_view name, db::DbKind dialect) {
  // The static table holds theme roles instead of colours, so `color()` resolves them on each call
  // and a theme change needs no rebuild. Names are compared exactly, case included.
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
  // Reached for a dialect value without a case above, so the function returns a colour on that
  // path too.
  return color(ThemeRole::SecondaryText);
}

// The 28 px badge with the database or lock icon.
class SidebarBadge : public QWidget {
 public:
  explicit SidebarBadge(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }
  // Plain fields: writing one does not repaint. The sidebar's constructor sets the icon before the
  // badge is shown, and redraw() writes the other two and then calls update().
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
    // Ignoring the width hint, together with the zero minimum width, lets the layout squeeze the
    // title to the space left by the badge and buttons; the text is then elided at paint time.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The sum of the two line boxes in paintEvent(), 17 px for the title and 15 px for the
    // subtitle.
    setFixedHeight(32);
  }
  QString title, subtitle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(ui_font(13, 600));
    p.setPen(color(ThemeRole::Text));
    elided(p, QRect(0, 0, width(), 17), title);
    p.setFont(ui_font(11));
    p.setPen(color(ThemeRole::MutedText));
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
  // While set, a small bar is painted in place of the chevron. redraw() copies it from the model
  // and repaints when it flips.
  bool switching = false;
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels; without it antialiasing
    // would smear the line over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(color(ThemeRole::Border));
    p.setBrush(underMouse() ? hover_tint() : QColor(Qt::transparent));
    p.drawRoundedRect(box, 6, 6);
    paint_icon(p, QRectF(8, 7.5, 13, 13), Icon::Database, 13, color(ThemeRole::MutedText));
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::Text));
    // The name starts 6 px after the icon (8 + 13 + 6 = 27) and leaves 26 px at the right for the
    // chevron or the bar. In a 200 px row it gets 147 px and ends at 174, before the bar at 178.
    elided(p, QRect(27, 0, width() - 27 - 26, height()), database);
    if (switching) {
      p.setPen(Qt::NoPen);
      p.setBrush(hover_tint());
      p.drawRoundedRect(QRectF(width() - 22, 11, 14, 6), 3, 3);
    } else {
      paint_icon(p, QRectF(width() - 20, 8, 12, 12), Icon::ChevronDown, 12,
                 color(ThemeRole::MutedText));
    }
  }
  // Qt sends the release to the widget that took the press even when the pointer has left it, so
  // the position test lets a user drag off the row to cancel.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click)
      on_click();
  }
  // The background depends on `underMouse()`, so entering and leaving must each repaint.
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
    p.setPen(color(ThemeRole::Border));
    p.setBrush(underMouse() ? hover_tint() : QColor(Qt::transparent));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    paint_icon(p, QRectF(10, 8, 16, 16), Icon::Code, 16, color(ThemeRole::Accent));
    p.setFont(ui_font(13));
    p.setPen(color(ThemeRole::Text));
    // The right limit of the label, moved left when a key chip is drawn. In a 235 px button it
    // starts at 225; a 40 px chip takes 185 to 225 and the limit becomes 177, which leaves the
    // label 143 px from x 34.
    int right = width() - 10;
    // The binding is looked up at paint time, so a changed key shows on the next repaint. Without
    // a binding the label takes the whole width.
    if (auto keys = shortcut_label("new-query", current_keybindings())) {
      const QString k = qs(*keys);
      QFont f = ui_font(11);
      // Five pixels of padding on each side of the key text.
      const int w = QFontMetrics(f).horizontalAdvance(k) + 10;
      const QRectF chip(right - w, 7, w, 18);
      p.setPen(color(ThemeRole::StrongBorder));
      p.setBrush(color(ThemeRole::RaisedSurface));
      p.drawRoundedRect(chip, 4, 4);
      p.setFont(f);
      p.setPen(color(ThemeRole::SecondaryText));
      p.drawText(chip, Qt::AlignCenter, k);
      right -= w + 8;
      // The chip changed the font and pen, and the label below is drawn with whatever is set.
      p.setFont(ui_font(13));
      p.setPen(color(ThemeRole::Text));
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

// The model is built first because the widgets read it while they are created. The rows enter the
// column from top to bottom: header, database row on servers, filter, list, footer. The `changed`
// signal is connected last, so the first fill is the direct redraw() call at the end.
SchemaSidebar::SchemaSidebar(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
                             SnippetStore& snippets, QWidget* parent)
    : QWidget(parent), model_(std::move(connection), std::move(target), prefs, snippets) {
  setObjectName("sidebar");
  setFixedWidth(kWidth);
  // The callbacks below keep this address, so `model_` must stay in place for as long as the
  // buttons can fire.
  SidebarModel* m = &model_;

  auto* column = new QVBoxLayout(this);
  // The one-pixel right margin keeps the children off the border line that paintEvent() draws
  // there.
  column->setContentsMargins(0, 0, 1, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 8);
  header->setSpacing(6);
  badge_ = new SidebarBadge(this);
  badge_->icon = model_.read_only() ? Icon::Lock : Icon::Database;
  title_ = new SidebarTitle(this);
  title_->setToolTip(qs(describe_target(db::connection_identity(model_.connection()))));
  header->addWidget(badge_);
  header->addWidget(title_, 1);
  const auto ghost = [this](const char* id, Icon icon, const std::string& tip) {
    auto* b = new Button(QString::fromUtf8(id), ButtonVariant::Ghost, this);
    b->set_icon(icon).set_tooltip(qs(tip));
    return b;
  };
  copy_schema_ = ghost("copy-schema-ai", Icon::Sparkles, "Copiar o esquema do banco para IA");
  copy_schema_->on_click([m] { emit m->copy_schema_requested(); });
  auto* refresh =
      ghost("refresh-schema", Icon::Refresh, shortcut_text("Recarregar tabelas", "refresh-schema"));
  refresh->on_click([m] { m->reload_schema(); });
  auto* close = ghost("close-db", Icon::Close, "Fechar conexão");
  close->on_click([m] { emit m->close_requested(); });
  header->addWidget(copy_schema_);
  header->addWidget(refresh);
  header->addWidget(close);
  column->addLayout(header);

  // A SQLite connection gets neither the picker nor the users button, so `picker_` stays null and
  // code using it later has to test it.
  if (model_.dialect() != db::DbKind::Sqlite) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 8);
    row->setSpacing(4);
    picker_ = new DatabasePicker(this);
    picker_->database = name_qs(model_.database_name());
    picker_->on_click = [this] {
      const QPoint below = picker_->mapTo(window(), QPoint(0, picker_->height() + 4));
      emit database_picker_clicked(below);
    };
    auto* users = ghost("open-users", Icon::Users, "Usuários e permissões");
    users->on_click([m] { emit m->open_users_requested(); });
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
          [this](TextInputEvent e) { on_filter_event(e.kind); });
  filter_row->addWidget(filter_);
  column->addLayout(filter_row);

  list_ = new SidebarList(this);
  column->addWidget(list_, 1);

  auto* footer = new QWidget(this);
  footer->setObjectName("sidebar-footer");
  auto* footer_layout = new QHBoxLayout(footer);
  // The top margin is one pixel larger than the bottom one, for the separator that paintEvent()
  // draws along the footer's upper edge.
  footer_layout->setContentsMargins(10, 11, 10, 10);
  new_query_ = new NewQueryButton(footer);
  new_query_->on_click = [m] { emit m->new_query_requested(); };
  footer_layout->addWidget(new_query_);
  column->addWidget(footer);

  connect(m, &SidebarModel::changed, this, &SchemaSidebar::redraw);
  redraw();
}

// The menu is opened on the window, not on this widget, so it is released here explicitly. `menu_`
// is a QPointer and reads null if the menu has already been destroyed. Deletion is deferred to the
// event loop, which lets a handler of the menu that is still running finish first.
SchemaSidebar::~SchemaSidebar() {
  if (menu_) menu_->deleteLater();
}

// Copies the model's state into the child widgets, which keep their own plain copies for painting.
// It runs on each `changed` signal, so it must stay cheap and must not itself change the model.
void SchemaSidebar::redraw() {
  const SidebarHeaderInfo& info = model_.header();
  badge_->color_name = info.color;
  badge_->dialect = model_.dialect();
  title_->title = name_qs(info.title);
  title_->subtitle = name_qs(model_.header_subtitle());
  badge_->update();
  title_->update();
  // Disabled, the focused button would hand the focus to "Recarregar tabelas", where the next
  // Space reloads the schema: the sidebar holds it meanwhile and gives it back.
  const bool copying = model_.copying_schema();
  if (copying && copy_schema_->hasFocus()) {
    setFocus(Qt::OtherFocusReason);
    focus_back_to_copy_ = true;
  }
  copy_schema_->set_disabled(copying);
  // The flag is read and cleared only once the copy has ended, so redraws during the copy leave it
  // set. The button is enabled first because a disabled widget cannot take the focus. If the user
  // has moved the focus elsewhere meanwhile, `hasFocus()` is false and it stays there.
  if (!copying && std::exchange(focus_back_to_copy_, false) && hasFocus())
    copy_schema_->setFocus(Qt::OtherFocusReason);
  // The picker is null on SQLite. Comparing first limits its repaint to a real change of state.
  if (picker_ && picker_->switching != model_.switching_database()) {
    picker_->switching = model_.switching_database();
    picker_->update();
  }
  // The model may have rebuilt its rows, and the list's offsets must match them before the next
  // paint or hit test.
  list_->relayout();
}

void SchemaSidebar::paintEvent(QPaintEvent*) {
  // The purple of the AI button follows the theme drawn now.
  const QColor purple = light_theme() ? QColor::fromRgbF(0.514f, 0.220f, 0.902f)
                                      : QColor::fromRgbF(0.769f, 0.608f, 1.0f);
  // The remembered colour keeps the button from being updated on every paint. It starts as an
  // invalid QColor, so the first paint sets it.
  if (copy_schema_icon_ != purple) {
    copy_schema_icon_ = purple;
    copy_schema_->set_icon_color(purple);
  }
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRect(width() - 1, 0, 1, height()), color(ThemeRole::Border));
  // The footer is found by the object name given in the constructor, so the two strings must
  // agree. Its line stops one pixel short of the right border.
  const QWidget* footer = findChild<QWidget*>("sidebar-footer");
  if (footer) p.fillRect(QRect(0, footer->y(), width() - 1, 1), color(ThemeRole::Border));
}

void SchemaSidebar::focus_filter() { filter_->focus(); }
bool SchemaSidebar::filter_has_focus() const { return filter_->has_focus(); }

// Typing and pasting both hand the whole text to the model. Cancelling clears the field and the
// model separately, so the list is unfiltered without relying on an event from `set_text()`. Focus
// changes do not touch the filter.
void SchemaSidebar::on_filter_event(TextInputEvent::Kind kind) {
  switch (kind) {
    case TextInputEvent::Kind::Changed:
    case TextInputEvent::Kind::Pasted: model_.set_filter(filter_->text()); break;
    case TextInputEvent::Kind::Submitted: model_.submit_filter(); break;
    case TextInputEvent::Kind::Cancelled:
      filter_->set_text("");
      model_.set_filter("");
      break;
    case TextInputEvent::Kind::Focused:
    case TextInputEvent::Kind::Blurred: break;
  }
}

// The target is stored in the model as well as in the menu's actions, so the list can keep that
// row highlighted while the menu is open.
void SchemaSidebar::open_menu(const ContextMenuTarget& target, QPoint window_pos) {
  // The previous menu is closed before the new target is set, because its close callback resets
  // both `menu_` and the model's target.
  if (menu_) {
    menu_->close_menu();
    menu_ = nullptr;
  }
  model_.set_menu_target(target);
  std::vector<MenuItem> items;
  for (const SidebarMenuEntry& e : model_.menu_entries(target)) {
    // An entry without an action stands for a separator.
    if (!e.action) {
      items.push_back(MenuItem::separator());
      continue;
    }
    // The action and the target are captured by value: the entry list is a temporary and `target`
    // is the caller's reference, and both may be gone when the item is chosen.
    MenuItem item = MenuItem::action(
        e.label, [this, a = *e.action, target] { model_.run_action(a, target); }, e.icon);
    std::get<MenuItem::Action>(item.v).destructive = e.danger;
    items.push_back(std::move(item));
  }
  // The menu may close after the sidebar is destroyed, so its callback checks a guarded pointer
  // instead of using `this`.
  QPointer<SchemaSidebar> self(this);
  auto* menu = new ContextMenu(window(), window_pos, std::move(items), 210, [self] {
    if (!self) return;
    self->menu_ = nullptr;
    self->model_.set_menu_target(std::nullopt);
  });
  menu->setObjectName("context-menu");
  menu_ = menu;
  menu->show_overlay();
}

// Works with no menu open too. The target is cleared here directly, so the row's highlight does
// not depend on the menu's callback.
void SchemaSidebar::close_menu() {
  if (menu_) menu_->close_menu();
  menu_ = nullptr;
  model_.set_menu_target(std::nullopt);
}

}  // namespace tavoln::ui
