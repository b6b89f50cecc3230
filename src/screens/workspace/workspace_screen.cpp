// The workspace screen: layout, redrawing the model, the overlays and the actions.
#include "screens/workspace/workspace_screen.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/workspace/backup_progress.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/tab_strip.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

// --- construction -------------------------------------------------------------------------

WorkspaceScreen::WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                                 std::optional<std::uint64_t> saved_id, QWidget* parent)
    : RootScreen(parent), model_(std::move(connection), std::move(saved), saved_id) {
  setObjectName(QStringLiteral("workspace"));
  set_key_context(this, "Workspace");
  // The focus rests here for the workspace's keys, but it is no Tab stop: it shows no focus.
  setFocusPolicy(Qt::ClickFocus);

  strip_ = new TabStrip(this, this);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("workspace-content"));
  empty_state_ = new WorkspaceEmptyState(this, content_);
  status_ = new WorkspaceStatusBar(this, this);

  // Every visible change takes this one path: the model emits changed() and redraw() reads its
  // whole state again.
  connect(&model_, &WorkspaceModel::changed, this, [this] { redraw(); });
  // The new view becomes a child of the content area and fills it at once; later sizes come from
  // layout_children().
  connect(&model_, &WorkspaceModel::tab_added, this, [this](TabView* view) {
    view->setParent(content_);
    view->setGeometry(0, 0, content_->width(), content_->height());
  });
  connect(&model_, &WorkspaceModel::focus_requested, this, [this] {
    // With no tab shown the screen itself takes the focus, so the workspace's keys still have
    // somewhere to arrive.
    if (TabView* v = model_.tabs().active_view()) v->focus_view();
    else setFocus();
  });
  connect(&model_, &WorkspaceModel::confirm_shown, this, [this] { show_confirm_frame(); });
  connect(&model_, &WorkspaceModel::confirm_closed, this, [this] { close_confirm_frame(); });
  connect(&model_, &WorkspaceModel::prompt_shown, this, [this] { show_prompt_frame(); });
  connect(&model_, &WorkspaceModel::prompt_changed, this, [this] {
    if (prompt_panel_ && model_.prompt())
      prompt_panel_->set_state(model_.prompt()->checkbox, model_.prompt()->error);
    // The error line adds to the panel's height: the frame sizes it again.
    if (prompt_frame_) prompt_frame_->place_now();
  });
  connect(&model_, &WorkspaceModel::prompt_closed, this, [this] {
    close_modal_frame(prompt_frame_);
    refocus();
  });
  // Runs for a new list, for names that arrive later and for a list the model has dropped;
  // show_database_menu() tells these apart.
  connect(&model_, &WorkspaceModel::database_list_changed, this, [this] { show_database_menu(); });
  connect(&model_, &WorkspaceModel::connection_replaced, this,
          &WorkspaceScreen::connection_replaced);
  connect(&model_, &WorkspaceModel::leave_confirmed, this, &RootScreen::leave_confirmed);
  connect(&model_, &WorkspaceModel::leave_cancelled, this, &RootScreen::leave_cancelled);
  connect(&model_, &WorkspaceModel::export_dialog_requested, this,
          [this](const std::string& table) { show_export_dialog(table); });

  register_actions();
  connect_import_dialog();
  // Needs content_, which becomes the parent of the backup notice.
  connect_backup();
  build_sidebar();
  // Last, once the signals are connected and the sidebar step has run, so whatever the model emits
  // while starting finds its receivers.
  model_.start();
}

WorkspaceScreen::~WorkspaceScreen() {
  // The frames and menus are created on window(), not on this screen, so they are released here by
  // hand. The guarded pointers are null for those already gone.
  for (const QPointer<ModalFrame>& f : {confirm_frame_, prompt_frame_, quick_frame_, dialog_frame_})
    if (f) f->deleteLater();
  if (tab_menu_) tab_menu_->deleteLater();
  if (database_menu_) database_menu_->deleteLater();
}

std::optional<WorkspaceConnectionFacts> WorkspaceScreen::connection_facts() const {
  return WorkspaceConnectionFacts{model_.dialect(), model_.read_only()};
}

std::optional<std::uint64_t> WorkspaceScreen::menu_tab_id() const {
  if (!tab_menu_) return std::nullopt;
  // open_tab_menu() stored the id on the menu itself, so it lasts exactly as long as the menu
  // does.
  return tab_menu_->property("tab-id").toULongLong();
}

