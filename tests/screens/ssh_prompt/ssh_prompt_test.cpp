// The SSH prompt dialog: questions asked from other threads, the texts shown, answers that
// reach the waiting thread, masked answers, closed windows and the queue order.
#include "screens/ssh_prompt/ssh_prompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "app/shell/globals.h"
#include "app/shell/key_bindings.h"
#include "app/window/main_window.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Checks the decision one window makes about the front request, as a plain function without any
// real window.
TEST(SshPromptLayer, StaysWhereShownAndMovesWhenItsWindowCloses) {
  // Only the addresses are used, as three distinct window ids. The integers are never read.
  int a_, b_, gone_;
  WindowId a = &a_, b = &b_, gone = &gone_;
  // The third id is left out on purpose: a window missing from this list counts as closed.
  const std::vector<WindowId> open = {a, b};
  using L = SshLayer;
  struct Case {
    const char* name;
    bool request;
    // In order: the window the request was given to (null for none), the window that asks, and the
    // active window.
    WindowId assigned, self, active;
    L expected;
  } cases[] = {
      {"no request", false, nullptr, a, a, L::Hidden},
      {"assigned here", true, a, a, b, L::Shown},
      {"assigned to another open window", true, b, a, a, L::Hidden},
      {"unassigned, another window active", true, nullptr, a, b, L::Hidden},
      {"unassigned, this window active", true, nullptr, a, a, L::TakeAndShow},
      {"unassigned, no window active", true, nullptr, a, nullptr, L::TakeAndShow},
      {"its window closed, other active", true, gone, a, b, L::Hidden},
      {"its window closed, none active", true, gone, a, nullptr, L::TakeAndShow},
      {"active window is not ours", true, nullptr, a, gone, L::TakeAndShow},
  };
  // An assignment holds only while its window is open. After that the active window takes the
  // request, and when no open window is active the asking one does. So with the assigned window
  // closed, a stays Hidden while b is active, but gets TakeAndShow when none is.
  for (const Case& c : cases)
    EXPECT_EQ(ssh_prompt_layer_here(c.request, c.assigned, c.self, open, c.active), c.expected)
        << c.name;
}

using namespace std::chrono_literals;
using db::SshPromptQuestion;

// What a waiting asker ended with.
template <typename T>
struct Asked {
  bool answered = false;  // false: the answer sender went away unanswered
  // Kept apart from an unanswered end: here the wait ran to its limit, so a test can tell a
  // forgotten asker from a dropped request.
  bool timed_out = false;
  // Starts as false or nullopt, which both read as a refusal.
  T value{};
};

using HostKeyAsked = Asked<bool>;
using InteractiveAsked = Asked<std::optional<std::vector<std::string>>>;

// T cannot be deduced from the nested Receiver type, so callers have to name it, as in
// wait_answer<bool>(rx).
template <typename T>
Asked<T> wait_answer(typename db::OneShot<T>::Receiver& rx) {
  Asked<T> out;
  // The limit lets a lost answer end as a failed check instead of a hung test. It is longer than
  // the 10 seconds get_now waits, so get_now reports the problem first.
  auto outcome = rx.wait_for(std::chrono::milliseconds(20000), out.value);
  out.answered = outcome == db::OneShot<T>::Receiver::Outcome::Value;
  out.timed_out = outcome == db::OneShot<T>::Receiver::Outcome::TimedOut;
  return out;
}

// Asks from a thread of its own, as a tunnel does, and waits there for the answer.
std::future<HostKeyAsked> ask_host_key(db::SshPromptSender tx, std::string host,
                                       std::uint16_t port) {
  // The launch policy matters: a deferred task would not start until get(), so the question would
  // never be asked while the test waits for its dialog. The future's destructor also waits for the
  // thread, so a test that stops early still ends only after its asker.
  return std::async(std::launch::async, [tx = std::move(tx), host = std::move(host), port] {
    auto [answer, rx] = db::OneShot<bool>::make();
    // The sending half travels with the prompt and the receiving half stays on this thread. The
    // wait below ends with an answer, with the loss of that sending half, or at the time limit.
    tx.send(db::HostKeyPrompt{host, port, "ssh-ed25519",
                              "SHA256:n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg",
                              std::move(answer)});
    return wait_answer<bool>(rx);
  });
}

