// The value panel's widgets and their redraw from ValueModel.
#include "screens/redis/value/value_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "db/redis/resp_text.h"
#include "screens/redis/value/value_items.h"
#include "screens/redis/value/value_model.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

// A small painted label: an optional 12 px icon and 12 px text, in the chip colours.
class Chip : public QWidget {
 public:
  Chip(const QString& id, std::optional<Icon> icon, QWidget* parent = nullptr)
      : QWidget(parent), icon_(icon) {
    setObjectName(id);
  }
  // The text decides the width through sizeHint, so a new one needs updateGeometry for the layout
  // as well as update for the repaint.
  void set_text(const QString& text, ThemeRole role = ThemeRole::SecondaryText) {
    text_ = text;
    role_ = role;
    updateGeometry();
    update();
  }
  QString text() const { return text_; }
  // Must add up the same parts paintEvent draws: text, two paddings, and 12 px of icon plus a 5 px
  // gap. A 40 px text with an icon and the default padding of 5 gives 40 + 17 + 10 + 1 = 68 px;
  // without the icon it gives 51.
  QSize sizeHint() const override {
    const int icon = icon_ ? 12 + 5 : 0;
    return {QFontMetrics(ui_font(12)).horizontalAdvance(text_) + icon + 2 * pad_ + 1, 20};
  }
  // The minimum equals the preferred size because the text is drawn without an ellipsis: a
  // narrower chip would cut it off.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (filled_) {
      p.setPen(Qt::NoPen);
      p.setBrush(hovered_ ? hover_tint() : color(ThemeRole::FaintOverlay));
      p.drawRoundedRect(rect(), 4, 4);
    }
    int x = pad_;
    // The icon is centred by hand: at the hinted height of 20 its top is (20 - 12) / 2 = 4. Moving
    // x on by 17 then starts the text after the gap.
    if (icon_) {
      paint_icon(p, QRectF(x, (height() - 12) / 2.0, 12, 12), *icon_, 12,
                 color(ThemeRole::MutedText));
      x += 12 + 5;
    }
    p.setFont(ui_font(12));
    p.setPen(color(role_));
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

  std::optional<Icon> icon_;
  QString text_;
  ThemeRole role_ = ThemeRole::SecondaryText;
  // TtlBadge changes these three to switch between a plain label and a button. A plain Chip keeps
  // the defaults, so its fill never takes the hover tint.
  int pad_ = 5;
  bool filled_ = true;
  bool hovered_ = false;
};

// The validity label "key-ttl": clickable (and a tab stop) while the TTL dialog applies.
class TtlBadge : public Chip {
 public:
  // Starts as plain text with no fill or padding, in line with clickable_ being false;
  // set_clickable turns it into a button.
  explicit TtlBadge(std::function<void()> on_click, QWidget* parent = nullptr)
      : Chip(QStringLiteral("key-ttl"), Icon::Clock, parent), on_click_(std::move(on_click)) {
    filled_ = false;
    pad_ = 0;
  }
  // Keeps look, tooltip, cursor and focus policy in step with the flag. The padding goes from 0 to
  // 4 px a side, so the badge grows by 8 px when it becomes clickable, and the layout has to be
  // told.
  void set_clickable(bool clickable) {
    clickable_ = clickable;
    filled_ = clickable;
    pad_ = clickable ? 4 : 0;
    setToolTip(clickable ? QStringLiteral("Mudar a validade") : QString());
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    updateGeometry();
    update();
  }
  bool clickable() const { return clickable_; }

 protected:
  // Acts on the release, and only inside the badge, so a press that is dragged off before letting
  // go is cancelled.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (clickable_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      on_click_();
  }
  // The keyboard counterpart of the click. Keys that are not handled, and all keys while the badge
  // is a plain label, go on to the base class so that a parent can still react to them.
  void keyPressEvent(QKeyEvent* e) override {
    if (clickable_ &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
      on_click_();
      return;
    }
    Chip::keyPressEvent(e);
  }
  void enterEvent(QEnterEvent*) override {
    hovered_ = clickable_;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  // The ring goes on top of the chip with a second painter. This works because the one in
  // Chip::paintEvent has ended by the time it returns: a widget takes one active painter at a
  // time.
  void paintEvent(QPaintEvent* e) override {
    Chip::paintEvent(e);
    if (hasFocus()) {
      QPainter p(this);
      paint_focus_ring(p, QRectF(rect()), 4,
                       hovered_ ? hover_tint() : color(ThemeRole::FaintOverlay));
    }
  }

 private:
  std::function<void()> on_click_;
  bool clickable_ = false;
};