QColor WorkspaceScreen::badge_color() const {
  return connection_badge_color(model_.badge_color_name(), model_.dialect());
}

// --- layout -------------------------------------------------------------------------------

void WorkspaceScreen::set_sidebar(QWidget* sidebar) {
  // Passing the current sidebar again keeps it; a different one, or nullptr, retires the old
  // widget.
  if (sidebar_ && sidebar_ != sidebar) {
    // schema_sidebar_ is a plain pointer to the same widget and would not clear itself when that
    // is deleted.
    if (sidebar_ == schema_sidebar_) schema_sidebar_ = nullptr;
    sidebar_->deleteLater();
  }
  sidebar_ = sidebar;
  if (sidebar_) {
    sidebar_->setParent(this);
    sidebar_->setVisible(!model_.sidebar_hidden());
  }
  layout_children();
}

void WorkspaceScreen::resizeEvent(QResizeEvent*) { layout_children(); }

void WorkspaceScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
}

void WorkspaceScreen::layout_children() {
  const int status_h = WorkspaceStatusBar::kHeight;
  // Clamped at zero, so a window lower than the status bar does not give the body a negative
  // height.
  const int body_h = std::max(0, height() - status_h);
  const bool show_sidebar = sidebar_ && !model_.sidebar_hidden();
  int x = 0;
  if (show_sidebar) {
    sidebar_->setGeometry(0, 0, SchemaSidebar::kWidth, body_h);
    x = SchemaSidebar::kWidth;
  }
  const int main_w = std::max(0, width() - x);
  int y = 0;
  // Without tabs the strip is hidden and y stays 0, so the content area takes over its height.
  const bool any = model_.tabs().tab_count() > 0;
  strip_->setVisible(any);
  if (any) {
    strip_->setGeometry(x, 0, main_w, TabStrip::kHeight);
    strip_->refresh();
    y = TabStrip::kHeight;
  }
  content_->setGeometry(x, y, main_w, std::max(0, body_h - y));
  const QRect inner(0, 0, content_->width(), content_->height());
  empty_state_->setGeometry(inner);
  // Every view is sized, not just the shown one, so a tab already has the right geometry when it
  // becomes visible.
  for (const WorkspaceModel::Tab& t : model_.tabs().tabs()) t.view->setGeometry(inner);
  // The status bar starts at x 0 and spans the full width, running under the sidebar too.
  status_->setGeometry(0, body_h, width(), status_h);
  // Placed after content_ has its new size, since the notice lies over that area.
  if (backup_progress_ && backup_progress_->isVisible()) backup_progress_->place();
}

void WorkspaceScreen::redraw() {
  const auto active = model_.tabs().active();
  const auto& tabs = model_.tabs().tabs();
  // With three tabs and active 1 the views get false, true, false. Without an active tab all of
  // them are hidden.
  for (std::size_t i = 0; i < tabs.size(); ++i) tabs[i].view->setVisible(active && *active == i);
  // An active index past the end counts as no tab, so the empty state shows instead of a blank
  // area.
  empty_state_->setVisible(!active || *active >= tabs.size());
  if (sidebar_) sidebar_->setVisible(!model_.sidebar_hidden());
  status_->refresh();
  // Comes after the model's state is on the widgets: a change of the sidebar's visibility or of
  // the tab count moves the other parts.
  layout_children();
  strip_->refresh();
  if (schema_sidebar_) {
    // Both marks start empty and are sent even so: with no active view, the sidebar's earlier
    // marks are cleared.
    std::optional<std::string> table;
    std::optional<std::uint64_t> query;
    if (const TabView* v = model_.tabs().active_view()) {
      // The table mark is for table tabs only, while the bound query is asked of any kind of tab.
      if (v->tab_kind() == TabKind::Table) table = v->tab_table_name();
      query = v->bound_query_id();
    }
    schema_sidebar_->model().set_active(std::move(table), query);
    schema_sidebar_->model().set_switching_database(model_.switching_database());
  }
  // The results are worked out from the model on request, so a repaint is enough to bring an open
  // quick search up to date.
  if (quick_panel_) quick_panel_->update();
}

