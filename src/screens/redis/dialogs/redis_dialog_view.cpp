// The key dialogs' widgets and the frame that shows them.
#include "screens/redis/dialogs/redis_dialog_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/flow_layout.h"
#include "components/ui/key_scope.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "host/host.h"
#include "screens/redis/key_type/key_type_color.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

constexpr int kValueBoxHeight = 110;

// The footer: a 1 px line in the border colour above its row.
class DialogFooter : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

// One key name of the delete confirmation: code font, one line, an ellipsis when too long.
class NameLine : public QWidget {
 public:
  explicit NameLine(QString text) : text_(std::move(text)) {
    setObjectName(QStringLiteral("delete-key-line"));
    setFixedHeight(18);
    setToolTip(text_);
  }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(mono_font(12));
    p.setPen(color(ThemeRole::Text));
    const QString shown = p.fontMetrics().elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  QString text_;
};

// A multi-line input's 110 px box: rounded by 6 px, the border colour, the input background.
class ValueBox : public QWidget {
 public:
  explicit ValueBox(QWidget* field) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 1, 4);
    l->addWidget(field);
    setFixedHeight(kValueBoxHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(ThemeRole::Border), 1));
    p.setBrush(color(ThemeRole::SunkenSurface));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

QLabel* wrapped_hint(const QString& text) {
  QLabel* l = hint_text(text);
  l->setWordWrap(true);
  return l;
}

// What decides the layout: the dialog's kind and, for the type-dependent ones, its type.
std::string layout_key_of(const RedisDialog& dialog) {
  return std::visit(
      db::Overloaded{[](const redis_dialog::CreateKey& d) {
                       return "create:" + db::key_type_name(d.key_type);
                     },
                     [](const redis_dialog::RenameKey&) { return std::string("rename"); },
                     [](const redis_dialog::SetTtl&) { return std::string("ttl"); },
                     [](const redis_dialog::WriteItem&) { return std::string("item"); },
                     [](const redis_dialog::DeleteKeys&) { return std::string("delete"); }},
      dialog);
}

constexpr int kChipHeight = 26;
constexpr int kChipPadding = 10;
constexpr int kChipDot = 7;
constexpr int kChipGap = 6;
constexpr qreal kChipTextSize = 11.5;

}  // namespace

// --- type chip ------------------------------------------------------------------------------

KeyTypeChip::KeyTypeChip(const db::RedisKeyType& type, int index, QWidget* parent)
    : QAbstractButton(parent), type_(type) {
  setObjectName(QStringLiteral("new-key-type-%1").arg(index));
  setText(qs(db::key_type_label(type)));
  setFont(ui_font(kChipTextSize));
  // Tab only: a press keeps the focus in the input the user is typing in.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kChipHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyTypeChip::set_selected(bool selected) {
  // The chosen chip stands for the group in the Tab order.
  setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void KeyTypeChip::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up: emit step(-1); return;
      case Qt::Key_Right:
      case Qt::Key_Down: emit step(1); return;
      default: break;
    }
  }
  QAbstractButton::keyPressEvent(event);
}

QColor KeyTypeChip::background_color() const {
  if (selected_) return color(ThemeRole::AccentSoft);
  if (hovered_) return color(ThemeRole::HoverOverlay);
  return {};
}

QColor KeyTypeChip::border_color() const {
  return color(selected_ ? ThemeRole::Accent : ThemeRole::Border);
}

QColor KeyTypeChip::text_color() const {
  return color(selected_ ? ThemeRole::Text : ThemeRole::MutedText);
}

QColor KeyTypeChip::dot_color() const { return key_type_color(type_); }

QSize KeyTypeChip::sizeHint() const {
  const int text_width = QFontMetrics(ui_font(kChipTextSize)).horizontalAdvance(text());
  return {2 * kChipPadding + kChipDot + kChipGap + text_width + 1, kChipHeight};
}

void KeyTypeChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  const QColor fill = background_color();
  p.setPen(QPen(border_color(), 1));
  p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(box, radius, radius);
  p.setPen(Qt::NoPen);
  p.setBrush(dot_color());
  const qreal dot_top = (height() - kChipDot) / 2.0;
  p.drawEllipse(QRectF(kChipPadding, dot_top, kChipDot, kChipDot));
  p.setFont(ui_font(kChipTextSize));
  p.setPen(text_color());
  const int text_left = kChipPadding + kChipDot + kChipGap;
  p.drawText(QRect(text_left, 0, width() - text_left - kChipPadding + 1, height()),
             Qt::AlignLeft | Qt::AlignVCenter, text());
  // Inside the border with a gap: on the chosen chip a ring on the border would only look
  // like a thicker border.
  if (hasFocus()) {
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    paint_focus_ring(p, ring, ring.height() / 2, fill.isValid() ? fill : QColor());
  }
}

void KeyTypeChip::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void KeyTypeChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// --- dialog ---------------------------------------------------------------------------------

RedisDialogView::RedisDialogView(RedisDialogModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("redis-dialog"));
  // No click focus: a press on a preset or chip leaves the focus in the input. The delete
  // confirmation, which has no input, gives itself the focus for its keys.
  setFocusPolicy(Qt::NoFocus);
  set_key_context(this, "ConfirmModal");
  ActionRegistry& actions = host().action_registry();
  actions.register_on(this, "workspace::ConfirmModal", [this] { model_.submit_redis_dialog(); });
  actions.register_on(this, "workspace::CancelModal", [this] { model_.close_redis_dialog(); });
  // Round the dialog's own stops: the window's focus chain past the panel may be longer than
  // the modal's walk.
  actions.register_on(this, "text_input::Tab", [this] { step_focus(true); });
  actions.register_on(this, "text_input::ShiftTab", [this] { step_focus(false); });

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* footer = new DialogFooter;
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(8);
  row->addStretch(1);
  busy_ = loading_dots(QStringLiteral("dialog-busy"));
  row->addWidget(busy_, 0, Qt::AlignVCenter);
  cancel_ = new Button(QStringLiteral("dialog-cancel"), ButtonVariant::Ghost);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true).on_click([this] {
    model_.close_redis_dialog();
  });
  ok_ = new Button(QStringLiteral("dialog-ok"), ButtonVariant::Accent);
  ok_->set_large(true).on_click([this] { model_.submit_redis_dialog(); });
  row->addWidget(cancel_);
  row->addWidget(ok_);
  col->addWidget(footer);
  build();
  sync();
}

TextField* RedisDialogView::input(DialogInput input) const {
  return inputs_[static_cast<int>(input)];
}

void RedisDialogView::connect_input(TextField* field, DialogInput input) {
  inputs_[static_cast<int>(input)] = field;
  field->set_text(model_.input_text(input));
  connect(field, &TextField::input_event, this, [this, field, input](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed: model_.set_input_text(input, field->text()); break;
      case TextInputEvent::Kind::Submitted: model_.submit_redis_dialog(); break;
      case TextInputEvent::Kind::Cancelled: model_.close_redis_dialog(); break;
      default: break;
    }
  });
}

// A labelled input; a multi-line one wraps and sits in a 110 px box, and Tab leaves it as it
// leaves a one-line input (Enter there starts a new line).
QWidget* RedisDialogView::field_box(DialogInput input, const std::string& label, bool multiline,
                                    bool boxed) {
  auto* field = new TextField(multiline);
  static const char* const kIds[] = {"dialog-name", "dialog-first", "dialog-second", "dialog-ttl"};
  field->setObjectName(QString::fromLatin1(kIds[static_cast<int>(input)]));
  field->set_placeholder(label);
  if (multiline) {
    field->set_wrap(true);
    field->view()->model().tab_moves_focus = true;
  }
  connect_input(field, input);
  if (!boxed) {
    field->setFixedHeight(kControlHeight);
    return labeled_field(qs(label), field);
  }
  auto* box = new ValueBox(field);
  box->setObjectName(field->objectName() + QStringLiteral("-box"));
  return labeled_field(qs(label), box);
}

