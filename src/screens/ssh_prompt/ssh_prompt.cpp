// The SSH prompt queue, the window that shows its front request, and the dialog content.
#include "screens/ssh_prompt/ssh_prompt.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <type_traits>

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
#include "components/ui/jobs.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/ssh_prompts.h"
#include "host/host.h"

namespace tavoln::ui {

namespace {

constexpr int kPanelWidth = 500;

// Server texts are shown as they are, never as markup.
ThemedLabel* label(const QString& text, ThemeRole role, qreal px, int weight = QFont::Normal) {
  auto* l = new ThemedLabel(text, role, px, weight);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

// The key type and fingerprint in the code font, in a bordered field-coloured box.
class FingerprintBox : public QWidget {
 public:
  FingerprintBox(const std::string& algorithm, const std::string& fingerprint) {
    setObjectName(QStringLiteral("ssh-prompt-fingerprint"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(10, 10, 10, 10);
    auto* text = label(qs(algorithm) + QLatin1Char('\n') + qs(fingerprint), ThemeRole::Text, 12);
    text->setFont(mono_font(12));
    // label() turns wrapping on; it is turned off again so that the fingerprint stays on one line
    // and can be compared and selected as a whole.
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_panel(p, QRectF(rect()), 6, color(ThemeRole::SunkenSurface), color(ThemeRole::Border));
  }
};

class Footer : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

bool is_open(const QWidget* w) { return w && w->isVisible(); }

// The open main windows, as the application lists them.
std::vector<QWidget*> open_main_windows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (host().is_main_window(w) && is_open(w)) out.push_back(w);
  }
  return out;
}

}  // namespace

// Decides for one window at a time. Say the request belongs to A, which has closed, and B asks:
// with C open and active, B stays hidden and C takes it when its own turn comes; with no open
// window active, B takes it at once.
SshLayer ssh_prompt_layer_here(bool has_request, WindowId assigned, WindowId self,
                               const std::vector<WindowId>& open_windows, WindowId active) {
  if (!has_request) return SshLayer::Hidden;
  if (assigned == self) return SshLayer::Shown;
  auto is_open = [&](WindowId w) {
    // A null id counts as not open, which covers both a request no window has taken yet and a
    // program without an active window.
    return w && std::ranges::find(open_windows, w) != open_windows.end();
  };
  if (is_open(assigned)) return SshLayer::Hidden;
  if (active != self && is_open(active)) return SshLayer::Hidden;
  return SshLayer::TakeAndShow;
}

std::string known_hosts_display_path() {
  std::string path = db::known_hosts_path().value_or(std::filesystem::path("known_hosts")).string();
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::string_view h(home);
    // The character after the prefix must be a slash, or the path must end there. With HOME at
    // /home/me, /home/me/.ssh/known_hosts becomes ~/.ssh/known_hosts, while /home/meg/known_hosts
    // keeps its full form.
    if (path.starts_with(h) && (path.size() == h.size() || path[h.size()] == '/')) {
      path = "~" + path.substr(h.size());
    }
  }
  return path;
}

// --- SshPromptView -----------------------------------------------------------------

SshPromptView::SshPromptView(const db::SshPromptRequest& request, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ssh-prompt"));
  set_key_context(this, "ConfirmModal");
  setFocusPolicy(Qt::ClickFocus);
  const bool host_key = std::holds_alternative<db::HostKeyPrompt>(request);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  QString title;
  if (host_key) {
    const auto& r = std::get<db::HostKeyPrompt>(request);
    title = QStringLiteral("Servidor SSH desconhecido: %1:%2").arg(qs(r.host)).arg(r.port);
  } else {
    // The server chooses this name and may leave it empty or blank; the dialog then gets a fixed
    // title.
    title = qs(std::get<db::KeyboardInteractivePrompt>(request).name).trimmed();
    if (title.isEmpty()) title = QStringLiteral("Verificação do SSH");
  }
  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 18, 20, 10);
  header->setSpacing(10);
  header->addWidget(new IconMark(host_key ? Icon::Shield : Icon::Lock, 18, ThemeRole::Accent), 0,
                    Qt::AlignVCenter);
  auto* title_label = label(title, ThemeRole::Text, 15, QFont::DemiBold);
  title_label->setObjectName(QStringLiteral("ssh-prompt-title"));
  header->addWidget(title_label, 1, Qt::AlignVCenter);
  root->addLayout(header);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(20, 0, 20, 16);
  body->setSpacing(10);
  if (host_key) {
    const auto& r = std::get<db::HostKeyPrompt>(request);
    body->addWidget(label(
        QStringLiteral(
            "É a primeira conexão do Tavoln com este servidor. Antes de continuar, confira se a impressão "
            "digital abaixo é a do servidor (no servidor: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub)."),
        ThemeRole::SecondaryText, 13));
    body->addWidget(new FingerprintBox(r.algorithm, r.fingerprint));
    body->addWidget(label(
        QStringLiteral("Confiando, a chave fica anotada em %1 e a conexão é recusada se ela mudar.")
            .arg(qs(known_hosts_display_path())),
        ThemeRole::MutedText, 12));
  } else {
    const auto& r = std::get<db::KeyboardInteractivePrompt>(request);
    body->addWidget(
        label(QStringLiteral("O servidor %1 pede mais uma confirmação.").arg(qs(r.target)),
              ThemeRole::Text, 13));
    QString instructions = qs(r.instructions).trimmed();
    if (!instructions.isEmpty()) body->addWidget(label(instructions, ThemeRole::Text, 13));
    // Fields are made in the order of the questions. on_input_event and answer rely on that order
    // to match a field, and its text, to its question.
    for (std::size_t i = 0; i < r.prompts.size(); ++i) {
      auto* column = new QVBoxLayout;
      column->setSpacing(6);
      column->addWidget(label(qs(r.prompts[i].text).trimmed(), ThemeRole::Text, 12));
      auto* field = new TextField(false);
      field->setObjectName(QStringLiteral("ssh-prompt-answer-%1").arg(i));
      if (!r.prompts[i].echo) {
        // The mask is set on the model directly, so the view has to be refreshed to follow it.
        field->view()->model().masked = true;
        field->view()->refresh();
      }
      column->addWidget(field);
      body->addLayout(column);
      fields_.push_back(field);
    }
  }
  root->addLayout(body);