std::future<InteractiveAsked> ask_interactive(db::SshPromptSender tx, std::string name,
                                              std::string instructions,
                                              std::vector<SshPromptQuestion> questions) {
  // The texts and questions are copied into the task, because the parameters are gone once this
  // function returns and the thread may still be using them.
  return std::async(std::launch::async, [=, tx = std::move(tx)] {
    auto [answer, rx] = db::OneShot<std::optional<std::vector<std::string>>>::make();
    tx.send(db::KeyboardInteractivePrompt{"deploy@bastion.example.com", name, instructions,
                                          questions, std::move(answer)});
    return wait_answer<std::optional<std::vector<std::string>>>(rx);
  });
}

// Fetches an asker's result on the test's own thread, which is also the one that runs the dialogs.
template <typename T>
T get_now(std::future<T>& f) {
  // The event loop runs meanwhile: some answers are sent from queued work.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.wait_for(0s) == std::future_status::ready; }, 10000));
  // Reached after a failed wait too. It then blocks until the asker ends, which for the two askers
  // above is bounded by wait_answer's limit.
  return f.get();
}

// The shell's globals over a private data folder (the known-hosts file lives there), every
// key binding, and a host window that is not a main window.
class SshPromptsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tavoln::test::fresh_temp_dir("ssh-prompt");
    // Set before the globals are built, so that they start with the private folder in force. The
    // dialog is expected to name a known_hosts path inside it.
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
    globals_ = std::make_unique<AppGlobals>();
    bind_all_keys(globals_->actions, {});
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 700);
    globals_->actions.install_on_application();
    // Some tests close their last window and go on using the event loop, so that must not make the
    // application quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // The fixture keeps the sending end, for the threads that ask, and SshPrompts owns the
    // receiving end.
    auto [tx, rx] = db::SshPromptChannel::make();
    tx_.emplace(std::move(tx));
    prompts_ = std::make_unique<SshPrompts>(std::move(rx));
  }
  // The prompts go first, while the windows showing their dialogs still exist, and the globals
  // last, after the windows that were opened under them.
  void TearDown() override {
    prompts_.reset();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Windows the test left open have no other owner. The list is a copy, so deleting from it
      // does not disturb the loop, and the plain host window fails the cast and is left to
      // window_.
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    tx_.reset();
    window_.reset();
    globals_.reset();
    // The variable belongs to the whole process and would otherwise reach the tests that follow.
    qunsetenv("TAVOLN_DATA_DIR");
  }

  // The window is returned active, because the active window is the one that takes a new request.
  // No one holds it by a smart pointer: it deletes itself when closed, and TearDown deletes it
  // otherwise.
  MainWindow* open_window() {
    auto* w = new MainWindow;
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    return w;
  }

  // Waits until the queue holds `n` requests.
  void wait_queued(std::size_t n) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts_->queue().size() == n; }, 5000))
        << prompts_->queue().size();
  }
  // Waits until a window shows the front request; null when none does.
  SshPromptView* wait_dialog() {
    // The view may exist before its frame is on screen, and clicks and keys need it visible, so
    // both are awaited.
    bool shown =
        QTest::qWaitFor([&] { return prompts_->view() && prompts_->frame()->isVisible(); }, 5000);
    return shown ? prompts_->view() : nullptr;
  }
  // Waits for both the request to leave the queue and the frame to go, so that the next case
  // cannot mistake the old dialog for its own.
  void wait_closed() {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return prompts_->queue().empty() && !prompts_->frame(); }, 5000));
  }

  // Hidden labels are included and the order is that of the child widgets, so comparing the whole
  // list also shows that no extra or empty label was made.
  static std::vector<std::string> texts(QWidget* view) {
    std::vector<std::string> out;
    for (QLabel* l : view->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
    return out;
  }
  // The label is found by its object name, so renaming it in the dialog has to be followed here.
  static std::string title(QWidget* view) {
    return view->findChild<QLabel*>("ssh-prompt-title")->text().toStdString();
  }

  // Saves the window's picture cut to the dialog's panel, after checking that the panel
  // lies inside the window and shows every label whole and every control uncut.
  void picture(const std::string& name) {
    ModalFrame* frame = prompts_->frame();
    // Ends only this helper: the calling test goes on after a failure here.
    ASSERT_NE(frame, nullptr);
    QWidget* window = frame->window();
    window->update();
    // Lets pending layout and painting finish, so that the sizes measured below are those on
    // screen.
    QApplication::processEvents();
    QWidget* panel = frame->panel();
    // The panel's place in window coordinates, needed both for the check against the window and
    // for the cut of the picture.
    QRect box(panel->mapTo(window, QPoint(0, 0)), panel->size());
    EXPECT_TRUE(window->rect().contains(box));
    for (QWidget* w : panel->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(panel)) continue;
      EXPECT_TRUE(panel->rect().contains(QRect(w->mapTo(panel, QPoint(0, 0)), w->size())))
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    for (QLabel* l : panel->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(panel) || l->text().isEmpty()) continue;
      // A wrapped label is cut when it is too low for its text at the present width. A single line
      // is cut when its text is wider than the room inside the label's margins.
      if (l->wordWrap())
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      else
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->contentsRect().width())
            << l->text().toStdString();
    }
    QImage image = window->grab(box).toImage();
    // The picture is in device pixels: a panel 500 wide gives 1000 at a ratio of 2. A smaller
    // picture would mean that the box reached outside the window.
    EXPECT_EQ(image.size(), box.size() * image.devicePixelRatio());
    // The picture is only written out for people to look at. It is not compared with a stored one.
    auto path = tavoln::test::output_dir() / "screens" / (name + "-dark.png");
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppGlobals> globals_;
  std::unique_ptr<QWidget> window_;
  // Each asker takes a copy, so several threads can ask over the one channel. It is optional so
  // that it can be filled in SetUp and dropped at a chosen point of TearDown.
  std::optional<db::SshPromptSender> tx_;
  std::unique_ptr<SshPrompts> prompts_;
};

