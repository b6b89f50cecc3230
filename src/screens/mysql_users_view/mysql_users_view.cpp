// MysqlUsersView: the list pane and the account editor, redrawn from the model.
#include "screens/mysql_users_view/mysql_users_view.h"

#include <functional>
#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/flow_layout.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// A box filled with a palette slot (none: transparent) with 1 px borders where asked, or a
// rounded frame all round.
class Pane : public QWidget {
 public:
  // With `frame` set, the box is painted as a rounded outline, and `right` and `bottom` are
  // ignored. Without it the fill is a plain rectangle and `radius` has no effect. The braces at
  // the call sites fill these members in this order.
  struct Look {
    std::optional<ThemeRole> fill;
    std::optional<ThemeRole> right;
    std::optional<ThemeRole> bottom;
    std::optional<ThemeRole> frame;
    qreal radius = 0;
  };
  explicit Pane(Look look) : look_(look) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (look_.frame) {
      QPainterPath path;
      // A 1 px pen is centred on its path, so half a pixel of inset puts the line on whole pixels
      // inside the widget. A box of 100 by 40 gets a path from (0.5, 0.5) to (99.5, 39.5); along
      // the bare edge, half of the line would be clipped.
      path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius,
                          look_.radius);
      if (look_.fill) p.fillPath(path, color(*look_.fill));
      p.setPen(color(*look_.frame));
      p.drawPath(path);
      return;
    }
    if (look_.fill) p.fillRect(rect(), color(*look_.fill));
    // Drawn after the fill, which would otherwise cover it. The half pixel again centres the pen
    // on the last column: in a pane 260 wide the line runs at x = 259.5.
    if (look_.right) {
      p.setPen(color(*look_.right));
      p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    }
    if (look_.bottom) {
      p.setPen(color(*look_.bottom));
      p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
  }

 private:
  Look look_;
};

// An account row: the accent tint when selected, the hover tint under the pointer; a click,
// or Space or Enter while focused, opens the account.
class AccountRow : public ClickableWidget {
 public:
  // The selected state is fixed for the row's life. When the selection moves, rebuild_list() makes
  // new rows instead of changing the old ones.
  explicit AccountRow(bool selected) : selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    take_keyboard_clicks();
    setFixedHeight(30);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (selected_) p.fillRect(rect(), color(ThemeRole::AccentSoft));
    else if (hovered()) p.fillRect(rect(), hover_tint());
    paint_focus(p, QRectF(rect()), 0, selected_ ? color(ThemeRole::AccentSoft) : QColor());
  }

 private:
  bool selected_;
};

// The lock's and each privilege's box: a Tab stop of its own.
CheckBox* focusable_box(const QString& id) {
  // Starts unchecked; the real state is written by set_box() on the next refresh.
  auto* box = new CheckBox(id, false);
  box->take_keyboard_clicks();
  return box;
}

// The model holds the truth about a box: a click calls the model's toggle, and the result comes
// back here through changed() and refresh_view().
void set_box(CheckBox* box, bool checked, bool enabled) {
  box->set_checked(checked);
  box->setEnabled(enabled);
}

// Stacks a label over its control. The result has no parent until the caller adds it to a layout,
// which then passes it to the widget that owns that layout.
QWidget* field_column(ThemedLabel* label, QWidget* control) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  col->addWidget(label);
  col->addWidget(control);
  return w;
}

ThemedLabel* weighted(const QString& text, qreal size, int weight = QFont::DemiBold) {
  auto* l = new ThemedLabel(text, ThemeRole::Text, size, weight);
  l->setTextFormat(Qt::PlainText);  // account and database names are never markup
  return l;
}

ThemedLabel* mono_line(const std::string& text, ThemeRole role) {
  auto* l = new ThemedLabel(qs(text), role, 12);
  l->setTextFormat(Qt::PlainText);  // server text and masks such as "<senha oculta>"
  l->setFont(mono_font(12));
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // As tall as its wrapped lines at the width it gets: without the height-for-width flag the
  // label took its guessed height and centred the lines in it.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Maximum);
  policy.setHeightForWidth(true);
  l->setSizePolicy(policy);
  return l;
}

