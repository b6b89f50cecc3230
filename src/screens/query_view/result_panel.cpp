// The result panel, its step list and the error and notice areas.
#include "screens/query_view/result_panel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/data_grid/data_grid.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/messages.h"
#include "screens/query_view/plan_view.h"

namespace tavoln::ui {

namespace {

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a RunKind is added. The return at the end covers a value outside the enum.
ThemeRole run_tone(RunKind kind) {
  switch (kind) {
    case RunKind::Rows:
    case RunKind::Plan: return ThemeRole::Accent;
    case RunKind::Done: return ThemeRole::Success;
    case RunKind::Error: return ThemeRole::Danger;
    case RunKind::Cancelled: return ThemeRole::Warning;
  }
  return ThemeRole::Accent;
}

// Kept apart from run_tone() since rows and plans share a tone but not an icon. A new RunKind
// needs an entry in both.
Icon run_icon(RunKind kind) {
  switch (kind) {
    case RunKind::Rows: return Icon::Table;
    case RunKind::Done: return Icon::Check;
    case RunKind::Error: return Icon::Alert;
    case RunKind::Cancelled: return Icon::Stop;
    case RunKind::Plan: return Icon::Diagram;
  }
  return Icon::Table;
}

}  // namespace

Strip::Strip(Painter painter, QWidget* parent) : QWidget(parent), painter_(std::move(painter)) {}

// Only a repaint is asked for. A strip has no size of its own from its painter, so whoever needs
// another height sets it separately.
void Strip::set_painter(Painter painter) {
  painter_ = std::move(painter);
  update();
}

// The painter gets the strip's own rectangle, starting at 0,0, and child widgets are drawn over
// what it paints. An empty painter leaves the strip blank.
void Strip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (painter_) painter_(p, rect());
}

NoticeLine::NoticeLine(QWidget* parent) : QWidget(parent) {}

// No geometry is stored: text_rect() works out the position from the current text and size on each
// paint.
void NoticeLine::set(Icon icon, ThemeRole tone, const QString& text) {
  icon_ = icon;
  tone_ = tone;
  text_ = text;
  update();
}

// The icon and the text, centred as one; a text too long for the width wraps under itself.
QRect NoticeLine::text_rect() const {
  const QFontMetricsF fm(ui_font(13));
  // The 24 px are the 16 px icon and an 8 px gap. The floor of 40 keeps the wrapping width
  // positive in a very narrow panel, and the height of 100000 leaves the text free to take as many
  // lines as it needs.
  const int room = std::max(40, width() - 2 * kMargin - 24);
  const QRectF b = fm.boundingRect(QRectF(0, 0, room, 100000), Qt::TextWordWrap, text_);
  // Rounded up, since a width cut by a fraction of a pixel could make the last word wrap again
  // when painted.
  const int tw = std::min(room, static_cast<int>(std::ceil(b.width())));
  const int th = static_cast<int>(std::ceil(b.height()));
  // Icon, gap and text are centred as a block: in a 600 px line a 200 px text gives x = (600 - 24
  // - 200) / 2 = 188, so the icon starts at 188 and the text at 212. A wide text stops at kMargin
  // instead.
  const int x = std::max(kMargin, (width() - 24 - tw) / 2);
  return {x + 24, (height() - th) / 2, tw, th};
}

void NoticeLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(ui_font(13));
  const QRect t = text_rect();
  const int line = p.fontMetrics().height();
  paint_icon(p, QRectF(t.left() - 24, t.top() + (line - 16) / 2.0, 16, 16), icon_, 16,
             color(tone_));
  p.setPen(color(ThemeRole::SecondaryText));
  p.drawText(t, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

// Each run of blanks becomes one space and the ends are trimmed: "  SELECT\n  1 " gives "SELECT
// 1". Blanks inside quoted strings shrink too and line comments swallow what follows, so the
// result is for display, not for running. Going byte by byte is fine for UTF-8, whose multi-byte
// sequences contain none of the four blanks.
std::string one_line_sql(std::string_view sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The space is just noted here and written when the next character comes. Leading blanks
      // leave no note as `out` is still empty, and trailing ones are not followed by anything.
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::string step_outcome_text(const StatementRun& run) {
  switch (run.outcome) {
    case RunKind::Rows:
      return fmt::format("{} linha{}{}", format_thousands(run.rows_loaded),
                         db::plural_s(run.rows_loaded), run.more ? " (há mais)" : "");
    case RunKind::Done:
      // A rolled-back run shows its message, since a count of affected rows would suggest that the
      // changes are still there.
      if (run.rolled_back) return run.message;
      return fmt::format("{} linha{} afetada{}", format_thousands(run.rows_affected),
                         db::plural_s(run.rows_affected), db::plural_s(run.rows_affected));
    case RunKind::Error: return run.message;
    case RunKind::Cancelled: return "Cancelado";
    case RunKind::Plan: return "Plano de execução";
  }
  return {};
}

// The wording depends on how many statements ran: 3 rows from a single one give "Executado com
// sucesso · 3 linhas afetadas", while from two runs on it begins with "Comando executado", as the
// notice then speaks of the selected step.
std::string done_notice_text(std::uint64_t rows_affected, std::size_t run_count) {
  return fmt::format(
      "{} com sucesso · {} linha{} afetada{}", run_count >= 2 ? "Comando executado" : "Executado",
      format_thousands(rows_affected), db::plural_s(rows_affected), db::plural_s(rows_affected));
}

std::string more_bar_text(const StatementRun& run, bool loading_here, std::uint64_t page_rows) {
  // Loading is tested first and replaces either of the other texts. It names the page being
  // fetched; the other two name the rows already there.
  if (loading_here) return fmt::format("Carregando mais {} linhas…", format_thousands(page_rows));
  if (run.re_runnable)
    return fmt::format(
        "Mostrando as primeiras {} linhas: o resultado tem mais. Ordenar pelo cabeçalho só ordena "
        "as já carregadas.",
        format_thousands(run.rows_loaded));
  return fmt::format(
      "Mostrando as primeiras {} linhas: o resultado tem mais. Este comando altera dados, então "
      "não é executado de novo para buscar o resto: use LIMIT/OFFSET num SELECT.",
      format_thousands(run.rows_loaded));
}

// One statement gives "1 comando não executado", two give "2 comandos não executados", each
// followed by the reason.
std::string not_run_text(std::size_t n) {
  return fmt::format("{} comando{} não executado{} (a execução para no primeiro erro)", n,
                     db::plural_s(n), db::plural_s(n));
}

// --- step list ---------------------------------------------------------------------

StepList::StepList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("query-steps");
  setFrameShape(QFrame::NoFrame);
  // Rows are cut to the viewport's width when painted, so there is nothing to scroll to sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void StepList::set_runs(const std::vector<StatementRun>* runs, std::size_t selected,
                        std::size_t not_run) {
  // The pointer is kept and the runs are not copied: the vector must stay alive and in place until
  // the next call. A null pointer empties the list. The fields are set before update_scroll(),
  // which computes the height from them.
  runs_ = runs;
  selected_ = selected;
  not_run_ = not_run;
  update_scroll();
  viewport()->update();
}

// The line under the steps wraps its sentence rather than cutting it: a 300 px column holds
// little of it on one line.
QRect StepList::not_run_text_rect(int y) const {
  // 30 px on the left for the icon and 10 on the right, but no less than 40 for the text.
  // Measuring and painting both use this rectangle, so the height reserved is the height drawn.
  const int w = std::max(40, viewport()->width() - 40);
  const QFontMetricsF fm(ui_font(12));
  const QRectF b =
      fm.boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, qs(not_run_text(not_run_)));
  return {30, y + 8, w, static_cast<int>(std::ceil(b.height()))};
}

int StepList::not_run_height() const {
  // 8 px above and below the text, at least 32 in all: one 15 px line gives 31 and so 32, two
  // lines give 46. Zero when every statement ran.
  return not_run_ ? std::max(32, not_run_text_rect(0).height() + 16) : 0;
}

