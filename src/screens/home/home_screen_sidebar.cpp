// The home screen's sidebar: its buttons, the saved groups, the Docker section and the
// recent connections, rebuilt from the store whenever it or the form changes.
#include <QApplication>
#include <QEvent>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "components/menu/menu.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/home/connections_export.h"
#include "screens/home/connections_import.h"
#include "screens/home/form_validation.h"
#include "screens/home/home_lists.h"
#include "screens/home/home_rows.h"
#include "screens/home/home_screen.h"
#include "store/identity.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

Button* icon_button(const QString& id, Icon icon, const QString& tooltip) {
  auto* b = new Button(id, ButtonVariant::Ghost);
  b->set_icon(icon).set_tooltip(tooltip);
  return b;
}

// Whole seconds since the Unix epoch by the wall clock; saved_row and recent_row pass it on as the
// present moment when they word their subtitles.
std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Builds the parts that outlive a rebuild: rebuild_sidebar empties only the layout of list_, so
// the buttons, the scroll area and list_ itself stay. The members set here are null before this
// has run, and the other sidebar methods use them directly, so it must come first.
void HomeScreen::build_sidebar_frame(QWidget* sidebar) {
  auto* col = new QVBoxLayout(sidebar);
  col->setContentsMargins(12, 12, 12, 0);
  col->setSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  new_connection_ = new Button(QStringLiteral("new-connection"), ButtonVariant::Bordered);
  new_connection_->set_label(QStringLiteral("Nova conexão")).set_icon(Icon::Plus).set_large(true);
  new_connection_->on_click([this] {
    model_.new_connection();
    // Out of the form, which goes; a press by keys keeps it on the button.
    if (!new_connection_->hasFocus()) setFocus(Qt::OtherFocusReason);
  });
  buttons->addWidget(new_connection_, 1);
  Button* import = icon_button(QStringLiteral("import-connections"), Icon::Download,
                               QStringLiteral("Importar conexões de um arquivo"));
  // The import gets a callback to run when it is done, and the screen may be gone by then. The
  // QPointer turns null with the screen, so the callback checks it before touching any member.
  QPointer<HomeScreen> self(this);
  import->on_click([this, self] {
    on_import_connections(this, store_, [self] {
      if (self) self->store_changed();
    });
  });
  buttons->addWidget(import, 0, Qt::AlignVCenter);
  export_ = icon_button(QStringLiteral("export-connections"), Icon::Upload,
                        QStringLiteral("Exportar conexões salvas (sem as senhas)"));
  export_->on_click([this] { on_export_connections(this, store_); });
  buttons->addWidget(export_, 0, Qt::AlignVCenter);
  col->addLayout(buttons);

  list_ = new QWidget;
  list_->setObjectName(QStringLiteral("saved-connections"));
  auto* list_layout = new QVBoxLayout(list_);
  list_layout->setContentsMargins(0, 0, 0, 12);
  list_layout->setSpacing(0);
  list_scroll_ = home_scroll_area(QStringLiteral("saved-connections-scroll"), list_);
  col->addWidget(list_scroll_, 1);
  // The waiting rows are built as the list is laid out, resized or scrolled, before the
  // frame that would show their blank.
  list_->installEventFilter(this);
  // Scrolling moves the list inside its viewport without resizing it, so the event filter alone
  // would miss it.
  connect(list_scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { build_shown_rows(); });
}

// Only watches the list's events. Each one still goes on to the base class, whose answer decides
// whether it is consumed.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::LayoutRequest:
      case QEvent::Show: build_shown_rows(); break;
      default: break;
    }
  }
  return RootScreen::eventFilter(watched, event);
}

// Appends one row to the list: usually a blank with its builder queued, but the finished widget
// when restore_sidebar_focus will need it. The prefix test finds a row from the id of an action
// inside it: focus on "saved-3-more" keeps "saved-3", while the added '-' stops it from matching
// "saved-30-more". list->count() is the index this row is about to get, so it is compared with the
// old place before anything is added.
void HomeScreen::add_pending_row(QVBoxLayout* list, const QString& id,
                                 std::function<QWidget*()> make) {
  // The row that has the focus, or that takes the place of one that had it and is gone.
  const bool kept =
      !keep_row_id_.isEmpty() &&
      (keep_row_id_ == id || keep_row_id_.startsWith(id + '-') || list->count() == keep_row_index_);
  if (kept) {
    list->addWidget(make());
    return;
  }
  // The blank is as tall as a row, and as fixed.
  list->addItem(
      new QSpacerItem(240, ConnectionRow::kHeight, QSizePolicy::Preferred, QSizePolicy::Fixed));
  // The index is that of the blank just added. It stays right only as long as nothing is inserted
  // or removed ahead of it; build_shown_rows swaps one item for one, and later sections are
  // appended behind.
  pending_rows_.push_back({list->count() - 1, std::move(make)});
}

