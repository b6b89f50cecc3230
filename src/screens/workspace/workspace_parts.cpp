// The status bar, empty state, confirmation, prompt and quick search panels.
#include "screens/workspace/workspace_parts.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/workspace_host.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// Lays out and paints the workspace's small panels by hand, in pixel sums instead of Qt layouts.
// Each panel measures its text, places its child controls in resizeEvent and draws the rest in
// paintEvent, so a number changed in one of these usually has to change in the others. The status
// bar, empty state and quick search read their data from the workspace host as they need it. The
// confirmation and the prompt hold texts handed to them when they are built.
QString with_shortcut(std::string_view label, std::string_view command) {
  return qs(label_with_shortcut(label, command, current_keybindings()));
}

Button* icon_button(const char* id, Icon icon, QWidget* parent) {
  // The Qt parent owns the button and deletes it with the bar, so the raw pointer needs no
  // cleanup.
  auto* b = new Button(QString::fromLatin1(id), ButtonVariant::Ghost, parent);
  b->set_icon(icon);
  return b;
}

int wrapped_height(const QFont& font, const QString& text, int width) {
  // The width is held at 1 or more because callers subtract margins first: a panel 80 wide asks
  // for 80 - 90 = -10. The 10000 only gives the wrapped text room to grow downwards.
  return QFontMetrics(font)
      .boundingRect(QRect(0, 0, std::max(1, width), 10000), Qt::TextWordWrap, text)
      .height();
}

}  // namespace

// --- status bar ---------------------------------------------------------------------------

WorkspaceStatusBar::WorkspaceStatusBar(WorkspaceHost* workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setObjectName(QStringLiteral("status-bar"));
  setFixedHeight(kHeight);
  sidebar_ = icon_button("status-sidebar", Icon::PanelLeft, this);
  search_ = icon_button("status-search", Icon::Search, this);
  new_query_ = icon_button("status-new-query", Icon::Code, this);
  refresh_ = icon_button("status-refresh", Icon::Refresh, this);
  // The state is read at the moment of the click, so the button toggles correctly even if the
  // sidebar was hidden by other means.
  sidebar_->on_click([this] { workspace_->set_sidebar_hidden(!workspace_->sidebar_hidden()); });
  search_->on_click([this] { workspace_->open_quick_search(); });
  new_query_->on_click([this] { workspace_->new_query_tab(); });
  refresh_->on_click([this] { workspace_->request_schema_reload(); });
  // This must follow the creation of all four buttons, since refresh() sets a tooltip on each.
  refresh();
}

QString WorkspaceStatusBar::connection_text() const {
  return qs(workspace_->connection_description());
}

void WorkspaceStatusBar::refresh() {
  const bool hidden = workspace_->sidebar_hidden();
  // The button looks selected while the sidebar is visible, hence the negation.
  sidebar_->set_selected(!hidden);
  sidebar_->set_tooltip(with_shortcut(
      hidden ? "Mostrar a barra lateral" : "Ocultar a barra lateral", "toggle-sidebar"));
  search_->set_tooltip(with_shortcut("Busca rápida", "quick-search"));
  new_query_->set_tooltip(with_shortcut("Nova consulta", "new-query"));
  refresh_->set_tooltip(with_shortcut("Recarregar a estrutura", "refresh-schema"));
  // The connection dot and the description are painted, not child widgets, so they need a repaint
  // to follow the workspace.
  update();
}

void WorkspaceStatusBar::resizeEvent(QResizeEvent*) {
  // The buttons are square and leave at least 4 pixels of the bar's height free.
  const int bh = std::min(kHeight - 4, sidebar_->sizeHint().height());
  const int bw = bh;
  const int y = (kHeight - bh) / 2;
  sidebar_->setGeometry(4, y, bw, bh);
  int x = width() - 6 - bw;
  // Placed from right to left, which makes search the leftmost of the three. With a width of 800
  // and 22-pixel buttons, x is 772, 748 and 724. paintEvent relies on search's left edge as the
  // limit for its text.
  for (Button* b : {refresh_, new_query_, search_}) {
    b->setGeometry(x, y, bw, bh);
    x -= bw + 2;
  }
}

void WorkspaceStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), color(ThemeRole::Background));
  p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  p.setFont(ui_font(11));
  // QRect::right() is the last pixel inside the rectangle: a button at 4 with width 22 gives 25,
  // so the separator stands at 31.
  const int sep_x = sidebar_->geometry().right() + 6;
  p.fillRect(QRect(sep_x, (kHeight - 12) / 2, 1, 12), color(ThemeRole::Border));
  const bool ok = workspace_->server_responding();
  p.setPen(Qt::NoPen);
  p.setBrush(color(ok ? ThemeRole::Success : ThemeRole::Danger));
  p.drawEllipse(QRectF(sep_x + 6, (kHeight - 6) / 2.0, 6, 6));
  p.setPen(color(ThemeRole::MutedText));
  const QString state = ok ? QStringLiteral("Conectado") : QStringLiteral("Sem conexão");
  const int state_x = sep_x + 16;
  const int state_w = QFontMetrics(p.font()).horizontalAdvance(state);
  p.drawText(QRect(state_x, 0, state_w + 1, kHeight), Qt::AlignVCenter, state);
  // The description shrinks with "…" and never pushes the buttons out.
  const int right_end = search_->geometry().left() - 10;
  const int left_end = state_x + state_w + 16;
  // In a narrow window there may be no room between the state word and the buttons; the
  // description and its separator are then left out.
  if (right_end > left_end) {
    p.fillRect(QRect(right_end + 4, (kHeight - 12) / 2, 1, 12), color(ThemeRole::Border));
    const QString text = QFontMetrics(p.font()).elidedText(connection_text(), Qt::ElideRight,
                                                           right_end - left_end - 6);
    p.drawText(QRect(left_end, 0, right_end - left_end - 6, kHeight),
               Qt::AlignVCenter | Qt::AlignRight, text);
  }
}

// --- empty state --------------------------------------------------------------------------

WorkspaceEmptyState::WorkspaceEmptyState(WorkspaceHost* workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setObjectName(QStringLiteral("workspace-empty"));
}

std::vector<std::pair<std::string, std::string>> WorkspaceEmptyState::shortcut_rows() const {
  std::vector<std::pair<std::string, std::string>> rows = {{"new-query", "Nova consulta"}};
  // A read-only connection is not offered the new-table shortcut, so the list has six rows instead
  // of seven.
  if (!workspace_->read_only()) rows.emplace_back("new-table", "Nova tabela");
  rows.insert(rows.end(), {{"quick-search", "Busca rápida"},
                           {"focus-sidebar-filter", "Filtrar a barra lateral"},
                           {"toggle-sidebar", "Mostrar/ocultar a barra lateral"},
                           {"run-query", "Executar consulta"},
                           {"close-tab", "Fechar aba"}});
  return rows;
}

namespace {

constexpr int kEmptyStateMargin = 24;
const char* const kEmptyStateHint =
    "Escolha uma tabela na barra lateral ou abra uma nova consulta.";

}  // namespace

QString WorkspaceEmptyState::title_shown() const {
  // Painting and the tooltip test both use this elided title. The font has to match the one
  // paintEvent sets, or the text would be cut at the wrong place.
  return QFontMetrics(ui_font(16, 600))
      .elidedText(qs(workspace_->title()), Qt::ElideRight, width() - 2 * kEmptyStateMargin);
}

QString WorkspaceEmptyState::hint_shown() const {
  return QFontMetrics(ui_font(13))
      .elidedText(QString::fromUtf8(kEmptyStateHint), Qt::ElideRight,
                  width() - 2 * kEmptyStateMargin);
}

void WorkspaceEmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QString whole = qs(workspace_->title());
  // The tooltip holds the full title only when the shown one was cut. It is worked out on resize
  // because the fit depends on the width.
  setToolTip(title_shown() == whole ? QString() : whole);
}