void StepList::update_scroll() {
  const int n = runs_ ? static_cast<int>(runs_->size()) : 0;
  const int h = n * kRowHeight + not_run_height();
  // The range is the part of the content that does not fit, or 0 when all of it does. Qt pulls the
  // current position back into a smaller range, so a shorter list does not stay scrolled past its
  // end.
  verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

void StepList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width can wrap the not-run line differently, so the content's height is worked out
  // again, not just the viewport's share of it.
  update_scroll();
}

void StepList::mousePressEvent(QMouseEvent* event) {
  if (!runs_ || event->button() != Qt::LeftButton) return;
  // Adding the scroll position turns the click into a position in the whole list. The division
  // rounds towards zero, so a slightly negative y would land on step 0 without the test below; a
  // click on the not-run line gives an index past the runs and is ignored.
  const int y = static_cast<int>(event->position().y()) + verticalScrollBar()->value();
  const auto i = static_cast<std::size_t>(y / kRowHeight);
  if (y >= 0 && i < runs_->size()) emit step_clicked(i);
}

void StepList::keyPressEvent(QKeyEvent* event) {
  const std::size_t n = runs_ ? runs_->size() : 0;
  // The keypad modifier is masked out, so arrows that carry it still work. With any other
  // modifier, or with no runs, the key goes to the base class; past this point n - 1 cannot
  // underflow.
  if (n == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return QAbstractScrollArea::keyPressEvent(event);
  std::size_t to = selected_;
  switch (event->key()) {
    // The index is unsigned, so it is compared with 0 before the subtraction. Up and Down stop at
    // the ends and do not wrap around.
    case Qt::Key_Up: to = selected_ > 0 ? selected_ - 1 : 0; break;
    case Qt::Key_Down: to = std::min(n - 1, selected_ + 1); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = n - 1; break;
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  // The chosen step stays in view.
  const int top = static_cast<int>(to) * kRowHeight;
  // Scrolls by the least that shows the whole row. Were rows 50 px high, step index 3 would end at
  // 200, and a 120 px viewport would scroll to 80.
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value()) bar->setValue(top);
  else if (top + kRowHeight > bar->value() + viewport()->height())
    bar->setValue(top + kRowHeight - viewport()->height());
  // selected_ is left alone: the owner answers the signal, and the new selection comes back
  // through set_runs(). A key that stays on the same step emits nothing.
  if (to != selected_) emit step_clicked(to);
}

void StepList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  if (!runs_) return;
  const int w = viewport()->width();
  int y = -verticalScrollBar()->value();
  // y advances in the loop header, so rows skipped for being out of view count as well. After the
  // loop it is the top of the not-run line.
  for (std::size_t i = 0; i < runs_->size(); ++i, y += kRowHeight) {
    if (y + kRowHeight < 0 || y > viewport()->height()) continue;
    const StatementRun& run = (*runs_)[i];
    const QRect r(0, y, w, kRowHeight);
    if (i == selected_) p.fillRect(r, selected_tint());
    p.fillRect(QRect(0, y + kRowHeight - 1, w, 1), color(ThemeRole::Border));
    // The keyboard's focus is on the chosen step.
    if (i == selected_ && hasFocus()) paint_focus_ring(p, QRectF(r), 0);
    paint_icon(p, QRectF(10, y + 9, 14, 14), run_icon(run.outcome), 14,
               color(run_tone(run.outcome)));
    const int tx = 32;
    // Text starts 8 px after the icon, which ends at 24, and stops 10 px before the edge: a 299 px
    // viewport leaves 257.
    const int tw = w - tx - 10;
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::MutedText));
    const QString num = QString::number(i + 1) + ".";
    p.drawText(QRect(tx, y + 7, tw, 16), Qt::AlignVCenter | Qt::AlignLeft, num);
    // The number's real width is measured, so that the SQL moves right for "10." and is not
    // painted over it.
    const int nw = p.fontMetrics().horizontalAdvance(num) + 6;
    p.setFont(mono_font(12));
    p.setPen(color(ThemeRole::Text));
    p.drawText(QRect(tx + nw, y + 7, tw - nw, 16), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(qs(one_line_sql(run.sql)), Qt::ElideRight, tw - nw));
    p.setFont(ui_font(12));
    const QString elapsed = qs(format_elapsed(run.elapsed));
    const int ew = p.fontMetrics().horizontalAdvance(elapsed);
    p.setPen(run.outcome == RunKind::Error ? color(ThemeRole::Danger)
                                           : color(ThemeRole::SecondaryText));
    // The elapsed time keeps its full width at the right end and the outcome is cut to what
    // remains: of 257 px, a 40 px time leaves 211 for the outcome and starts at 32 + 211 + 6 =
    // 249.
    const int ow = tw - ew - 6;
    p.drawText(QRect(tx, y + 25, ow, 16), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(qs(step_outcome_text(run)), Qt::ElideRight, ow));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRect(tx + ow + 6, y + 25, ew, 16), Qt::AlignVCenter | Qt::AlignLeft, elapsed);
  }
  if (not_run_) {
    paint_icon(p, QRectF(10, y + 9, 13, 13), Icon::More, 13, color(ThemeRole::MutedText));
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(not_run_text_rect(y), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               qs(not_run_text(not_run_)));
  }
}