void WorkspaceScreen::refocus() {
  // Goes through the model even though the tab is already active. An index past the end is treated
  // as no tab, and the screen takes the focus.
  if (const auto active = model_.tabs().active(); active && *active < model_.tabs().tab_count())
    model_.tabs().activate_tab(*active);
  else setFocus();
}

void WorkspaceScreen::close_overlays() {
  // Only menus are closed here; the modal frames have their own ways out. Each pointer is tested
  // because any of them may be null.
  if (tab_menu_) tab_menu_->close_menu();
  if (database_menu_) database_menu_->close_menu();
  if (schema_sidebar_) schema_sidebar_->close_menu();
}

// --- tab menu -----------------------------------------------------------------------------

void WorkspaceScreen::open_tab_menu(std::uint64_t id, QPoint at) {
  // One tab menu at a time: the earlier one closes before its pointer is overwritten below.
  if (tab_menu_) tab_menu_->close_menu();
  std::vector<MenuItem> items;
  if (const auto entries = model_.tabs().tab_menu_entries(id)) {
    // A reference into entries, which ends with this block. The actions run later, so they capture
    // ids by copy and work on the tabs as listed when the menu opened.
    const TabMenuIds& ids = entries->ids;
    WorkspaceModel* m = &model_;
    auto item = [](std::string label, std::function<void()> run, bool enabled,
                   std::optional<Icon> icon = std::nullopt) {
      MenuItem it = MenuItem::action(std::move(label), std::move(run), icon);
      std::get<MenuItem::Action>(it.v).disabled = !enabled;
      return it;
    };
    MenuItem close = item(
        "Fechar", [m, id] { m->tabs().request_close_tab_by_id(id); }, true, Icon::Close);
    // A command without a key binding simply shows no shortcut.
    if (auto keys = shortcut_label("close-tab", current_keybindings()))
      std::get<MenuItem::Action>(close.v).shortcut = *keys;
    items.push_back(std::move(close));
    items.push_back(item(
        "Fechar todos", [m, ids, id] { m->tabs().request_close_tabs(ids.all, id); }, true));
    // An empty id list disables its entry, here and for the left and right ones, so a click cannot
    // ask to close nothing.
    items.push_back(item(
        "Fechar outros", [m, ids, id] { m->tabs().request_close_tabs(ids.others, id); },
        !ids.others.empty()));
    items.push_back(item(
        "Fechar à esquerda", [m, ids, id] { m->tabs().request_close_tabs(ids.left, id); },
        !ids.left.empty()));
    items.push_back(item(
        "Fechar à direita", [m, ids, id] { m->tabs().request_close_tabs(ids.right, id); },
        !ids.right.empty()));
    items.push_back({MenuItem::Separator{}});
    items.push_back(item(
        "Duplicar", [m, id] { m->tabs().duplicate_tab(id); }, entries->duplicable, Icon::Copy));
    items.push_back(item(
        "Salvar como consulta…", [m, id] { m->save_tab_as_query(id); }, entries->save_as_query,
        Icon::Save));
    items.push_back(item(
        "Criar view…", [m, id] { m->tabs().create_view_from_tab(id); }, entries->create_view,
        Icon::View));
    items.push_back(item(
        "Copiar nome",
        [name = entries->copy_name] {
          QApplication::clipboard()->setText(QString::fromStdString(name));
          host().show_toast(ToastKind::Success, "\"" + name + "\" copiado");
        },
        true, Icon::Clipboard));
  }
  // The closing callback repaints the strip, so a mark drawn for the menu's tab does not outlive
  // the menu.
  tab_menu_ = new ContextMenu(window(), at, std::move(items), 210, [this] { strip_->update(); });
  // Stored as qulonglong, the type menu_tab_id() reads back.
  tab_menu_->setProperty("tab-id", QVariant::fromValue<qulonglong>(id));
  // Sends the menu's events through eventFilter(), which handles presses on its layer.
  tab_menu_->installEventFilter(this);
  strip_->update();
}

