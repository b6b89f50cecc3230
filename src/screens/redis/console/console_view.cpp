// The console pane's widgets over its model.
#include "screens/redis/console/console_view.h"

#include <algorithm>
#include <cstdint>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/redis/console/console_line.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_output.h"

namespace tavoln::ui {

// The small busy indicator: three dots pulsing in turn while shown.
class ConsoleBusyDots : public QWidget {
 public:
  explicit ConsoleBusyDots(QWidget* parent) : QWidget(parent), timer_(this) {
    setObjectName("console-running");
    // Three dots of 5 pixels with gaps of 3 make 21; paintEvent puts them at 0, 8 and 16, so the
    // last one ends exactly at the edge.
    setFixedSize(3 * 5 + 2 * 3, 16);
    timer_.setInterval(300);
    // Each tick moves the bright dot one place, so a full round takes 900 ms.
    connect(&timer_, &QTimer::timeout, this, [this] {
      phase_ = (phase_ + 1) % 3;
      update();
    });
  }

 protected:
  // The timer runs only between show and hide, so redraw's setVisible is all that starts and stops
  // the animation.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      QColor c = color(ThemeRole::MutedText);
      c.setAlphaF(i == phase_ ? 1.0 : 0.4);
      p.setBrush(c);
      p.drawEllipse(QRectF(i * 8, (height() - 5) / 2.0, 5, 5));
    }
  }

 private:
  QTimer timer_;
  int phase_ = 0;
};

namespace {

// A row with a 1 px top border over a fill, both from the palette at paint time.
class BandRow : public QWidget {
 public:
  enum class Look : std::uint8_t { Entry, Warning };
  BandRow(Look look, QWidget* parent) : QWidget(parent), look_(look) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (look_ == Look::Entry) {
      p.fillRect(rect(), color(ThemeRole::SunkenSurface));
      p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
      return;
    }
    const QColor danger = color(ThemeRole::Danger);
    p.fillRect(rect(), blend(danger, color(ThemeRole::Surface), light_theme() ? 0.09 : 0.12));
    p.fillRect(QRect(0, 0, width(), 1), blend(danger, color(ThemeRole::Surface), 0.35));
  }

 private:
  Look look_;
};

// The colour is fixed in the label's palette at the time of the call, unlike BandRow's, so restyle
// has to call this again after a theme change.
void set_text_color(QLabel* label, ThemeRole role) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color(role));
  label->setPalette(palette);
}

}  // namespace

