// The PostgreSQL users tab.
#include "screens/users_view/users_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/form_blocks.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "screens/users_view/editor_parts.h"
#include "screens/users_view/role_editor.h"
#include "screens/users_view/roles_list.h"

namespace tavoln::ui {
namespace {

// The roles panel: a 220 px column with a border on its right.
class RolesPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(width() - 1, 0, 1, height()), color(ThemeRole::Border));
  }
};

// The drop confirmation's content: the red badge and the title, the cascade row, and the
// buttons.
class DropConfirmation : public QWidget {
 public:
  // The buttons pointer stays null until sync_drop_confirm() builds the row, so paintEvent()
  // checks it before drawing. The separator sits at that row's y and so follows the content's
  // height when a long title wraps.
  DropConfirmation() {
    setObjectName(QStringLiteral("drop-confirm"));
    set_key_context(this, "ConfirmModal");
    setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (buttons) p.fillRect(QRect(0, buttons->y(), width(), 1), color(ThemeRole::Border));
  }

 public:
  QWidget* buttons = nullptr;
};

// The confirm button: the danger fill with the Trash icon and "Excluir usuário". A Tab stop
// that Space or Enter clicks, with the kit's focus ring.
class ConfirmDropButton : public ClickableWidget {
 public:
  ConfirmDropButton() {
    setObjectName(QStringLiteral("confirm-drop"));
    setCursor(Qt::PointingHandCursor);
    take_keyboard_clicks();
    setFixedHeight(30);
  }
  QSize sizeHint() const override {
    // Left padding 12, icon 13, gap 6, the text, right padding 12. paintEvent() starts the text at
    // 12 + 13 + 6 = 31, so a change to one of these numbers has to be made in both places.
    return {12 + 13 + 6 + QFontMetrics(ui_font(13, QFont::Medium)).horizontalAdvance(kLabel) + 12,
            30};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for everything painted after it, so on hover the fill, the icon, the label
    // and the focus ring fade together.
    if (hovered()) p.setOpacity(0.9);
    paint_panel(p, QRectF(rect()), 6, color(ThemeRole::Danger), color(ThemeRole::Danger));
    paint_icon(p, QRectF(12, (height() - 13) / 2.0, 13, 13), Icon::Trash, 13,
               color(ThemeRole::TextOnAccent));
    p.setFont(ui_font(13, QFont::Medium));
    p.setPen(color(ThemeRole::TextOnAccent));
    p.drawText(QRect(12 + 13 + 6, 0, width() - 31, height()), Qt::AlignLeft | Qt::AlignVCenter,
               kLabel);
    paint_focus(p, QRectF(rect()), 6, color(ThemeRole::Danger));
  }

 private:
  static inline const QString kLabel = QStringLiteral("Excluir usuário");
};

}  // namespace

// The model is a child of the view, so Qt deletes it along with the view. The signals are
// connected at the end, once the list area, the hint and the editor that redraw() uses exist.
UsersView::UsersView(const db::Connection& connection, QWidget* parent)
    : TabView(parent), model_(new UsersModel(connection, this)) {
  setObjectName(QStringLiteral("users-view"));
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  roles_panel_ = new RolesPanel;
  roles_panel_->setObjectName(QStringLiteral("roles-panel"));
  roles_panel_->setFixedWidth(220);
  auto* pl = new QVBoxLayout(roles_panel_);
  // The right margin of 1 keeps the children off the pixel column where RolesPanel paints its
  // border. Child widgets paint over their parent, so without it the border would be covered.
  pl->setContentsMargins(0, 0, 1, 0);
  pl->setSpacing(0);
  auto* header = new QWidget;
  header->setFixedHeight(40);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(12, 0, 12, 0);
  hl->addWidget(
      new ThemedLabel(QStringLiteral("Usuários e grupos"), ThemeRole::Text, 13, QFont::DemiBold));
  hl->addStretch(1);
  refresh_ = new Button(QStringLiteral("refresh-roles"), ButtonVariant::Ghost);
  refresh_->set_icon(Icon::Refresh).set_tooltip(QStringLiteral("Recarregar"));
  refresh_->on_click([this] { model_->reload_roles(); });
  hl->addWidget(refresh_);
  pl->addWidget(header);
  list_scroll_ = new QScrollArea;
  list_scroll_->setObjectName(QStringLiteral("roles"));
  list_scroll_->setWidgetResizable(true);
  list_scroll_->setFrameShape(QFrame::NoFrame);
  list_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pl->addWidget(list_scroll_, 1);
  root->addWidget(roles_panel_);

  auto* right = new QWidget;
  right_ = new QStackedLayout(right);
  hint_ = new QWidget;
  hint_->setObjectName(QStringLiteral("users-empty-hint"));
  auto* hv = new QVBoxLayout(hint_);
  hv->addStretch(1);
  hv->addWidget(new IconMark(Icon::Users, 34, ThemeRole::MutedText), 0, Qt::AlignHCenter);
  auto* hint_text_label =
      new ThemedLabel(QStringLiteral("Escolha um usuário à esquerda, ou crie um novo com +"),
                      ThemeRole::SecondaryText, 13);
  hint_text_label->setAlignment(Qt::AlignCenter);
  hint_text_label->setWordWrap(true);
  hv->addWidget(hint_text_label);
  hv->addStretch(1);
  right_->addWidget(hint_);
  editor_ = new RoleEditor(*model_);
  right_->addWidget(editor_);
  root->addWidget(right, 1);

  connect(model_, &UsersModel::changed, this, &UsersView::redraw);
  connect(model_, &UsersModel::view_event, this, &TabView::view_event);
  // The connections come first so that no changed() sent by this read is missed. The redraw()
  // after it builds the first list whatever the read has signalled by then.
  model_->reload_roles();
  redraw();
}

