// ActivityView: the toolbar, the header and the session rows, rebuilt from the model.
#include "screens/activity_view/activity_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// One line of text cut with "…" to its width, in a palette slot; fixed width or stretching.
class CellText : public QWidget {
 public:
  // Server texts: bidirectional controls are drawn written out, never applied.
  CellText(const std::string& text, ThemeRole role, bool mono, int width, int pixel_size = 12)
      : text_(qs(shown_name(text))), role_(role), stretch_(width <= 0) {
    // The pixel size is set again because the monospaced font is built from its family alone and
    // does not take the size argument.
    QFont f = mono ? QFont(mono_font_family()) : ui_font(pixel_size);
    f.setPixelSize(pixel_size);
    setFont(f);
    // A width of zero or less means a stretching cell; a positive one pins the column.
    if (width > 0) setFixedWidth(width);
    else setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(QFontMetrics(f).height());
  }
  const QString& text() const { return text_; }
  // The text's width; a stretching cell asks for none, so a long text never pushes the
  // row's buttons out.
  int text_width() const { return QFontMetrics(font()).horizontalAdvance(text_); }
  QSize sizeHint() const override {
    // Only a hint: a fixed width set in the constructor still wins in the layout.
    return {stretch_ ? 0 : text_width(), QFontMetrics(font()).height()};
  }
  // A zero minimum width lets the layout shrink the cell below its text, which paintEvent() then
  // cuts.
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color(role_));
    // Cut at paint time against the current width, so resizing the tab shows more or less of the
    // text without rebuilding the row.
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  // The whole text in its display form; only the drawing is shortened.
  QString text_;
  ThemeRole role_;
  bool stretch_;
};

// A state marker of 7 by 7 pixels, whose colour is looked up at each paint from its role.
class Dot : public QWidget {
 public:
  explicit Dot(ThemeRole role) : role_(role) { setFixedSize(7, 7); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(role_));
    p.drawEllipse(rect());
  }

 private:
  ThemeRole role_;
};

// A box painted with a fill (none: transparent), a 1 px border at the bottom or all round.
class Band : public QWidget {
 public:
  // When framed is set, the bottom border flag is ignored and a missing fill becomes the surface
  // colour; the radius matters only in that case.
  Band(std::optional<ThemeRole> fill, bool bottom_border, bool framed = false, qreal radius = 0)
      : fill_(fill), bottom_(bottom_border), framed_(framed), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (framed_) {
      QPainterPath path;
      // The half pixel inset centres the 1 px pen on whole pixels, keeping the outline sharp and
      // inside the widget.
      path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
      p.fillPath(path, color(fill_.value_or(ThemeRole::Surface)));
      p.setPen(color(ThemeRole::Border));
      p.drawPath(path);
      return;
    }
    if (fill_) p.fillRect(rect(), color(*fill_));
    if (bottom_) {
      p.setPen(color(ThemeRole::Border));
      // Half a pixel above the lower edge, so the line fills the last pixel row: a height of 28
      // draws it at 27.5.
      p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
  }

 private:
  std::optional<ThemeRole> fill_;
  bool bottom_, framed_;
  qreal radius_;
};

// The row line: hover overlay; a click, or Space or Enter while focused, toggles the details.
class RowLine : public ClickableWidget {
 public:
  // Turns on the base class's keyboard clicks, so the details also open without a mouse.
  RowLine() {
    setCursor(Qt::PointingHandCursor);
    take_keyboard_clicks();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (hovered()) p.fillRect(rect(), hover_tint());
    paint_focus(p, QRectF(rect()), 0);
  }
};

// Only an active session's time is graded: 4.9 s stays secondary, 5 s warns and 60 s is danger.
// Others are muted however long they have lasted, and a missing duration counts as zero.
ThemeRole duration_role(const db::ActivitySession& s) {
  if (!db::is_active_session_state(s.state)) return ThemeRole::MutedText;
  const double d = s.duration_secs.value_or(0);
  if (d >= 60) return ThemeRole::Danger;
  if (d >= 5) return ThemeRole::Warning;
  return ThemeRole::SecondaryText;
}

// Folds each run of ASCII whitespace into one space and drops it at both ends, so a statement over
// several lines fits the row: "SELECT 1\n  FROM t " becomes "SELECT 1 FROM t".
std::string one_line(const std::string& text) {
  std::string out, word;
  auto flush = [&] {
    // Consecutive separators arrive here with an empty word and add nothing, which is what folds
    // them.
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') flush();
    else word += c;
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return out;
}

// Joins the pids with a comma and a space, so 41 and 52 give "41, 52"; an empty list gives an
// empty text.
std::string pid_list(const std::vector<std::int64_t>& pids) {
  std::string out;
  for (std::size_t i = 0; i < pids.size(); ++i) out += (i ? ", " : "") + std::to_string(pids[i]);
  return out;
}

}  // namespace

