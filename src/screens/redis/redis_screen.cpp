// The Redis screen: layout, redrawing the model, the key menu and the actions.
#include "screens/redis/redis_screen.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "components/menu/dropdown.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/flow_layout.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/redis/key_commands.h"
#include "db/redis_client.h"
#include "host/host.h"
#include "screens/redis/console/console_view.h"
#include "screens/redis/key_views.h"
#include "screens/redis/redis_screen_parts.h"
#include "screens/redis/server/server_view.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// Default leaves the switch and gets the Redis colour, as would a value outside the enum. Because
// the cases are listed without a default label, the compiler can warn when a new colour is added
// and not handled here.
ThemeRole connection_role(ConnectionColor c) {
  switch (c) {
    case ConnectionColor::Green: return ThemeRole::TagGreen;
    case ConnectionColor::Teal: return ThemeRole::TagTeal;
    case ConnectionColor::Yellow: return ThemeRole::TagYellow;
    case ConnectionColor::Orange: return ThemeRole::TagOrange;
    case ConnectionColor::Red: return ThemeRole::TagRed;
    case ConnectionColor::Pink: return ThemeRole::TagPink;
    case ConnectionColor::Purple: return ThemeRole::TagPurple;
    case ConnectionColor::Gray: return ThemeRole::TagGray;
    case ConnectionColor::Default: break;
  }
  return ThemeRole::Redis;
}

// Reads the keybindings once, at the call, and returns plain text: the tooltip shows the shortcut
// that was bound when the button was built.
QString shortcut_tooltip(std::string_view label, std::string_view command) {
  return qs(label_with_shortcut(label, command, current_keybindings()));
}

// Filled with the panel colour, with a border on one edge: the key pane's right, the pane
// bar's bottom.
class EdgedPanel : public QWidget {
 public:
  EdgedPanel(Qt::Edge edge, QWidget* parent) : QWidget(parent), edge_(edge) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color(ThemeRole::Surface));
    // The line lies inside the panel, on its last pixel column or row: a pane 300 px wide has it
    // at x = 299. Child widgets paint over their parent, so the layout on the panel has to keep
    // that pixel free where the line should show.
    const QRect line = edge_ == Qt::RightEdge ? QRect(width() - 1, 0, 1, height())
                                              : QRect(0, height() - 1, width(), 1);
    p.fillRect(line, color(ThemeRole::Border));
  }

 private:
  Qt::Edge edge_;
};

// The selector's focus ring: a child over the whole dropdown, drawn while it has the focus.
class FocusRing : public QWidget {
 public:
  // The owner is also the parent, so the ring dies with it. Make the ring before the owner is
  // first shown: a child added to a widget that is already visible stays hidden until it is shown
  // itself. Mouse events pass through to the dropdown below, which would otherwise get no clicks.
  explicit FocusRing(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    setGeometry(owner->rect());
  }

 protected:
  // Only watches the owner: returning false lets the dropdown handle each event as usual. The
  // focus cases just schedule a repaint, and paintEvent then asks for the focus as it stands at
  // that time.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show: setGeometry(parentWidget()->rect()); break;
      case QEvent::FocusIn:
      case QEvent::FocusOut: update(); break;
      default: break;
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    if (!parentWidget()->hasFocus()) return;
    QPainter p(this);
    paint_focus_ring(p, QRectF(rect()), 5, color(ThemeRole::SunkenSurface));
  }
};

// The button has no parent yet; it gets one when the layout it is added to belongs to a widget. A
// caller that doesn't place it has to own it.
Button* icon_button(const QString& id, Icon icon, const QString& tooltip) {
  auto* b = new Button(id, ButtonVariant::Ghost);
  b->set_icon(icon).set_tooltip(tooltip);
  return b;
}

}  // namespace

// --- construction -------------------------------------------------------------------------