TAVOLN_TEST_LABELS(SshPromptsTest, threads);

TEST_F(SshPromptsTest, HostKeyFromAThreadShowsTheQuestionAndTrustReachesIt) {
  MainWindow* window = open_window();
  auto asked = ask_host_key(*tx_, "db.example.com", 2222);
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  // The frame must sit in the window that was active when the question came.
  EXPECT_EQ(prompts_->frame()->window(), window);
  EXPECT_EQ(title(view), "Servidor SSH desconhecido: db.example.com:2222");
  std::vector<std::string> want = {
      "Servidor SSH desconhecido: db.example.com:2222",
      "É a primeira conexão do Tavoln com este servidor. Antes de continuar, confira se a impressão digital "
      "abaixo é a do servidor (no servidor: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub).",
      "ssh-ed25519\nSHA256:n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg",
      "Confiando, a chave fica anotada em " + (dir_ / "known_hosts").string() +
          " e a conexão é recusada se ela mudar.",
  };
  // Compared whole and in order: title, advice, key type with fingerprint, and the path where the
  // key will be noted.
  EXPECT_EQ(texts(view), want);
  EXPECT_EQ(view->cancel_button()->label(), "Cancelar");
  EXPECT_EQ(view->cancel_button()->variant(), ButtonVariant::Ghost);
  EXPECT_EQ(view->confirm_button()->label(), "Confiar e conectar");
  EXPECT_EQ(view->confirm_button()->variant(), ButtonVariant::Accent);
  EXPECT_EQ(view->confirm_button()->objectName(), "ssh-prompt-confirm");
  EXPECT_EQ(view->cancel_button()->objectName(), "ssh-prompt-cancel");
  EXPECT_EQ(view->confirm_button()->height(), 30);
  // The focus shows on the button Enter presses; Enter and Escape reach the view's actions.
  EXPECT_EQ(QApplication::focusWidget(), view->confirm_button());
  EXPECT_EQ(view->width(), 500);
  picture("ssh_prompt_host_key");

  QTest::mouseClick(view->confirm_button(), Qt::LeftButton);
  // The click happens on this thread and the answer arrives on the asker's, so the result is
  // fetched through its future.
  HostKeyAsked got = get_now(asked);
  EXPECT_TRUE(got.answered);
  EXPECT_TRUE(got.value);
  wait_closed();
}