// --- error box ---------------------------------------------------------------------

ErrorBox::ErrorBox(QWidget* parent) : QWidget(parent) {
  // The button is a plain child with no layout; resizeEvent() places it. It hands out message_ as
  // it was set, without the line breaks that wrapping adds on screen.
  copy_ = new Button("copy-error", ButtonVariant::Ghost, this);
  copy_->set_icon(Icon::Copy).set_label("Copiar o erro");
  copy_->on_click([this] { emit copy_requested(message_); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ErrorBox::set_message(const QString& message) {
  message_ = message;
  // The height depends on the message, so the layout has to ask for the size again; a repaint
  // alone would keep the old height.
  updateGeometry();
  update();
}

// Just left, top and width count; the height stays 0, as lines() decides it. With a 120 px button
// a 600 px box leaves 600 - 40 - 144 = 416 for the text, which therefore does not run under the
// button.
QRect ErrorBox::text_rect(int width) const {
  const int left = 14 + 16 + 10;
  const int right = 14 + copy_->sizeHint().width() + 10;
  return {left, 14, std::max(40, width - left - right), 0};
}

QStringList ErrorBox::lines(int width) const {
  QStringList out;
  // A QTextLayout lays out a single paragraph, so the message is split at its line breaks first.
  // Wrapping falls back to any character, so a long name without spaces still fits.
  for (const QString& paragraph : message_.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, mono_font(12.5));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the next createLine(), because it decides where this line
      // ends and the next one starts.
      line.setLineWidth(width);
      out << paragraph.mid(line.textStart(), line.textLength());
      any = true;
    }
    layout.endLayout();
    // A blank paragraph counts as one line, so empty lines in the message keep their height.
    if (!any) out << QString();
  }
  return out;
}

int ErrorBox::heightForWidth(int width) const {
  const QRect r = text_rect(width);
  // Uses the same font and lines() as paintEvent(), so the height matches what is drawn. With 14
  // px above and below, five 18 px lines give 90 + 28 = 118; a short message gets at least the
  // button's height plus 28.
  const int text =
      static_cast<int>(lines(r.width()).size()) * QFontMetrics(mono_font(12.5)).lineSpacing();
  return std::max(text, copy_->sizeHint().height()) + 28;
}

QSize ErrorBox::sizeHint() const { return {400, heightForWidth(std::max(width(), 400))}; }

void ErrorBox::resizeEvent(QResizeEvent*) {
  const QSize s = copy_->sizeHint();
  // Pinned 14 px from the right edge, the same margin and button width that text_rect() sets
  // aside.
  copy_->setGeometry(width() - 14 - s.width(), 10, s.width(), s.height());
}

void ErrorBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor edge = color(ThemeRole::Danger);
  edge.setAlphaF(0.35);
  p.setPen(QPen(edge, 1));
  p.setBrush(color(ThemeRole::DangerSoft));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  paint_icon(p, QRectF(14, 15, 16, 16), Icon::Alert, 16, color(ThemeRole::Danger));
  const QRect r = text_rect(width());
  p.setFont(mono_font(12.5));
  p.setPen(color(ThemeRole::Text));
  const QFontMetrics fm(mono_font(12.5));
  int y = r.top();
  for (const QString& line : lines(r.width())) {
    // Each line is already wrapped by lines() and is drawn on its own, without a wrap flag, one
    // line spacing apart.
    p.drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignTop, line);
    y += fm.lineSpacing();
  }
}