  auto* footer = new Footer;
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(20, 14, 20, 14);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancel_ = new Button(QStringLiteral("ssh-prompt-cancel"), ButtonVariant::Ghost);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true);
  confirm_ = new Button(QStringLiteral("ssh-prompt-confirm"), ButtonVariant::Accent);
  confirm_->set_label(host_key ? QStringLiteral("Confiar e conectar") : QStringLiteral("Enviar"))
      .set_large(true);
  buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
  buttons->addWidget(confirm_, 0, Qt::AlignVCenter);
  root->addWidget(footer);
}

void SshPromptView::keyPressEvent(QKeyEvent* event) {
  // Without the registry's application filter, bound keys arrive here (also from buttons).
  if (host().action_registry().dispatch(this, QKeySequence(event->keyCombination()))) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- SshPrompts --------------------------------------------------------------------

SshPrompts::SshPrompts(db::SshPromptReceiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {
  // Woken by each request instead of polling, so an idle window sleeps. The wake-up goes the
  // one road from a worker to the UI thread (post_to_ui), whose lock orders the asking
  // thread's post before the pump; it is dropped once this object is gone. Requests queued
  // before the waker are taken at the first turn.
  QPointer<SshPrompts> self(this);
  // The waker runs on the asking thread, so it only posts. The QPointer is tested inside the
  // posted call, on the UI thread, where this object is also destroyed.
  receiver_.set_waker([self] {
    post_to_ui(QCoreApplication::instance(), [self] {
      if (self) self->pump();
    });
  });
  QMetaObject::invokeMethod(this, &SshPrompts::pump, Qt::QueuedConnection);
}

SshPrompts::~SshPrompts() {
  // The waker is cleared first, so that no new wake-up is asked for while the queue and its
  // dialogs are taken down.
  receiver_.set_waker({});
  // Queued askers find no answer once their entries are dropped.
  for (PendingPrompt& e : queue_) delete e.frame.data();
}

// The cast holds because take_for_window, which sets an entry's frame, gives each frame an
// SshPromptView as content.
SshPromptView* SshPrompts::view() const {
  ModalFrame* f = frame();
  return f ? static_cast<SshPromptView*>(f->content()) : nullptr;
}

// Null has three causes: an empty queue, a front request no window has taken yet, or a dialog
// destroyed along with its window. The QPointer turns the last case into null by itself.
ModalFrame* SshPrompts::frame() const {
  return queue_.empty() ? nullptr : queue_.front().frame.data();
}

void SshPrompts::pump() {
  bool added = false;
  // Takes all that is waiting, so one run can serve several wake-ups. A later run that finds the
  // channel empty, or finds only notices, leaves without emitting changed().
  while (std::optional<db::SshPromptRequest> request = receiver_.try_receive()) {
    if (QCoreApplication::closingDown()) return;  // dropped: the asker finds no answer
    if (auto* notice = std::get_if<db::SshNotice>(&*request)) {
      // Nothing to answer: told at once, in whichever window is active.
      host().show_toast(ToastKind::Error, std::move(notice->text));
      continue;
    }
    // The entry starts without window or dialog; sync_windows, scheduled below, finds it a window
    // once it is at the front.
    PendingPrompt entry{.inputs = {},
                        .request = std::move(*request),
                        .window = {},
                        .frame = {},
                        .focus_before = {},
                        .shown = false};
    queue_.push_back(std::move(entry));
    added = true;
  }
  if (!added) return;
  emit changed();
  schedule_sync();
}

void SshPrompts::answer(bool accept) {
  if (queue_.empty()) return;
  // The entry leaves the queue before anything else happens, so whoever listens to changed()
  // already sees the next request through view() and frame().
  PendingPrompt entry = std::move(queue_.front());
  queue_.pop_front();
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, db::SshNotice>) {
          // never queued: pump shows it as a toast
        } else if constexpr (std::is_same_v<T, db::HostKeyPrompt>) {
          r.answer.send(accept);
        } else if (!accept) {
          // A refusal is sent as nullopt, which stays distinct from an accepted request with an
          // empty list of answers.
          r.answer.send(std::nullopt);
        } else {
          std::vector<std::string> texts;
          // The texts live in the dialog's fields, so they are read before close_modal_frame
          // below.
          for (const QPointer<TextField>& f : entry.inputs) {
            if (f) texts.push_back(f->text());
          }
          r.answer.send(std::move(texts));
        }
      },
      entry.request);  // an asker that stopped waiting discards the answer
  // Has to be read while the dialog still exists. Focus is given back only if the dialog held it,
  // so a user who has moved elsewhere is not pulled away.
  const bool had_focus = entry.frame && entry.frame->isAncestorOf(QApplication::focusWidget());
  close_modal_frame(entry.frame);
  if (had_focus && is_open(entry.focus_before)) entry.focus_before->setFocus(Qt::OtherFocusReason);
  emit changed();
  // The next request in the queue, if there is one, gets its window from this sync.
  schedule_sync();
}