// Stacks output, warning and entry row in one column; only the output has stretch and takes the
// spare height. The model exists before the body runs because ConsoleOutput keeps a reference to
// it.
ConsoleView::ConsoleView(std::shared_ptr<db::RedisClient> screen_client, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<ConsoleModel>(std::move(screen_client))) {
  setObjectName("redis-console");
  set_key_context(this, "RedisConsole");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  output_ = new ConsoleOutput(*model_, this);
  column->addWidget(output_, 1);

  warning_ = new BandRow(BandRow::Look::Warning, this);
  warning_->setObjectName("console-confirm");
  auto* warning_row = new QHBoxLayout(warning_);
  warning_row->setContentsMargins(14, 8, 14, 8);
  warning_row->setSpacing(8);
  warning_text_ = new QLabel(warning_);
  warning_text_->setWordWrap(true);
  // The warning is built from the typed command. With QLabel's automatic format, a command
  // containing tags could be shown as rich text instead of as typed.
  warning_text_->setTextFormat(Qt::PlainText);
  warning_row->addWidget(warning_text_, 1);
  column->addWidget(warning_);

  entry_row_ = new BandRow(BandRow::Look::Entry, this);
  entry_row_->setObjectName("console-entry-row");
  auto* row = new QHBoxLayout(entry_row_);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  prompt_ = new QLabel(entry_row_);
  prompt_->setObjectName("console-prompt");
  row->addWidget(prompt_);
  input_ = new TextField(false, entry_row_);
  input_->setObjectName("console-input");
  input_->set_placeholder("Digite um comando (ex.: GET nome, HGETALL usuario:1, INFO) e Enter");
  input_->setMinimumWidth(0);
  row->addWidget(input_, 1);
  busy_ = new ConsoleBusyDots(entry_row_);
  row->addWidget(busy_);
  cancel_ = new Button("console-cancel", ButtonVariant::Bordered, entry_row_);
  cancel_->set_label("Cancelar")
      .set_icon(Icon::Stop)
      .set_tooltip("Corta a conexão do console (o servidor termina o comando sozinho)")
      .on_click([this] {
        model_->cancel();
        input_->focus();  // typing goes on in the command line
      });
  row->addWidget(cancel_);
  run_ = new Button("console-run", ButtonVariant::Accent, entry_row_);
  run_->set_label("Rodar").set_icon(Icon::Play).on_click([this] {
    // submit() takes no text, so the field's text has to reach the model first. Passing the same
    // text again must not count as a change, or the second Enter of a dangerous command would find
    // no pending confirmation.
    model_->edit_input(input_->text());
    model_->submit();
    input_->focus();
  });
  row->addWidget(run_);
  column->addWidget(entry_row_);

  connect(input_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Submitted) {
      model_->edit_input(input_->text());
      model_->submit();
    } else if (e.kind == TextInputEvent::Kind::Changed) {
      model_->edit_input(input_->text());
    } else if (e.kind == TextInputEvent::Kind::Cancelled) {
      // Only the confirmation is withdrawn; the field's text is not touched here.
      model_->disarm();
    }
  });
  connect(model_.get(), &ConsoleModel::input_replaced, this,
          [this] { input_->set_text(model_->input_text()); });
  connect(model_.get(), &ConsoleModel::changed, this, [this] { redraw(); });
  // sync must come first: it adds the block and widens the scroll range, and scrolling before it
  // would stop at the old bottom. When `changed` also reaches redraw, the extra sync finds nothing
  // new and only repaints.
  connect(model_.get(), &ConsoleModel::entry_added, this, [this] {
    output_->sync();
    output_->scroll_to_bottom();
  });

  // Up/Down: the entry line lets them pass when it has no completion list; from the output
  // they pick an entry instead.
  ActionRegistry& actions = host().action_registry();
  for (const char* prev : {"text_input::Up", "redis_console::HistoryPrev"})
    actions.register_on(this, prev, [this] { model_->history_prev(); });
  for (const char* next : {"text_input::Down", "redis_console::HistoryNext"})
    actions.register_on(this, next, [this] { model_->history_next(); });
  actions.register_on(output_, "redis_console::HistoryPrev", [this] {
    const auto c = output_->current();
    // With no blocks, block_count() - 1 wraps to the largest size_t, which set_current treats as
    // past the end and turns into no choice.
    output_->set_current(c ? (*c == 0 ? 0 : *c - 1) : output_->block_count() - 1);
  });
  actions.register_on(output_, "redis_console::HistoryNext", [this] {
    const auto c = output_->current();
    if (output_->block_count() == 0) return;
    // With four blocks, index 3 stays at 3; with none chosen, the newest is picked.
    output_->set_current(c ? std::min(*c + 1, output_->block_count() - 1)
                           : output_->block_count() - 1);
  });

  // No focus proxy: Tab into a widget with one lands on the proxy, and here it would skip the
  // output above the command line.
  restyle();
  // Needs all the child widgets above: it also hides the warning, the dots and the cancel button,
  // which would otherwise appear with the pane.
  redraw();
}

// model_ is a member and is destroyed before ~QWidget deletes the child widgets, so input_
// outlives it, and the handlers connected to it use model_.
ConsoleView::~ConsoleView() {
  // The field reports its blur while the view is going; nothing should reach the model then.
  disconnect(input_, nullptr, this, nullptr);
}

void ConsoleView::focus_input() { input_->focus(); }

// Notes the theme and zoom it was applied for, which paintEvent compares with the current ones.
// The prompt font scales with the zoom: at 120 percent, 12.5 becomes 15.
void ConsoleView::restyle() {
  styled_light_ = light_theme();
  styled_zoom_ = font_zoom_step();
  prompt_->setFont(mono_font(12.5 * zoom_percent(styled_zoom_) / 100.0));
  set_text_color(prompt_, ThemeRole::MutedText);
  warning_text_->setFont(ui_font(12));
  set_text_color(warning_text_, ThemeRole::Danger);
}

void ConsoleView::paintEvent(QPaintEvent*) {
  // A theme or zoom change is picked up at the next paint. restyle stores the new values, so the
  // repaints it causes do not call it again.
  if (styled_light_ != light_theme() || styled_zoom_ != font_zoom_step()) restyle();
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
}

// Sets every state-dependent widget anew from the model, so it can run after any change and in any
// order. Exactly one of the run and cancel buttons is shown at a time.
void ConsoleView::redraw() {
  const ConsoleModel& m = *model_;
  prompt_->setText(QString("db%1>").arg(m.prompt_db()));
  const bool pending = m.pending_confirm().has_value();
  // The optional may be read only when it holds a command; otherwise the label keeps its old text,
  // hidden with the row.
  if (pending)
    warning_text_->setText(QString::fromStdString(console_confirm_text(*m.pending_confirm())));
  warning_->setVisible(pending);
  busy_->setVisible(m.running());
  cancel_->setVisible(m.running());
  run_->setVisible(!m.running());
  // Needed here besides entry_added, since clearing the console removes entries without adding
  // one.
  output_->sync();
}

}  // namespace tavoln::ui