// A trusted key that cannot be written to known_hosts still connects, and the user is told
// the next connection will ask again.
TEST_F(SshPromptsTest, ATrustedKeyThatCannotBeSavedIsToldInAToast) {
  open_window();
  const std::filesystem::path file = dir_ / "known_hosts";
  std::filesystem::create_directory(file);  // not writable by anyone, root included
  // The check blocks until the dialog is answered. It needs a thread of its own, because this one
  // has to run the event loop that shows the dialog.
  auto decided = std::async(std::launch::async, [this, file] {
    db::HostKeyCheckSetup setup{std::nullopt, file, *tx_};
    db::HostKeyPromptFlags flags;
    return db::check_host_key(setup, "db.example.com", 22,
                              db::SshHostKey{"ssh-ed25519", "chave de teste"}, flags);
  });
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(view->confirm_button(), Qt::LeftButton);
  EXPECT_EQ(get_now(decided), db::HostKeyDecision::Accept);
  // Looks again at each call, since the notice may come after the decision. Only the beginning and
  // end of the message are checked, and the part between them is left open.
  const auto toast = [&]() -> const Toast* {
    for (const Toast& t : globals_->toasts.toasts())
      if (t.message.starts_with("Não foi possível salvar a chave do servidor em known_hosts: "))
        return &t;
    return nullptr;
  };
  TAVOLN_WAIT_UNTIL(toast() != nullptr);
  ASSERT_NE(toast(), nullptr);
  EXPECT_TRUE(toast()->message.ends_with(". Ela será pedida de novo na próxima conexão."))
      << toast()->message;
  EXPECT_EQ(toast()->kind, ToastKind::Error);
  EXPECT_TRUE(prompts_->queue().empty()) << "a notice is not a question";
}

TEST_F(SshPromptsTest, EveryWayOfAnsweringAHostKey) {
  struct Case {
    const char* name;
    // Gets the frame as well as the view, because the backdrop belongs to the frame.
    std::function<void(SshPromptView*, ModalFrame*)> act;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"confirm button",
       [](SshPromptView* v, ModalFrame*) {
         QTest::mouseClick(v->confirm_button(), Qt::LeftButton);
       },
       true},
      {"cancel button",
       [](SshPromptView* v, ModalFrame*) { QTest::mouseClick(v->cancel_button(), Qt::LeftButton); },
       false},
      {"enter",
       [](SshPromptView*, ModalFrame*) {
         // Sent to whatever has the focus, so this case also relies on the dialog focusing its
         // confirm button when it opens.
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
       },
       true},
      {"escape",
       [](SshPromptView*, ModalFrame*) {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
       },
       false},
      {"enter on the focused cancel button",
       [](SshPromptView* v, ModalFrame*) {
         // With the focus on Cancel, Enter must press that button rather than run the dialog's
         // confirming action.
         v->cancel_button()->setFocus();
         QTest::keyClick(v->cancel_button(), Qt::Key_Return);
       },
       false},
      {"backdrop press",
       [](SshPromptView*, ModalFrame* f) {
         // A point near the frame's corner, away from the panel. The press alone is enough to
         // refuse, with no release sent.
         QTest::mousePress(f, Qt::LeftButton, {}, QPoint(8, 8));
       },
       false},
  };
  open_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto asked = ask_host_key(*tx_, "10.0.0.7", 22);
    SshPromptView* view = wait_dialog();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(title(view), "Servidor SSH desconhecido: 10.0.0.7:22");
    c.act(view, prompts_->frame());
    HostKeyAsked got = get_now(asked);
    // Refusing is an answer too: the thread receives false, and is not merely left with a lost
    // sender.
    EXPECT_TRUE(got.answered);
    EXPECT_EQ(got.value, c.trusted);
    wait_closed();
  }
}

