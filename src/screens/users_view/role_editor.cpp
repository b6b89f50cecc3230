// The users tab's role editor.
#include "screens/users_view/role_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "components/date_picker/date_picker.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form_blocks.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "screens/users_view/editor_parts.h"
#include "screens/users_view/grants_panel.h"
#include "screens/users_view/users_model.h"

namespace tavoln::ui {
namespace {

// Lays out the role editor and keeps it in step with the model: the data cards, the permissions
// panel and the footer, side by side when there is room and under two tabs when there is not. The
// text fields are made once and only synchronised; attribute rows, group chips, tabs and footer
// are rebuilt by each redraw(). Typing and clicks go to the model, and redraw() reads the outcome
// back. It computes layout_ first, because the steps after it depend on that. A resize redraws
// only when it changes the layout in a way that shows.
QVBoxLayout* column(QWidget* owner, int gap, QMargins margins = {}) {
  auto* l = new QVBoxLayout(owner);
  l->setContentsMargins(margins);
  l->setSpacing(gap);
  return l;
}

QHBoxLayout* row(QWidget* owner, int gap, QMargins margins = {}) {
  auto* l = new QHBoxLayout(owner);
  l->setContentsMargins(margins);
  l->setSpacing(gap);
  return l;
}

// Takes the pointer by reference so that the member itself ends up null and cannot be retired
// twice.
void retire(QWidget*& w) {
  retire_widget(w);
  w = nullptr;
}

// Every item of `layout` goes.
void clear_layout(QLayout* layout) {
  // takeAt gives up the layout item but not the widget in it, so the two are disposed of
  // separately. A stretch item has no widget and passes null.
  while (QLayoutItem* item = layout->takeAt(0)) {
    retire_widget(item->widget());
    delete item;
  }
}

// No date stays no date; the picker shows that case with the kNeverExpires text.
std::optional<CalendarDate> calendar_of(const std::optional<db::ExpiryDate>& d) {
  if (!d) return std::nullopt;
  return CalendarDate{d->year, d->month, d->day};
}

// The way back: a picker without a value reaches the model as no expiry at all.
std::optional<db::ExpiryDate> expiry_of(const std::optional<CalendarDate>& d) {
  if (!d) return std::nullopt;
  return db::ExpiryDate{d->year, d->month, d->day};
}

struct AttrSpec {
  RoleAttribute attribute;
  const char* id;
  const char* label;
  const char* hint;
};
// Listed in screen order. The ids become the rows' names, and focus is restored by name after a
// rebuild, so they must be unique and stay the same between redraws.
constexpr std::array<AttrSpec, 5> kAttributes = {{
    {RoleAttribute::Group, "attr-login", "Grupo", "Não faz login, só reúne permissões."},
    {RoleAttribute::Inherit, "attr-inherit", "Herda as permissões dos grupos",
     "Ganha automaticamente tudo o que os grupos de que é membro podem."},
    {RoleAttribute::CreateDb, "attr-createdb", "Pode criar bancos de dados", ""},
    {RoleAttribute::CreateRole, "attr-createrole", "Pode criar e gerenciar outros usuários", ""},
    {RoleAttribute::Superuser, "attr-super", "Superusuário", "Acesso irrestrito ao sistema."},
}};

// The widgets just added to a shown layout show at once (not at the next turn of the loop), so
// the focus can go back to one of them.
void show_items(QLayout* layout) {
  // Stretch items have no widget and are passed over.
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) w->show();
}

}  // namespace

// Decides between two columns and tabs. At 1200 px the form gets 0.34 * 1200 = 408 and 1200 >= 660
// + 408, so the layout is wide. At 1000 px, 340 is raised to 360 and 1000 < 1020, so tabs are used
// and the data column gets 640.
EditorLayout editor_layout(int measured_width, int window_width) {
  EditorLayout l;
  // Before the first resize there is no measured width, so it is estimated from the window's.
  l.width = measured_width > 0 ? measured_width : window_width - 476;
  l.form_width = std::clamp(static_cast<int>(std::floor(0.34 * l.width)), 360, 460);
  // 660 is also the minimum width the constructor gives the permissions column; the two have to
  // change together.
  l.wide = l.width >= 660 + l.form_width;
  l.data_width = l.wide ? l.form_width : std::min(l.width, 640);
  return l;
}