UsersView::~UsersView() {
  // The confirmation lives on the window, not in the tab; its buttons point back here.
  close_modal_frame(confirm_frame_);
}

void UsersView::focus_view() { setFocus(); }

QWidget* UsersView::drop_confirmation() const {
  return confirm_frame_ ? confirm_frame_->content() : nullptr;
}

// Builds the whole list anew from the model. The name of the focused row and the scroll position
// are taken before the old rows go and put back on the new ones, so a redraw does not throw the
// user back to the top.
void UsersView::rebuild_list() {
  const QString focused = focused_name_within({list_content_});
  const int scrolled = list_scroll_->verticalScrollBar()->value();
  // takeWidget() hands the old content back to this code. Otherwise setWidget() below would delete
  // it at once, possibly while one of its rows is still handling the click that led to this
  // redraw.
  list_scroll_->takeWidget();
  retire_widget(list_content_);
  list_content_ = new QWidget;
  list_content_->setObjectName(QStringLiteral("roles-content"));
  auto* l = new QVBoxLayout(list_content_);
  l->setContentsMargins(4, 0, 4, 8);
  l->setSpacing(0);
  // The dots show only when there is no role to list yet. A reload with roles in the model leaves
  // their rows in view.
  if (model_->loading() && model_->roles().empty()) {
    auto* block = new QWidget;
    auto* bl = new QHBoxLayout(block);
    bl->setContentsMargins(12, 12, 12, 12);
    bl->addWidget(loading_dots(QStringLiteral("roles-loading")));
    bl->addStretch(1);
    l->addWidget(block);
  }
  // The error goes above the sections and does not replace them, so roles still held by the model
  // stay listed after a failed read.
  if (const auto& error = model_->load_error()) {
    auto* e = new ThemedLabel(QString::fromStdString(*error), ThemeRole::Danger, 12);
    e->setObjectName(QStringLiteral("roles-error"));
    e->setWordWrap(true);
    e->setContentsMargins(10, 10, 10, 10);
    l->addWidget(e);
  }
  add_role_sections(l, *model_);
  l->addStretch(1);
  list_scroll_->setWidget(list_content_);
  list_content_->show();
  // The new rows are laid out before the old scroll position is put back.
  list_content_->adjustSize();
  // setValue() clamps to the scroll range: with 300 saved and a new maximum of 120, a list that
  // got shorter ends up at 120, its bottom.
  list_scroll_->verticalScrollBar()->setValue(scrolled);
  refocus_by_name(list_content_, focused);
  // New widgets join the end of Qt's tab order, so every rebuild has to chain the rows behind the
  // refresh button again.
  chain_tab_order(refresh_, {list_content_});
}

// Brings list, right side, confirmation and unsaved mark in line with the model. It keeps no copy
// of the model's state except shown_dirty_, so it can run at any time and any number of times.
void UsersView::redraw() {
  rebuild_list();
  if (model_->form()) {
    right_->setCurrentWidget(editor_);
    editor_->redraw();
  } else {
    right_->setCurrentWidget(hint_);
  }
  sync_drop_confirm();
  // text_changed() goes out only when the mark flips, not on each keystroke that redraws.
  // shown_dirty_ is set before the signal, so a redraw started by a listener does not send it
  // again.
  if (const bool dirty = model_->tab_is_dirty(); dirty != shown_dirty_) {
    shown_dirty_ = dirty;
    emit text_changed();
  }
}

// The frame is not closed here: the model holds whether the confirmation is wanted, and
// sync_drop_confirm() acts on it at the next redraw. The focus goes to the tab so that its keys
// work again.
void UsersView::cancel_drop() {
  model_->cancel_drop();
  setFocus();
}