RedisScreen::RedisScreen(std::shared_ptr<db::RedisClient> client,
                         std::optional<std::uint64_t> saved_id, QWidget* parent)
    : RootScreen(parent), model_(std::make_unique<RedisScreenModel>(std::move(client), saved_id)) {
  setObjectName(QStringLiteral("redis-screen"));
  set_key_context(this, "RedisScreen");
  // The focus rests here for the screen's keys, but it is no Tab stop: it shows no focus.
  setFocusPolicy(Qt::ClickFocus);

  // Must run before the columns are built: build_right_column() puts value_panel_, console_ and
  // server_ into its stacks, and they are still null until this call.
  attach_children();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* main = new QHBoxLayout;
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(build_key_pane());
  main->addWidget(build_right_column(), 1);
  col->addLayout(main, 1);
  status_ = new RedisStatusBar(this);
  col->addWidget(status_);

  // Tab: the filter, the chips, the selector and the header buttons, the list, its footer,
  // then the pane tabs and the table.
  std::vector<QWidget*> order{filter_};
  for (TypeChip* c : chips_) order.push_back(c);
  order.insert(order.end(), {db_select_, tree_, new_key_, refresh_, close_, list_, more_});
  for (PaneTab* t : tabs_) order.push_back(t);
  order.push_back(table_);
  // Each call places one widget right after the one before it, so the pairs have to be linked
  // front to back. It also has to wait until both columns are built, since setTabOrder() needs
  // existing widgets in the same window.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  RedisScreenModel* m = model_.get();
  connect(m, &RedisScreenModel::changed, this, [this] { redraw(); });
  // The only way from the model to the field's text. redraw() leaves the filter alone, so a redraw
  // while the user types cannot touch the text or the cursor.
  connect(m, &RedisScreenModel::filter_text_set, this,
          [this](const std::string& text) { filter_->set_text(text); });
  connect(m, &RedisScreenModel::database_selection_reset, this,
          [this] { db_select_->set_selected(model_->browser().db_selector().selected); });
  connect(m, &RedisScreenModel::title_changed, this, &RootScreen::title_changed);
  connect(m, &RedisScreenModel::go_home_requested, this, [this] {
    emit leave_confirmed(ScreenRequest{ScreenRequest::Kind::Disconnect, {}});
  });
  register_actions();
  // The builders leave many labels, tooltips and visibilities unset; this first redraw fills them
  // in. It comes last because redraw() uses the widgets of both columns and the status bar without
  // null checks.
  redraw();
}

RedisScreen::~RedisScreen() {
  // The menu is made on the window, not on the screen, so it does not go away with the screen's
  // children. The QPointer is null if the menu is already gone. Until the event loop deletes it,
  // its callbacks check their own pointer to the screen before using it.
  if (menu_) menu_->deleteLater();
}