// Creates the frame that outlives every redraw. The attribute and membership cards start empty and
// the footer has only its layout; redraw() fills them.
RoleEditor::RoleEditor(UsersModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("role-editor"));
  setMinimumWidth(0);
  auto* outer = column(this, 0);

  tab_strip_ = new QWidget;
  tab_strip_->setObjectName(QStringLiteral("editor-tabs"));
  tab_strip_->setFixedHeight(40);
  tab_strip_layout_ = row(tab_strip_, 0, {8, 0, 8, 0});
  outer->addWidget(tab_strip_);

  auto* body = new QWidget;
  auto* body_row = row(body, 0);
  outer->addWidget(body, 1);

  data_scroll_ = new QScrollArea;
  data_scroll_->setObjectName(QStringLiteral("role-editor-data"));
  data_scroll_->setWidgetResizable(true);
  data_scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the scroll area, so this column scrolls only vertically.
  data_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  data_column_ = new QWidget;
  data_column_->setObjectName(QStringLiteral("role-editor-form"));
  auto* cards = column(data_column_, 14, {20, 18, 20, 18});
  auto* identification = section_card(QStringLiteral("Identificação"));
  build_identification(identification);
  cards->addWidget(identification);
  attributes_ = section_card(QStringLiteral("Atributos"));
  cards->addWidget(attributes_);
  memberships_ = section_card(QStringLiteral("Membro dos grupos"));
  cards->addWidget(memberships_);
  // Keeps the cards together at the top when the column is taller than they are.
  cards->addStretch(1);
  data_scroll_->setWidget(data_column_);
  body_row->addWidget(data_scroll_);

  perm_scroll_ = new QScrollArea;
  perm_scroll_->setObjectName(QStringLiteral("role-editor-permissions"));
  perm_scroll_->setWidgetResizable(true);
  perm_scroll_->setFrameShape(QFrame::NoFrame);
  auto* perm_inner = new QWidget;
  // In a narrower area the panel keeps this width and is scrolled sideways, not squeezed.
  perm_inner->setMinimumWidth(660);
  auto* pl = column(perm_inner, 0, {20, 18, 20, 18});
  grants_ = new GrantsPanel(model_);
  pl->addWidget(grants_);
  perm_scroll_->setWidget(perm_inner);
  body_row->addWidget(perm_scroll_, 1);

  footer_ = new QWidget;
  footer_->setObjectName(QStringLiteral("role-editor-footer"));
  footer_layout_ = row(footer_, 10, {20, 12, 20, 12});
  outer->addWidget(footer_);
}