// Without a default label, a compiler with switch warnings on can point out a kind added later.
// Kind::Other leaves the switch and gets the neutral slate.
ThemeRole type_role(const db::RedisKeyType& t) {
  switch (t.kind) {
    case Kind::String: return ThemeRole::HueSky;
    case Kind::Hash: return ThemeRole::HueViolet;
    case Kind::List: return ThemeRole::HueLeaf;
    case Kind::Set: return ThemeRole::HuePeach;
    case Kind::ZSet: return ThemeRole::HueSand;
    case Kind::Stream: return ThemeRole::HueSteel;
    case Kind::Other: break;
  }
  return ThemeRole::HueSlate;
}

// The key's type tag ("HASH") in its type colour.
class TypeBadge : public QWidget {
 public:
  explicit TypeBadge(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("key-type"));
  }
  void set_type(const db::RedisKeyType& type) {
    tag_ = qs(db::key_type_tag(type));
    role_ = type_role(type);
    updateGeometry();
    update();
  }
  QString tag() const { return tag_; }
  // Measures with the same semi-bold 10 px font that paintEvent uses; change both together or the
  // tag no longer fits. The 12 px are 6 on each side, so a 30 px tag makes a 42 px badge.
  QSize sizeHint() const override {
    QFont f = mono_font(10);
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(tag_) + 12, 18};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color(role_);
    // At 16% opacity the panel's Surface shows through the fill, which is why the tag's text
    // colour is worked out below against Surface and not against the type colour.
    fill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), 4, 4);
    QFont f = mono_font(10);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(with_contrast(color(role_), color(ThemeRole::Surface), 3.0));
    p.drawText(rect(), Qt::AlignCenter, tag_);
  }

 private:
  QString tag_;
  ThemeRole role_ = ThemeRole::HueSlate;
};

// One line of text cut with an ellipsis at the width it gets.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // QLabel would ask for the width of the whole text, and a long key name would then push the
  // header's buttons out of view. With a 20 px minimum the layout may shrink the label and the
  // ellipsis takes over.
  QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

 protected:
  // The cut is made at each paint from the current width, so text() still returns the whole name
  // and a resize needs no bookkeeping. QLabel's own painting is not called: an alignment or a text
  // colour set on the label has no effect.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color(ThemeRole::Text));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }
};

// The column names above the item rows, with the rows' widths.
class ColumnHeader : public QWidget {
 public:
  explicit ColumnHeader(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("item-columns"));
    setFixedHeight(26);
  }
  // The widths are used only while painting and the height is fixed, so a repaint is enough and
  // the layout is left alone.
  void set_columns(ItemColumns columns) {
    columns_ = std::move(columns);
    update();
  }
  const ItemColumns& columns() const { return columns_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color(ThemeRole::Border));
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setFont(ui_font(11, QFont::DemiBold));
    p.setPen(color(ThemeRole::MutedText));
    // These numbers have to match the item rows below, or the names drift away from their columns.
    // With a first_width of 200 the first name starts at 14 and the second at 14 + 200 + 10 = 224.
    // The space of the row's action buttons stays free on the right. With no second column, the
    // first takes the whole width up to there.
    const int left = 14;
    const int right = width() - 14 - ItemListView::kActionsWidth - 10;
    const int first_w = columns_.second ? columns_.first_width : right - left;
    p.drawText(QRect(left, 0, first_w, height()), Qt::AlignVCenter | Qt::AlignLeft,
               qs(columns_.first));
    if (columns_.second)
      p.drawText(QRect(left + first_w + 10, 0, right - left - first_w - 10, height()),
                 Qt::AlignVCenter | Qt::AlignLeft, qs(*columns_.second));
  }

 private:
  ItemColumns columns_;
};