QWidget* RedisScreen::build_key_pane() {
  auto* pane = new EdgedPanel(Qt::RightEdge, this);
  pane->setObjectName(QStringLiteral("redis-key-pane"));
  pane->setFixedWidth(kKeyPaneWidth);
  auto* col = new QVBoxLayout(pane);
  // The right margin is one pixel wider than the left so the children stay clear of the border
  // EdgedPanel draws in its last column. The sum, 25, is used again below for the chips' height.
  col->setContentsMargins(12, 12, 13, 0);
  col->setSpacing(8);

  // Header: icon, name over subtitle, the three buttons.
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  // The connection icon, tinted with the saved connection's colour.
  auto* icon = new IconMark(model_->read_only() ? Icon::Lock : Icon::Database, 15,
                            connection_role(model_->connection_color()), pane);
  icon->setObjectName(QStringLiteral("redis-icon"));
  header->addWidget(icon, 0, Qt::AlignVCenter);
  name_box_ = new QWidget(pane);
  name_box_->setObjectName(QStringLiteral("redis-name"));
  name_box_->setToolTip(qs(model_->describe()));
  auto* names = new QVBoxLayout(name_box_);
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(1);
  name_ = new ThemedLabel(qs(model_->display_name()), ThemeRole::Text, 13, QFont::DemiBold);
  name_->setObjectName(QStringLiteral("redis-display-name"));
  subtitle_ = new ThemedLabel(qs(model_->subtitle()), ThemeRole::SecondaryText, 11);
  subtitle_->setObjectName(QStringLiteral("redis-subtitle"));
  for (ThemedLabel* l : {name_, subtitle_}) {
    // Plain text, so a connection name that contains markup is shown as it was typed. The Ignored
    // width policy takes the text's length out of the layout: the names get what the three buttons
    // leave over, and a long one cannot push those out of the fixed-width pane.
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(l);
  }
  header->addWidget(name_box_, 1);
  new_key_ = icon_button(QStringLiteral("redis-new-key"), Icon::Plus,
                         shortcut_tooltip("Nova chave", "new-key"));
  new_key_->on_click([this] { model_->request_new_key(); });
  if (model_->read_only()) new_key_->hide();  // a read-only connection creates no key
  refresh_ = icon_button(QStringLiteral("redis-refresh"), Icon::Refresh,
                         shortcut_tooltip("Atualizar a lista", "refresh-keys"));
  refresh_->on_click([this] { model_->refresh(); });
  close_ =
      icon_button(QStringLiteral("redis-close"), Icon::Close, QStringLiteral("Fechar conexão"));
  close_->on_click([this] { model_->close_connection(); });
  for (Button* b : {new_key_, refresh_, close_}) header->addWidget(b, 0, Qt::AlignVCenter);
  col->addLayout(header);

  // Database selector and the tree switch.
  auto* db_row = new QHBoxLayout;
  db_row->setSpacing(8);
  const DbSelector& sel = model_->browser().db_selector();
  db_select_ = new Dropdown(sel.options, "—", sel.selected, 220, pane);
  db_select_->setObjectName(QStringLiteral("redis-db"));
  db_select_->setFixedWidth(220);
  db_select_->setFocusPolicy(Qt::StrongFocus);
  db_select_->installEventFilter(this);
  new FocusRing(db_select_);
  connect(db_select_, &Dropdown::changed, this, [this] {
    if (const auto i = db_select_->selected()) model_->select_database(*i);
  });
  db_row->addWidget(db_select_);
  // No tooltip yet: it depends on whether the list is grouped, so redraw() sets it together with
  // the icon and the selected state.
  tree_ = icon_button(QStringLiteral("redis-tree"), Icon::Folder, QString());
  tree_->on_click([this] { model_->toggle_grouped(); });
  db_row->addWidget(tree_);
  db_row->addStretch(1);
  col->addLayout(db_row);

  filter_ = new TextField(false, pane);
  filter_->setObjectName(QStringLiteral("redis-filter"));
  filter_->set_placeholder("Filtrar chaves (ex.: user ou user:*)");
  filter_->setFixedHeight(kControlHeight);
  // Typing and Enter are separate calls, so the model can tell an edit from a submitted filter.
  // The other kinds need nothing here.
  connect(filter_, &TextField::input_event, this, [this](const TextInputEvent& e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed: model_->set_filter_text(filter_->text()); break;
      case TextInputEvent::Kind::Submitted: model_->submit_filter(); break;
      case TextInputEvent::Kind::Pasted:
      case TextInputEvent::Kind::Cancelled:
      case TextInputEvent::Kind::Focused:
      case TextInputEvent::Kind::Blurred: break;
    }
  });
  col->addWidget(filter_);

  auto* chips = new QWidget(pane);
  auto* flow = new FlowLayout(chips, 4);
  chips->setObjectName(QStringLiteral("redis-types"));
  const auto& types = RedisScreenModel::chip_types();
  // A chip's index is its identity: choose_chip() gets it on a click and redraw() compares it with
  // selected_chip(). chips_ must therefore keep the order of chip_types(). An entry without a type
  // is the chip for all of them.
  for (std::size_t i = 0; i < types.size(); ++i) {
    auto* chip = new TypeChip(static_cast<int>(i),
                              types[i] ? qs(db::key_type_tag(*types[i])) : QStringLiteral("Todos"));
    connect(chip, &TypeChip::clicked, this, [this, i] { model_->choose_chip(i); });
    flow->addWidget(chip);
    chips_.push_back(chip);
  }
  // 300 - 25 = 275 px is the width left between the pane's margins, and the flow layout says how
  // high the chips get when wrapped to it. Ask only after the last chip was added, and change the
  // 25 along with the margins.
  chips->setFixedHeight(flow->heightForWidth(kKeyPaneWidth - 25));
  col->addWidget(chips);

  error_ = new ThemedLabel(QString(), ThemeRole::Danger, 12);
  error_->setObjectName(QStringLiteral("redis-keys-error"));
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  col->addWidget(error_);
  empty_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 12);
  empty_->setObjectName(QStringLiteral("redis-keys-empty"));
  empty_->setWordWrap(true);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setContentsMargins(0, 12, 0, 12);
  col->addWidget(empty_);
  list_ = new KeyListView(*model_, pane);
  col->addWidget(list_, 1);
  auto* filler = new QWidget(pane);  // holds the footer down while the list is hidden
  filler->setObjectName(QStringLiteral("redis-keys-filler"));
  col->addWidget(filler, 1);
  // The list and the filler have the same stretch and exactly one of them is shown after a redraw.
  // isHidden() tells whether the list itself was hidden; isVisible() would also be false while the
  // window is not on screen yet, as in the constructor's first redraw.
  connect(this, &RedisScreen::redrawn, filler,
          [this, filler] { filler->setVisible(list_->isHidden()); });

  auto* footer_box = new QWidget(pane);
  footer_box->setFixedHeight(34);
  auto* footer = new QHBoxLayout(footer_box);
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(8);
  counter_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 11);
  counter_->setObjectName(QStringLiteral("redis-keys-count"));
  footer->addWidget(counter_, 1);
  loading_ = new LoadingDots(QStringLiteral("redis-keys-loading"), footer_box);
  loading_->setFixedSize(loading_->sizeHint());
  footer->addWidget(loading_, 0, Qt::AlignVCenter);
  // Made without a label; redraw() sets the text and shows the button only when more keys can be
  // loaded.
  more_ = new Button(QStringLiteral("redis-more"), ButtonVariant::Ghost);
  more_->on_click([this] { model_->load_more(); });
  footer->addWidget(more_, 0, Qt::AlignVCenter);
  col->addWidget(footer_box);
  return pane;
}