// Runs once, from the constructor. The field pointers it stores are what sync_inputs() later fills
// from the form.
void RoleEditor::build_identification(SectionCard* card) {
  name_ = new TextField(false);
  name_->setObjectName(QStringLiteral("role-name"));
  name_->set_placeholder(db::kNamePlaceholder);
  card->add(labeled_field(QStringLiteral("Nome"), name_));

  auto* pw_block = new QWidget;
  auto* pw_col = column(pw_block, 6);
  pw_col->addWidget(field_label(QStringLiteral("Senha")));
  auto* pw_row = new QWidget;
  auto* pr = row(pw_row, 6);
  password_ = new TextField(false);
  password_->setObjectName(QStringLiteral("role-password"));
  pr->addWidget(password_, 1);
  generate_ = new Button(QStringLiteral("generate-password"), ButtonVariant::Bordered);
  generate_->set_icon(Icon::Dice)
      .set_large(true)
      .set_tooltip(QStringLiteral("Gerar uma senha forte (20 caracteres) e copiar"));
  QPointer<UsersModel> m(&model_);
  generate_->on_click([m] {
    if (!m) return;
    // The password may not be produced, and then the clipboard is left untouched.
    if (auto password = m->generate_password()) copy_secret_to_clipboard(qs(*password));
  });
  pr->addWidget(generate_);
  pw_col->addWidget(pw_row);
  password_row_ = pw_row;
  // The row's own resize is watched, since its final width is known only once the layouts around
  // it have run.
  pw_row->installEventFilter(this);
  card->add(pw_block);

  auto* third = new QWidget;
  auto* tr = row(third, 10);
  auto* expiry = new QWidget;
  auto* ec = column(expiry, 6);
  ec->addWidget(field_label(QStringLiteral("Senha válida até")));
  picker_holder_ = new QWidget;
  // Gives the holder an empty layout; sync_inputs() places each new date picker in it through
  // layout().
  column(picker_holder_, 0);
  ec->addWidget(picker_holder_);
  tr->addWidget(expiry, 1, Qt::AlignTop);
  conn_limit_ = new TextField(false);
  conn_limit_->setObjectName(QStringLiteral("role-conn-limit"));
  conn_limit_->set_placeholder(db::kConnLimitPlaceholder);
  auto* limit = labeled_field(QStringLiteral("Limite de conexões"), conn_limit_);
  limit->setFixedWidth(130);
  tr->addWidget(limit, 0, Qt::AlignTop);
  card->add(third);

  // Connects a field to one of the model's setters. The setter is moved into the handler, which
  // outlives this function, and runs only for events that change the text.
  const auto forward = [this](TextField* field, std::function<void(std::string)> set) {
    connect(field, &TextField::input_event, this, [field, set = std::move(set)](TextInputEvent e) {
      if (e.kind == TextInputEvent::Kind::Changed || e.kind == TextInputEvent::Kind::Pasted)
        set(field->text());
    });
  };
  forward(name_, [this](std::string t) { model_.set_name_text(std::move(t)); });
  forward(password_, [this](std::string t) { model_.set_password_text(std::move(t)); });
  forward(conn_limit_, [this](std::string t) { model_.set_conn_limit_text(std::move(t)); });
}

void RoleEditor::sync_inputs() {
  const auto& form = model_.form();
  if (!form) return;
  const bool ro = model_.read_only();
  // A new stamp means another form, and the picker is made afresh with its date. Redraws of the
  // same form keep the picker and what was chosen in it.
  if (form->stamp != synced_stamp_) {
    synced_stamp_ = form->stamp;
    retire_widget(picker_);
    picker_ = new DatePicker(db::kNeverExpires, calendar_of(form->valid_until), ro);
    picker_->setObjectName(QStringLiteral("role-valid-until"));
    picker_holder_->layout()->addWidget(picker_);
    picker_->show();
    // The handler keeps the picker it was made for, so it reads the value from the one that sent
    // the signal even after picker_ has moved on.
    connect(picker_, &DatePicker::changed, this,
            [this, p = picker_] { model_.set_valid_until(expiry_of(p->value())); });
  }
  // Only differing texts are written back: the caret of the field being typed in stays.
  if (name_->text() != form->name_text) name_->set_text(form->name_text);
  if (password_->text() != form->password_text) password_->set_text(form->password_text);
  if (conn_limit_->text() != form->conn_limit_text) conn_limit_->set_text(form->conn_limit_text);
  password_->set_placeholder(db::password_placeholder(*form));
  const bool masked = !model_.password_visible();
  // Touched only when the state differs. The flag is written straight into the view's model, so
  // refresh() has to follow.
  if (password_->view()->model().masked != masked) {
    password_->view()->model().masked = masked;
    password_->view()->refresh();
  }
  name_->set_read_only(ro);
  password_->set_read_only(ro);
  conn_limit_->set_read_only(ro);
  generate_->set_disabled(ro);
  // The button has only its icon when the data column is below 420 px; resizeEvent() tests the
  // same limit to know when to redraw.
  generate_->set_label(layout_.data_width >= 420 ? QStringLiteral("Gerar") : QString());
  // Comes last because the label and the placeholder set above decide how much room the row needs.
  fit_password_row();
}

