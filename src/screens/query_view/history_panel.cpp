// The history panel: listing, search, the painted rows and the two-click erase.
#include "screens/query_view/history_panel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "screens/query_view/result_panel.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// Lists the past runs stored under one key, newest first, with a search, a cap on the rows shown
// and an erase that takes two clicks. Everything passes through HistoryPanel::refresh(): it stores
// the result of list_history() in listing_ and derives the rows, the empty text, the count line
// and the clear button from it. Rows are kept in a pool and refilled, and a row measures and
// paints itself from the same wrapped lines. The panel only reads the history; loading, opening,
// copying, erasing and closing leave it as signals.
constexpr int kRowPadX = 12;
constexpr int kRowPadY = 8;
constexpr int kRowGap = 4;
constexpr int kMetaHeight = 20;
constexpr int kPreviewLines = 3;
// Two 24 px buttons and the 2 px between them. The painted row keeps this width free even while
// the buttons are hidden, so the text does not shift on hover.
constexpr int kActionsWidth = 24 + 2 + 24;

Button* small_icon_button(const QString& id, Icon icon, const QString& tip) {
  auto* b = new Button(id, ButtonVariant::Ghost);
  b->set_icon(icon).set_tooltip(tip);
  b->setFixedSize(24, 24);
  return b;
}

}  // namespace

// Walks from the newest item back. `total` counts the key's items, `found` those that also match
// the search, and `rows` stops growing at the cap. The loop goes on past the cap because both
// counts need the whole history.
HistoryListing list_history(const QueryHistory& history, const std::string& key,
                            std::string_view search) {
  HistoryListing out;
  // Trimmed first, so a search of spaces alone counts as no search.
  const std::string needle = db::unicode_lower(db::trim_unicode_whitespace(search));
  out.searching = !needle.empty();
  // One buffer serves all items, sparing a new string for each.
  std::string lowered;
  const auto& items = history.items();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->db != key) continue;
    ++out.total;
    if (out.searching) {
      lowered.clear();
      db::append_unicode_lower(lowered, it->sql);
      if (lowered.find(needle) == std::string::npos) continue;
    }
    ++out.found;
    if (out.rows.size() < kHistoryShownRows) out.rows.push_back(*it);
  }
  return out;
}

// An empty history is tested first, since `found` is 0 there too. The second text is thus left for
// a search without hits; none means there are rows to show.
std::optional<std::string> history_empty_text(const HistoryListing& listing) {
  if (listing.total == 0) return std::string(kHistoryEmptyText);
  if (listing.found == 0) return std::string(kHistoryNothingFound);
  return std::nullopt;
}

std::optional<std::string> history_count_line(const HistoryListing& listing) {
  // At exactly the cap nothing is left out, so no line is needed.
  if (listing.found <= kHistoryShownRows) return std::nullopt;
  return fmt::format("Mostrando as {} mais recentes de {}{}", kHistoryShownRows,
                     format_thousands(listing.found), listing.searching ? " encontradas" : "");
}

// Puts the SQL on one line: each run of whitespace becomes one space, and none stays at either
// end. A line break and two spaces between "SELECT" and "1" give "SELECT 1".
std::string history_preview(std::string_view sql) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < sql.size();) {
    std::uint32_t cp = 0;
    std::size_t n = db::decode_utf8(sql, i, cp);
    if (n == 0) n = 1;  // an invalid byte is kept as a letter
    else if (db::is_unicode_whitespace(cp)) {
      // The space is only noted here and written before the next character, so trailing whitespace
      // never reaches the result; leading whitespace is dropped because `out` is still empty.
      gap = !out.empty();
      i += n;
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(sql.substr(i, n));
    i += n;
  }
  return out;
}

// --- the row ---------------------------------------------------------------------------

HistoryRow::HistoryRow(QWidget* parent)
    : QWidget(parent),
      open_(small_icon_button("history-open", Icon::ExternalLink, "Abrir numa aba nova")),
      copy_(small_icon_button("history-copy", Icon::Copy, "Copiar o SQL")) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  open_->setParent(this);
  copy_->setParent(this);
  // Hidden explicitly, or they would appear together with the row instead of on hover.
  open_->hide();
  copy_->hide();
}

// Called again whenever the panel refills the row. The flattened text is kept for measuring and
// painting, and the layout is told because the number of lines may change.
void HistoryRow::set_item(std::size_t index, HistoryItem item) {
  setObjectName(QStringLiteral("history-item-%1").arg(index));
  open_->setObjectName(QStringLiteral("history-open-%1").arg(index));
  copy_->setObjectName(QStringLiteral("history-copy-%1").arg(index));
  item_ = std::move(item);
  preview_ = qs(history_preview(item_.sql));
  updateGeometry();
  update();
}