QWidget* RedisScreen::build_right_column() {
  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("redis-right"));
  auto* col = new QVBoxLayout(right);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new EdgedPanel(Qt::BottomEdge, right);
  bar->setObjectName(QStringLiteral("redis-panes"));
  bar->setFixedHeight(38);
  auto* tabs = new QHBoxLayout(bar);
  tabs->setContentsMargins(6, 0, 6, 0);
  tabs->setSpacing(0);
  // The order of this table is used as a number: redraw() casts the model's RedisPane to an index
  // into tabs_ and panes_. The enum's values, this table and the addWidget() calls on panes_ must
  // agree, with Keys at 0, Console at 1 and Server at 2.
  const struct {
    const char* id;
    const char* label;
    Icon icon;
    RedisPane pane;
  } panes[] = {{"pane-key", "Chaves", Icon::Key, RedisPane::Keys},
               {"pane-console", "Console", Icon::Code, RedisPane::Console},
               {"pane-server", "Servidor", Icon::Zap, RedisPane::Server}};
  for (const auto& p : panes) {
    auto* tab = new PaneTab(QString::fromUtf8(p.id), QString::fromUtf8(p.label), p.icon, bar);
    // Copies the pane out of the table, which is a local array and gone by the time a tab is
    // clicked.
    connect(tab, &PaneTab::clicked, this, [this, pane = p.pane] { model_->set_pane(pane); });
    tabs->addWidget(tab);
    tabs_.push_back(tab);
  }
  tabs->addStretch(1);
  col->addWidget(bar);

  panes_ = new QStackedWidget(right);
  panes_->setObjectName(QStringLiteral("redis-pane-content"));
  keys_stack_ = new QStackedWidget(panes_);
  keys_stack_->setObjectName(QStringLiteral("redis-keys-pane"));
  table_page_ = new QWidget(keys_stack_);
  table_page_->setObjectName(QStringLiteral("redis-table-page"));
  auto* tcol = new QVBoxLayout(table_page_);
  tcol->setContentsMargins(0, 0, 0, 0);
  tcol->setSpacing(0);
  table_header_ = new KeyTableHeader(table_page_);
  tcol->addWidget(table_header_);
  table_ = new KeyTableView(*model_, table_page_);
  tcol->addWidget(table_, 1);
  table_empty_ = new QWidget(table_page_);
  table_empty_->setObjectName(QStringLiteral("redis-table-empty"));
  auto* ecol = new QVBoxLayout(table_empty_);
  // One part of the free height goes above the texts and two parts below: with 300 px to spare
  // they start 100 px down, a little above the middle.
  ecol->addStretch(1);
  table_empty_title_ = new ThemedLabel(QString(), ThemeRole::Text, 14, QFont::DemiBold);
  table_empty_text_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 12);
  for (ThemedLabel* l : {table_empty_title_, table_empty_text_}) {
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    ecol->addWidget(l);
  }
  ecol->addStretch(2);
  tcol->addWidget(table_empty_, 1);
  // Page 0 is the table and page 1 the open key's value; redraw() picks between them by these
  // numbers.
  keys_stack_->addWidget(table_page_);
  keys_stack_->addWidget(value_panel_);
  panes_->addWidget(keys_stack_);
  panes_->addWidget(console_);
  panes_->addWidget(server_);
  col->addWidget(panes_, 1);
  return right;
}