// Replaces all the rows. Each click handler carries the state its row was drawn with and asks the
// model for the opposite, so the rows must be rebuilt after a change.
void RoleEditor::rebuild_attributes() {
  retire(attributes_body_);
  attributes_body_ = new QWidget;
  auto* l = column(attributes_body_, 12);
  QPointer<UsersModel> m(&model_);
  for (const AttrSpec& a : kAttributes) {
    const bool checked = model_.attribute_checked(a.attribute);
    const RoleAttribute attribute = a.attribute;
    l->addWidget(check_row(QString::fromLatin1(a.id), checked, !model_.read_only(),
                           QString::fromUtf8(a.label), QString::fromUtf8(a.hint),
                           [m, attribute, checked] {
                             if (m) m->set_attribute(attribute, !checked);
                           }));
  }
  attributes_->add(attributes_body_);
  attributes_body_->show();
}

// Needs a form: it reads the role's groups without checking. redraw() has made sure of that.
void RoleEditor::rebuild_memberships() {
  retire(memberships_body_);
  memberships_body_ = new QWidget;
  auto* l = column(memberships_body_, 10);
  const std::vector<std::string> candidates = model_.candidates();
  auto* hint = hint_text(
      candidates.empty()
          ? QStringLiteral("Nenhum outro usuário ou grupo ainda. Dica: crie um grupo (marque "
                           "\"Grupo\"), dê as permissões a ele e inclua os usuários nele.")
          : QStringLiteral("Clique para incluir/tirar. As permissões do grupo passam a valer "
                           "para este usuário."));
  hint->setObjectName(QStringLiteral("membership-hint"));
  hint->setWordWrap(true);
  l->addWidget(hint);
  const auto& member_of = model_.form()->role.member_of;
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 6);
  QPointer<UsersModel> m(&model_);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& name = candidates[i];
    // The chip is named by its position ("group-0", "group-1"), so the role's name does not go
    // into the widget's name. The check mark comes from looking the name up in the role's groups.
    auto* chip =
        new GroupChip(QStringLiteral("group-%1").arg(i), qs(shown_name(name)),
                      (std::ranges::find(member_of, name) != member_of.end()), !model_.read_only());
    // The lambda holds its own copy of the name, since `candidates` is gone when this function
    // returns. With the chip as context object, the connection ends with the chip.
    connect(chip, &ClickableWidget::clicked, chip, [m, name] {
      if (m) m->toggle_membership(name);
    });
    flow->addWidget(chip);
  }
  l->addWidget(chips);
  memberships_->add(memberships_body_);
  memberships_body_->show();
}

// Called only in the narrow layout. The strip is emptied first, or the new tabs would be added
// after the old ones.
void RoleEditor::rebuild_tab_strip() {
  clear_layout(tab_strip_layout_);
  QPointer<UsersModel> m(&model_);
  const std::uint8_t active = model_.editor_tab();
  // The dirty flags are read from the model here and stay with the buttons until the next rebuild.
  const struct {
    const char* id;
    std::uint8_t index;
    Icon icon;
    const char* label;
    bool dirty;
  } tabs[] = {{"editor-tab-data", 0, Icon::User, "Dados", model_.data_dirty()},
              {"editor-tab-permissions", 1, Icon::Shield, "Permissões", model_.grants_dirty()}};
  for (const auto& t : tabs) {
    auto* b = new EditorTabButton(QString::fromLatin1(t.id), active == t.index, t.icon,
                                  QString::fromUtf8(t.label), t.dirty);
    const std::uint8_t index = t.index;
    connect(b, &ClickableWidget::clicked, b, [m, index] {
      if (m) m->select_editor_tab(index);
    });
    tab_strip_layout_->addWidget(b);
  }
  // Takes the rest of the width, so the tabs stay at the left.
  tab_strip_layout_->addStretch(1);
  show_items(tab_strip_layout_);
}