// takeAt() hands the item over to the caller, and deleting a layout item does not delete the
// widget it holds, so both are deleted. Leaving out the widget would keep the old line on screen
// under its parent.
void clear_layout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();  // plain text lines: nothing of theirs is on the call stack
    delete item;
  }
}

}  // namespace

// --- MysqlUsersView ------------------------------------------------------------------

MysqlUsersView::MysqlUsersView(const db::Connection& connection, QWidget* parent)
    : TabView(parent), model_(new MysqlUsersModel(connection, this)) {
  setObjectName("mysql-users-view");
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(build_list_pane());

  // Two pages share the right side: the message, and the scrolling form. refresh_view() picks the
  // page by whether the model has an open form.
  right_ = new QStackedWidget;
  message_ = new ThemedLabel("", ThemeRole::MutedText, 13);
  message_->setObjectName("mysql-users-message");
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setContentsMargins(20, 20, 20, 20);
  right_->addWidget(message_);
  right_->addWidget(build_form());
  root->addWidget(right_, 1);

  connect(model_, &MysqlUsersModel::changed, this, &MysqlUsersView::refresh_view);
  connect(model_, &MysqlUsersModel::view_event, this, &TabView::view_event);
  // The model already emitted changed() in its own constructor, before the connection above
  // existed, so the first drawing is called by hand. It also builds the list for the first time.
  refresh_view();
}

// Builds the fixed parts of the left side once: the header with its title, loading mark and
// button, and an empty scroll area. The rows inside that area come from rebuild_list().
QWidget* MysqlUsersView::build_list_pane() {
  auto* pane =
      new Pane({ThemeRole::Surface, ThemeRole::StrongBorder, std::nullopt, std::nullopt, 0});
  pane->setObjectName("mysql-users-pane");
  pane->setFixedWidth(260);
  auto* col = new QVBoxLayout(pane);
  // The 1 px margin on the right keeps the header and the list off the pane's border line, which
  // children would otherwise paint over.
  col->setContentsMargins(0, 0, 1, 0);
  col->setSpacing(0);

  auto* header = new Pane({std::nullopt, std::nullopt, ThemeRole::Border, std::nullopt, 0});
  header->setFixedHeight(42);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(6);
  row->addWidget(new IconMark(Icon::Users, 14, ThemeRole::MutedText));
  auto* title = weighted("Usuários", 13);
  row->addWidget(title, 1);
  list_loading_ = loading_dots("mysql-users-loading");
  row->addWidget(list_loading_);
  new_ = new Button("mysql-user-new", ButtonVariant::Bordered);
  new_->set_label("Novo").set_icon(Icon::Plus);
  new_->on_click([this] { model_->new_user(); });
  row->addWidget(new_);
  col->addWidget(header);

  list_scroll_ = new QScrollArea;
  list_scroll_->setObjectName("mysql-users-list");
  // The content follows the width of the viewport. With the horizontal bar switched off, this is
  // what makes long user names get cut to fit the row.
  list_scroll_->setWidgetResizable(true);
  list_scroll_->setFrameShape(QFrame::NoFrame);
  list_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An unfilled viewport lets the pane's surface colour show behind the rows.
  list_scroll_->viewport()->setAutoFillBackground(false);
  col->addWidget(list_scroll_, 1);
  return pane;
}