// Only the front request is ever offered; those behind it wait until answer removes it. The result
// also tells a window that already shows the request that it still does.
bool SshPrompts::prepare_for_window(QWidget* window) {
  if (queue_.empty() || !is_open(window)) return false;
  PendingPrompt& entry = queue_.front();
  std::vector<WindowId> open;
  for (QWidget* w : open_main_windows()) open.push_back(w);
  switch (ssh_prompt_layer_here(true, entry.window.data(), window, open,
                                QApplication::activeWindow())) {
    case SshLayer::Hidden: return false;
    case SshLayer::Shown:
      if (!entry.frame) take_for_window(entry, window);  // its dialog went away: ask again here
      return true;
    case SshLayer::TakeAndShow: take_for_window(entry, window); return true;
  }
  return false;
}

// Handles a first take, a move from a closed window and a dialog that has to be rebuilt in the
// same window. A rebuilt dialog starts with empty fields, since typed text is not carried over.
void SshPrompts::take_for_window(PendingPrompt& entry, QWidget* window) {
  close_modal_frame(entry.frame);  // the fields of a closed window go with their dialog
  entry.inputs.clear();
  entry.window = window;
  entry.shown = true;
  QWidget* focus = QApplication::focusWidget();
  // The focus is remembered only if it lies in the window taking the request; a widget focused in
  // another window is not this dialog's to restore.
  entry.focus_before = focus && focus->window() == window ? focus : nullptr;
  // The destroyed signal lets the request move on when its window goes. The unique connection
  // keeps a window that takes several requests from being connected more than once.
  connect(window, &QObject::destroyed, this, &SshPrompts::schedule_sync, Qt::UniqueConnection);

  auto* view = new SshPromptView(entry.request);
  QPointer<SshPrompts> self(this);
  // Builds the callback for yes or no. The buttons, the frame and the registered actions keep
  // copies of it, and the QPointer makes a late call do nothing once SshPrompts is gone.
  auto answer_with = [self](bool accept) {
    return [self, accept] {
      if (self) self->answer(accept);
    };
  };
  // The frame's own callback answers no, the same as the cancel button.
  auto* frame = new ModalFrame(window, kPanelWidth, view, answer_with(false));
  view->confirm_button()->on_click(answer_with(true));
  view->cancel_button()->on_click(answer_with(false));
  // The actions lead to the same two answers as the buttons; keyPressEvent of the view dispatches
  // bound keys to them.
  host().action_registry().register_on(view, "workspace::ConfirmModal", answer_with(true));
  host().action_registry().register_on(view, "workspace::CancelModal", answer_with(false));
  for (TextField* field : view->fields()) {
    entry.inputs.emplace_back(field);
    connect(field, &TextField::input_event, this,
            [this, field](const TextInputEvent& event) { on_input_event(field, event); });
  }
  entry.frame = frame;
  frame->open();
  if (!view->fields().empty()) view->fields().front()->focus();
  // The host key's question shows the focus on the button Enter presses from the start.
  else view->confirm_button()->setFocus(Qt::OtherFocusReason);
}