void WorkspaceEmptyState::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), color(ThemeRole::Surface));
  const auto rows = shortcut_rows();
  const int rows_h = static_cast<int>(rows.size()) * 26 + 6;
  // This sum must match the steps y takes below. Seven rows give 7 * 26 + 6 = 188 and a total of
  // 334, so in a height of 600 the block starts at 133.
  const int total = 64 + 18 + 22 + 6 + 18 + 18 + rows_h;
  // The minimum of 8 keeps the top of the block visible: below a height of 350 the lower rows are
  // cut off, not the icon.
  int y = std::max(8, (height() - total) / 2);
  const QRectF tile((width() - 64) / 2.0, y, 64, 64);
  paint_panel(p, tile, 16, color(ThemeRole::RaisedSurface), color(ThemeRole::Border));
  paint_icon(p, tile.adjusted(17, 17, -17, -17), Icon::Database, 30, workspace_->badge_color());
  y += 64 + 18;
  p.setPen(color(ThemeRole::Text));
  p.setFont(ui_font(16, 600));
  p.drawText(QRect(kEmptyStateMargin, y, width() - 2 * kEmptyStateMargin, 22), Qt::AlignCenter,
             title_shown());
  y += 22 + 6;
  p.setPen(color(ThemeRole::SecondaryText));
  p.setFont(ui_font(13));
  p.drawText(QRect(kEmptyStateMargin, y, width() - 2 * kEmptyStateMargin, 18), Qt::AlignCenter,
             hint_shown());
  // Skips the hint, the gap under it and the 6 pixels already counted in rows_h.
  y += 18 + 18 + 6;
  const int col_w = 320;
  const int x0 = (width() - col_w) / 2;
  for (const auto& [command, label] : rows) {
    p.setPen(color(ThemeRole::SecondaryText));
    p.setFont(ui_font(13));
    p.drawText(QRect(x0, y, col_w, 20), Qt::AlignVCenter | Qt::AlignLeft, qs(label));
    // A command with no key bound keeps its label and simply gets no key cap.
    if (auto keys = shortcut_label(command, current_keybindings())) {
      const QFont kf = ui_font(11);
      const QString k = qs(*keys);
      const int kw = QFontMetrics(kf).horizontalAdvance(k) + 12;
      // The caps line up on the right edge of the 320-pixel column, whatever the width of their
      // text.
      const QRectF cap(x0 + col_w - kw, y, kw, 20);
      paint_panel(p, cap, 4, color(ThemeRole::RaisedSurface), color(ThemeRole::Border));
      p.setFont(kf);
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(cap, Qt::AlignCenter, k);
    }
    y += 26;
  }
}

// --- confirmation -------------------------------------------------------------------------

ConfirmPanel::ConfirmPanel(const PendingConfirm& confirm, QWidget* parent)
    : QWidget(parent),
      title_(qs(confirm.title)),
      message_(qs(confirm.message)),
      danger_(confirm.danger) {
  setObjectName(QStringLiteral("confirm"));
  set_key_context(this, "ConfirmModal");
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  // Qt's default Tab order follows the order of creation, so Cancel comes before the confirming
  // button, and the copy button comes last.
  cancel_ = new Button(QStringLiteral("confirm-cancel"), ButtonVariant::Ghost, this);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true);
  ok_ = new Button(QStringLiteral("confirm-ok"),
                   danger_ ? ButtonVariant::Danger : ButtonVariant::Accent, this);
  ok_->set_label(qs(confirm.confirm_label)).set_large(true);
  // Only a confirmation with a command gets a copy button. resizeEvent and paintEvent test copy_
  // before they place or draw anything for it.
  if (const std::optional<std::string> command = confirm_command(confirm)) {
    command_ = qs(*command);
    if (!danger_) icon_ = Icon::Wrench;
    copy_ = new Button(QStringLiteral("confirm-copy-command"), ButtonVariant::Bordered, this);
    copy_->set_label(QStringLiteral("Copiar")).set_icon(Icon::Copy);
  }
}