// A row of widgets with a bottom border.
class BarWidget : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Paints just the line, on the last pixel row inside the widget; the background seen behind the
  // bar is the one ValuePanel::paintEvent fills.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color(ThemeRole::Border));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
};

// The id is plain ASCII, but the tooltips are Portuguese and may have accents, hence the two
// different conversions. The parent owns the returned button.
Button* icon_button(const char* id, Icon icon, const char* tooltip, QWidget* parent) {
  auto* b = new Button(QString::fromLatin1(id), ButtonVariant::Ghost, parent);
  b->set_icon(icon).set_tooltip(QString::fromUtf8(tooltip));
  return b;
}

// Passing the widget to the constructor installs the layout on it, so the widget owns the layout
// and callers only add to the returned pointer.
QHBoxLayout* row_layout(QWidget* w, int spacing, QMargins margins) {
  auto* l = new QHBoxLayout(w);
  l->setSpacing(spacing);
  l->setContentsMargins(margins);
  return l;
}

}  // namespace

// The model is held by reference and must outlive the panel. The order matters: both build
// functions add to layout(), so the column has to exist first, the header goes in above the body,
// and redraw touches widgets that both of them create. The redraw at the end picks up a key that
// was already open before the connection was made.
ValuePanel::ValuePanel(ValueModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("redis-value"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  build_header();
  build_body();
  connect(&model_, &ValueModel::changed, this, &ValuePanel::redraw);
  redraw();
}

ValuePanel::~ValuePanel() = default;

void ValuePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
}

void ValuePanel::build_header() {
  auto* header = new BarWidget(this);
  header->setObjectName(QStringLiteral("value-header"));
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(14, 12, 14, 12);
  rows->setSpacing(8);

  auto* title = new QWidget(header);
  auto* t = row_layout(title, 8, {});
  auto* back = icon_button("key-back", Icon::ArrowLeft, "Voltar para a tabela de chaves", title);
  back->on_click([this] { model_.close(); });
  t->addWidget(back);
  // The badge and chip classes are local to this file, and redraw_header gets back to them with
  // unchecked static_casts. If another class is created here, the matching cast there has to
  // change too.
  type_badge_ = new TypeBadge(title);
  t->addWidget(type_badge_);
  name_ = new ElidedLabel(title);
  name_->setObjectName(QStringLiteral("key-name"));
  QFont nf = mono_font(14);
  nf.setWeight(QFont::DemiBold);
  name_->setFont(nf);
  // The stretch of 1 gives the name all the spare width, which keeps the buttons after it at the
  // right edge.
  t->addWidget(name_, 1);
  auto* copy = icon_button("key-copy-name", Icon::Copy, "Copiar o nome", title);
  copy->on_click([this] { model_.copy_key_name(); });
  t->addWidget(copy);
  auto* reload = icon_button("key-reload", Icon::Refresh, "Recarregar o valor", title);
  reload->on_click([this] { model_.reload(); });
  t->addWidget(reload);
  // Rename and delete are members because redraw_header hides them for a read-only connection; the
  // back, copy and reload buttons stay as they are and need no pointer.
  rename_ = icon_button("key-rename", Icon::Pencil, "Renomear", title);
  rename_->on_click([this] { model_.request_rename(); });
  t->addWidget(rename_);
  delete_ = icon_button("key-delete", Icon::Trash, "Excluir a chave", title);
  delete_->set_text_role(ThemeRole::Danger);
  delete_->on_click([this] { model_.request_delete(); });
  t->addWidget(delete_);
  rows->addWidget(title);

  auto* facts = new QWidget(header);
  auto* f = row_layout(facts, 16, {});
  type_chip_ = new Chip(QStringLiteral("key-type-label"), Icon::Tag, facts);
  f->addWidget(type_chip_);
  ttl_ = new TtlBadge([this] { model_.request_ttl(); }, facts);
  f->addWidget(ttl_);
  size_chip_ = new Chip(QStringLiteral("key-size"), Icon::Columns, facts);
  f->addWidget(size_chip_);
  memory_chip_ = new Chip(QStringLiteral("key-memory"), Icon::Database, facts);
  f->addWidget(memory_chip_);
  encoding_chip_ = new Chip(QStringLiteral("key-encoding"), Icon::Code, facts);
  f->addWidget(encoding_chip_);
  f->addStretch(1);
  rows->addWidget(facts);
  layout()->addWidget(header);

  // Sits between header and body and outside the page stack, so an error can be shown together
  // with whichever page is current.
  error_ = new ThemedLabel(QString(), ThemeRole::Danger, 12, QFont::Normal, this);
  error_->setObjectName(QStringLiteral("value-error"));
  error_->setWordWrap(true);
  error_->setContentsMargins(14, 8, 14, 8);
  layout()->addWidget(error_);
}