// Wraps the preview for `width` into at most kPreviewLines lines. heightForWidth() and
// paintEvent() both use it, so the height reserved and the lines drawn agree.
QStringList HistoryRow::preview_lines(int width) const {
  const int room = std::max(1, width - 2 * kRowPadX);
  QTextLayout layout(preview_, mono_font(12));
  QTextOption option;
  // A long name or literal without spaces is broken inside instead of running past the edge.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  // The offset just after the last line laid out; if it falls short of the text's end, something
  // was cut off.
  int taken = 0;
  while (lines.size() < kPreviewLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(room);
    lines << preview_.mid(line.textStart(), line.textLength());
    taken = line.textStart() + line.textLength();
  }
  layout.endLayout();
  // At least one line comes back, so lines.back() is valid and an empty preview still has a line's
  // height.
  if (lines.isEmpty()) lines << QString();
  if (taken < preview_.size()) {
    // The rest is cut off: the last line ends in an ellipsis.
    const QFontMetrics fm(mono_font(12));
    // The ellipsis is added by hand because the line itself already fits and would not be elided.
    // elidedText() then shortens the line only if the added mark makes it too wide.
    lines.back() =
        fm.elidedText(lines.back().trimmed() + QStringLiteral("…"), Qt::ElideRight, room);
  }
  return lines;
}

int HistoryRow::heightForWidth(int width) const {
  // The fixed parts add up to 41 px, the last one being the border line: three lines of 15 px give
  // 86. paintEvent() and place_buttons() measure the bottom line up from the height with the same
  // constants.
  const int lines = static_cast<int>(preview_lines(width).size());
  return kRowPadY + lines * QFontMetrics(mono_font(12)).lineSpacing() + kRowGap + kMetaHeight +
         kRowPadY + 1;
}

QSize HistoryRow::sizeHint() const {
  // Without a width yet, the panel's fixed width is assumed.
  const int w = width() > 0 ? width() : 340;
  return {w, heightForWidth(w)};
}

void HistoryRow::resizeEvent(QResizeEvent*) { place_buttons(); }

void HistoryRow::place_buttons() {
  // Centres the buttons on the bottom line: in a row 86 px high its middle is at 67, so a 24 px
  // button starts at 55.
  const int y = height() - 1 - kRowPadY - kMetaHeight / 2 - 12;
  copy_->move(width() - kRowPadX - 24, y);
  open_->move(width() - kRowPadX - kActionsWidth, y);
}

// Moving onto one of the buttons does not send the row a leave event, as they are its children, so
// they stay visible under the pointer.
void HistoryRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  open_->show();
  copy_->show();
  update();
}

void HistoryRow::leaveEvent(QEvent*) {
  hovered_ = false;
  open_->hide();
  copy_->hide();
  update();
}

void HistoryRow::mouseReleaseEvent(QMouseEvent* event) {
  // The two buttons take their own clicks: only the row's own surface loads the item.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) emit clicked();
}

void HistoryRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_) p.fillRect(rect(), hover_tint());
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));

  const QFont mono = mono_font(12);
  p.setFont(mono);
  p.setPen(color(ThemeRole::Text));
  const int ls = QFontMetrics(mono).lineSpacing();
  int y = kRowPadY;
  for (const QString& line : preview_lines(width())) {
    p.drawText(QRect(kRowPadX, y, width() - 2 * kRowPadX, ls), Qt::AlignLeft | Qt::AlignVCenter,
               line);
    y += ls;
  }

  const int top = height() - 1 - kRowPadY - kMetaHeight;
  int left = kRowPadX;
  // The bottom line fills from both ends: the icon moves `left` on, the time and the run count
  // pull `right` in, and the summary gets what remains. In a row 339 px wide, `right` starts at
  // 271.
  int right = width() - kRowPadX - kActionsWidth - 6;
  const auto [icon, tone] = [&]() -> std::pair<Icon, ThemeRole> {
    switch (item_.outcome) {
      case HistoryOutcome::Error: return {Icon::Alert, ThemeRole::Danger};
      case HistoryOutcome::Cancelled: return {Icon::Stop, ThemeRole::Warning};
      // Leaves the switch for the return below, which gives the check mark.
      case HistoryOutcome::Ok: break;
    }
    return {Icon::Check, ThemeRole::Success};
  }();
  paint_icon(p, QRectF(left, top + (kMetaHeight - 12) / 2.0, 12, 12), icon, 12, color(tone));
  left += 12 + 6;

  p.setFont(ui_font(11));
  const QFontMetrics fm(p.font());
  const QString time = qs(relative_time_text(static_cast<std::int64_t>(item_.at)));
  const int tw = fm.horizontalAdvance(time);
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(QRect(right - tw, top, tw, kMetaHeight), Qt::AlignVCenter | Qt::AlignRight, time);
  right -= tw + 6;
  // A single run gets no chip. From two on, "2×" is drawn with 4 px on each side of the text.
  if (item_.runs >= 2) {
    const QString runs = QStringLiteral("%1×").arg(item_.runs);
    const int cw = fm.horizontalAdvance(runs) + 8;
    const QRectF chip(right - cw, top + 2, cw, kMetaHeight - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::FaintOverlay));
    p.drawRoundedRect(chip, 4, 4);
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(chip, Qt::AlignCenter, runs);
    right -= cw + 6;
  }
  // In a very narrow row the ends may cross; the width then stops at 0 instead of going negative.
  const int sw = std::max(0, right - left);
  p.setPen(
      color(item_.outcome == HistoryOutcome::Error ? ThemeRole::Danger : ThemeRole::SecondaryText));
  // The summary is flattened like the SQL, so one with line breaks still fits on this single line.
  p.drawText(QRect(left, top, sw, kMetaHeight), Qt::AlignVCenter | Qt::AlignLeft,
             fm.elidedText(qs(history_preview(item_.summary)), Qt::ElideRight, sw));
}

// --- the panel -------------------------------------------------------------------------

HistoryPanel::HistoryPanel(const QueryHistory* history, std::string key, QWidget* parent)
    : QWidget(parent), history_(history), key_(std::move(key)) {
  // `history_` is not owned and may be null, in which case refresh() shows an empty listing.
  setObjectName("history-panel");
  setFixedWidth(340);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(1, 0, 0, 0);  // the left border
  col->setSpacing(0);

  auto* header = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
    paint_icon(p, QRectF(12, (r.height() - 14) / 2.0, 14, 14), Icon::History, 14,
               color(ThemeRole::MutedText));
    p.setFont(ui_font(13, QFont::DemiBold));
    p.setPen(color(ThemeRole::Text));
    p.drawText(QRect(32, 0, r.width() - 32, r.height() - 1), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Histórico"));
  });
  header->setObjectName("history-header");
  header->setFixedHeight(40);
  auto* row = new QHBoxLayout(header);
  // The title is painted by the strip itself; the layout holds only the buttons, pushed right by
  // the stretch, and leaves the bottom pixel to the border.
  row->setContentsMargins(12, 0, 6, 1);
  row->setSpacing(6);
  row->addStretch(1);
  clear_ = new Button("history-clear", ButtonVariant::Ghost);
  clear_->set_icon(Icon::Trash).set_tooltip("Apaga o histórico desta conexão (clique duas vezes)");
  clear_->on_click([this] { clear_click(); });
  row->addWidget(clear_);
  auto* close =
      small_icon_button("history-close", Icon::Close,
                        qs(label_with_shortcut("Fechar", "toggle-history", current_keybindings())));
  close->on_click([this] { emit close_requested(); });
  row->addWidget(close);
  col->addWidget(header);

  auto* search_box = new QWidget;
  auto* sb = new QVBoxLayout(search_box);
  sb->setContentsMargins(10, 8, 10, 8);
  search_ = new TextField(false);
  search_->setObjectName("history-search");
  search_->set_placeholder("Buscar no histórico…");
  sb->addWidget(search_);
  col->addWidget(search_box);
  connect(search_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) {
      // A changed search disarms the erase, so the confirming click cannot follow a different
      // listing.
      clear_armed_ = false;
      refresh();
    } else if (e.kind == TextInputEvent::Kind::Cancelled) {
      // Cancelling works in two steps: with text in the field it clears the search, and with none
      // it asks for the panel to be closed.
      if (search_->text().empty()) {
        emit close_requested();
        return;
      }
      search_->set_text("");
      clear_armed_ = false;
      refresh();
    }
  });

  auto* empty = new ThemedLabel(QString(), ThemeRole::MutedText, 12);
  empty->setObjectName("history-empty");
  empty->setWordWrap(true);
  empty->setContentsMargins(14, 16, 14, 16);
  empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  empty_ = empty;
  col->addWidget(empty_);

  scroll_ = new QScrollArea;
  scroll_->setObjectName("history-list");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // Rows wrap to the width available, so there is nothing to scroll sideways.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  rows_layout_ = new QVBoxLayout(list);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(0);
  // Stays last in the layout: refresh() inserts rows before it, and it keeps a short list at the
  // top.
  rows_layout_->addStretch(1);
  scroll_->setWidget(list);
  list->setAutoFillBackground(false);  // setWidget turns it on: the panel's surface shows through
  col->addWidget(scroll_, 1);

  auto* count = new ThemedLabel(QString(), ThemeRole::MutedText, 11);
  count->setObjectName("history-count");
  count->setContentsMargins(14, 10, 14, 10);
  count_ = count;
  col->addWidget(count_);
  // Comes last because it uses the search field, both labels, the clear button and the row layout.
  refresh();
}