// --- the panel ---------------------------------------------------------------------

ResultPanel::ResultPanel(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  steps_column_ = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(r, color(ThemeRole::Surface));
    p.fillRect(QRect(r.right(), 0, 1, r.height()), color(ThemeRole::Border));
  });
  steps_column_->setFixedWidth(300);
  auto* sc = new QVBoxLayout(steps_column_);
  // The 1 px right margin leaves the column's border, painted by the strip itself, uncovered by
  // the list.
  sc->setContentsMargins(0, 0, 1, 0);
  sc->setSpacing(0);
  auto* header = new Strip([this](QPainter& p, const QRect& r) {
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
    paint_icon(p, QRectF(12, 9.5, 13, 13), Icon::Clock, 13, color(ThemeRole::MutedText));
    p.setFont(ui_font(12, QFont::DemiBold));
    p.setPen(color(ThemeRole::SecondaryText));
    // show_state() stores the total on the list, counting the statements that did not run. It is
    // read at paint time, which is also why the lambda may name steps_ before it is created below.
    const std::size_t n = steps_->property("total").toULongLong();
    p.drawText(QRect(31, 0, r.width() - 40, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               qs(fmt::format("Execução · {} comandos", n)));
  });
  header->setFixedHeight(32);
  sc->addWidget(header);
  steps_ = new StepList;
  sc->addWidget(steps_, 1);
  row->addWidget(steps_column_);
  // The click is just passed on; the panel changes its selection when show_state() brings a new
  // state.
  connect(steps_, &StepList::step_clicked, this, &ResultPanel::step_selected);

  main_ = new QWidget;
  auto* mc = new QVBoxLayout(main_);
  mc->setContentsMargins(0, 0, 0, 0);
  mc->setSpacing(0);
  more_bar_ = new Strip([this](QPainter& p, const QRect& r) {
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
    int x = 12;
    if (more_alert_) {
      paint_icon(p, QRectF(x, (r.height() - 14) / 2.0, 14, 14), Icon::Alert, 14,
                 color(ThemeRole::Warning));
    }
    // The icon's room is skipped even without the icon: the loading dots take that place, so the
    // text starts at 34 in both cases.
    x += 22;
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::Text));
    p.drawText(QRect(x, 0, more_text_width(r.width()), r.height() - 1),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, more_text_);
  });
  more_bar_->setObjectName("more-rows");
  more_bar_->setFixedHeight(34);
  auto* mb = new QHBoxLayout(more_bar_);
  mb->setContentsMargins(12, 0, 12, 1);
  mb->setSpacing(8);
  more_dots_ = new LoadingDots("load-more");
  mb->addWidget(more_dots_);
  mb->addStretch(1);
  load_more_ = new Button("load-more", ButtonVariant::Bordered);
  load_more_->set_icon(Icon::Download)
      .set_tooltip(
          "Roda o comando de novo e traz as próximas linhas (rolar até o fim da grade "
          "faz o mesmo)");
  load_more_->on_click([this] { emit load_more_clicked(); });
  mb->addWidget(load_more_);
  load_more_cancel_ = new Button("load-more-cancel", ButtonVariant::Ghost);
  load_more_cancel_->set_icon(Icon::Stop).set_label("Cancelar");
  load_more_cancel_->on_click([this] { emit cancel_clicked(); });
  mb->addWidget(load_more_cancel_);
  mc->addWidget(more_bar_);

  grid_area_ = new QWidget;
  auto* ga = new QVBoxLayout(grid_area_);
  ga->setContentsMargins(0, 0, 0, 0);
  ga->setSpacing(0);
  // The grids, the notice, the error and the plan all take the stretch; show_state() shows at most
  // one of them, which then fills the space under the bar.
  mc->addWidget(grid_area_, 1);

  notice_ = new NoticeLine;
  notice_->setObjectName("result-notice");
  mc->addWidget(notice_, 1);

  error_wrap_ = new QWidget;
  auto* ew = new QVBoxLayout(error_wrap_);
  ew->setContentsMargins(16, 16, 16, 16);
  error_ = new ErrorBox;
  ew->addWidget(error_);
  // Takes the height left over, so the error box stays at the top at its own height.
  ew->addStretch(1);
  connect(error_, &ErrorBox::copy_requested, this, &ResultPanel::copy_error);
  mc->addWidget(error_wrap_, 1);

  plan_ = new PlanView;
  mc->addWidget(plan_, 1);
  row->addWidget(main_, 1);
  show_state(QueryTabState(db::Connection{}));
}