void ValuePanel::build_body() {
  // The pages are built once and redraw only switches between them. The first page added becomes
  // the current one, so until a key is opened body_page() answers "loading".
  body_ = new QStackedWidget(this);
  layout()->addWidget(body_);

  loading_page_ = new QWidget(body_);
  auto* lp = new QVBoxLayout(loading_page_);
  lp->setContentsMargins(16, 16, 16, 16);
  lp->addWidget(loading_dots(QStringLiteral("redis-value-loading")), 0, Qt::AlignLeft);
  lp->addStretch(1);
  body_->addWidget(loading_page_);

  empty_page_ = new QWidget(body_);
  auto* ep = new QVBoxLayout(empty_page_);
  ep->setContentsMargins(24, 24, 24, 24);
  ep->setSpacing(8);
  ep->addStretch(1);
  empty_icon_ = new QLabel(empty_page_);
  empty_icon_->setObjectName(QStringLiteral("empty-icon"));
  empty_icon_->setFixedSize(30, 30);
  ep->addWidget(empty_icon_, 0, Qt::AlignHCenter);
  empty_title_ = new ThemedLabel(QString(), ThemeRole::Text, 15, QFont::Normal, empty_page_);
  empty_title_->setObjectName(QStringLiteral("empty-title"));
  empty_title_->setAlignment(Qt::AlignCenter);
  ep->addWidget(empty_title_, 0, Qt::AlignHCenter);
  empty_text_ =
      new ThemedLabel(QString(), ThemeRole::SecondaryText, 12, QFont::Normal, empty_page_);
  empty_text_->setObjectName(QStringLiteral("empty-text"));
  empty_text_->setWordWrap(true);
  empty_text_->setAlignment(Qt::AlignCenter);
  // The width is fixed so that redraw can ask heightForWidth for the height of the wrapped text
  // without waiting for a layout pass.
  empty_text_->setFixedWidth(420);
  ep->addWidget(empty_text_, 0, Qt::AlignHCenter);
  empty_type_ = new ThemedLabel(QString(), ThemeRole::MutedText, 12, QFont::Normal, empty_page_);
  empty_type_->setObjectName(QStringLiteral("empty-type"));
  ep->addWidget(empty_type_, 0, Qt::AlignHCenter);
  ep->addStretch(1);
  body_->addWidget(empty_page_);

  editor_page_ = new QWidget(body_);
  auto* edp = new QVBoxLayout(editor_page_);
  edp->setContentsMargins(0, 0, 0, 0);
  edp->setSpacing(0);
  format_bar_ = new BarWidget(editor_page_);
  auto* fb = row_layout(format_bar_, 4, {10, 6, 10, 6});
  // The position in these arrays is cast to ValueFormat on a click and compared with the current
  // format in redraw_string, so the order must follow the enum: 0 is text, 1 JSON, 2 hex.
  const char* ids[] = {"format-text", "format-json", "format-hex"};
  const char* labels[] = {"Texto", "JSON", "Hex"};
  for (int i = 0; i < 3; ++i) {
    format_buttons_[i] = new Button(QString::fromLatin1(ids[i]), ButtonVariant::Ghost, format_bar_);
    format_buttons_[i]->set_label(QString::fromUtf8(labels[i]));
    // The index is captured by value, as the loop variable no longer exists when the button is
    // clicked.
    format_buttons_[i]->on_click([this, i] { model_.switch_format(static_cast<ValueFormat>(i)); });
    fb->addWidget(format_buttons_[i]);
  }
  fb->addStretch(1);
  show_all_ = new Button(QStringLiteral("text-show-all"), ButtonVariant::Ghost, format_bar_);
  show_all_->set_label(QStringLiteral("Mostrar tudo"))
      .set_tooltip(QStringLiteral("Abre o valor inteiro no editor (pode demorar)"));
  show_all_->on_click([this] { model_.show_whole_text(); });
  fb->addWidget(show_all_);
  changed_mark_ = new ThemedLabel(QStringLiteral("alterado"), ThemeRole::Warning, 11, QFont::Normal,
                                  format_bar_);
  changed_mark_->setObjectName(QStringLiteral("text-changed"));
  fb->addWidget(changed_mark_);
  discard_ = new Button(QStringLiteral("text-discard"), ButtonVariant::Ghost, format_bar_);
  discard_->set_icon(Icon::Undo).set_label(QStringLiteral("Descartar"));
  discard_->on_click([this] { model_.discard(); });
  fb->addWidget(discard_);
  save_ = new Button(QStringLiteral("text-save"), ButtonVariant::Accent, format_bar_);
  save_->set_icon(Icon::Save).set_label(QStringLiteral("Salvar"));
  save_->on_click([this] { model_.save(); });
  fb->addWidget(save_);
  edp->addWidget(format_bar_);
  note_ = new ThemedLabel(QString(), ThemeRole::MutedText, 12, QFont::Normal, editor_page_);
  note_->setObjectName(QStringLiteral("value-note"));
  note_->setWordWrap(true);
  note_->setContentsMargins(14, 6, 14, 6);
  edp->addWidget(note_);
  editor_stack_ = new QStackedWidget(editor_page_);
  editor_ = new TextField(true, editor_stack_);
  editor_->setObjectName(QStringLiteral("value-editor"));
  connect(editor_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) model_.edit_text(editor_->text());
  });
  editor_stack_->addWidget(editor_);
  hex_list_ = new QListView(editor_stack_);
  hex_list_->setObjectName(QStringLiteral("value-hex-rows"));
  // The list holds no copy of the content: it asks ValueModel for the row count and for a row's
  // text through these two callbacks. The same list therefore serves both the hex form and a large
  // text.
  hex_model_ = new ValueRowsModel(
      model_, [this] { return model_.row_count(); },
      [this](std::size_t row) { return model_.row_text(row); }, hex_list_);
  hex_list_->setModel(hex_model_);
  // Lets the view measure one row and use that size for the rest, which matters at this many rows.
  // It holds only while the rows have the same height.
  hex_list_->setUniformItemSizes(true);
  // Hundreds of thousands of rows (a laid-out JSON array, a binary value's hex) are laid out a
  // batch per turn of the event loop: the first rows are drawn before the rest is placed.
  hex_list_->setLayoutMode(QListView::Batched);
  // With 300,000 rows this makes 37 batches.
  hex_list_->setBatchSize(8192);
  hex_list_->setFont(mono_font(12));
  hex_list_->setFrameShape(QFrame::NoFrame);
  // The view does not take ownership of a delegate; the parent given here is what deletes it.
  hex_list_->setItemDelegate(new HexRowDelegate(hex_list_));
  hex_list_->setSelectionMode(QAbstractItemView::NoSelection);
  editor_stack_->addWidget(hex_list_);
  edp->addWidget(editor_stack_, 1);
  body_->addWidget(editor_page_);

  collection_page_ = new QWidget(body_);
  auto* cp = new QVBoxLayout(collection_page_);
  cp->setContentsMargins(0, 0, 0, 0);
  cp->setSpacing(0);
  auto* bar = new BarWidget(collection_page_);
  auto* bl = row_layout(bar, 6, {10, 6, 10, 6});
  add_item_ = new Button(QStringLiteral("item-add"), ButtonVariant::Bordered, bar);
  add_item_->set_icon(Icon::Plus);
  add_item_->on_click([this] { model_.request_add_item(); });
  bl->addWidget(add_item_);
  bl->addStretch(1);
  count_ = new ThemedLabel(QString(), ThemeRole::MutedText, 11, QFont::Normal, bar);
  count_->setObjectName(QStringLiteral("items-count"));
  bl->addWidget(count_);
  more_ = new Button(QStringLiteral("items-more"), ButtonVariant::Bordered, bar);
  more_->on_click([this] { model_.load_more(); });
  bl->addWidget(more_);
  cp->addWidget(bar);
  column_header_ = new ColumnHeader(collection_page_);
  cp->addWidget(column_header_);
  // redraw_collection picks the page by index: 0 is the list, 1 the "Vazio." label. Keep the order
  // in which they are added.
  items_stack_ = new QStackedWidget(collection_page_);
  items_ = new ItemListView(model_, items_stack_);
  items_stack_->addWidget(items_);
  auto* empty = new ThemedLabel(QStringLiteral("Vazio."), ThemeRole::MutedText, 12, QFont::Normal,
                                items_stack_);
  empty->setObjectName(QStringLiteral("items-empty"));
  empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  empty->setContentsMargins(16, 16, 16, 16);
  items_stack_->addWidget(empty);
  cp->addWidget(items_stack_, 1);
  body_->addWidget(collection_page_);
}