void RedisDialogView::build() {
  const RedisDialog& dialog = *model_.dialog();
  layout_key_ = layout_key_of(dialog);
  for (TextField*& f : inputs_) f = nullptr;
  chips_.clear();
  tail_ = head_ = nullptr;
  if (body_) {
    // Out of the layout now (the panel is measured right after); deleted later, since the
    // chip that asked for the new layout is inside it.
    layout()->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }

  body_ = new QWidget;
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(14);
  auto* title = new ThemedLabel(qs(dialog_title(dialog)), ThemeRole::Text, 15, QFont::DemiBold);
  title->setObjectName(QStringLiteral("dialog-title"));
  col->addWidget(title);
  auto* fields = new QVBoxLayout;
  fields->setSpacing(12);
  col->addLayout(fields);
  // An item's first input, and its second one for the types that have two.
  auto add_item_inputs = [&](const ItemInputTexts& texts, const db::RedisKeyType& type) {
    const bool field_first = first_input_is_field(type);
    fields->addWidget(field_box(DialogInput::First, texts.first, !field_first, !field_first));
    if (has_second_input(type)) {
      const bool score = type.kind == Kind::ZSet;
      fields->addWidget(field_box(DialogInput::Second, texts.second, !score, !score));
    }
  };

  std::visit(
      db::Overloaded{
          [&](const redis_dialog::CreateKey& d) {
            fields->addWidget(
                field_box(DialogInput::Name, "Nome da chave (ex.: usuario:42)", false, false));
            // The name field's label is "Nome"; the placeholder is the example.
            if (auto* l = fields->itemAt(0)->widget()->findChild<QLabel*>())
              l->setText(QStringLiteral("Nome"));
            // One row while the panel is wide enough for the six; they wrap when it is not.
            auto* chip_row = new QWidget;
            auto* chips = new FlowLayout(chip_row, 6);
            chips->setContentsMargins(0, 0, 0, 0);
            const auto types = new_key_types();
            for (std::size_t i = 0; i < types.size(); ++i) {
              auto* chip = new KeyTypeChip(types[i], static_cast<int>(i));
              connect(chip, &QAbstractButton::clicked, this,
                      [this, type = types[i]] { model_.set_new_key_type(type); });
              connect(chip, &KeyTypeChip::step, this, [this, i](int delta) {
                const auto all = new_key_types();
                const auto n = static_cast<int>(all.size());
                model_.set_new_key_type(
                    all[static_cast<std::size_t>((static_cast<int>(i) + delta + n) % n)]);
              });
              chips->addWidget(chip);
              chips_.push_back(chip);
            }
            fields->addWidget(labeled_field(QStringLiteral("Tipo"), chip_row));
            add_item_inputs(create_key_input_texts(d.key_type), d.key_type);
            QWidget* ttl = field_box(DialogInput::Ttl, "Sem validade", false, false);
            if (auto* l = ttl->findChild<QLabel*>())
              l->setText(QStringLiteral("Validade em segundos (opcional)"));
            fields->addWidget(ttl);
          },
          [&](const redis_dialog::RenameKey&) {
            fields->setSpacing(8);
            fields->addWidget(field_box(DialogInput::Name, "Novo nome", false, false));
            fields->addWidget(wrapped_hint(QStringLiteral(
                "Se já existir uma chave com esse nome, nada muda (ela não é sobrescrita).")));
          },
          [&](const redis_dialog::SetTtl&) {
            fields->setSpacing(8);
            QWidget* ttl = field_box(DialogInput::Ttl, "Vazio = nunca expira", false, false);
            if (auto* l = ttl->findChild<QLabel*>())
              l->setText(QStringLiteral("Expira em quantos segundos"));
            fields->addWidget(ttl);
            auto* presets = new QHBoxLayout;
            presets->setSpacing(6);
            for (std::size_t i = 0; i < ttl_presets().size(); ++i) {
              auto* b = new Button(QStringLiteral("ttl-preset-%1").arg(i), ButtonVariant::Bordered);
              b->set_label(qs(ttl_presets()[i].label));
              // Tab only: a press leaves the focus in the input.
              b->setFocusPolicy(Qt::TabFocus);
              b->on_click([this, i] { model_.apply_ttl_preset(i); });
              presets->addWidget(b);
            }
            presets->addStretch(1);
            fields->addLayout(presets);
            fields->addWidget(
                wrapped_hint(QStringLiteral("Deixe vazio para a chave nunca expirar.")));
          },
          [&](const redis_dialog::WriteItem& d) {
            add_item_inputs(write_item_input_texts(d.key_type), d.key_type);
            if (d.key_type.kind == Kind::Stream)
              fields->addWidget(wrapped_hint(QStringLiteral(
                  "A entrada ganha um id novo (o horário). Para mais campos, use o console "
                  "(XADD).")));
            if (d.key_type.kind == Kind::List && !d.edited_item) {
              auto* ends = new QHBoxLayout;
              ends->setSpacing(6);
              tail_ = new Button(QStringLiteral("list-tail"), ButtonVariant::Bordered);
              tail_->set_label(QStringLiteral("No fim (RPUSH)")).on_click([this] {
                model_.set_list_at_head(false);
              });
              head_ = new Button(QStringLiteral("list-head"), ButtonVariant::Bordered);
              head_->set_label(QStringLiteral("No começo (LPUSH)")).on_click([this] {
                model_.set_list_at_head(true);
              });
              // Tab only: a press leaves the focus in the input; the arrows go from one
              // end to the other.
              tail_->setFocusPolicy(Qt::TabFocus);
              head_->setFocusPolicy(Qt::TabFocus);
              set_arrow_group({tail_, head_});
              ends->addWidget(tail_);
              ends->addWidget(head_);
              ends->addStretch(1);
              fields->addLayout(ends);
            }
            if (d.escaped)
              fields->addWidget(wrapped_hint(QStringLiteral(
                  "Valor binário: os bytes aparecem como \\xNN e voltam a ser bytes ao salvar.")));
          },
          [&](const redis_dialog::DeleteKeys& d) {
            fields->setSpacing(4);
            auto* warning =
                new ThemedLabel(QStringLiteral("Não dá para desfazer."), ThemeRole::MutedText, 13);
            fields->addWidget(warning);
            for (const std::string& line : delete_name_lines(d.keys_to_delete))
              fields->addWidget(new NameLine(qs(line)));
            if (auto more = delete_more_line(d.keys_to_delete)) {
              auto* l = new ThemedLabel(qs(*more), ThemeRole::MutedText, 13);
              l->setObjectName(QStringLiteral("delete-more"));
              fields->addWidget(l);
            }
          }},
      dialog);

  static_cast<QVBoxLayout*>(layout())->insertWidget(0, body_);
  if (const auto* create = std::get_if<redis_dialog::CreateKey>(&dialog)) {
    const auto types = new_key_types();
    for (std::size_t i = 0; i < chips_.size() && i < types.size(); ++i)
      chips_[i]->set_selected(types[i] == create->key_type);
  }
  order_tab_stops();
  ok_->set_label(qs(dialog_ok_label(dialog)));
  const bool deleting = std::holds_alternative<redis_dialog::DeleteKeys>(dialog);
  ok_->set_icon(deleting ? std::optional<Icon>(Icon::Trash) : std::nullopt);
  // Deleting cannot be undone: its button is the danger one.
  ok_->set_variant(deleting ? ButtonVariant::Danger : ButtonVariant::Accent);
}