// Swaps blanks near the visible part for real rows. It can be called at any moment: with nothing
// waiting, a hidden list or an unfinished layout it returns and leaves the rows queued for the
// next resize, layout request, show or scroll.
void HomeScreen::build_shown_rows() {
  if (pending_rows_.empty() || !list_->isVisible()) return;
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  // Laid out in less than its length (the scroll area grows the list next): the places are
  // squeezed, not yet where the rows will be.
  if (list_->height() < layout->minimumSize().height()) return;
  // The scroll value and the item geometries are both in the list's coordinates. With a viewport
  // 800 high scrolled to 1000, rows that touch the span from 800 to 2000 are built.
  const int top = list_scroll_->verticalScrollBar()->value();
  const int height = list_scroll_->viewport()->height();
  // A quarter screen beyond each edge, so a wheel step seldom builds rows.
  const int from = top - height / 4;
  const int to = top + height + height / 4;
  // Rows that stay blank are moved here in their old order, so the queue remains in layout order;
  // the entries whose row gets built are dropped with the old vector.
  std::vector<PendingRow> waiting;
  for (PendingRow& pending : pending_rows_) {
    const QRect place = layout->itemAt(pending.index)->geometry();
    // Not laid out yet, or beyond a screenful of the visible part.
    if (place.isEmpty() || place.bottom() < from || place.top() > to) {
      waiting.push_back(std::move(pending));
      continue;
    }
    // The row is made before its blank is taken out, and goes back in at the same index, so the
    // indexes of the other waiting rows still hold. takeAt hands the item over to the caller,
    // hence the delete. The row gets the blank's rectangle and is shown at once, since a child
    // added to a visible parent otherwise stays hidden until the layout's queued show.
    QWidget* row = pending.make();
    delete layout->takeAt(pending.index);
    row->setGeometry(place);
    layout->insertWidget(pending.index, row);
    row->show();
  }
  // Compared before the move below replaces the queue: fewer waiting rows means at least one new
  // widget, which has no place in the tab order yet.
  const bool built = waiting.size() != pending_rows_.size();
  pending_rows_ = std::move(waiting);
  if (built) order_sidebar_tabs();
}

// Returns nothing when the focus is outside the list, or on the list widget itself, and then
// leaves the focus alone. The id is that of the focused widget, perhaps a button inside a row,
// while the index is that of the whole row in the layout.
std::optional<HomeScreen::SidebarFocus> HomeScreen::take_sidebar_focus() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !list_->isAncestorOf(focus)) return std::nullopt;
  SidebarFocus kept{focus->objectName(), -1};
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (w && (w == focus || w->isAncestorOf(focus))) kept.index = i;
  }
  // Hidden or deleted, the focused widget would hand the focus on down the window.
  list_->setFocus(Qt::OtherFocusReason);
  return kept;
}