// Names the page the stack has current. Closing a key does not switch pages, because redraw
// returns early then, so the last page's name remains.
QString ValuePanel::body_page() const {
  QWidget* w = body_->currentWidget();
  if (w == loading_page_) return QStringLiteral("loading");
  if (w == empty_page_) return QStringLiteral("empty");
  if (w == editor_page_) return QStringLiteral("editor");
  return QStringLiteral("collection");
}

// The editor's layout of a large text is most of what the panel holds: gone with the key.
void ValuePanel::release_editor() {
  if (!editor_holds_text_) return;
  editor_->set_text({});
  editor_holds_text_ = false;
  // The model's revision also starts at 0, so resetting the number alone would not make
  // redraw_string fill the editor again; the flag cleared above does.
  shown_editor_revision_ = 0;
}

void ValuePanel::redraw() {
  // Comes before the early return below so that closing a key frees the editor's text too. Content
  // that is neither a string nor a JSON document frees it as well.
  const auto& shown = model_.value();
  if (!shown || !(std::holds_alternative<StringValue>(shown->content) ||
                  std::holds_alternative<JsonDocument>(shown->content)))
    release_editor();
  if (!model_.value()) return;  // closed: the screen shows the key table
  redraw_header();
  const ValueState& v = *model_.value();
  auto empty_state = [&](Icon icon, const char* title, const char* text, QString type_line) {
    // The pixmap is made anew on each redraw with the current theme colour, and at the screen's
    // pixel ratio so that it stays sharp on a scaled display.
    empty_icon_->setPixmap(icon_pixmap(icon, 30, color(ThemeRole::MutedText), devicePixelRatioF()));
    empty_title_->setText(QString::fromUtf8(title));
    empty_text_->setText(QString::fromUtf8(text));
    // Centred in its row, the label would get the height of one line whatever it wraps to.
    empty_text_->setFixedHeight(empty_text_->heightForWidth(empty_text_->width()));
    empty_type_->setText(type_line);
    empty_type_->setVisible(!type_line.isEmpty());
    body_->setCurrentWidget(empty_page_);
  };
  // There is one handler for each alternative and no catch-all, so content of a new type does not
  // compile until it gets a page here. Strings and JSON documents share redraw_string, which tells
  // them apart itself.
  std::visit(db::Overloaded{
                 [&](const ValueLoading&) { body_->setCurrentWidget(loading_page_); },
                 [&](const ValueMissing&) {
                   empty_state(Icon::Empty, "A chave não existe mais",
                               "Ela expirou ou foi apagada. Atualize a lista (F5).", {});
                 },
                 [&](const StringValue&) { redraw_string(); },
                 [&](const CollectionValue&) { redraw_collection(); },
                 [&](const JsonDocument&) { redraw_string(); },
                 [&](const OtherType& o) {
                   empty_state(
                       Icon::Alert, "Tipo sem visualização",
                       "O valor é de um módulo do servidor que o Tavoln ainda não mostra. Use o "
                       "console (botão direito na chave > Abrir no console).",
                       QStringLiteral("Tipo: %1").arg(qs(o.type_name)));
                 },
             },
             v.content);
}