TEST_F(SshPromptsTest, KeyboardInteractiveAnswersGoBackInOrderAsTyped) {
  open_window();
  // The flag of each question says whether its answer may be shown: false for the password gives a
  // masked field. The stray spaces and line breaks are there to show that name, instructions and
  // questions are trimmed for display.
  auto asked = ask_interactive(*tx_, "  Duo Security \n", "\n Digite o código do aplicativo. \n",
                               {{"Usuário: ", true}, {"Senha:", false}, {"  Código:  ", true}});
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  std::vector<std::string> want = {
      "Duo Security",
      "O servidor deploy@bastion.example.com pede mais uma confirmação.",
      "Digite o código do aplicativo.",
      "Usuário:",
      "Senha:",
      "Código:"};
  EXPECT_EQ(texts(view), want);
  EXPECT_EQ(view->confirm_button()->label(), "Enviar");
  ASSERT_EQ(view->fields().size(), 3u);
  EXPECT_FALSE(view->fields()[0]->view()->model().masked);
  EXPECT_TRUE(view->fields()[1]->view()->model().masked);
  EXPECT_FALSE(view->fields()[2]->view()->model().masked);
  EXPECT_FALSE(view->fields()[0]->view()->model().multiline);

  // The first field has the focus without a click, and Return moves on to the next one until the
  // last, where it sends.
  EXPECT_TRUE(view->fields()[0]->has_focus());
  QTest::keyClicks(QApplication::focusWidget(), "deploy");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(view->fields()[1]->has_focus());
  QTest::keyClicks(QApplication::focusWidget(), " s3nh4 ");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(view->fields()[2]->has_focus());
  QTest::keyClicks(QApplication::focusWidget(), "123456");
  // The hidden answer is drawn as bullets: seven characters, three bytes each.
  picture("ssh_prompt_keyboard_interactive");
  ASSERT_EQ(view->fields()[1]->view()->model().rows.size(), 1u);
  // The text is " s3nh4 " with both its spaces, so 7 times 3 makes 21. A length of 7 would mean
  // the password itself was drawn.
  EXPECT_EQ(view->fields()[1]->view()->model().rows[0].len, 21u);
  auto hints =
      Qt::InputMethodHints(view->fields()[1]->view()->inputMethodQuery(Qt::ImHints).toInt());
  // Tells the platform's input method as well that this text is hidden.
  EXPECT_TRUE(hints & Qt::ImhHiddenText);
  // The two Returns so far only moved the focus; nothing has been sent yet.
  EXPECT_EQ(asked.wait_for(0s), std::future_status::timeout);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  InteractiveAsked got = get_now(asked);
  ASSERT_TRUE(got.answered);
  ASSERT_TRUE(got.value);
  // Unlike the shown texts, answers are not trimmed: the spaces around the password are part of
  // it.
  EXPECT_EQ(*got.value, (std::vector<std::string>{"deploy", " s3nh4 ", "123456"}));
  wait_closed();
}

TEST_F(SshPromptsTest, KeyboardInteractiveCancelAndEmptyTexts) {
  struct Case {
    const char* name;
    std::function<void(SshPromptView*)> act;
    // No value means the user cancelled. A list with one empty string means an empty answer was
    // sent, and the two must not be confused.
    std::optional<std::vector<std::string>> want;
  };
  const std::vector<Case> cases = {
      {"escape in the empty field",
       [](SshPromptView*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
       std::nullopt},
      {"escape after typing",
       [](SshPromptView*) {
         // A single Escape cancels even with text in the field, and the typed "12" does not reach
         // the asker.
         QTest::keyClicks(QApplication::focusWidget(), "12");
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
       },
       std::nullopt},
      {"cancel button",
       [](SshPromptView* v) { QTest::mouseClick(v->cancel_button(), Qt::LeftButton); },
       std::nullopt},
      {"send button with an empty answer",
       [](SshPromptView* v) { QTest::mouseClick(v->confirm_button(), Qt::LeftButton); },
       std::vector<std::string>{""}},
  };
  open_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Name and instructions hold only white space. The title then falls back to a general one and
    // the instructions get no label, so three texts remain.
    auto asked = ask_interactive(*tx_, " ", "  \n\t", {{"Verification code: ", false}});
    SshPromptView* view = wait_dialog();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), (std::vector<std::string>{
                               "Verificação do SSH",
                               "O servidor deploy@bastion.example.com pede mais uma confirmação.",
                               "Verification code:"}));
    c.act(view);
    InteractiveAsked got = get_now(asked);
    EXPECT_TRUE(got.answered);
    EXPECT_EQ(got.value, c.want);
    wait_closed();
  }
}