// Creates the editor's widgets once, for new and listed accounts alike, and keeps those that
// change in members. Nothing here reads the model's form: refresh_view() and refresh_pending()
// fill, show and hide the widgets later, so a new widget with changing content needs a line there
// too.
QWidget* MysqlUsersView::build_form() {
  form_scroll_ = new QScrollArea;
  form_scroll_->setObjectName("mysql-user-form");
  form_scroll_->setWidgetResizable(true);
  form_scroll_->setFrameShape(QFrame::NoFrame);
  form_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  form_scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(16);

  title_ = weighted("", 15);
  title_->setObjectName("mysql-user-title");
  col->addWidget(title_);

  // Makes one input whose edits go to the model through `set`. The setters do not emit changed(),
  // so the handler calls refresh_pending() itself; without that, the SQL preview and the save
  // button would keep the state from before the edit.
  auto make_field = [this](const char* id, const std::string& placeholder,
                           std::function<void(std::string)> set) {
    auto* f = new TextField(false);
    f->setObjectName(id);
    f->set_placeholder(placeholder);
    f->setFixedHeight(kControlHeight + 2);
    connect(f, &TextField::input_event, this,
            [this, f, set = std::move(set)](const TextInputEvent& e) {
              // Other kinds of input event leave the text as it was, so they neither reach the
              // model nor recompute the statements.
              if (e.kind != TextInputEvent::Kind::Changed && e.kind != TextInputEvent::Kind::Pasted)
                return;
              set(f->text());
              refresh_pending();
            });
    return f;
  };
  user_ = make_field("mysql-user-name", "nome_do_usuario",
                     [this](std::string t) { model_->set_user_text(std::move(t)); });
  host_ = make_field("mysql-user-host", "% = de qualquer lugar; localhost; 10.0.%",
                     [this](std::string t) { model_->set_host_text(std::move(t)); });
  password_ = make_field("mysql-user-password", "Senha",
                         [this](std::string t) { model_->set_password_text(std::move(t)); });
  // The flag is set directly on the field's text model, so the view is refreshed by hand to show
  // it.
  password_->view()->model().masked = true;
  password_->view()->refresh();

  auto* names = new QHBoxLayout;
  names->setSpacing(12);
  names->addWidget(field_column(new ThemedLabel("Usuário", ThemeRole::SecondaryText, 12), user_),
                   1);
  names->addWidget(
      field_column(new ThemedLabel("Host (de onde pode conectar)", ThemeRole::SecondaryText, 12),
                   host_),
      1);
  col->addLayout(names);

  auto* pw = new QHBoxLayout;
  pw->setSpacing(8);
  password_label_ = new ThemedLabel("Senha", ThemeRole::SecondaryText, 12);
  // The column is a label above a field, and the button beside it has no label. Aligning both to
  // the bottom puts the button level with the field instead of the middle of the column.
  pw->addWidget(field_column(password_label_, password_), 1, Qt::AlignBottom);
  generate_ = new Button("mysql-user-generate", ButtonVariant::Bordered);
  generate_->set_label("Gerar")
      .set_icon(Icon::Dice)
      .set_large(true)
      .set_tooltip("Gera uma senha forte e copia para a área de transferência");
  generate_->on_click([this] { model_->generate_password(); });
  pw->addWidget(generate_, 0, Qt::AlignBottom);
  col->addLayout(pw);

  auto* lock_row = new QHBoxLayout;
  lock_row->setSpacing(8);
  locked_ = focusable_box("mysql-user-locked");
  connect(locked_, &ClickableWidget::clicked, this, [this] { model_->toggle_locked(); });
  lock_row->addWidget(locked_);
  lock_row->addWidget(
      new ThemedLabel("Conta bloqueada (não consegue entrar)", ThemeRole::Text, 13));
  lock_row->addStretch(1);
  col->addLayout(lock_row);

  auto* privs = new QVBoxLayout;
  privs->setSpacing(8);
  // The presets follow the title on its row, or go below it when the form is too narrow.
  auto* head = new QBoxLayout(QBoxLayout::LeftToRight);
  // Kept because fit_privileges_head() later turns this one layout from a row into a column and
  // back.
  privileges_head_ = head;
  head->setSpacing(6);
  privileges_title_ = weighted("", 13);
  privileges_title_->setObjectName("mysql-privileges-title");
  privileges_title_->setWordWrap(true);
  head->addWidget(privileges_title_, 1);
  // Each entry is a button's id, label and preset. fit_privileges_head() finds the buttons again
  // by these ids to add up their widths, so a button added or renamed here must be changed in its
  // list as well.
  const std::pair<const char*, std::pair<const char*, db::MysqlPreset>> presets[] = {
      {"mysql-q-read", {"Leitura", db::MysqlPreset::Read}},
      {"mysql-q-rw", {"Leitura e escrita", db::MysqlPreset::ReadWrite}},
      {"mysql-q-all", {"Tudo", db::MysqlPreset::All}},
      {"mysql-q-none", {"Nada", db::MysqlPreset::None}}};
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  for (const auto& [id, preset] : presets) {
    auto* b = new Button(id, ButtonVariant::Ghost);
    b->set_label(preset.first);
    // The preset is copied into the handler, because the loop variable is gone by the time the
    // button is pressed.
    b->on_click([this, p = preset.second] { model_->apply_preset(p); });
    buttons->addWidget(b);
  }
  // Takes up the spare width, so the buttons keep their size and stay together at the left when
  // they have a row of their own.
  buttons->addStretch(1);
  head->addLayout(buttons);
  privs->addLayout(head);
  grants_loading_ = loading_dots("mysql-grants-loading");
  privs->addWidget(grants_loading_);
  auto* grid = new QWidget;
  grid->setObjectName("mysql-privileges");
  // Cells of one size, so the privileges line up in columns.
  auto* wrap = new FlowLayout(grid, 0);
  // One index ties everything together: the box in privileges_, its word in MYSQL_PRIVILEGES, the
  // flag in the form's privileges and the argument of toggle_privilege(). The orders must agree,
  // or a tick would grant a different privilege than the one named beside it.
  for (std::size_t i = 0; i < db::kMysqlPrivilegeCount; ++i) {
    auto* item = new QWidget;
    item->setFixedSize(150, 28);
    auto* r = new QHBoxLayout(item);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(8);
    privileges_[i] = focusable_box(QStringLiteral("mysql-priv-%1").arg(i));
    connect(privileges_[i], &ClickableWidget::clicked, this,
            [this, i] { model_->toggle_privilege(i); });
    r->addWidget(privileges_[i]);
    auto* word = new ThemedLabel(qs(std::string(db::MYSQL_PRIVILEGES[i])), ThemeRole::Text, 12);
    word->setObjectName(QStringLiteral("mysql-priv-word-%1").arg(i));
    r->addWidget(word, 1);
    wrap->addWidget(item);
  }
  privs->addWidget(grid);
  col->addLayout(privs);

  grants_section_ = new QWidget;
  grants_section_->setObjectName("mysql-user-grants");
  auto* gcol = new QVBoxLayout(grants_section_);
  gcol->setContentsMargins(0, 0, 0, 0);
  gcol->setSpacing(6);
  gcol->addWidget(weighted("Todas as permissões (SHOW GRANTS)", 13));
  auto* gbox =
      new Pane({ThemeRole::SunkenSurface, std::nullopt, std::nullopt, ThemeRole::Border, 6});
  // Left empty here; refresh_view() puts in the grant lines of the open account.
  grants_lines_ = new QVBoxLayout(gbox);
  grants_lines_->setContentsMargins(10, 10, 10, 10);
  grants_lines_->setSpacing(2);
  gcol->addWidget(gbox);
  col->addWidget(grants_section_);

  // The accent frame sets the statements still to be run apart from the grants above, which the
  // account already has. refresh_pending() fills this box and decides whether it shows.
  statements_ =
      new Pane({ThemeRole::SunkenSurface, std::nullopt, std::nullopt, ThemeRole::Accent, 6});
  statements_->setObjectName("mysql-user-statements");
  statement_lines_ = new QVBoxLayout(statements_);
  statement_lines_->setContentsMargins(10, 10, 10, 10);
  statement_lines_->setSpacing(2);
  col->addWidget(statements_);

  footer_ = new QWidget;
  footer_->setObjectName("mysql-user-footer");
  auto* foot = new QHBoxLayout(footer_);
  foot->setContentsMargins(0, 0, 0, 0);
  foot->setSpacing(8);
  drop_ = new Button("mysql-user-drop", ButtonVariant::Ghost);
  drop_->set_icon(Icon::Trash).set_large(true).set_text_role(ThemeRole::Danger);
  drop_->on_click([this] { model_->drop_click(); });
  foot->addWidget(drop_);
  foot->addStretch(1);
  sql_ = new Button("mysql-user-sql", ButtonVariant::Ghost);
  sql_->set_label("Ver SQL").set_icon(Icon::Code).set_large(true);
  sql_->on_click([this] { model_->toggle_sql(); });
  foot->addWidget(sql_);
  save_ = new Button("mysql-user-save", ButtonVariant::Accent);
  save_->set_label("Salvar").set_icon(Icon::Save).set_large(true);
  save_->on_click([this] { model_->save(); });
  foot->addWidget(save_);
  col->addWidget(footer_);
  // Absorbs the height left over in a tall window, so the sections keep their own heights at the
  // top instead of being spread out.
  col->addStretch(1);

  form_scroll_->setWidget(content);
  // The viewport is watched rather than the view, because its width is what the form really gets:
  // it also changes when the vertical scroll bar appears or goes.
  form_scroll_->viewport()->installEventFilter(this);
  return form_scroll_;
}