QWidget* RedisScreen::current_pane() const { return panes_->currentWidget(); }
QWidget* RedisScreen::keys_page() const { return keys_stack_->currentWidget(); }
// These three are defined here because the header only forward-declares ThemedLabel, and
// converting it to a QLabel pointer needs the full class.
QLabel* RedisScreen::counter_label() const { return counter_; }
QLabel* RedisScreen::error_label() const { return error_; }
QLabel* RedisScreen::empty_label() const { return empty_; }

// Selects the whole text, so typing replaces the old filter. The selection is written straight
// into the input's model, which is why the view has to be refreshed afterwards.
void RedisScreen::focus_key_filter() {
  filter_->focus();
  TextInput& input = filter_->view()->model();
  input.select_range(0, input.text.size());
  filter_->view()->refresh();
}

// --- redraw -------------------------------------------------------------------------------

void RedisScreen::redraw() {
  // Brings the whole screen in line with the model, whatever has changed, and reads it through
  // const references only. A new part of the screen needs its line here, or it keeps showing its
  // first state.
  const RedisScreenModel& m = *model_;
  const KeyBrowserModel& b = m.browser();

  subtitle_->setText(qs(m.subtitle()));
  const bool grouped = m.grouped();
  tree_->set_icon(grouped ? Icon::Folder : Icon::Columns)
      .set_selected(grouped)
      .set_tooltip(
          grouped ? QStringLiteral("Agrupado em pastas pelo \":\" (clique para lista simples)")
                  : QStringLiteral("Lista simples (clique para agrupar em pastas pelo \":\")"));

  // The selector's labels carry the key counts of the listing's first step.
  const DbSelector& sel = b.db_selector();
  // New labels mean a new Dropdown, which has to get everything build_key_pane() gave the first
  // one: name, width, focus policy, event filter, ring, connection. A change there belongs here
  // too. Comparing first keeps the existing widget on redraws that leave the labels alone.
  if (sel.options != db_select_->options()) {
    auto* fresh = new Dropdown(sel.options, "—", sel.selected, 220, db_select_->parentWidget());
    fresh->setObjectName(db_select_->objectName());
    fresh->setFixedWidth(220);
    fresh->setFocusPolicy(Qt::StrongFocus);
    fresh->installEventFilter(this);
    // Has to be read before the old selector is hidden, since hiding a widget takes the focus from
    // it.
    const bool had_focus = db_select_->hasFocus();
    new FocusRing(fresh);
    // The selector sits in the nested row, not directly in the pane's layout; replaceWidget()
    // searches nested layouts by default and puts the new one in the same place.
    db_select_->parentWidget()->layout()->replaceWidget(db_select_, fresh);
    connect(fresh, &Dropdown::changed, this, [this] {
      if (const auto i = db_select_->selected()) model_->select_database(*i);
    });
    // The new widget would otherwise come last in the Tab order. It goes back between the last
    // chip and the tree switch, as in the constructor.
    setTabOrder(chips_.back(), fresh);
    setTabOrder(fresh, tree_);
    db_select_->hide();
    // Deleted later, not now: if the model announces a change from within select_database(), this
    // code runs inside the old dropdown's own signal, and that object must outlive the call.
    db_select_->deleteLater();
    db_select_ = fresh;
    if (had_focus) fresh->setFocus();
  } else if (sel.selected != db_select_->selected()) {
    db_select_->set_selected(sel.selected);
  }

  const std::size_t chip = m.selected_chip();
  for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->set_selected(i == chip);

  const auto& error = b.keys_error();
  error_->setVisible(error.has_value());
  if (error) error_->setText(qs(*error));
  const std::string empty = m.empty_message();
  empty_->setVisible(!empty.empty());
  empty_->setText(qs(empty));
  list_->setVisible(b.key_list().row_count() > 0);
  // Called even when the list is hidden, so the row count it has announced keeps up with the
  // model. The table below is treated the same way.
  list_->redraw();
  counter_->setText(qs(m.counter_text()));
  loading_->setVisible(b.keys_loading());
  more_->set_label(qs(m.more_label()));
  // The dots show while keys are loading and the button only when they are not, so the two never
  // appear together.
  more_->setVisible(!b.keys_loading() && b.more_keys());

  for (std::size_t i = 0; i < tabs_.size(); ++i)
    tabs_[i]->set_selected(static_cast<std::size_t>(m.pane()) == i);
  panes_->setCurrentIndex(static_cast<int>(m.pane()));
  const bool open = m.current_key() != nullptr;
  keys_stack_->setCurrentIndex(open ? 1 : 0);
  // The table with its header and the empty page take turns in the same space; the empty texts are
  // only asked for when there are no rows.
  const bool rows = b.key_table_row_count() > 0;
  table_header_->setVisible(rows);
  table_->setVisible(rows);
  table_empty_->setVisible(!rows);
  if (!rows) {
    const auto [title, text] = m.table_empty_texts();
    table_empty_title_->setText(qs(title));
    table_empty_text_->setText(qs(text));
  }
  table_->redraw();

  status_->set_state(m.connected(), m.status_key_text(), m.cluster(), m.server_text(),
                     m.without_tls());
  const QString header_tip = m.without_tls()
                                 ? qs(m.describe()) + "\n" + QString::fromUtf8(kRedisNoTlsText)
                                 : qs(m.describe());
  // Compared first because setToolTip() sends a change event each time, and redraws are frequent.
  if (name_box_->toolTip() != header_tip) name_box_->setToolTip(header_tip);
  // The signal goes out last, so its listeners, such as the filler under the key list, see a
  // finished screen.
  sync_menu();
  emit redrawn();
}