// The text's room: from its icon to the buttons shown at the right.
int ResultPanel::more_text_width(int bar_width) const {
  int right = bar_width - 12;
  // isHidden() tells whether the button itself was hidden. isVisible() would be false while the
  // bar is not shown yet, which is the case when show_state() measures. With a 150 px button, an
  // 800 px bar has 788 - 158 - 34 = 596 px for text.
  for (Button* b : {load_more_, load_more_cancel_})
    if (!b->isHidden()) right -= b->sizeHint().width() + 8;
  return std::max(40, right - 34);
}

// The bar is as tall as its wrapped text, one line at wide widths.
void ResultPanel::fit_more_bar() {
  const QFontMetricsF fm(ui_font(12));
  // The column's own width, as the layout may not have placed it yet.
  const int w = more_text_width(width() - (steps_column_->isHidden() ? 0 : steps_column_->width()));
  const double h = fm.boundingRect(QRectF(0, 0, w, 100000), Qt::TextWordWrap, more_text_).height();
  // 16 px of padding plus the 1 px border: one 15 px line gives 32 and is raised to 34, two lines
  // give 47.
  more_bar_->setFixedHeight(std::max(34, static_cast<int>(std::ceil(h)) + 17));
}

void ResultPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_more_bar();
}

void ResultPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

// Surplus grids go from the end, so the remaining ones keep their index, which is what a run's
// result_index refers to. They are deleted at once; a pointer to one must not be used after this
// call.
void ResultPanel::set_grid_count(std::size_t count, const std::function<void(DataGrid*)>& on_new) {
  while (grids_.size() > count) {
    delete grids_.back();
    grids_.pop_back();
  }
  while (grids_.size() < count) {
    auto* grid = new DataGrid(grid_area_);
    grid->setObjectName(QString("result-grid-%1").arg(grids_.size()));
    grid_area_->layout()->addWidget(grid);
    // New grids start hidden, and show_state() reveals the selected one. `on_new` may be empty;
    // when set, it gets the grid already parented and named, but not yet in grids_.
    grid->hide();
    if (on_new) on_new(grid);
    grids_.push_back(grid);
  }
}

namespace {

// Hiding the focused part hands the focus to Qt's next Tab stop: a part shown again takes it
// back, with its ring as it had it.
class KeepFocus {
 public:
  explicit KeepFocus(QWidget* within) {
    QWidget* f = QApplication::focusWidget();
    // Focus outside the panel is left alone, and so focus_ stays null and the destructor does
    // nothing.
    if (f && within->isAncestorOf(f)) {
      focus_ = f;
      shown_ = focus_shown(f);
    }
  }
  ~KeepFocus() {
    // If the part stayed hidden, the focus remains where Qt moved it. Otherwise it is given back
    // with a reason that brings the ring back just when it was showing before.
    if (focus_ && focus_->isVisible() && !focus_->hasFocus())
      focus_->setFocus(shown_ ? Qt::OtherFocusReason : Qt::MouseFocusReason);
  }
  KeepFocus(const KeepFocus&) = delete;
  KeepFocus& operator=(const KeepFocus&) = delete;