// Finds the rows by the ids that rebuild_list() gave them, in list order. Before the first build
// there is no content, and the result is empty.
std::vector<QWidget*> MysqlUsersView::account_rows() const {
  std::vector<QWidget*> out;
  if (!list_content_) return out;
  for (std::size_t i = 0; i < shown_accounts_.size(); ++i)
    if (auto* w = list_content_->findChild<QWidget*>(QStringLiteral("mysql-user-%1").arg(i)))
      out.push_back(w);
  return out;
}

void MysqlUsersView::rebuild_list() {
  // The rows are about to be replaced, so the focus is remembered as an object name, not a
  // pointer. The name holds the row's position: focus on "mysql-user-2" returns to the third row,
  // whichever account is there now.
  QString focused;
  if (QWidget* f = QApplication::focusWidget();
      f && list_content_ && list_content_->isAncestorOf(f))
    focused = f->objectName();
  // Read before the old content is taken out, since the position would be lost with it.
  const int scrolled = list_scroll_->verticalScrollBar()->value();
  // These copies record what the rows show. refresh_view() compares them with the model and skips
  // the rebuild while they are equal.
  shown_accounts_ = model_->accounts();
  shown_selected_ = model_->selected_index();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  for (std::size_t i = 0; i < shown_accounts_.size(); ++i) {
    const db::MysqlAccount& a = shown_accounts_[i];
    // An empty selection equals no index, so with nothing selected no row gets the tint.
    auto* row = new AccountRow(shown_selected_ == i);
    row->setObjectName(QStringLiteral("mysql-user-%1").arg(i));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(12, 0, 12, 0);
    r->setSpacing(8);
    r->addWidget(a.locked ? new IconMark(Icon::Lock, 13, ThemeRole::Warning)
                          : new IconMark(Icon::User, 13, ThemeRole::MutedText));
    auto* user = new ElidedText(qs(shown_name(a.user)), ThemeRole::Text, ui_font(13));
    user->setObjectName("mysql-user-row-name");
    // A long name is cut, never pushing the host out of the row.
    user->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    r->addWidget(user, 1);
    auto* at = new ThemedLabel(qs("@" + shown_name(a.host)), ThemeRole::MutedText, 12);
    at->setObjectName("mysql-user-row-host");
    at->setTextFormat(Qt::PlainText);
    r->addWidget(at);
    // The handler holds its own copy of the account. The click leads to changed() and to a rebuild
    // that replaces shown_accounts_, so a reference into that list could dangle while the click is
    // still being handled.
    connect(row, &ClickableWidget::clicked, this, [this, a] { model_->select_account(a); });
    col->addWidget(row);
  }
  col->addStretch(1);
  // The old rows go later: this may run inside a click on one of them.
  if (QWidget* old = list_scroll_->takeWidget()) {
    // Taken out of the scroll area, the old content belongs to nobody, so it is hidden now and
    // deleted once control is back in the event loop.
    old->hide();
    old->deleteLater();
  }
  list_content_ = content;
  list_scroll_->setWidget(content);
  // The scroll bar limits the value to its range, so an offset from a longer list does not scroll
  // past the end of a shorter one.
  list_scroll_->verticalScrollBar()->setValue(scrolled);
  // When the list has shrunk and no row has that name any more, the focus is not restored.
  if (!focused.isEmpty())
    if (auto* w = content->findChild<QWidget*>(focused)) w->setFocus();
}