bool WorkspaceScreen::eventFilter(QObject* watched, QEvent* event) {
  // The menu's layer takes every press outside its panel: the menu closes and the press goes
  // on to what lies under it, as it would have without the menu. One on a tab shows that tab
  // even when the press reached the layer alone.
  // The type first: the menu's own teardown sends events through here while it is no longer a
  // ContextMenu, and reading the guard then would cast a half-destroyed object.
  if (event->type() == QEvent::MouseButtonPress && tab_menu_ && watched == tab_menu_.data()) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // Worked out before the menu closes, as its pointer may be null afterwards. The press goes
    // from menu to window to strip coordinates: with the strip at (200, 0) in the window, a press
    // at window (260, 10) is (60, 10) in the strip.
    const QPoint in_window = tab_menu_->mapTo(window(), press->position().toPoint());
    const QPoint at = strip_->mapFrom(window(), in_window);
    // Only the left button switches tabs; other buttons just close the menu and are passed on.
    if (press->button() == Qt::LeftButton && strip_->isVisible()) {
      if (const auto index = strip_->tab_at(at)) model_.tabs().activate_tab(*index);
    }
    // Closed before the press is sent again, otherwise the same layer would take it a second time.
    tab_menu_->close_menu();
    // Sent to the window again, the press is routed as a fresh one: its widget becomes the
    // one the release goes to, so a button under it gets its whole click.
    if (QWindow* handle = window()->windowHandle()) {
      // The event is addressed to the window, where local and scene positions are the same, so
      // in_window is given twice. The global position, buttons, modifiers and device are those of
      // the first press.
      QMouseEvent again(QEvent::MouseButtonPress, QPointF(in_window), QPointF(in_window),
                        press->globalPosition(), press->button(), press->buttons(),
                        press->modifiers(), press->pointingDevice());
      QCoreApplication::sendEvent(handle, &again);
    }
    // The original press ends here; letting it through as well would deliver one click twice.
    return true;
  }
  return RootScreen::eventFilter(watched, event);
}

// --- confirmation -------------------------------------------------------------------------

void WorkspaceScreen::show_confirm_frame() {
  if (confirm_frame_) confirm_frame_->deleteLater();
  if (tab_menu_) tab_menu_->close_menu();
  if (schema_sidebar_) schema_sidebar_->close_menu();
  // With nothing pending, the earlier frame and the menus are still gone, but no new frame opens.
  if (!model_.pending_confirm()) return;
  auto* panel = new ConfirmPanel(*model_.pending_confirm());
  // Dismissing the frame, the cancel button and the cancel action all end in cancel_confirm(). The
  // frame itself comes down when the model emits confirm_closed.
  confirm_frame_ = new ModalFrame(window(), 440, panel, [this] { model_.cancel_confirm(); });
  panel->ok()->on_click([this] { model_.run_confirmed_action(); });
  panel->cancel()->on_click([this] { model_.cancel_confirm(); });
  // Not every confirmation offers a command to copy; without one the button is null.
  if (Button* copy = panel->copy_command())
    copy->on_click([this] { model_.copy_confirm_command(); });
  ActionRegistry& actions = host().action_registry();
  // Registered on the panel rather than the screen, so confirm and cancel belong to this modal.
  actions.register_on(panel, "workspace::ConfirmModal", [this] { model_.run_confirmed_action(); });
  actions.register_on(panel, "workspace::CancelModal", [this] { model_.cancel_confirm(); });
  confirm_frame_->open();
  // The focus shows on the button Enter presses from the start.
  panel->ok()->setFocus(Qt::OtherFocusReason);
}

void WorkspaceScreen::close_confirm_frame() {
  close_modal_frame(confirm_frame_);
  // The focus goes to the screen itself, not to the shown tab as refocus() would do.
  setFocus();
}

// --- name prompt --------------------------------------------------------------------------

void WorkspaceScreen::show_prompt_frame() {
  if (prompt_frame_) prompt_frame_->deleteLater();
  close_overlays();
  const auto& prompt = model_.prompt();
  // The model may have no prompt by now; the old frame and the menus are then gone and nothing
  // replaces them.
  if (!prompt) return;
  const PromptTexts& texts = prompt->texts;
  auto* panel = new PromptPanel(texts.title, texts.help, texts.confirm_label, texts.checkbox_label);
  prompt_panel_ = panel;
  prompt_input_ = panel->input();
  // Filled before input_event is connected below, so the initial text cannot count as typing and
  // reach prompt_text_changed().
  prompt_input_->set_text(texts.initial_text);
  // A new prompt opens without an error line; later errors arrive through prompt_changed.
  panel->set_state(prompt->checkbox, std::nullopt);
  // Typing, Enter and Escape-like cancelling all come through this one signal; Enter takes the
  // same path as the OK button.
  connect(prompt_input_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) model_.prompt_text_changed();
    else if (e.kind == TextInputEvent::Kind::Submitted) submit_prompt();
    else if (e.kind == TextInputEvent::Kind::Cancelled) model_.cancel_prompt();
  });
  connect(panel, &PromptPanel::checkbox_clicked, this, [this] { model_.toggle_prompt_checkbox(); });
  panel->ok()->on_click([this] { submit_prompt(); });
  panel->cancel()->on_click([this] { model_.cancel_prompt(); });
  // Dismissing the frame only tells the model, and its prompt_closed signal then closes the frame
  // and gives the focus back.
  prompt_frame_ = new ModalFrame(window(), 440, panel, [this] { model_.cancel_prompt(); });
  prompt_frame_->open();
  prompt_input_->focus();
}