// The model decides whether a menu is open, and its serial tells one request from the next. No
// request closes the menu, the same serial keeps it through a redraw, and another serial replaces
// it: with 4 on screen, a redraw at 4 does nothing, while one at 5 closes the old menu and opens a
// new one.
void RedisScreen::sync_menu() {
  const auto& want = model_->key_menu();
  if (!want) {
    if (menu_) {
      // menu_ is cleared before closing because the close callback may reach the model and cause
      // another redraw. A nested sync_menu() then finds no menu and does not close this one twice.
      ContextMenu* old = menu_;
      menu_ = nullptr;
      old->close_menu();
    }
    return;
  }
  if (menu_ && menu_serial_shown_ == model_->menu_serial()) return;
  if (menu_) {
    ContextMenu* old = menu_;
    menu_ = nullptr;
    old->close_menu();
  }
  menu_serial_shown_ = model_->menu_serial();
  std::vector<MenuItem> items;
  // A copy, because the request belongs to the model and may be gone when an entry runs. The
  // command thus acts on the key the menu was opened for.
  const KeyMenuTarget target = want->target;
  // The callbacks hold this pointer instead of a plain one, since the menu lives on the window and
  // can outlast the screen.
  QPointer<RedisScreen> self(this);
  for (const KeyMenuEntry& e : model_->menu_entries()) {
    // An entry without a command stands for a separator line.
    if (!e.command) {
      items.push_back(MenuItem::separator());
      continue;
    }
    MenuItem item = MenuItem::action(
        e.label,
        [self, target, command = *e.command] {
          if (self) self->model_->run_menu_command(target, command);
        },
        e.icon);
    auto& action = std::get<MenuItem::Action>(item.v);
    action.disabled = e.disabled;
    action.destructive = e.danger;
    items.push_back(std::move(item));
  }
  // The callback keeps the serial it was opened with. When menu 4 is closed to make room for 5,
  // the model is already at 5, the numbers differ, and the new request is left alone.
  const std::uint64_t serial = menu_serial_shown_;
  // Taken before the menu exists, as the menu may move the focus. The pointer turns null if that
  // widget is deleted meanwhile.
  QPointer<QWidget> before = QApplication::focusWidget();
  menu_ = new ContextMenu(window(), want->position, std::move(items), 210, [self, serial, before] {
    // Closed by a press outside, Escape or a chosen entry: the model forgets it too, and the
    // keyboard goes back where it was (an entry may move it on afterwards).
    if (before && before->isVisible()) before->setFocus(Qt::PopupFocusReason);
    if (self && self->model_->menu_serial() == serial) self->model_->close_key_menu();
  });
}