// Needs an open key, since the value is dereferenced unchecked; redraw has returned already when
// there is none.
void ValuePanel::redraw_header() {
  const ValueState& v = *model_.value();
  const bool writable = !model_.read_only();
  name_->setText(qs(db::bytes_display_text(*v.key)));
  rename_->setVisible(writable);
  delete_->setVisible(writable);
  // Metadata may be absent. The badge and chips are then hidden, not cleared, so they keep the
  // text of an earlier key until the next set_type or set_text. The TTL label stays visible and
  // gets its text from the optional as it is.
  type_badge_->setVisible(v.meta.has_value());
  type_chip_->setVisible(v.meta.has_value());
  auto* ttl = static_cast<TtlBadge*>(ttl_);
  const bool expires = v.meta && v.meta->ttl_ms;
  ttl->set_text(qs(value_ttl_text(v.meta)),
                expires ? ThemeRole::Warning : ThemeRole::SecondaryText);
  // Changing the TTL takes both a connection that may write and loaded metadata to start from.
  ttl->set_clickable(v.meta.has_value() && writable);
  // Tests whether the server gave a figure, not its value: a length of 0 still shows the chip, and
  // a missing one hides it.
  size_chip_->setVisible(v.meta && v.meta->length);
  memory_chip_->setVisible(v.meta && v.meta->memory);
  encoding_chip_->setVisible(v.meta && v.meta->encoding);
  if (v.meta) {
    static_cast<TypeBadge*>(type_badge_)->set_type(v.meta->key_type);
    static_cast<Chip*>(type_chip_)->set_text(qs(db::key_type_label(v.meta->key_type)));
    if (v.meta->length)
      static_cast<Chip*>(size_chip_)
          ->set_text(qs(value_size_text(v.meta->key_type, *v.meta->length)));
    if (v.meta->memory)
      static_cast<Chip*>(memory_chip_)
          ->set_text(qs(byte_size_text(*v.meta->memory) + " na memória"));
    if (v.meta->encoding) static_cast<Chip*>(encoding_chip_)->set_text(qs(*v.meta->encoding));
  }
  error_->setText(v.error ? qs(*v.error) : QString());
  error_->setVisible(v.error.has_value());
}