// Runs on every changed() and brings all widgets in line with the model. The list is rebuilt only
// when its rows would differ, which keeps a ticked privilege or a new label from recreating every
// row.
void MysqlUsersView::refresh_view() {
  list_loading_->setVisible(model_->loading());
  new_->setVisible(!model_->read_only());
  // list_built_ covers the first call: an empty list with no selection equals the initial copies,
  // so the comparison alone would leave the scroll area without content.
  if (!list_built_ || shown_accounts_ != model_->accounts() ||
      shown_selected_ != model_->selected_index()) {
    list_built_ = true;
    rebuild_list();
  }

  const auto& form = model_->form();
  // Without a form the right side shows the load error or, failing that, the hint to choose an
  // account. The return is needed because everything below reads through `form`.
  if (!form) {
    message_->setText(
        qs(model_->load_error().value_or("Escolha um usuário à esquerda, ou crie um novo.")));
    right_->setCurrentWidget(message_);
    update();
    return;
  }
  // Must be read before the page is switched on the next line; the end of the method uses it to
  // tell a form that has just opened from a redraw of one already open.
  const bool was_message = right_->currentWidget() == message_;
  right_->setCurrentWidget(form_scroll_);
  const auto& saved = form->saved_account;
  title_->setText(saved ? qs("Usuário " + shown_name(saved->account.user) + "@" +
                             shown_name(saved->account.host))
                        : QStringLiteral("Novo usuário"));
  password_label_->setText(saved ? QStringLiteral("Nova senha") : QStringLiteral("Senha"));
  // The fields are written only after the model has replaced their texts, as on a new selection or
  // a generated password. Toggling the lock also lands in this method but leaves the number
  // unchanged, so the fields are not touched while the user works in them.
  if (shown_generation_ != model_->fields_generation()) {
    shown_generation_ = model_->fields_generation();
    user_->set_text(model_->texts().user);
    host_->set_text(model_->texts().host);
    password_->set_text(model_->texts().password);
  }
  password_->set_placeholder(model_->password_placeholder());
  // On a read-only connection the boxes still show the account's state but cannot be changed; the
  // footer with drop, SQL and save is hidden further down.
  const bool boxes = !model_->read_only();
  set_box(locked_, form->locked, boxes);
  // A privilege the form has no flag for shows as unticked, so a shorter list does not lead to a
  // read past its end.
  for (std::size_t i = 0; i < privileges_.size(); ++i)
    set_box(privileges_[i], i < form->privileges.size() && form->privileges[i], boxes);
  privileges_title_->setText(qs("Permissões no banco \"" + model_->database() + "\""));
  // Comes after setText(), because the title's width, which depends on the database name, decides
  // whether the presets fit beside it.
  fit_privileges_head();
  grants_loading_->setVisible(form->loading);

  grants_section_->setVisible(saved.has_value());
  // Emptied on every pass, also when there is nothing to add, so that the grants of the previous
  // account do not stay behind.
  clear_layout(grants_lines_);
  if (saved && !saved->grants.lines.empty()) {
    // One wrapped label for all lines: separate labels each got a share of spare height.
    std::string text;
    // Each line passes through mask_grant_secrets() before it reaches the label, whose text can be
    // selected and copied.
    for (const std::string& line : saved->grants.lines)
      text += (text.empty() ? "" : "\n") + db::mask_grant_secrets(line);
    ThemedLabel* lines = mono_line(text, ThemeRole::SecondaryText);
    lines->setObjectName(QStringLiteral("mysql-grant-lines"));
    grants_lines_->addWidget(lines, 0, Qt::AlignTop);
  }

  footer_->setVisible(!model_->read_only());
  drop_->setVisible(saved.has_value());
  drop_->set_label(model_->confirm_drop() ? "Confirmar exclusão?" : "Excluir usuário");
  sql_->set_selected(model_->show_sql());
  refresh_pending();
  // The name field is focused only when the form has just replaced the message. Doing so on every
  // redraw would pull the focus away from a box or the password field the user is in.
  if (was_message && !model_->form()->saved_account) user_->focus();
  update();
}