// --- actions and keys ---------------------------------------------------------------------

void RedisScreen::register_actions() {
  ActionRegistry& actions = host().action_registry();
  RedisScreenModel* m = model_.get();
  // The refresh and new-key actions make the same model calls as the header's buttons, so keyboard
  // and mouse take the same path.
  actions.register_on(this, "redis_view::RefreshKeys", [m] { m->refresh(); });
  actions.register_on(this, "redis_view::FocusKeyFilter", [this] { focus_key_filter(); });
  actions.register_on(this, "redis_view::NewKey", [m] { m->request_new_key(); });
  actions.register_on(this, "redis_view::DismissRedisMenu", [this] { dismiss_menu_action(); });
}

void RedisScreen::dismiss_menu_action() {
  // True means there was a menu and the key has done its work. Otherwise Escape is sent on from
  // the parent: starting at this screen again could lead straight back to this action. Without a
  // parent nothing happens.
  if (model_->close_key_menu()) return;
  // No menu: Escape keeps its meanings further out.
  if (QWidget* outer = parentWidget())
    host().action_registry().dispatch(outer, QKeySequence(Qt::Key_Escape));
}

bool RedisScreen::eventFilter(QObject* watched, QEvent* event) {
  // The selector from the keyboard: Space or Enter opens its list, Up and Down switch.
  if (watched == db_select_ && event->type() == QEvent::KeyPress) {
    // Only the current selector gets here; one that redraw() has replaced no longer matches
    // db_select_.
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto selected = db_select_->selected();
    const std::size_t n = db_select_->options().size();
    switch (key->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter: db_select_->toggle(); return true;
      case Qt::Key_Up:
        // At the first entry, or with none selected, Up changes nothing, but the key is still used
        // up.
        if (selected && *selected > 0) db_select_->choose(*selected - 1);
        return true;
      case Qt::Key_Down:
        // Stops at the last entry: with 16 options and 15 selected, min(16, 15) stays at 15. With
        // none selected it starts at 0. Checking n first keeps n - 1 from wrapping around on an
        // empty list.
        if (n > 0) db_select_->choose(selected ? std::min(*selected + 1, n - 1) : 0);
        return true;
      default: break;
    }
  }
  return RootScreen::eventFilter(watched, event);
}

void RedisScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The event does not say which child passed it up, so the focused widget is looked up. It has
    // to be an enabled Button inside this screen; otherwise Enter goes on to the base class.
    if (auto* button = qobject_cast<Button*>(QApplication::focusWidget());
        button && isAncestorOf(button) && button->isEnabled()) {
      button->click();
      return;
    }
  }
  RootScreen::keyPressEvent(event);
}

void RedisScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
}

}  // namespace tavoln::ui