// Rebuilds the whole bar, so the buttons need no updating elsewhere. With nothing to save, the
// SQL, discard and save buttons are disabled; while a save runs, drop, discard and save are.
// Read-only mode disables save and omits drop. Like the memberships, it needs a form.
void RoleEditor::rebuild_footer() {
  clear_layout(footer_layout_);
  const auto& form = *model_.form();
  const bool ro = model_.read_only();
  const bool saving = model_.saving();
  const bool nothing = model_.nothing_to_save();
  QPointer<UsersModel> m(&model_);
  // A role that has not been saved yet has nothing to drop.
  if (form.saved_role && !ro) {
    auto* drop = new Button(QStringLiteral("drop-role"), ButtonVariant::Ghost);
    drop->set_icon(Icon::Trash)
        .set_label(QStringLiteral("Excluir…"))
        .set_large(true)
        .set_text_role(ThemeRole::Danger)
        .set_disabled(saving);
    drop->on_click([m] {
      if (m) m->request_drop();
    });
    footer_layout_->addWidget(drop);
  }
  const FooterStatus status = model_.footer_status();
  auto* text = new ElidedText(
      qs(status.text), status.muted ? ThemeRole::MutedText : ThemeRole::SecondaryText, ui_font(12));
  text->setObjectName(QStringLiteral("role-status"));
  // The label may be cut short, so the tooltip carries the whole text.
  text->setToolTip(qs(status.text));
  footer_layout_->addWidget(text, 1);
  if (saving) footer_layout_->addWidget(loading_dots(QStringLiteral("saving-role")));
  auto* sql = new Button(QStringLiteral("view-sql"), ButtonVariant::Bordered);
  sql->set_icon(Icon::Code)
      .set_label(QStringLiteral("Ver SQL"))
      .set_large(true)
      .set_tooltip(QStringLiteral("Abre os comandos numa aba de consulta, sem executar"))
      .set_disabled(nothing);
  sql->on_click([m] {
    if (m) m->view_sql();
  });
  footer_layout_->addWidget(sql);
  auto* discard = new Button(QStringLiteral("discard-role"), ButtonVariant::Bordered);
  discard->set_label(QStringLiteral("Descartar")).set_large(true).set_disabled(saving || nothing);
  discard->on_click([m] {
    if (m) m->discard_role();
  });
  footer_layout_->addWidget(discard);
  auto* save = new Button(QStringLiteral("save-role"), ButtonVariant::Accent);
  save->set_label(qs(model_.save_label())).set_large(true).set_disabled(saving || nothing || ro);
  save->on_click([m] {
    if (m) m->save_role();
  });
  footer_layout_->addWidget(save);
  show_items(footer_layout_);
}

// Applies layout_ to widgets that persist, so each branch must undo what the other one set.
void RoleEditor::apply_layout() {
  if (layout_.wide) {
    tab_strip_->hide();
    // setFixedWidth sets both the minimum and the maximum width, which is why the narrow branch
    // resets both.
    data_scroll_->setFixedWidth(layout_.form_width);
    data_scroll_->setMaximumWidth(layout_.form_width);
    data_column_->setMaximumWidth(QWIDGETSIZE_MAX);
    data_scroll_->show();
    perm_scroll_->show();
  } else {
    tab_strip_->show();
    data_scroll_->setMinimumWidth(0);
    data_scroll_->setMaximumWidth(QWIDGETSIZE_MAX);
    // The same cap as in editor_layout(), so a wide tab does not stretch the form beyond
    // data_width.
    data_column_->setMaximumWidth(640);
    // With tabs, exactly one of the two scroll areas is visible.
    const bool permissions = model_.editor_tab() == 1;
    data_scroll_->setVisible(!permissions);
    perm_scroll_->setVisible(permissions);
  }
}