// Builds once the parts that stay: toolbar, error line, header and scroll area. The rows come from
// refresh_view(). The model is a child of this view and so is destroyed with it.
ActivityView::ActivityView(const db::Connection& connection, QWidget* parent)
    : TabView(parent), model_(new ActivityModel(connection, this)) {
  setObjectName("activity-view");
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* toolbar = new Band(ThemeRole::Surface, true);
  toolbar->setFixedHeight(46);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(12, 0, 12, 0);
  bar->setSpacing(8);
  refresh_ = new Button("activity-refresh", ButtonVariant::Bordered);
  refresh_->set_label("Atualizar").set_icon(Icon::Refresh).set_large(true);
  // The toolbar's handlers only call the model; the buttons' new look comes back through changed()
  // and refresh_view().
  refresh_->on_click([this] { model_->refresh(); });
  auto_ = new Button("activity-auto", ButtonVariant::Ghost);
  auto_->set_label("A cada 3 s")
      .set_icon(Icon::Clock)
      .set_large(true)
      .set_tooltip("Atualizar sozinho");
  auto_->on_click([this] { model_->toggle_auto_refresh(); });
  only_active_ = new Button("activity-only-active", ButtonVariant::Ghost);
  only_active_->set_label("Só ativas")
      .set_icon(Icon::Filter)
      .set_large(true)
      .set_tooltip("Esconde as sessões paradas (as paradas no meio de uma transação continuam)");
  only_active_->on_click([this] { model_->toggle_only_active(); });
  loading_ = loading_dots("activity-loading");
  counts_ = new ThemedLabel("", ThemeRole::SecondaryText, 12);
  counts_->setObjectName("activity-counts");
  bar->addWidget(refresh_);
  bar->addWidget(auto_);
  bar->addWidget(only_active_);
  bar->addWidget(loading_);
  bar->addStretch(1);
  bar->addWidget(counts_);
  root->addWidget(toolbar);

  error_ = new ThemedLabel("", ThemeRole::Danger, 12);
  error_->setObjectName("activity-error");
  error_->setContentsMargins(12, 8, 12, 8);
  error_->setWordWrap(true);
  // Placed above the header and shown only while the model holds an error, so an old list can stay
  // readable below it.
  root->addWidget(error_);

  auto* header = new Band(std::nullopt, true);
  header->setFixedHeight(28);
  auto* head = new QHBoxLayout(header);
  head->setContentsMargins(12, 0, 12, 0);
  head->setSpacing(10);
  // These widths, the side margins of 12 and the spacing of 10 repeat those in session_entry();
  // change them together or the titles no longer stand over their columns. Zero marks the
  // stretching column.
  const std::pair<const char*, int> columns[] = {{"SESSÃO", 64},  {"USUÁRIO", 110},
                                                 {"BANCO", 110},  {"ESTADO", 150},
                                                 {"DURAÇÃO", 80}, {"CONSULTA", 0}};
  for (auto [title, width] : columns) {
    auto* cell = new CellText(title, ThemeRole::MutedText, false, width, 11);
    QFont f = cell->font();
    // Only the weight changes, on a copy of the cell's font, so the 11 px size from the
    // constructor stays.
    f.setWeight(QFont::DemiBold);
    cell->setFont(f);
    head->addWidget(cell, width ? 0 : 1);
  }
  root->addWidget(header);

  scroll_ = new QScrollArea;
  scroll_->setObjectName("activity-list");
  // Lets the rows follow the viewport's width, which the stretching query cell needs in order to
  // grow and shrink.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  root->addWidget(scroll_, 1);

  // Connected before the loop starts, because its first tick emits changed() at once to show the
  // loading dots.
  connect(model_, &ActivityModel::changed, this, &ActivityView::refresh_view);
  connect(model_, &ActivityModel::view_event, this, &TabView::view_event);
  // Fills the toolbar and an empty list from the model's initial state before the first read
  // begins.
  refresh_view();
  model_->start_loop();
}

// The refresh button takes the focus, as the view itself draws no focus mark.
void ActivityView::focus_view() { refresh_->setFocus(); }

QWidget* ActivityView::list() const { return scroll_; }

// Searches only the rows now on show. A returned pointer lasts until the next changed(), when
// refresh_view() replaces them all.
QWidget* ActivityView::find_in_list(const std::string& name) const {
  return list_content_ ? list_content_->findChild<QWidget*>(qs(name)) : nullptr;
}