std::vector<HistoryRow*> HistoryPanel::shown_rows() const {
  // The pool may hold more rows than the listing; the first ones, as many as the listing has, are
  // those on show.
  return {rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(listing_.rows.size())};
}

QString HistoryPanel::empty_text() const {
  // isVisibleTo() asks whether the label would show if the panel did, so the answer also holds
  // while the panel is hidden.
  return empty_->isVisibleTo(this) ? static_cast<QLabel*>(empty_)->text() : QString();
}

QString HistoryPanel::count_text() const {
  return count_->isVisibleTo(this) ? static_cast<QLabel*>(count_)->text() : QString();
}

// Lists again and brings every part into line with the result. The pool grows to the largest
// listing so far and never shrinks; surplus rows are hidden.
void HistoryPanel::refresh() {
  listing_ = history_ ? list_history(*history_, key_, search_->text()) : HistoryListing{};
  // Rows are kept and refilled: typing in the search does not rebuild widgets.
  while (rows_.size() < listing_.rows.size()) {
    auto* r = new HistoryRow;
    const std::size_t at = rows_.size();
    // The handlers capture the row and read its item when clicked, so a refilled row sends its
    // present SQL, not the one it was created with.
    connect(r, &HistoryRow::clicked, this, [this, r] { emit load_requested(r->item().sql); });
    connect(r->open_button(), &QAbstractButton::clicked, this,
            [this, r] { emit open_requested(r->item().sql); });
    connect(r->copy_button(), &QAbstractButton::clicked, this,
            [this, r] { emit copy_requested(r->item().sql); });
    // A row's place in the layout equals its index in rows_, ahead of the stretch.
    rows_layout_->insertWidget(static_cast<int>(at), r);
    rows_.push_back(r);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i < listing_.rows.size()) {
      rows_[i]->set_item(i, listing_.rows[i]);
      rows_[i]->show();
    } else rows_[i]->hide();
  }
  const auto empty = history_empty_text(listing_);
  static_cast<QLabel*>(empty_)->setText(empty ? qs(*empty) : QString());
  empty_->setVisible(empty.has_value());
  const auto count = history_count_line(listing_);
  static_cast<QLabel*>(count_)->setText(count ? qs(*count) : QString());
  count_->setVisible(count.has_value());
  sync_clear_button();
}

// Returns the panel to its starting state: no search, erase disarmed, list at the top. The listing
// is renewed after the search is cleared, since it reads that field.
void HistoryPanel::reset_and_focus() {
  search_->set_text("");
  clear_armed_ = false;
  scroll_->verticalScrollBar()->setValue(0);
  refresh();
  search_->focus();
}

// The first click only arms the button and changes its label; the second emits the request.
// Disarming comes before refresh(), which restores the label, and the listing is read after the
// signal so that it shows what a directly connected receiver has done.
void HistoryPanel::clear_click() {
  if (!clear_armed_) {
    clear_armed_ = true;
    sync_clear_button();
    return;
  }
  clear_armed_ = false;
  emit clear_requested();
  refresh();
}

void HistoryPanel::sync_clear_button() {
  // Goes by `total`, not `found`, so a search without hits does not take the button away.
  clear_->setVisible(listing_.total > 0);
  clear_->set_label(clear_armed_ ? "Apagar tudo?" : "Limpar");
  clear_->set_text_role(clear_armed_ ? ThemeRole::Danger : ThemeRole::MutedText);
}

void HistoryPanel::showEvent(QShowEvent* event) {
  // Runs recorded by other tabs while this one was hidden show at once.
  refresh();
  QWidget::showEvent(event);
}

void HistoryPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRect(0, 0, 1, height()), color(ThemeRole::StrongBorder));
}

}  // namespace tavoln::ui