// Safe to call at any time for lack of a form: it then returns and leaves the widgets as they are.
void RoleEditor::redraw() {
  if (!model_.form()) return;
  // Read before anything is rebuilt, because the focused widget may be among those about to go.
  const QString focused =
      focused_name_within({attributes_body_, memberships_body_, footer_, tab_strip_});
  const int window_width = window() ? window()->width() : width();
  layout_ = editor_layout(measured_, window_width);
  sync_inputs();
  rebuild_attributes();
  rebuild_memberships();
  // The wide layout hides the strip, so it may go stale there. Going back to narrow passes through
  // a redraw, which builds it again.
  if (!layout_.wide) rebuild_tab_strip();
  rebuild_footer();
  // Comes after the rebuilds, when the parts it shows or hides have their new contents.
  apply_layout();
  grants_->redraw();
  // A rebuilt row that had the keyboard focus hands it to its successor of the same name.
  refocus_by_name(this, focused);
  // Qt's default tab order is the order of creation, which would put the rebuilt parts after
  // everything that persists; this links them in again behind the last text field.
  chain_tab_order(conn_limit_, {attributes_body_, memberships_body_, footer_});
}

bool RoleEditor::eventFilter(QObject* watched, QEvent* event) {
  // Only observes: the event still goes on to the row, so its layout works as usual.
  if (watched == password_row_ && event->type() == QEvent::Resize) fit_password_row();
  return QWidget::eventFilter(watched, event);
}

// Puts the generate button beside the password field, or below it when the placeholder would not
// fit. With a text of 170 px, `need` is 194; a 320 px row, a 90 px button and 6 px of spacing
// leave 224, so they stay side by side. A 280 px row leaves 184 and the button moves down.
void RoleEditor::fit_password_row() {
  const auto& form = model_.form();
  // The cast works because row() made a QHBoxLayout, which is a QBoxLayout and can change
  // direction.
  auto* row = password_row_ ? qobject_cast<QBoxLayout*>(password_row_->layout()) : nullptr;
  if (!form || !row) return;
  constexpr int kFieldPadding = 24;  // the field's inner padding and border
  QFont text_font = password_->view()->font();
  text_font.setPixelSize(13);  // a one-line field's text size
  const int need = static_cast<int>(std::ceil(QFontMetricsF(text_font).horizontalAdvance(
                       QString::fromUtf8(db::password_placeholder(*form))))) +
                   kFieldPadding;
  const int beside = password_row_->width() - generate_->sizeHint().width() - row->spacing();
  const auto direction = beside >= need ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  // Switching direction can resize the row and bring the event filter back here; the second pass
  // stops at this test.
  if (row->direction() == direction) return;
  row->setDirection(direction);
  // Below the field the button is aligned left to keep its own width; beside it the alignment is
  // cleared again.
  row->setAlignment(generate_,
                    direction == QBoxLayout::TopToBottom ? Qt::AlignLeft : Qt::Alignment());
}

void RoleEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A change of height alone does not affect the layout.
  if (event->size().width() == measured_) return;
  measured_ = event->size().width();
  const EditorLayout next = editor_layout(measured_, 0);
  // Growing from 1200 to 1210 px moves form_width from 408 to 411 and redraws. From 1400 to 1500
  // px it stays at its limit of 460, so the new layout is only stored and nothing is rebuilt.
  if (next.wide != layout_.wide || next.form_width != layout_.form_width ||
      (next.data_width >= 420) != (layout_.data_width >= 420))
    redraw();
  else layout_ = next;
}

void RoleEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The footer's top border and base background, the data column's right border.
  p.fillRect(footer_->geometry(), color(ThemeRole::Background));
  p.fillRect(QRect(0, footer_->y(), width(), 1), color(ThemeRole::Border));
  // bottom() is the strip's last row of pixels, so the line lies inside the strip and not on the
  // body below.
  if (tab_strip_->isVisible())
    p.fillRect(QRect(0, tab_strip_->geometry().bottom(), width(), 1), color(ThemeRole::Border));
  // The column's border belongs to the two-column layout; with tabs there is no neighbour to
  // separate it from.
  if (layout_.wide && data_scroll_->isVisible()) {
    const QRect d = data_scroll_->geometry();
    p.fillRect(QRect(d.right(), d.top(), 1, d.height()), color(ThemeRole::Border));
  }
}

}  // namespace tavoln::ui