int ConfirmPanel::message_height(int width) const {
  // The 90 pixels taken off are margin, icon, gap and margin, the same as text_w in paintEvent. If
  // the two differed, the text would wrap into another number of lines than was measured.
  return wrapped_height(ui_font(13), message_, width - 20 - 36 - 14 - 20);
}

// The command line's box: one line of monospace text beside its copy button.
int ConfirmPanel::command_height() const { return command_.isEmpty() ? 0 : 12 + 32; }

QRect ConfirmPanel::command_rect() const {
  if (command_.isEmpty()) return {};
  const int text_x = 20 + 36 + 14;
  // The 46 is the top margin of 20, the title's 20 and a gap of 6. At width 440 with a message 34
  // high, the box is at (70, 92) and 350 wide.
  return {text_x, 46 + message_height(width()) + 12, width() - text_x - 20, 32};
}

int ConfirmPanel::heightForWidth(int width) const {
  // The body is never lower than the 36-pixel icon: an empty message with no command leaves a text
  // block of only 26.
  const int body = 20 + std::max(36, 20 + 6 + message_height(width) + command_height()) + 20;
  // The footer takes 59 pixels: the line, 14 above the buttons, their 30 and 14 below.
  return body + 1 + 14 + 30 + 14;
}

void ConfirmPanel::resizeEvent(QResizeEvent*) {
  // The footer is measured from the bottom edge, so any extra height opens up between the message
  // and the buttons.
  const int footer_y = height() - 14 - 30;
  const QSize ok = ok_->sizeHint(), cancel = cancel_->sizeHint();
  ok_->setGeometry(width() - 20 - ok.width(), footer_y, ok.width(), 30);
  cancel_->setGeometry(ok_->x() - 8 - cancel.width(), footer_y, cancel.width(), 30);
  if (copy_) {
    const QRect box = command_rect();
    const QSize copy = copy_->sizeHint();
    // The 24-pixel button is centred in the 32-pixel box, 4 pixels from its top.
    copy_->setGeometry(box.right() - 4 - copy.width(), box.y() + (box.height() - 24) / 2,
                       copy.width(), 24);
  }
}

void ConfirmPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(20, 20, 36, 36);
  p.setPen(Qt::NoPen);
  p.setBrush(color(danger_ ? ThemeRole::DangerSoft : ThemeRole::AccentSoft));
  p.drawEllipse(circle);
  paint_icon(p, circle.adjusted(9, 9, -9, -9), icon_, 18,
             color(danger_ ? ThemeRole::Danger : ThemeRole::Accent));
  const int text_x = 20 + 36 + 14;
  const int text_w = width() - text_x - 20;
  p.setPen(color(ThemeRole::Text));
  p.setFont(ui_font(15, 600));
  // The title has one line and is elided, while the message wraps and is given its full measured
  // height.
  p.drawText(QRect(text_x, 20, text_w, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(p.font()).elidedText(title_, Qt::ElideRight, text_w));
  p.setPen(color(ThemeRole::SecondaryText));
  p.setFont(ui_font(13));
  p.drawText(QRect(text_x, 46, text_w, message_height(width())), Qt::TextWordWrap, message_);
  if (copy_) {
    const QRectF box = command_rect();
    p.setPen(color(ThemeRole::Border));
    p.setBrush(color(ThemeRole::SunkenSurface));
    // Moving the outline in by half a pixel puts the one-pixel pen on pixel centres, which keeps
    // it sharp under antialiasing.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(color(ThemeRole::Text));
    p.setFont(mono_font(12));
    // The command starts 10 pixels inside the box and stops 8 before the button. Only the drawing
    // is shortened; command_ keeps the whole text.
    const int text_room = copy_->x() - static_cast<int>(box.x()) - 10 - 8;
    p.drawText(QRectF(box.x() + 10, box.y(), text_room, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(command_, Qt::ElideRight, text_room));
  }
  const int footer_top = height() - 14 - 30 - 14 - 1;
  p.fillRect(QRect(0, footer_top, width(), 1), color(ThemeRole::Border));
}

// --- name prompt --------------------------------------------------------------------------

PromptPanel::PromptPanel(const std::string& title, const std::string& help,
                         const std::string& confirm_label,
                         std::optional<std::string> checkbox_label, QWidget* parent)
    : QWidget(parent), title_(qs(title)), help_(qs(help)) {
  setObjectName(QStringLiteral("prompt"));
  // Whether this label is set decides if the option exists at all: the height, the checkbox
  // rectangle and the painting all test it.
  if (checkbox_label) checkbox_label_ = qs(*checkbox_label);
  input_ = new TextField(false, this);
  input_->setObjectName(QStringLiteral("prompt-input"));
  // Made between the input and the buttons: Tab reaches it in that order.
  if (checkbox_label_) {
    option_ = new CheckBox(QStringLiteral("prompt-option"), false, this);
    option_->take_keyboard_clicks();
    // A click is only passed on. checkbox_ changes when the owner answers through set_state.
    connect(option_, &CheckBox::clicked, this, &PromptPanel::checkbox_clicked);
  }
  cancel_ = new Button(QStringLiteral("prompt-cancel"), ButtonVariant::Ghost, this);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true);
  ok_ = new Button(QStringLiteral("prompt-ok"), ButtonVariant::Accent, this);
  ok_->set_label(qs(confirm_label)).set_large(true);
}