// Draws both strings and JSON documents. For a document string_value() is null, which hides the
// whole format bar with its save and discard buttons and leaves only the note and the content.
void ValuePanel::redraw_string() {
  body_->setCurrentWidget(editor_page_);
  const StringValue* s = model_.string_value();
  format_bar_->setVisible(s != nullptr);
  if (s) {
    for (int i = 0; i < 3; ++i) format_buttons_[i]->set_selected(static_cast<int>(s->format) == i);
    const bool changed = model_.editor_changed();
    changed_mark_->setVisible(changed);
    discard_->setVisible(changed);
    // Saving is offered only where the editor holds the complete value in an editable form. Of a
    // value that is too large just the first bytes are here, so writing them back would lose the
    // rest.
    save_->setVisible(s->format != ValueFormat::Hex && !s->too_large && !model_.read_only());
    save_->set_label(model_.value()->saving ? QStringLiteral("Salvando…")
                                            : QStringLiteral("Salvar"));
    // The button also stays disabled while a save runs, so a second click cannot start another
    // one.
    save_->set_disabled(!changed || model_.value()->saving);
    // The first match wins. A cut-off value that is also drawn as rows gets the note about being
    // cut off, as that is the one that says the content is incomplete.
    if (s->too_large) {
      note_->setText(qs("Valor grande (" + byte_size_text(s->total_len) +
                        "): mostrando só os primeiros " + byte_size_text(s->raw.size()) +
                        ". Para editar, use o console."));
    } else if (model_.text_rows()) {
      note_->setText(QStringLiteral(
          "Valor grande: mostrado em linhas, só para ver. \"Mostrar tudo\" abre no editor."));
    } else if (s->format == ValueFormat::Text && s->escaped) {
      // The literal is escaped once more than what is read on screen: the four backslashes appear
      // as two, which is how a single backslash of the value is shown in this form.
      note_->setText(QStringLiteral(
          "O valor tem bytes que não são texto: eles aparecem como \\xNN (e \\\\ é uma barra). "
          "Salvar converte de volta."));
    } else {
      note_->clear();
    }
  } else {
    note_->setText(QStringLiteral(
        "Documento do RedisJSON (só leitura aqui: edite pelo console com JSON.SET)."));
  }
  // An empty note is hidden because its margins, 6 px above and below, would otherwise still take
  // up room.
  note_->setVisible(!note_->text().isEmpty());
  show_all_->setVisible(model_.text_rows());
  hex_model_->sync();
  const bool rows = model_.hex_rows() || model_.text_rows();
  // The cast gives both branches a common type: a QListView pointer and a TextField pointer have
  // none that the compiler would find by itself.
  editor_stack_->setCurrentWidget(rows ? static_cast<QWidget*>(hex_list_) : editor_);
  if (rows) {
    // A text drawn as rows is never laid out whole; one the editor held before goes.
    if (model_.text_rows()) release_editor();
    // What follows only sets up the editor, which is not on screen while rows are drawn.
    return;
  }
  // Redraw runs on every changed signal, so the text is set only when the model has put a new one
  // there; setting it each time would replace the editor's content under the user's hands. If
  // revision 3 is shown and the model is still at 3, nothing happens; after a discard it is at 4
  // and the text is replaced. The flag covers an editor that was emptied in between.
  if (shown_editor_revision_ != model_.editor_revision() || !editor_holds_text_) {
    shown_editor_revision_ = model_.editor_revision();
    editor_->set_text(model_.editor_text());
    editor_holds_text_ = true;
  }
  // Applied on every redraw, outside the check above, because both can change while the text stays
  // the same.
  editor_->set_read_only(model_.editor_read_only());
  editor_->set_highlight(model_.editor_json() ? HighlightMode::Json : HighlightMode::None);
}