 private:
  // A QPointer, because the widget could be deleted before the destructor runs; it then reads as
  // null.
  QPointer<QWidget> focus_;
  bool shown_ = false;
};

}  // namespace

void ResultPanel::show_state(const QueryTabState& state) {
  // Declared before anything is hidden, so that it sees the focus as it was; its destructor
  // restores it on every return path below.
  const KeepFocus keep(this);
  // Everything is hidden first and the branches below show just what they need, so nothing of the
  // previous state is left over.
  for (DataGrid* g : grids_) g->hide();
  more_bar_->hide();
  grid_area_->hide();
  notice_->hide();
  error_wrap_->hide();
  plan_->hide();
  steps_column_->hide();
  if (!state.statement_runs) {
    notice_->set(Icon::Code, ThemeRole::MutedText, "O resultado da consulta aparece aqui.");
    notice_->show();
    return;
  }
  const std::vector<StatementRun>& runs = *state.statement_runs;
  // A single statement needs no list, unless others were not run: one failed run with two left
  // over shows the list with a total of 3.
  if (runs.size() >= 2 || state.not_run_count > 0) {
    steps_->setProperty("total", static_cast<qulonglong>(runs.size() + state.not_run_count));
    // The list keeps this pointer into `state`, so the state has to outlive the call, not just
    // last through it.
    steps_->set_runs(&runs, state.selected_run, state.not_run_count);
    steps_column_->show();
    // Setting the property repaints nothing by itself; this refreshes the header that paints the
    // total.
    steps_column_->update();
  } else {
    steps_->set_runs(nullptr, 0, 0);
  }
  // Also covers an empty list of runs. The main area then stays blank.
  if (state.selected_run >= runs.size()) return;
  const StatementRun& run = runs[state.selected_run];
  switch (run.outcome) {
    case RunKind::Rows: {
      // True just for the run being loaded: with another step selected meanwhile, that step shows
      // its own bar without the dots.
      const bool loading_here = state.loading_more == state.selected_run;
      if (run.more || loading_here) {
        more_text_ = qs(more_bar_text(run, loading_here, state.page_rows));
        more_alert_ = !loading_here;
        more_dots_->setVisible(loading_here);
        // Loading more runs the statement again, so the button is offered just for a run marked as
        // re-runnable; more_bar_text() explains the other case.
        load_more_->setVisible(!loading_here && run.re_runnable);
        load_more_->set_label(run.more_failed
                                  ? QString("Tentar de novo")
                                  : qs("Carregar mais " + format_thousands(state.page_rows)));
        load_more_->set_disabled(state.running);
        load_more_cancel_->setVisible(loading_here);
        // Has to come after the text and the visibility of both buttons are set, since the wrapped
        // height depends on all three.
        fit_more_bar();
        more_bar_->show();
        more_bar_->update();
      }
      grid_area_->show();
      // The grids must have been made by set_grid_count() beforehand; an index without a grid
      // leaves the area empty and reads nothing out of range.
      if (run.result_index < grids_.size()) grids_[run.result_index]->show();
      break;
    }
    case RunKind::Done:
      if (run.rolled_back) notice_->set(Icon::Undo, ThemeRole::Warning, qs(run.message));
      else
        notice_->set(Icon::Check, ThemeRole::Success,
                     qs(done_notice_text(run.rows_affected, runs.size())));
      notice_->show();
      break;
    case RunKind::Error:
      error_->set_message(qs(run.message));
      error_wrap_->show();
      break;
    case RunKind::Cancelled:
      notice_->set(Icon::Stop, ThemeRole::Warning, "A consulta foi cancelada.");
      notice_->show();
      break;
    case RunKind::Plan:
      plan_->set_plan(run.plan);
      plan_->show();
      break;
  }
}

}  // namespace tavoln::ui