KeyTypeChip* RedisDialogView::chosen_chip() const {
  for (KeyTypeChip* chip : chips_)
    if (chip->selected()) return chip;
  return nullptr;
}

void RedisDialogView::order_tab_stops() {
  // The body is built after the footer (and again on a type change), so its widgets come
  // after the buttons in the focus chain until they are put in order here.
  std::vector<QWidget*> stops;
  for (QWidget* w : body_->findChildren<QWidget*>()) {
    if (auto* field = qobject_cast<TextField*>(w)) stops.push_back(field->view());
    else if (qobject_cast<KeyTypeChip*>(w) || qobject_cast<Button*>(w)) stops.push_back(w);
  }
  // findChildren lists them as they were made, which is the order they read in.
  stops.push_back(cancel_);
  stops.push_back(ok_);
  for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1], stops[i]);
  stops_.assign(stops.begin(), stops.end());
}

void RedisDialogView::step_focus(bool forward) {
  const auto n = static_cast<int>(stops_.size());
  if (n == 0) return;
  QWidget* focused = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i)
    if (stops_[i] && (stops_[i] == focused || stops_[i]->isAncestorOf(focused))) at = i;
  // From outside the stops (the dialog itself): the first, or the last going back.
  if (at < 0) at = forward ? -1 : n;
  for (int k = 1; k <= n; ++k) {
    QWidget* w = stops_[((at + (forward ? k : -k)) % n + n) % n];
    if (w && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

bool RedisDialogView::sync() {
  if (!model_.dialog()) return false;
  const RedisDialog& dialog = *model_.dialog();
  bool rebuilt = false;
  if (layout_key_of(dialog) != layout_key_) {
    build();
    rebuilt = true;
  }
  for (int i = 0; i < 4; ++i) {
    TextField* f = inputs_[i];
    const std::string want = model_.input_text(static_cast<DialogInput>(i));
    if (!f || f->text() == want) continue;
    f->set_text(want);  // a preset, or a TTL read after opening: selected, so typing replaces it
    if (f->has_focus()) {
      f->view()->model().select_range(0, want.size());
      f->view()->viewport()->update();
    }
  }
  const bool busy = dialog_busy(dialog);
  busy_->setVisible(busy);
  ok_->set_disabled(busy);
  if (const auto* create = std::get_if<redis_dialog::CreateKey>(&dialog)) {
    const auto types = new_key_types();
    for (std::size_t i = 0; i < chips_.size() && i < types.size(); ++i)
      chips_[i]->set_selected(types[i] == create->key_type);
  }
  if (const auto* item = std::get_if<redis_dialog::WriteItem>(&dialog); item && tail_ && head_) {
    tail_->set_selected(!item->at_head);
    head_->set_selected(item->at_head);
  }
  return rebuilt;
}

// --- presenter ------------------------------------------------------------------------------

RedisDialogPresenter::RedisDialogPresenter(RedisDialogModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
  connect(&model_, &RedisDialogModel::opened, this, [this] { show_dialog(); });
  connect(&model_, &RedisDialogModel::closed, this, [this] { close_dialog(); });
  connect(&model_, &RedisDialogModel::changed, this, [this] {
    if (!view_ || !model_.dialog()) return;
    // A type chosen by keys keeps the focus on the chips; by the mouse, it goes to the value.
    const bool on_chip = qobject_cast<KeyTypeChip*>(QApplication::focusWidget()) != nullptr;
    if (view_->sync()) {
      if (frame_) frame_->place_now();
      KeyTypeChip* chip = on_chip ? view_->chosen_chip() : nullptr;
      if (chip) chip->setFocus(Qt::TabFocusReason);
      else if (TextField* first = view_->input(DialogInput::First)) first->focus();
    }
  });
}

RedisDialogPresenter::~RedisDialogPresenter() { close_modal_frame(frame_); }

void RedisDialogPresenter::show_dialog() {
  close_modal_frame(frame_);
  if (!window_ || !model_.dialog()) return;
  view_ = new RedisDialogView(model_);
  const int width = dialog_panel_width(*model_.dialog());
  frame_ = new ModalFrame(window_->window(), width, view_, [this] { model_.close_redis_dialog(); });
  frame_->open();
  // The name, rename and TTL inputs start with their text selected; the item dialog on its
  // first input; the delete confirmation on "Excluir", whose ring shows what Enter does there.
  TextField* focus = nullptr;
  for (DialogInput i : {DialogInput::Name, DialogInput::Ttl, DialogInput::First})
    if (!focus) focus = view_->input(i);
  if (std::holds_alternative<redis_dialog::CreateKey>(*model_.dialog()))
    focus = view_->input(DialogInput::Name);
  if (focus) {
    focus->focus();
    const bool select = std::holds_alternative<redis_dialog::RenameKey>(*model_.dialog()) ||
                        std::holds_alternative<redis_dialog::SetTtl>(*model_.dialog());
    if (select) {
      focus->view()->model().select_range(0, focus->text().size());
      focus->view()->viewport()->update();
    }
  } else {
    view_->ok()->setFocus(Qt::TabFocusReason);
  }
}

void RedisDialogPresenter::close_dialog() {
  close_modal_frame(frame_);
  view_ = nullptr;
  if (window_) window_->setFocus();
}

}  // namespace tavoln::ui