// Each call replaces the whole state, so passing no error removes the one on show.
void PromptPanel::set_state(bool checkbox, std::optional<std::string> error) {
  checkbox_ = checkbox;
  if (option_) option_->set_checked(checkbox);
  if (error) error_ = qs(*error);
  else error_.reset();
  // The wanted height changes when an error comes or goes, and the layout has to be told to ask
  // for it again.
  updateGeometry();
  // Called directly because Qt sends no resize event when the size stays the same. This works only
  // as long as the handler ignores its argument, which is null here.
  resizeEvent(nullptr);
  update();
}

int PromptPanel::text_height(const QString& text, int width, int size) const {
  return wrapped_height(ui_font(size), text, width);
}

int PromptPanel::heightForWidth(int width) const {
  const int inner = width - 40;
  // Margin, title, gap, help text, gap and input field. A checkbox then adds 30 pixels and an
  // error 28, and checkbox_rect and resizeEvent repeat the first part of the sum.
  int h = 20 + 20 + 4 + text_height(help_, inner, 13) + 12 + kControlHeight;
  if (checkbox_label_) h += 12 + 18;
  if (error_) h += 12 + 16;
  return h + 20 + 1 + 14 + 30 + 14;
}

QRect PromptPanel::checkbox_rect() const {
  if (!checkbox_label_) return {};
  const int y = 20 + 20 + 4 + text_height(help_, width() - 40, 13) + 12 + kControlHeight + 12;
  // The 16-pixel box sits one pixel down, centred in its 18-pixel row.
  return {20, y + 1, 16, 16};
}

void PromptPanel::resizeEvent(QResizeEvent*) {
  const int y = 20 + 20 + 4 + text_height(help_, width() - 40, 13) + 12;
  input_->setGeometry(20, y, width() - 40, kControlHeight);
  if (option_) option_->setGeometry(checkbox_rect());
  const int footer_y = height() - 14 - 30;
  const QSize ok = ok_->sizeHint(), cancel = cancel_->sizeHint();
  ok_->setGeometry(width() - 20 - ok.width(), footer_y, ok.width(), 30);
  cancel_->setGeometry(ok_->x() - 8 - cancel.width(), footer_y, cancel.width(), 30);
}

void PromptPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int inner = width() - 40;
  p.setPen(color(ThemeRole::Text));
  p.setFont(ui_font(15, 600));
  p.drawText(QRect(20, 20, inner, 20), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setPen(color(ThemeRole::SecondaryText));
  p.setFont(ui_font(13));
  p.drawText(QRect(20, 44, inner, text_height(help_, inner, 13)), Qt::TextWordWrap, help_);
  // QRect::bottom() is the last pixel inside the field, so 1 is added to reach its real lower edge
  // before the gap of 12.
  int y = input_->geometry().bottom() + 1 + 12;
  if (checkbox_label_) {
    const QRect box = checkbox_rect();
    p.setPen(color(ThemeRole::Text));
    // The box ends at pixel 35, so the label begins at 44; the 24 taken off its width brings it to
    // the right margin.
    p.drawText(QRect(box.right() + 9, box.top() - 1, inner - 24, 18), Qt::AlignVCenter,
               *checkbox_label_);
    // With a checkbox the error goes below its row; without one it stands right under the field.
    y += 18 + 12;
  }
  if (error_) {
    paint_icon(p, QRectF(20, y + 1, 13, 13), Icon::Alert, 13, color(ThemeRole::Danger));
    p.setPen(color(ThemeRole::Danger));
    p.setFont(ui_font(12));
    // The text begins at 39, after the margin of 20, the 13-pixel icon and a gap of 6.
    p.drawText(QRect(39, y, inner - 19, 16), Qt::AlignVCenter, *error_);
  }
  const int footer_top = height() - 14 - 30 - 14 - 1;
  p.fillRect(QRect(0, footer_top, width(), 1), color(ThemeRole::Border));
}

// --- quick search -------------------------------------------------------------------------

QuickSearchPanel::QuickSearchPanel(WorkspaceHost* workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setObjectName(QStringLiteral("quick-search"));
  set_key_context(this, "QuickSearch");
  input_ = new TextField(false, this);
  input_->setObjectName(QStringLiteral("quick-input"));
  input_->set_placeholder("Buscar tabelas, views, consultas e ações…");
}

// The results are asked for again on each call and not kept here, so painting, clicking and key
// movement each see the current list.
std::vector<QuickItem> QuickSearchPanel::rows() const { return workspace_->quick_search_results(); }

// The last pixel is the separator line, which paintEvent draws at list_top() - 1.
int QuickSearchPanel::list_top() const { return 12 + kControlHeight + 12 + 1; }

QSize QuickSearchPanel::sizeHint() const {
  const auto n = rows().size();
  // With no results there is room for one line of text. Otherwise the list grows by row, with 6
  // pixels above and below, until kListMax, after which it scrolls.
  const int list =
      n == 0 ? 14 + 18 + 14 : std::min(kListMax, static_cast<int>(n) * kRowHeight + 12);
  return {580, list_top() + list + 1 + 8 + 16 + 8};
}

void QuickSearchPanel::set_selected(std::size_t s) {
  selected_ = s;
  const int top = static_cast<int>(s) * kRowHeight;
  const int room = kListMax - 12;
  // Scrolls only as far as needed to show the row. If rows were 32 high and the room 320, choosing
  // row 12 from the top would scroll to 384 + 32 - 320 = 96, and going back to row 1 would scroll
  // to 32.
  if (top < scroll_) scroll_ = top;
  else if (top + kRowHeight > scroll_ + room) scroll_ = top + kRowHeight - room;
  if (s == 0) scroll_ = 0;
  update();
}

void QuickSearchPanel::move_selection(int step) {
  const auto n = rows().size();
  // An empty list leaves the selection alone and keeps a count of zero away from
  // move_quick_selection.
  if (n == 0) return;
  set_selected(move_quick_selection(selected_, n, step));
}

void QuickSearchPanel::resizeEvent(QResizeEvent*) {
  // The field starts after the margin, the search icon and a gap, at 37, and ends 12 pixels before
  // the right edge.
  input_->setGeometry(12 + 15 + 10, 12, width() - 24 - 25, kControlHeight);
}

void QuickSearchPanel::mousePressEvent(QMouseEvent* event) {
  // Turns the click into a position in the scrolled list, where row i starts at i * kRowHeight.
  const int y = event->position().toPoint().y() - list_top() - 6 + scroll_;
  // Both tests are needed. With a scroll of 96, a click 20 pixels above the list gives y = 70,
  // which would otherwise count as a row.
  if (event->position().y() < list_top() || y < 0) return;
  const auto items = rows();
  const auto index = static_cast<std::size_t>(y / kRowHeight);
  // A click below the last row gives an index past the end and does nothing.
  if (index < items.size()) workspace_->run_quick_item(items[index]);
}

void QuickSearchPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_icon(p, QRectF(12, 12 + (kControlHeight - 15) / 2.0, 15, 15), Icon::Search, 15,
             color(ThemeRole::MutedText));
  p.fillRect(QRect(0, list_top() - 1, width(), 1), color(ThemeRole::Border));
  const auto items = rows();
  const int list_h = height() - list_top() - (1 + 8 + 16 + 8);
  p.save();
  // A row scrolled halfway out would otherwise be painted over the search field or the footer. The
  // clip lasts until restore(), before the footer is drawn.
  p.setClipRect(QRect(0, list_top(), width(), list_h));
  if (items.empty()) {
    p.setPen(color(ThemeRole::MutedText));
    p.setFont(ui_font(13));
    p.drawText(QRect(10, list_top() + 14, width() - 20, 18), Qt::AlignVCenter,
               QStringLiteral("Nada encontrado."));
  }
  // selected_ can point past the end once typing has shortened the list; the last row is
  // highlighted then. The empty case is split off because size() - 1 would wrap around.
  const std::size_t highlighted = items.empty() ? 0 : std::min(selected_, items.size() - 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int y = list_top() + 6 + static_cast<int>(i) * kRowHeight - scroll_;
    // Rows wholly outside the visible part are skipped, so a long list costs little to paint.
    if (y + kRowHeight < list_top() || y > list_top() + list_h) continue;
    const QRect row(6, y, width() - 12, kRowHeight);
    const bool hi = i == highlighted;
    if (hi) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(ThemeRole::AccentSoft));
      p.drawRoundedRect(row, 6, 6);
    }
    paint_icon(p, QRectF(row.left() + 10, y + 9, 14, 14), quick_item_icon(items[i]), 14,
               color(hi ? ThemeRole::Accent : ThemeRole::MutedText));
    p.setFont(ui_font(13));
    p.setPen(color(hi ? ThemeRole::Text : ThemeRole::SecondaryText));
    const int text_x = row.left() + 34;
    // The text stops before the 64-pixel column that names the item's kind, and a long name is
    // elided instead of running into it.
    const int text_w = row.width() - 34 - 64 - 10;
    p.drawText(
        QRect(text_x, y, text_w, kRowHeight), Qt::AlignVCenter,
        QFontMetrics(p.font()).elidedText(qs(quick_item_text(items[i])), Qt::ElideRight, text_w));
    p.setFont(ui_font(11));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRect(row.right() - 64 - 10, y, 64, kRowHeight), Qt::AlignVCenter,
               qs(quick_item_kind_label(items[i])));
  }
  p.restore();
  const int foot = height() - (8 + 16 + 8);
  p.fillRect(QRect(0, foot - 1, width(), 1), color(ThemeRole::Border));
  p.setFont(ui_font(11));
  p.setPen(color(ThemeRole::MutedText));
  int x = 14;
  // Only the first entry spells out std::pair; the loop's list type is deduced from it and the
  // other two entries convert to it.
  for (auto [key, word] : {std::pair{"↑↓", "navegar"}, {"Enter", "abrir"}, {"Esc", "fechar"}}) {
    const QString k = QString::fromUtf8(key), w = QString::fromUtf8(word);
    const int kw = QFontMetrics(p.font()).horizontalAdvance(k) + 10;
    paint_panel(p, QRectF(x, foot + 8, kw, 16), 4, color(ThemeRole::RaisedSurface),
                color(ThemeRole::Border));
    p.drawText(QRect(x, foot + 8, kw, 16), Qt::AlignCenter, k);
    // Each hint advances by its measured width, so the words may change length without new
    // positions being worked out.
    x += kw + 6;
    const int ww = QFontMetrics(p.font()).horizontalAdvance(w);
    p.drawText(QRect(x, foot + 8, ww + 1, 16), Qt::AlignVCenter, w);
    x += ww + 14;
  }
}

}  // namespace tavoln::ui