TEST_F(SshPromptsTest, TwoRequestsAreShownOneAfterTheOther) {
  open_window();
  auto first = ask_host_key(*tx_, "first.example.com", 22);
  // The two askers are separate threads that could overtake each other. Waiting for the first to
  // be queued fixes the order.
  wait_queued(1);
  auto second = ask_interactive(*tx_, "", "", {{"Código:", true}});
  wait_queued(2);
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(title(view), "Servidor SSH desconhecido: first.example.com:22");
  // The second asker keeps waiting while the first question is on screen.
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  QTest::mouseClick(view->cancel_button(), Qt::LeftButton);
  HostKeyAsked a = get_now(first);
  EXPECT_TRUE(a.answered);
  EXPECT_FALSE(a.value);

  // Waits for a view other than the first, since wait_dialog could still return the one just
  // answered.
  TAVOLN_WAIT_UNTIL_MS(prompts_->view() && prompts_->view() != view, 5000);
  view = prompts_->view();
  EXPECT_EQ(title(view), "Verificação do SSH");
  // Typed without a click: the second dialog must take the focus by itself when it replaces the
  // first.
  QTest::keyClicks(QApplication::focusWidget(), "777");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  InteractiveAsked b = get_now(second);
  ASSERT_TRUE(b.value);
  EXPECT_EQ(*b.value, std::vector<std::string>{"777"});
  wait_closed();
}

TEST_F(SshPromptsTest, TheActiveWindowShowsItAndClosingItMovesItWithEmptyFields) {
  MainWindow* first = open_window();
  // Opened last and therefore active, so it is the one expected to take the request.
  MainWindow* second = open_window();
  ASSERT_EQ(QApplication::activeWindow(), second);
  auto asked = ask_interactive(*tx_, "", "", {{"Código:", true}});
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(prompts_->frame()->window(), second);
  // The request is shown once, not in every main window.
  EXPECT_EQ(first->findChildren<SshPromptView*>().size(), 0u);
  QTest::keyClicks(QApplication::focusWidget(), "lost");

  // Activating the other window does not move the dialog.
  first->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(first));
  QApplication::processEvents();
  EXPECT_EQ(prompts_->frame()->window(), second);

  second->close();
  // Closing the window hands the request on to the one left open.
  TAVOLN_WAIT_UNTIL_MS(prompts_->frame() && prompts_->frame()->window() == first, 5000);
  // The earlier view went with its window, so the pointer has to be fetched again.
  view = wait_dialog();
  ASSERT_NE(view, nullptr);
  // A new view is built in the other window, and the half-typed "lost" is not carried over.
  EXPECT_EQ(view->fields().at(0)->text(), "");
  // Moving the dialog is not an answer: the thread still waits.
  EXPECT_EQ(asked.wait_for(0s), std::future_status::timeout);
  QTest::keyClicks(QApplication::focusWidget(), "kept");
  QTest::mouseClick(view->confirm_button(), Qt::LeftButton);
  InteractiveAsked got = get_now(asked);
  ASSERT_TRUE(got.value);
  EXPECT_EQ(*got.value, std::vector<std::string>{"kept"});
}

TEST_F(SshPromptsTest, ClosingTheLastWindowAnswersTheWaitingThread) {
  struct Case {
    const char* name;
    bool host_key;
  };
  for (Case c : {Case{"host key", true}, Case{"keyboard-interactive", false}}) {
    SCOPED_TRACE(c.name);
    MainWindow* window = open_window();
    // Only the future of the case's kind is filled. The other has no shared state and must not be
    // read.
    std::future<HostKeyAsked> key;
    std::future<InteractiveAsked> interactive;
    if (c.host_key) key = ask_host_key(*tx_, "gone.example.com", 22);
    else interactive = ask_interactive(*tx_, "", "", {{"Código:", true}});
    ASSERT_NE(wait_dialog(), nullptr);
    window->close();  // deletes itself
    if (c.host_key) {
      HostKeyAsked got = get_now(key);
      // Whether a refusal was sent or the sender was dropped is left open. What counts is that the
      // thread was released before its time limit and holds no consent.
      EXPECT_FALSE(got.timed_out);
      EXPECT_FALSE(got.value);
    } else {
      InteractiveAsked got = get_now(interactive);
      EXPECT_FALSE(got.timed_out);
      EXPECT_FALSE(got.value);
    }
    wait_closed();
  }
}