// The field's position in `inputs` is also the number of its question. Submitting moves to the
// next field or, on the last one, sends everything.
void SshPrompts::on_input_event(TextField* field, const TextInputEvent& event) {
  if (queue_.empty()) return;
  PendingPrompt& entry = queue_.front();
  std::size_t i = 0;
  while (i < entry.inputs.size() && entry.inputs[i] != field) ++i;
  if (i == entry.inputs.size()) return;  // a field of a dialog that is already gone
  const auto* ki = std::get_if<db::KeyboardInteractivePrompt>(&entry.request);
  const std::size_t questions = ki ? ki->prompts.size() : 0;
  if (event.kind == TextInputEvent::Kind::Submitted) {
    // With two questions, Enter in field 0 gives 1 >= 2, which is false, so focus goes to field 1;
    // there 2 >= 2 holds and all answers are sent.
    if (i + 1 >= questions) {
      answer(true);
    } else if (i + 1 < entry.inputs.size() && entry.inputs[i + 1]) {
      entry.inputs[i + 1]->focus();
    }
  } else if (event.kind == TextInputEvent::Kind::Cancelled) {
    answer(false);
  }
}

// Several events in one turn, such as one window hiding and another activating, lead to a single
// sync. The call is queued, so it runs after the event that caused it has been handled and the
// windows' visibility has settled.
void SshPrompts::schedule_sync() {
  if (sync_pending_) return;
  sync_pending_ = true;
  QMetaObject::invokeMethod(this, &SshPrompts::sync_windows, Qt::QueuedConnection);
}

void SshPrompts::sync_windows() {
  // Cleared before the work, so a schedule_sync made during this run, for example by answer below,
  // queues another one instead of being lost.
  sync_pending_ = false;
  watch_windows(!queue_.empty());
  if (queue_.empty()) return;
  std::vector<QWidget*> windows = open_main_windows();
  PendingPrompt& front = queue_.front();
  if (windows.empty()) {
    // The last window that showed the question closed: nobody is left to answer it, so
    // its asker is told no rather than waiting for good.
    if (front.shown) answer(false);
    return;
  }
  // At most one window ends up with the request: as soon as one takes it, the rule answers Hidden
  // for the others.
  for (QWidget* w : windows) prepare_for_window(w);
}

// The filter sees the events of every object in the application, so it is installed only while a
// question is queued. The early return keeps install and remove in pairs.
void SshPrompts::watch_windows(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on) qApp->installEventFilter(this);
  else qApp->removeEventFilter(this);
}

bool SshPrompts::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // These three events can change which window should show the question: one becomes available,
    // one goes away, or the user moves to another.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
      // The widget type is checked before the cast, since an application filter also receives
      // events of objects that are not widgets.
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
          host().is_main_window(watched)) {
        schedule_sync();
      }
      break;
    default: break;
  }
  // The filter only watches; returning false lets each event go on to its receiver.
  return false;
}

// --- the process-wide instance --------------------------------------------------------

SshPrompts* ssh_prompts() {
  // No separate pointer is kept: the instance is found by type among the host's direct children,
  // so it must stay parented to the host.
  return host().findChild<SshPrompts*>(QString(), Qt::FindDirectChildrenOnly);
}

SshPrompts* install_ssh_prompts(Host& host) {
  if (auto* existing = host.findChild<SshPrompts*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  // Making the host the parent gives it ownership and is also what lets the search above, and
  // ssh_prompts(), find the instance later.
  return new SshPrompts(db::install_ssh_prompt_channel(), &host);
}

}  // namespace tavoln::ui