// Builds one session's row, with its details below when it is the expanded one. The click handlers
// copy the pid or the query and never hold a reference to the session, because the next read
// replaces the list it lives in. Object names carry the pid so that focus and lookups can find the
// same control after a rebuild.
QWidget* ActivityView::session_entry(const db::ActivitySession& s) {
  const bool active = db::is_active_session_state(s.state);
  const bool idle_tx = db::is_idle_in_transaction(s.state);
  const bool blocked = !s.blocked_by.empty();
  std::optional<ThemeRole> tint;
  // Being blocked outranks an idle transaction, so a session that is both gets the danger tint.
  if (blocked) tint = ThemeRole::DangerSoft;
  else if (idle_tx) tint = ThemeRole::WarningSoft;
  auto* entry = new Band(tint, true);
  const std::string id = std::to_string(s.pid);
  entry->setObjectName(qs("activity-entry-" + id));
  auto* col = new QVBoxLayout(entry);
  // The one pixel at the bottom leaves the band's border line uncovered by the row.
  col->setContentsMargins(0, 0, 0, 1);
  col->setSpacing(0);

  auto* line = new RowLine;
  line->setObjectName(qs("activity-row-" + id));
  line->setFixedHeight(34);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(10);
  row->addWidget(new CellText(id, ThemeRole::SecondaryText, true, 64));
  row->addWidget(new CellText(s.user, ThemeRole::Text, false, 110));
  row->addWidget(new CellText(s.database, ThemeRole::SecondaryText, false, 110));
  auto* state = new QWidget;
  state->setFixedWidth(150);
  auto* state_row = new QHBoxLayout(state);
  state_row->setContentsMargins(0, 0, 0, 0);
  state_row->setSpacing(5);
  // The dot tells active from not active; the text's colour beside it singles out an idle
  // transaction.
  state_row->addWidget(new Dot(active ? ThemeRole::Success : ThemeRole::MutedText));
  auto* state_text =
      new CellText(db::session_state_text(s.state),
                   idle_tx ? ThemeRole::Warning : ThemeRole::SecondaryText, false, 0);
  state_text->setObjectName("activity-state");
  state_row->addWidget(state_text, 1);
  row->addWidget(state);
  auto* duration = new CellText(duration_text(s.duration_secs), duration_role(s), false, 80);
  duration->setObjectName("activity-duration");
  row->addWidget(duration);
  // Stretches over what the other cells and buttons leave, and is cut to fit; the full statement
  // is in the details.
  row->addWidget(new CellText(one_line(s.query), ThemeRole::Text, true, 0), 1);
  // A blocked session names the sessions it waits for, and its wait event is left out; the event
  // shows only when nothing blocks it.
  if (blocked) {
    auto* marker = new QWidget;
    marker->setObjectName(qs("activity-blocked-" + id));
    auto* m = new QHBoxLayout(marker);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(4);
    auto* lock = new QLabel;
    // Rendered for this screen's pixel ratio, so the icon stays sharp on scaled displays.
    lock->setPixmap(icon_pixmap(Icon::Lock, 12, color(ThemeRole::Danger), devicePixelRatioF()));
    m->addWidget(lock);
    auto* waiting =
        new ThemedLabel(qs("esperando " + pid_list(s.blocked_by)), ThemeRole::Danger, 12);
    waiting->setObjectName("activity-waiting");
    m->addWidget(waiting);
    row->addWidget(marker);
  } else if (s.wait_event) {
    auto* wait = new CellText(*s.wait_event, ThemeRole::Warning, false, 0);
    wait->setObjectName(qs("activity-wait-" + id));
    // Replaces the stretching width with the text's own plus 2 px, capped at 160: a 90 px text
    // gets 92, a 300 px one is cut at 160 and read in full in the tooltip.
    wait->setFixedWidth(std::min(160, wait->text_width() + 2));
    wait->setToolTip(qs(shown_name(*s.wait_event)));
    row->addWidget(wait);
  }
  // The arm lives in the model, not in the button, so the "Confirmar?" label survives the rebuild
  // that each refresh brings.
  const bool cancel_armed = model_->is_armed(s.pid, db::SessionAction::Cancel);
  const bool kill_armed = model_->is_armed(s.pid, db::SessionAction::Terminate);
  auto* cancel = new Button(qs("activity-cancel-" + id), ButtonVariant::Ghost);
  cancel->set_label(cancel_armed ? "Confirmar?" : "Cancelar")
      .set_icon(Icon::Stop)
      .set_tooltip("Cancela a consulta em andamento (a sessão continua conectada)")
      .set_disabled(model_->read_only());
  // The same handler serves both clicks; the model decides whether this one arms or sends.
  cancel->on_click(
      [this, pid = s.pid] { model_->confirm_session_action(pid, db::SessionAction::Cancel); });
  auto* kill = new Button(qs("activity-kill-" + id), ButtonVariant::Ghost);
  kill->set_label(kill_armed ? "Confirmar?" : "Encerrar")
      .set_icon(Icon::Power)
      .set_text_role(ThemeRole::Danger)
      .set_tooltip("Desconecta a sessão (uma transação aberta nela é desfeita)")
      .set_disabled(model_->read_only());
  kill->on_click(
      [this, pid = s.pid] { model_->confirm_session_action(pid, db::SessionAction::Terminate); });
  row->addWidget(cancel);
  row->addWidget(kill);
  connect(line, &ClickableWidget::clicked, this,
          [this, pid = s.pid] { model_->toggle_details(pid); });
  col->addWidget(line);

  // With nothing selected the optional is empty and equals no pid, so no row expands.
  if (model_->selected() == s.pid) {
    auto* details = new QWidget;
    details->setObjectName(qs("activity-details-" + id));
    auto* d = new QVBoxLayout(details);
    d->setContentsMargins(12, 0, 12, 10);
    d->setSpacing(8);
    d->addWidget(new ThemedLabel(
        qs("Cliente: " + (s.client.empty() ? std::string("—") : shown_name(s.client))),
        ThemeRole::MutedText, 12));
    auto* box = new Band(ThemeRole::SunkenSurface, false, true, 6);
    auto* b = new QVBoxLayout(box);
    b->setContentsMargins(10, 10, 10, 10);
    // The label shows the display form with control characters written out, while the button below
    // hands on the session's query unchanged.
    auto* text = new ThemedLabel(qs(s.query.empty() ? "(sem consulta)" : shown_name(s.query)),
                                 ThemeRole::Text, 12);
    QFont f(mono_font_family());
    f.setPixelSize(12);
    text->setFont(f);
    text->setObjectName("activity-query");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    b->addWidget(text);
    d->addWidget(box);
    // A query of nothing but whitespace gets no button, as there would be no statement to open.
    if (!db::trim_unicode_whitespace(s.query).empty()) {
      auto* open = new Button(qs("activity-open-" + id), ButtonVariant::Bordered);
      open->set_label("Abrir numa consulta").set_icon(Icon::ExternalLink);
      open->on_click([this, query = s.query] { model_->open_session_query(query); });
      auto* open_row = new QHBoxLayout;
      open_row->addWidget(open);
      open_row->addStretch(1);
      d->addLayout(open_row);
    }
    col->addWidget(details);
  }
  return entry;
}