// Redraws just what depends on the typed texts: the SQL box, the save button and the unsaved mark.
// Typing calls it directly and refresh_view() calls it at its end, so it must leave the input
// fields alone.
void MysqlUsersView::refresh_pending() {
  const std::vector<std::string> shown = model_->shown_statements();
  statements_->setVisible(model_->show_sql() && !shown.empty());
  clear_layout(statement_lines_);
  if (model_->show_sql() && !shown.empty()) {
    std::string text;
    // Every statement ends in a semicolon and starts on a new line: "A" and "B" become "A;" with
    // "B;" below it. One label holds them all, as with the grants.
    for (const std::string& s : shown) text += (text.empty() ? "" : "\n") + s + ";";
    statement_lines_->addWidget(mono_line(text, ThemeRole::Text), 0, Qt::AlignTop);
  }

  save_->set_label(model_->saving() ? "Salvando…" : "Salvar");
  // With no statements there is nothing to save, and during a save a second press is blocked here
  // as well as in the model.
  save_->set_disabled(model_->saving() || shown.empty());
  // The signal goes out only when the answer flips. Typing ten letters into a changed form
  // announces the unsaved state once, not ten times.
  if (const bool dirty = model_->has_unsaved_changes(); dirty != shown_dirty_) {
    shown_dirty_ = dirty;
    emit text_changed();
  }
}