// Called only from the CollectionValue branch of redraw, which is why the pointer is used without
// a null test.
void ValuePanel::redraw_collection() {
  body_->setCurrentWidget(collection_page_);
  const CollectionValue* c = model_.collection();
  add_item_->setVisible(!model_.read_only());
  add_item_->set_label(qs(add_item_label(c->key_type)));
  const std::size_t n = c->items.size();
  // A next page means that n is only what has been loaded so far. With 100 items the label says
  // "100 carregados" while more can follow, and "100 no total" once the last page is in.
  if (c->next_page) {
    count_->setText(QStringLiteral("%1 carregados").arg(n));
    more_->setVisible(true);
    more_->set_label(c->loading_more ? QStringLiteral("Carregando…")
                                     : QStringLiteral("Carregar mais"));
    // Blocks a second request for the same page while the first one is on its way.
    more_->set_disabled(c->loading_more);
  } else {
    count_->setText(QStringLiteral("%1 no total").arg(n));
    more_->setVisible(false);
  }
  static_cast<ColumnHeader*>(column_header_)->set_columns(item_columns(c->key_type));
  items_->list_model()->sync();
  // An empty list with a next page also shows "Vazio."; the button to load more stays visible
  // above it.
  items_stack_->setCurrentIndex(n == 0 ? 1 : 0);
  // Items can change in how they are drawn while their number stays the same, as when a first
  // click arms a removal. The rows are painted on the viewport, so the update has to go there and
  // not to the view.
  items_->viewport()->update();
}

}  // namespace tavoln::ui