std::optional<std::string> WorkspaceScreen::prompt_error() const {
  return model_.prompt() ? model_.prompt()->error : std::nullopt;
}

void WorkspaceScreen::submit_prompt() {
  // The guarded pointer is null once the field is gone, so a late submit does nothing.
  if (!prompt_input_) return;
  // The prompt is not closed here: the model ends it with prompt_closed, or sets an error that
  // prompt_changed puts on the panel.
  model_.submit_prompt(prompt_input_->text());
}

// --- quick search -------------------------------------------------------------------------

std::vector<QuickItem> WorkspaceScreen::quick_search_results() const {
  if (!quick_panel_) return {};
  // Worked out anew on every call from the text now in the field, so there is no stored list to go
  // stale.
  return model_.quick_search_results(quick_panel_->input()->text());
}

void WorkspaceScreen::open_quick_search() {
  // This method is a toggle. The shortcut, cancelling in the field, dismissing the frame and
  // run_quick_item() all close the search by calling it a second time.
  if (quick_frame_) {
    close_modal_frame(quick_frame_);
    // Cleared by hand, so the handlers and quick_search_results() treat the search as closed
    // whether or not the widget still exists.
    quick_panel_ = nullptr;
    refocus();
    return;
  }
  // A confirmation or a name prompt must be answered first; the quick search does not open over
  // it.
  if (confirm_frame_ || prompt_frame_) return;
  close_overlays();
  auto* panel = new QuickSearchPanel(this);
  quick_panel_ = panel;
  connect(panel->input(), &TextField::input_event, this, [this](TextInputEvent e) {
    if (!quick_panel_) return;
    if (e.kind == TextInputEvent::Kind::Changed) {
      // New text means a new ranking, so the selection returns to the first row instead of
      // pointing at an unrelated item.
      quick_panel_->set_selected(0);
      // The number of results can change the panel's height, so the frame places it again.
      if (quick_frame_) quick_frame_->place_now();
    } else if (e.kind == TextInputEvent::Kind::Submitted) {
      const auto results = quick_search_results();
      // The selection can lie past the end: with no results, 0 < 0 is false and Enter does
      // nothing.
      if (quick_panel_->selected() < results.size())
        run_quick_item(results[quick_panel_->selected()]);
    } else if (e.kind == TextInputEvent::Kind::Cancelled) {
      // The frame is open at this point, so this call closes it.
      open_quick_search();
    }
  });
  ActionRegistry& actions = host().action_registry();
  actions.register_on(panel, "workspace::QuickSearchNext", [this] {
    if (quick_panel_) quick_panel_->move_selection(+1);
  });
  actions.register_on(panel, "workspace::QuickSearchPrev", [this] {
    if (quick_panel_) quick_panel_->move_selection(-1);
  });
  // Its own shortcut closes it again: nothing behind the modal answers one.
  actions.register_on(panel, "app::QuickSearch", [this] { open_quick_search(); });
  quick_frame_ = new ModalFrame(window(), 580, panel, [this] { open_quick_search(); });
  quick_frame_->set_top_offset(72);
  quick_frame_->open();
  panel->input()->focus();
}

void WorkspaceScreen::run_quick_item(const QuickItem& item) {
  // Closing comes first because it gives the focus back to the tab; an item that moves the focus
  // then has the last word.
  if (quick_frame_) open_quick_search();  // closes it
  model_.run_quick_item(item);
}

// --- database list ------------------------------------------------------------------------