// The event is only observed and then passed on to the base class, so the scroll area still
// handles its own resize.
bool MysqlUsersView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_scroll_->viewport() && event->type() == QEvent::Resize) fit_privileges_head();
  return TabView::eventFilter(watched, event);
}

// Puts the presets beside the title when both fit on one line, else below it. It measures the
// title's text rather than the label, because a label that wraps can be narrower than its text.
void MysqlUsersView::fit_privileges_head() {
  const QFontMetrics title(privileges_title_->font());
  int presets = 0;
  for (const char* id : {"mysql-q-read", "mysql-q-rw", "mysql-q-all", "mysql-q-none"})
    if (auto* b = findChild<Button*>(id)) presets += b->sizeHint().width() + 6;
  // The 40 are the form's left and right margins of 20 each; the 6 added per button and after the
  // title are the gaps. With a title of 200 and four buttons of 80, the sum is 200 + 6 + 344 =
  // 550: a viewport of 590 just fits them, one of 589 moves the buttons below.
  const int room = form_scroll_->viewport()->width() - 40;
  const bool side_by_side =
      title.horizontalAdvance(privileges_title_->text()) + 6 + presets <= room;
  privileges_head_->setDirection(side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Prefers the place where work goes on: the name field of an open form, else the button for a new
// user. That button is hidden on a read-only connection, so there the view takes the focus itself.
void MysqlUsersView::focus_view() {
  if (model_->form()) user_->focus();
  else if (!model_->read_only()) new_->setFocus();
  else setFocus();
}

void MysqlUsersView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The form's scroll area and its content do not fill their own background, so this colour is
  // what shows behind them.
  p.fillRect(rect(), color(ThemeRole::Background));
}

}  // namespace tavoln::ui