// Opens, updates, replaces or closes the confirmation according to the form's confirm_drop. It
// runs on every redraw, so it has to leave a confirmation that is already right in place, with its
// focus.
void UsersView::sync_drop_confirm() {
  const auto& form = model_->form();
  const bool wanted = form && form->confirm_drop;
  // The stamp ties the confirmation to one form. If it was built for stamp 4 and the open form now
  // has stamp 5, it is closed and built again below, since its title would name another role than
  // the one drop_role() acts on. The test for fresh relies on confirm_frame_ being null after the
  // close.
  if (!wanted || (confirm_frame_ && confirm_stamp_ != form->stamp))
    close_modal_frame(confirm_frame_);
  if (!wanted) return;
  if (!window()) return;
  const bool fresh = !confirm_frame_;
  // The cast holds because the only content given to confirm_frame_ is the DropConfirmation made
  // here.
  auto* content =
      fresh ? new DropConfirmation : static_cast<DropConfirmation*>(confirm_frame_->content());
  // Only the cascade row changes while the confirmation shows; the rest is built once.
  if (fresh) {
    confirm_stamp_ = form->stamp;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* top = new QWidget;
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(20, 20, 20, 20);
    tl->setSpacing(14);
    auto* head = new QWidget;
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(12);
    hl->addWidget(new IconDisc(36, Icon::Trash, 17, ThemeRole::DangerSoft, ThemeRole::Danger), 0,
                  Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const std::string name = form->saved_role ? form->saved_role->name : std::string();
    auto* title = new ThemedLabel(
        QStringLiteral("Excluir \"%1\"").arg(QString::fromStdString(shown_name(name))),
        ThemeRole::Text, 15, QFont::DemiBold);
    title->setObjectName(QStringLiteral("drop-title"));
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(new ThemedLabel(QStringLiteral("Esta ação não pode ser desfeita."),
                                     ThemeRole::SecondaryText, 13));
    hl->addLayout(texts, 1);
    tl->addWidget(head);
    // takeAt(1) below expects an item at index 1 on every pass, the first included, so an empty
    // widget holds the place.
    tl->addWidget(new QWidget);  // the cascade row's place
    col->addWidget(top);
    auto* buttons = new QWidget;
    content->buttons = buttons;
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(20, 12, 20, 12);
    bl->setSpacing(8);
    bl->addStretch(1);
    auto* cancel = new Button(QStringLiteral("cancel-drop"), ButtonVariant::Ghost);
    cancel->set_label(QStringLiteral("Cancelar")).set_large(true);
    cancel->on_click([this] { cancel_drop(); });
    bl->addWidget(cancel);
    auto* confirm = new ConfirmDropButton;
    connect(confirm, &ClickableWidget::clicked, this, [this] { model_->drop_role(); });
    bl->addWidget(confirm);
    col->addWidget(buttons);
    // Without a kit environment the confirm and cancel keys are not registered here, but the two
    // buttons still work.
    if (KitEnv* env = kit_env()) {
      env->actions().register_on(content, "workspace::ConfirmModal",
                                 [this] { model_->drop_role(); });
      env->actions().register_on(content, "workspace::CancelModal", [this] { cancel_drop(); });
    }
    confirm_frame_ = new ModalFrame(window(), 460, content, [this] { cancel_drop(); });
  }
  // Relies on the order of the build above: item 0 of the content is the top block, and in it item
  // 0 is the heading and item 1 the cascade row.
  auto* top_layout = static_cast<QVBoxLayout*>(content->layout()->itemAt(0)->widget()->layout());
  QLayoutItem* old = top_layout->takeAt(1);
  // Read before the row is retired, because the focus is lost with the old widget.
  const bool had_focus = old && old->widget() && old->widget()->hasFocus();
  if (old) retire_widget(old->widget());
  // takeAt() passes ownership of the layout item to the caller but leaves the widget alone, so the
  // two are disposed of separately.
  delete old;
  // The row keeps a guarded pointer, so a click that arrives after the model is gone does nothing.
  QPointer<UsersModel> m(model_);
  auto* cascade = check_row(
      QStringLiteral("drop-cascade"), form->drop_cascade, true,
      QStringLiteral("Também transferir os objetos dele e tirar todas as permissões"),
      QStringLiteral("Sem isso, o Postgres recusa excluir um usuário que é dono de tabelas ou tem "
                     "permissões. Os objetos passam para o seu usuário (REASSIGN/DROP OWNED, só "
                     "neste banco)."),
      [m] {
        if (m) m->toggle_drop_cascade();
      });
  top_layout->insertWidget(1, cascade);
  cascade->show();
  if (fresh) {
    confirm_frame_->open();
    // Inside the confirmation its keys reach it; the ring shows what Enter does there.
    // By name: the class has no meta-object of its own, so a cast would take any widget.
    if (auto* confirm = content->findChild<QWidget*>(QStringLiteral("confirm-drop")))
      confirm->setFocus(Qt::TabFocusReason);
    else content->setFocus();
  } else {
    confirm_frame_->place_now();
    // The new row takes the focus only if the old one had it. Otherwise toggling by keyboard would
    // lose its place, or a redraw for another reason would pull the focus off a button.
    if (had_focus) cascade->setFocus();
  }
}

}  // namespace tavoln::ui