TEST_F(SshPromptsTest, AQuestionWaitsForAWindowAndOnlyMainWindowsShowIt) {
  auto asked = ask_host_key(*tx_, "early.example.com", 22);
  wait_queued(1);
  window_->show();  // not a main window
  // Gives the event loop time to show the dialog in the wrong window, if it were going to.
  QTest::qWait(50);
  EXPECT_EQ(prompts_->frame(), nullptr);
  MainWindow* window = open_window();
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  // The queued request was not lost: the first main window to open picks it up.
  EXPECT_EQ(view->window(), window);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(get_now(asked).value);
}

TEST_F(SshPromptsTest, DroppedRequestsLeaveNoAskerWaiting) {
  open_window();
  auto shown = ask_host_key(*tx_, "a.example.com", 22);
  wait_queued(1);
  auto queued = ask_interactive(*tx_, "", "", {{"Código:", true}});
  wait_queued(2);
  ASSERT_NE(wait_dialog(), nullptr);
  // One request is on screen and the other still queued, so both places have to let go of their
  // answer senders.
  prompts_.reset();  // the process ends with both still asked
  HostKeyAsked a = get_now(shown);
  InteractiveAsked b = get_now(queued);
  // Neither answered nor timed out: the threads woke because their senders were destroyed, not
  // because 20 seconds had passed.
  EXPECT_FALSE(a.answered);
  EXPECT_FALSE(a.timed_out);
  EXPECT_FALSE(b.answered);
  EXPECT_FALSE(b.timed_out);
  // The dialog on screen has to go together with the object that put it there.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_TRUE(w->findChildren<SshPromptView*>().empty());
}

TEST_F(SshPromptsTest, AnsweringAfterTheAskerStoppedWaitingOnlyClosesTheDialog) {
  open_window();
  {
    // Asked from the test's own thread. The receiver is destroyed at the end of this block, while
    // the prompt with its sender stays in the channel.
    auto [answer, rx] = db::OneShot<bool>::make();
    tx_->send(db::HostKeyPrompt{"late.example.com", 22, "ssh-rsa", "SHA256:x", std::move(answer)});
  }  // the asker gave up
  SshPromptView* view = wait_dialog();
  ASSERT_NE(view, nullptr);
  // The answer has no one to go to, yet the dialog must close as usual.
  QTest::mouseClick(view->confirm_button(), Qt::LeftButton);
  wait_closed();
  prompts_->answer(true);  // nothing left: nothing happens
  EXPECT_TRUE(prompts_->queue().empty());
}

TEST_F(SshPromptsTest, StartUpInstallsOneProcessWideInstance) {
  SshPrompts* installed = install_ssh_prompts(*globals_);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(ssh_prompts(), installed);
  // A second installation returns the first instance instead of replacing it.
  EXPECT_EQ(install_ssh_prompts(*globals_), installed);
  std::optional<db::SshPromptSender> sender = db::ssh_prompt_sender();
  ASSERT_TRUE(sender);
  auto [answer, rx] = db::OneShot<bool>::make();
  // The sender is shared by the whole process, so sending can fail here through no fault of this
  // test, which is then skipped.
  if (!sender->send(db::HostKeyPrompt{"global.example.com", 22, "ssh-ed25519", "SHA256:y",
                                      std::move(answer)})) {
    GTEST_SKIP() << "another test of this process installed the channel first";
  }
  open_window();
  // The fixture's wait_dialog looks at prompts_, another instance, so the installed one is watched
  // directly.
  TAVOLN_WAIT_UNTIL_MS(installed->view() != nullptr, 5000);
  QTest::mouseClick(installed->view()->confirm_button(), Qt::LeftButton);
  bool trusted = false;
  // This test asked without a thread or a future, so it waits on the receiver itself.
  EXPECT_EQ(rx.wait_for(5000ms, trusted), db::OneShot<bool>::Receiver::Outcome::Value);
  EXPECT_TRUE(trusted);
}

}  // namespace
}  // namespace tavoln::ui