// Runs on every changed(). Updates the toolbar and error line in place, then builds a new set of
// rows and swaps it in, carrying scroll position and focus across.
void ActivityView::refresh_view() {
  auto_->set_selected(model_->auto_refresh());
  only_active_->set_selected(model_->only_active());
  loading_->setVisible(model_->loading());
  counts_->setText(qs(model_->counts_text()));
  error_->setText(qs(model_->error().value_or("")));
  error_->setVisible(model_->error().has_value());

  // The rows are made anew: the focused control and the scroll position carry over by name.
  QString focused;
  // Only focus inside the old rows needs saving; the toolbar's buttons are not rebuilt and keep
  // theirs.
  if (QWidget* f = QApplication::focusWidget();
      f && list_content_ && list_content_->isAncestorOf(f))
    focused = f->objectName();
  // Read before the swap, since the new content may move the scroll bar.
  const int scrolled = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  std::size_t visible = 0;
  for (const auto& s : model_->sessions()) {
    if (!db::is_visible_session(s, model_->only_active())) continue;
    ++visible;
    col->addWidget(session_entry(s));
  }
  // Shown when sessions exist but the filter hides them all. A list still empty before the first
  // read, or a failed read, does not get this text.
  if (visible == 0 && !model_->error() && !model_->sessions().empty()) {
    auto* note =
        new ThemedLabel("Nenhuma sessão ativa agora. Desligue \"Só ativas\" para ver as paradas.",
                        ThemeRole::MutedText, 12);
    note->setObjectName("activity-note");
    note->setContentsMargins(16, 16, 16, 16);
    col->addWidget(note);
  }
  // Takes the spare height, so a few rows stay at the top and do not spread out.
  col->addStretch(1);
  // Moved to the new rows before setWidget() deletes the old ones, so find_in_list() is not left
  // with a dangling pointer.
  list_content_ = content;
  scroll_->setWidget(content);
  // Gives the content its full height now; the scroll bar clamps to its range, and the saved
  // position could be cut short if that were still small.
  content->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
  // If the control's row is gone, nothing takes its focus over.
  if (!focused.isEmpty())
    if (auto* w = content->findChild<QWidget*>(focused)) w->setFocus();
  update();
}

void ActivityView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

}  // namespace tavoln::ui