// Looks through the layout's present items rather than all children of the list, because rows
// removed by a rebuild remain children, under the same names, until their deferred deletion. A row
// that is still a blank has no widget and is not found.
bool HomeScreen::focus_sidebar_control(const QString& id) {
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (!w) continue;
    if (w->objectName() == id) {
      w->setFocus(Qt::OtherFocusReason);
      return true;
    }
    if (auto* inner = w->findChild<QWidget*>(id)) {
      // A row shows its actions while it has the focus.
      w->setFocus(Qt::OtherFocusReason);
      inner->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

// Tries the same control first, then the nearest visible one that takes Tab at or above the old
// place, and last the new-connection button, which is outside the list and so survives the
// rebuild.
void HomeScreen::restore_sidebar_focus(const SidebarFocus& kept) {
  // Moved meanwhile (a row's click loads the form): the focus stays there.
  if (QApplication::focusWidget() != list_) return;
  if (focus_sidebar_control(kept.id)) return;
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  // The list may have become shorter: with an old index of 9 and 6 items now, the search starts at
  // 5 and goes up. An index of -1 skips the loop.
  for (int i = std::min(kept.index, layout->count() - 1); i >= 0; --i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (w && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  new_connection_->setFocus(Qt::OtherFocusReason);
}

// Chains the controls one after another, starting from the scroll area. Blanks have no widget and
// are passed over, so this has to run again whenever waiting rows are built.
void HomeScreen::order_sidebar_tabs() {
  QWidget* previous = list_scroll_;
  auto after = [&previous](QWidget* w) {
    setTabOrder(previous, w);
    previous = w;
  };
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  for (int i = 0; i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (!w || w->focusPolicy() == Qt::NoFocus) continue;
    after(w);
    // A header's trailing button and a row's actions follow it.
    for (Button* b : w->findChildren<Button*>()) after(b);
  }
}

void HomeScreen::schedule_sidebar() {
  if (sidebar_scheduled_) return;
  sidebar_scheduled_ = true;
  // Rows are rebuilt after the click or key that changed things has been handled: never
  // under a row's own event.
  QTimer::singleShot(0, this, [this] {
    // A direct call of rebuild_sidebar clears the flag, so a timer still queued from before finds
    // nothing to do.
    if (sidebar_scheduled_) rebuild_sidebar();
  });
}

// The folded state is kept in the store under the section's key, and the next rebuild reads it
// from there. The key must therefore be the one the section is looked up by.
void HomeScreen::toggle_section(const std::string& key) {
  toggle_stored_flag(store_, key);
  save_connection_store(store_);
  store_changed();
}

// A path that has not been checked yet counts as present, so a row is not flagged before a check
// has found its file gone.
bool HomeScreen::file_missing(const std::string& path) const {
  auto it = missing_.find(path);
  return it != missing_.end() && it->second;
}

// Collects the SQLite paths of the saved and recent connections here, then looks at the disk in a
// job that works on its own copy of the list, so it does not touch the store. One job runs at a
// time; a call made meanwhile only sets recheck_files_, and the finished job turns that into a
// rebuild, which checks again.
void HomeScreen::check_files() {
  if (checking_files_) {
    recheck_files_ = true;
    return;
  }
  std::vector<std::string> paths;
  for (const SavedConnection& s : store_.saved) {
    if (auto p = sqlite_path(s.target)) paths.push_back(*p);
  }
  for (const RecentConnection& r : store_.history) {
    if (auto p = sqlite_path(r.target)) paths.push_back(*p);
  }
  if (paths.empty()) return;
  checking_files_ = true;
  run_job(
      this,
      [paths = std::move(paths)] {
        std::map<std::string, bool> missing;
        for (const std::string& p : paths) {
          std::error_code ec;
          // The overload with an error code does not throw. A path that cannot be examined, or
          // that names a directory, gives false and so counts as missing.
          missing[p] = !std::filesystem::is_regular_file(p, ec);
        }
        return missing;
      },
      [this](std::map<std::string, bool> missing) {
        checking_files_ = false;
        // Only a missing file changes its rows: one found looks as one not looked at yet.
        auto gone = [](const std::map<std::string, bool>& files) {
          std::vector<std::string> out;
          for (const auto& [path, is_missing] : files)
            if (is_missing) out.push_back(path);
          return out;
        };
        // rebuild_sidebar itself ends in check_files, so a rebuild after each check would go round
        // for ever. It is scheduled only when the set of missing files differs or another check
        // was asked for. The map yields its paths sorted, so the two vectors can be compared
        // directly.
        const bool changed = gone(missing) != gone(missing_);
        missing_ = std::move(missing);
        if (changed || std::exchange(recheck_files_, false)) schedule_sidebar();
      });
}

// Replaces everything in the list from the store, the form and the last scan and file check. The
// queue is cleared first because its indexes belong to the old layout, and an event raised during
// the teardown could otherwise build rows into it. The focus is taken before the widgets go and
// given back only after the new ones are shown and in tab order.
void HomeScreen::rebuild_sidebar() {
  sidebar_scheduled_ = false;
  pending_rows_.clear();
  const std::optional<SidebarFocus> kept = take_sidebar_focus();
  keep_row_id_ = kept ? kept->id : QString();
  keep_row_index_ = kept ? kept->index : -1;
  auto* layout = static_cast<QVBoxLayout*>(list_->layout());
  // The layout gives up each item, but the widget remains a child of the list. Hiding it takes it
  // off the screen now, and deleteLater lets calls still running in it return before it is
  // destroyed.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The button looks selected while the form is not editing a saved connection, that is, while it
  // describes a new one.
  new_connection_->set_selected(!model_.form.editing_id.has_value());
  export_->setVisible(!store_.saved.empty());

  if (store_.saved.empty() && store_.history.empty()) {
    auto* empty = new ThemedLabel(
        QStringLiteral("Os bancos que você abrir aparecem aqui. Dê nome, cor e categoria para "
                       "organizá-los."),
        ThemeRole::MutedText, 12);
    empty->setObjectName(QStringLiteral("home-empty"));
    empty->setWordWrap(true);
    empty->setContentsMargins(6, 10, 6, 6);
    layout->addWidget(empty);
  }

  const std::vector<SidebarGroup> groups = sidebar_groups(store_);
  // Looks at the first group only, so it relies on sidebar_groups placing the group without a
  // category after the named ones.
  const bool any_category = !groups.empty() && !groups.front().category.empty();
  for (const SidebarGroup& g : groups) {
    const std::string key = category_key(g.category);
    auto* header = new SectionHeader(qs(key), qs(group_title(g, any_category)),
                                     g.category.empty() ? Icon::Star : Icon::Tag,
                                     g.connections.size(), g.collapsed);
    connect(header, &SectionHeader::clicked, this, [this, key] { toggle_section(key); });
    layout->addWidget(header);
    // A folded group keeps its header, with the count of its connections, and adds no rows.
    if (g.collapsed) continue;
    // The builder holds its own copy of the connection, because it may run long after `groups` is
    // gone. The id given here must equal the one saved_row sets, or a focused row could not be
    // recognized in the next rebuild.
    for (const SavedConnection& s : g.connections)
      add_pending_row(layout, QStringLiteral("saved-%1").arg(s.id),
                      [this, s] { return saved_row(s); });
  }

  if (settings_values().docker()) add_docker_section(layout);

  if (!store_.history.empty()) {
    const std::vector<RecentRow> rows = recent_rows(store_);
    const bool collapsed = section_collapsed(store_, kRecentSectionKey);
    Button* clear = icon_button(QStringLiteral("clear-history"), Icon::Trash,
                                QStringLiteral("Limpar histórico"));
    // Empties the history only; saved connections remain.
    clear->on_click([this] {
      store_.history.clear();
      save_connection_store(store_);
      store_changed();
    });
    auto* header = new SectionHeader(qs(kRecentSectionKey), QStringLiteral("Acessos recentes"),
                                     Icon::Clock, rows.size(), collapsed, clear);
    connect(header, &SectionHeader::clicked, this,
            [this] { toggle_section(std::string(kRecentSectionKey)); });
    layout->addWidget(header);
    if (!collapsed) {
      // The form is validated once for all rows, not once per row.
      std::optional<DbTarget> form_target;
      // Stays empty while a saved connection is being edited or the form does not validate; then
      // no recent row is marked by its target, only through its saved twin or an open menu.
      if (!model_.form.editing_id) {
        if (auto t = validate_connection_form(model_.form)) form_target = std::move(*t);
      }
      // Entries of one server through other settings share its key; each row keeps an id
      // of its own.
      std::map<std::string, int> seen;
      for (const RecentRow& row : rows) {
        const std::string key = connection_key(row.entry.target);
        // Three entries with the key k get the ids "recent-k", "recent-k~2" and "recent-k~3". The
        // '~' also keeps them apart in add_pending_row: "recent-k~2-more" does not start with
        // "recent-k-".
        const int n = ++seen[key];
        QString id = qs("recent-" + key);
        if (n > 1) id += QStringLiteral("~%1").arg(n);
        add_pending_row(layout, id,
                        [this, row, id, form_target] { return recent_row(row, id, form_target); });
      }
    }
  }
  // Takes up the spare height so that a short list stays at the top. Added last, it leaves the
  // indexes of the waiting rows as they are.
  layout->addStretch(1);
  // Shown now rather than at the layout's queued show, so the rows are there at once.
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* w = layout->itemAt(i)->widget()) w->show();
  }
  build_shown_rows();
  // Needed even if no waiting row was built just now, since the headers and Docker rows are new
  // widgets too.
  order_sidebar_tabs();
  // An empty id switches off both focus tests in add_pending_row, the one by index included.
  keep_row_id_.clear();
  if (kept) restore_sidebar_focus(*kept);
  check_files();
}

// The id is the row's id plus "-more", the form by which add_pending_row finds the row again from
// its focused button. The menu opens at the button's lower left corner, converted to window
// coordinates as open_home_menu expects.
QWidget* HomeScreen::more_button(const QString& row_id, HomeMenuTarget target) {
  auto* more = new Button(row_id + QStringLiteral("-more"), ButtonVariant::Ghost);
  more->set_icon(Icon::More);
  QPointer<HomeScreen> self(this);
  more->on_click([self, more, target = std::move(target)] {
    if (!self) return;
    self->open_home_menu(more->mapTo(self->window(), QPoint(0, more->height())), target);
  });
  return more;
}

// Builds the row from a copy of the connection, and its handlers hold copies as well, so they do
// not depend on the store entry staying where it is. One click loads the form; a count of two or
// more connects.
QWidget* HomeScreen::saved_row(const SavedConnection& saved) {
  RowLook look;
  look.id = QStringLiteral("saved-%1").arg(saved.id);
  look.color = saved.color;
  look.engine = target_kind(saved.target);
  const bool menu_open = menu_target_ && std::holds_alternative<SavedConnection>(*menu_target_) &&
                         std::get<SavedConnection>(*menu_target_).id == saved.id;
  // With no connection being edited the optional is empty and equals no id. The row whose menu is
  // open is also marked, so it is clear what the menu acts on.
  look.selected = model_.form.editing_id == saved.id || menu_open;
  look.title = qs(shown_name(saved.name));
  auto path = sqlite_path(saved.target);
  if (path && file_missing(*path)) {
    look.bright = false;
    look.subtitle = qs(kMissingFileText);
  } else {
    look.subtitle = qs(saved_row_subtitle(saved.last_opened, saved.target, now_unix()));
  }
  auto* row = new ConnectionRow(std::move(look));
  row->add_action(more_button(row->objectName(), saved));
  // Keeps the button the menu belongs to in view even when the pointer and the focus have left the
  // row.
  row->set_actions_always_visible(menu_open);
  QPointer<HomeScreen> self(this);
  connect(row, &ConnectionRow::clicked, this, [self, saved](int count) {
    if (!self) return;
    if (count >= 2) self->start_connect({saved.target, false, std::nullopt, saved.id});
    else {
      self->close_home_menu();
      self->model_.load_saved(saved);
    }
  });
  connect(row, &ConnectionRow::menu_requested, this, [self, saved](QPoint at) {
    if (self) self->open_home_menu(at, saved);
  });
  return row;
}

// Like saved_row, but for a history entry, which may have a saved twin. With a twin, the row is
// marked when the form edits that connection; without one, when the form's valid target is the
// same connection.
QWidget* HomeScreen::recent_row(const RecentRow& recent, const QString& id,
                                const std::optional<DbTarget>& form_target) {
  const DbTarget& target = recent.entry.target;
  RowLook look;
  look.id = id;
  look.color = recent.color;
  look.engine = target_kind(target);
  const auto* menu_entry = menu_target_ ? std::get_if<RecentConnection>(&*menu_target_) : nullptr;
  // A recent entry has no id of its own, so the menu's entry is recognized by its target together
  // with the connection it was opened as.
  const bool menu_open =
      menu_entry && menu_entry->target == target && menu_entry->saved_id == recent.entry.saved_id;
  if (recent.twin) look.selected = model_.form.editing_id == recent.twin->id;
  else look.selected = form_target && same_connection(*form_target, target);
  look.selected = look.selected || menu_open;
  look.title = qs(shown_name(recent.label));
  auto path = sqlite_path(target);
  if (path && file_missing(*path)) {
    look.bright = false;
    look.subtitle = qs(kMissingFileText);
  } else {
    look.subtitle = qs(recent_row_subtitle(recent.entry.opened, target, now_unix()));
  }
  // Rows of one server that read alike lead with what sets them apart, before any cut.
  if (!recent.detail.empty())
    look.subtitle = qs(recent.detail) + QStringLiteral(" · ") + look.subtitle;
  auto* row = new ConnectionRow(std::move(look));
  row->add_action(more_button(row->objectName(), recent.entry));
  row->set_actions_always_visible(menu_open);
  QPointer<HomeScreen> self(this);
  connect(row, &ConnectionRow::clicked, this, [self, entry = recent.entry](int count) {
    if (!self) return;
    // Looked up at the click, in the store as it is by then, and used only within this handler.
    // Null means the entry is treated as an unsaved target: it connects without a saved id, or
    // fills the form by load_recent.
    const SavedConnection* twin = recent_twin(self->store_, entry);
    if (count >= 2) {
      // A recent row of a saved connection opens it, with its secrets.
      self->start_connect({entry.target, false, std::nullopt,
                           twin ? std::optional<std::uint64_t>(twin->id) : std::nullopt});
      return;
    }
    self->close_home_menu();
    if (twin) self->model_.load_saved(*twin);
    else self->model_.load_recent(entry.target);
  });
  connect(row, &ConnectionRow::menu_requested, this, [self, entry = recent.entry](QPoint at) {
    if (self) self->open_home_menu(at, entry);
  });
  return row;
}

// Adds the header, then, unless folded, a message if there is one and the containers left by the
// stopped-container setting. These rows are built at once instead of waiting as blanks. The header
// counts the rows shown, not everything the scan found.
void HomeScreen::add_docker_section(QVBoxLayout* list) {
  const bool show_stopped = settings_values().docker_stopped();
  const bool collapsed = section_collapsed(store_, kDockerSectionKey);
  const std::vector<DockerContainer> shown = docker_rows_shown(docker_result_, show_stopped);
  Button* refresh = icon_button(QStringLiteral("docker-refresh"), Icon::Refresh,
                                QStringLiteral("Procurar de novo"));
  refresh->set_disabled(docker_scanning_);
  refresh->on_click([this] { refresh_docker(); });
  auto* header = new SectionHeader(qs(kDockerSectionKey), QStringLiteral("Docker"), Icon::Container,
                                   shown.size(), collapsed, refresh);
  connect(header, &SectionHeader::clicked, this,
          [this] { toggle_section(std::string(kDockerSectionKey)); });
  list->addWidget(header);
  if (collapsed) return;
  if (auto message = docker_state_message(docker_result_, show_stopped)) {
    auto* text = new ThemedLabel(qs(*message), ThemeRole::MutedText, 12);
    text->setObjectName(QStringLiteral("docker-message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setContentsMargins(10, 6, 10, 6);
    list->addWidget(text);
  }
  QPointer<HomeScreen> self(this);
  std::optional<DbTarget> form_target;
  // As with the recent rows, the form is compared only while it is not editing a saved connection,
  // and is validated once for the whole section.
  if (!model_.form.editing_id) {
    if (auto t = validate_connection_form(model_.form)) form_target = std::move(*t);
  }
  for (const DockerContainer& c : shown) {
    RowLook look;
    look.id = qs("docker-" + c.id);
    // MariaDB containers share the MySQL form kind.
    switch (c.engine) {
      case DockerEngine::Postgres: look.engine = FormKind::Postgres; break;
      case DockerEngine::Mysql:
      case DockerEngine::Mariadb: look.engine = FormKind::Mysql; break;
      case DockerEngine::Redis: look.engine = FormKind::Redis; break;
    }
    auto target = docker_target(c);
    // A container that yields no target is not marked, whatever the form holds.
    look.selected = target && form_target && same_connection(*target, *form_target);
    look.bright = c.running;
    look.title = qs(shown_name(c.name));
    look.subtitle = qs(docker_row_subtitle(c));
    auto* row = new ConnectionRow(std::move(look));
    if (!c.running) {
      // At most one id is held as starting, so the other stopped containers keep their button
      // enabled. An empty optional matches no container.
      const bool starting = docker_starting_ == c.id;
      auto* start = new Button(qs("docker-start-" + c.id), ButtonVariant::Ghost);
      start->set_label(starting ? QStringLiteral("Iniciando…") : QStringLiteral("Iniciar"))
          .set_icon(Icon::Play)
          .set_tooltip(QStringLiteral("Ligar o container (docker start)"))
          .set_disabled(starting);
      start->on_click([self, c] {
        if (self) self->start_docker_container(c);
      });
      row->add_action(start);
      // Keeps the progress label visible without hovering while the container starts.
      row->set_actions_always_visible(starting);
    }
    connect(row, &ConnectionRow::clicked, this, [self, c](int count) {
      if (self) self->docker_row_click(c, count);
    });
    list->addWidget(row);
  }
}

}  // namespace tavoln::ui