void WorkspaceScreen::open_database_list(QPoint at) {
  // Must come before the model opens its list: this menu's closing callback reports a closed list,
  // which would otherwise hit the new one.
  if (database_menu_) database_menu_->close_menu();
  // Kept because the menu is rebuilt when the names arrive, and it has to reappear in the same
  // place.
  database_menu_at_ = at;
  model_.open_database_list();
  // Shows the menu right away, with the loading row if the names are not there yet.
  show_database_menu();
}

void WorkspaceScreen::show_database_menu() {
  const auto& list = model_.database_list();
  // The model holds no list any more, so a menu still open goes too.
  if (!list) {
    if (database_menu_) database_menu_->close_menu();
    return;
  }
  std::vector<MenuItem> items;
  // Rows that only inform: they have an empty action and cannot be chosen.
  auto disabled = [](std::string label) {
    MenuItem m = MenuItem::action(std::move(label), [] {});
    std::get<MenuItem::Action>(m.v).disabled = true;
    return m;
  };
  if (list->loading) items.push_back(disabled("Carregando bancos…"));
  for (const std::string& name : list->names) {
    // The name is captured by copy, since closing the menu reports the list as closed before the
    // name is used. The current database carries the check mark.
    items.push_back(MenuItem::action(
        name,
        [this, name] {
          if (database_menu_) database_menu_->close_menu();
          model_.request_switch_database(name);
        },
        name == list->current ? std::optional(Icon::Check) : std::nullopt));
  }
  // Only after loading has ended: while it runs, the loading row already keeps the menu from being
  // empty.
  if (!list->loading && items.empty()) items.push_back(disabled("Nenhum outro banco disponível"));
  if (database_menu_) {
    // The loading list gives way to the names: not a dismissal.
    replacing_database_menu_ = true;
    // The flag is up only during this call, so the closing callback stays silent and the model
    // keeps the list that is about to be shown.
    database_menu_->close_menu();
    replacing_database_menu_ = false;
  }
  // A real dismissal hands the model the time it happened, which database_list_may_open() needs to
  // judge the picker's next press.
  database_menu_ = new ContextMenu(window(), database_menu_at_, std::move(items), 210, [this] {
    if (!replacing_database_menu_) model_.database_list_closed(std::chrono::steady_clock::now());
  });
}

void WorkspaceScreen::toggle_database_list(QPoint at, std::chrono::steady_clock::time_point now) {
  // database_list() returns a menu only while it is visible, so a closed one that still exists
  // does not count as open.
  if (database_list()) {
    database_menu_->close_menu();
    return;
  }
  // Pressing the picker with the list open may dismiss the menu first and arrive here second. If
  // the dismissal was 20 ms ago, the press meant closing, and the list stays shut.
  if (!model_.database_list_may_open(now)) return;
  open_database_list(at);
}

// --- actions ------------------------------------------------------------------------------

void WorkspaceScreen::register_actions() {
  ActionRegistry& actions = host().action_registry();
  // The model is a member of this screen, so the plain pointer is good for as long as the screen's
  // actions are.
  WorkspaceModel* m = &model_;
  actions.register_on(this, "workspace::NewQuery", [m] { m->tabs().new_query_tab(); });
  actions.register_on(this, "workspace::NewTable",
                      [m] { m->tabs().open_table_designer(std::nullopt); });
  actions.register_on(this, "workspace::CloseTab", [m] { m->tabs().request_close_active(); });
  actions.register_on(this, "workspace::NextTab", [m] { m->tabs().cycle_active(+1); });
  actions.register_on(this, "workspace::PrevTab", [m] { m->tabs().cycle_active(-1); });
  actions.register_on(this, "workspace::RefreshSchema", [m] { m->schema().reload(); });
  // The sidebar is brought back first, so the filter is on show when it takes the focus. A sidebar
  // that is not the schema sidebar gets the focus as a whole.
  actions.register_on(this, "workspace::FocusSidebarFilter", [this] {
    model_.set_sidebar_hidden(false);
    if (schema_sidebar_) schema_sidebar_->focus_filter();
    else if (sidebar_) sidebar_->setFocus();
  });
  actions.register_on(this, "workspace::ToggleSidebar",
                      [m] { m->set_sidebar_hidden(!m->sidebar_hidden()); });
  actions.register_on(this, "workspace::DismissMenu", [this] { close_overlays(); });
}

}  // namespace tavoln::ui
