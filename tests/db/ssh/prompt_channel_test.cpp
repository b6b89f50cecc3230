// The prompt channel between SSH threads and the UI side, and its one-shot answers.
#include "db/ssh/prompt_channel.h"
#include "support/labels.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {
using namespace std::chrono_literals;

// Checks how prompts travel from an asking thread to the receiver and how each answer returns. A
// request carries the sending half of a OneShot, and the asker waits on the other half. Ownership
// drives the outcomes: dropping a request, the receiver or the last sender must wake the other
// side with a definite result rather than leave it blocked.
TAVOLN_TEST_LABELS(SshPromptChannel, threads);

TEST(SshPromptChannel, RequestsArriveInOrderAndAnswersComeBack) {
  auto [tx, rx] = SshPromptChannel::make();
  auto [a1, r1] = OneShot<bool>::make();
  auto [a2, r2] = OneShot<std::optional<std::vector<std::string>>>::make();
  // The thread works on its own copy of the sender, while a1 and a2 are captured by reference and
  // moved into the requests.
  std::thread asker([&, tx = tx] {
    tx.send(HostKeyPrompt{"h", 22, "ssh-ed25519", "SHA256:x", std::move(a1)});
    tx.send(KeyboardInteractivePrompt{"u@h", "", "", {{"Code:", true}}, std::move(a2)});
  });
  // Both sends finish before anything is received, so requests must queue without a waiting
  // receiver.
  asker.join();
  auto first = rx.receive();
  ASSERT_TRUE(first && std::holds_alternative<HostKeyPrompt>(*first));
  EXPECT_TRUE(std::get<HostKeyPrompt>(*first).answer.send(true));
  auto second = rx.receive();
  ASSERT_TRUE(second && std::holds_alternative<KeyboardInteractivePrompt>(*second));
  // The spaces around 123 must survive the trip, since an answer is passed on exactly as typed.
  std::get<KeyboardInteractivePrompt>(*second).answer.send(std::vector<std::string>{" 123 "});

  // Starts false, so the true read below can only come from the answer.
  bool yes = false;
  EXPECT_EQ(r1.wait_for(1s, yes), OneShot<bool>::Receiver::Outcome::Value);
  EXPECT_TRUE(yes);
  std::optional<std::vector<std::string>> answers;
  ASSERT_EQ(r2.wait_for(1s, answers),
            OneShot<std::optional<std::vector<std::string>>>::Receiver::Outcome::Value);
  EXPECT_EQ(answers, std::vector<std::string>{" 123 "});
}

// The UI side sleeps until a request arrives: each send wakes it once, and no wake-up
// follows once the waker is cleared.
TEST(SshPromptChannel, EachSendWakesTheReceiverUntilTheWakerIsCleared) {
  auto [tx, rx] = SshPromptChannel::make();
  // Atomic because the sends that trigger the waker happen on another thread.
  std::atomic<int> wakes = 0;
  rx.set_waker([&] { ++wakes; });
  std::thread asker([&, tx = tx] {
    for (int i = 0; i < 3; ++i) {
      // The unused receiver dies at the end of each pass, yet the request stays in the queue.
      auto [answer, unused] = OneShot<bool>::make();
      tx.send(HostKeyPrompt{"h", 22, "ssh-ed25519", "SHA256:x", std::move(answer)});
    }
  });
  asker.join();
  EXPECT_EQ(wakes.load(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rx.try_receive());
  EXPECT_FALSE(rx.try_receive());

  // An empty function clears the waker. The next send still succeeds and queues its request, but
  // the count stays at 3.
  rx.set_waker({});
  auto [answer, unused] = OneShot<bool>::make();
  EXPECT_TRUE(tx.send(HostKeyPrompt{"h", 22, "ssh-ed25519", "SHA256:y", std::move(answer)}));
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_TRUE(rx.try_receive());
}

TEST(SshPromptChannel, DroppedRequestsMeanNoAnswer) {
  auto [tx, rx] = SshPromptChannel::make();
  auto [a, r] = OneShot<bool>::make();
  tx.send(HostKeyPrompt{"h", 22, "t", "f", std::move(a)});
  { auto req = rx.receive(); }  // dropped unanswered
  bool v = true;
  EXPECT_EQ(r.wait_for(1s, v), OneShot<bool>::Receiver::Outcome::NoAnswer);

  auto [a2, r2] = OneShot<bool>::make();
  // a2 is still alive here, so silence is a timeout; NoAnswer is kept for an answer that can no
  // longer come.
  EXPECT_EQ(r2.wait_for(10ms, v), OneShot<bool>::Receiver::Outcome::TimedOut);
  { SshPromptReceiver gone = std::move(rx); }
  // With the receiver gone, send reports false and the request is destroyed along with its answer
  // half, which ends the wait on r2.
  EXPECT_FALSE(tx.send(HostKeyPrompt{"h", 22, "t", "f", std::move(a2)}));
  EXPECT_EQ(r2.wait_for(1s, v), OneShot<bool>::Receiver::Outcome::NoAnswer);
}

TEST(SshPromptChannel, ReceiverSeesCloseWhenEverySenderIsGone) {
  auto [tx, rx] = SshPromptChannel::make();
  // The copy alone keeps the channel open after the moved sender dies, so an empty queue does not
  // yet mean closed.
  std::optional<SshPromptSender> copy(tx);
  { SshPromptSender moved = std::move(tx); }
  EXPECT_FALSE(rx.try_receive());
  copy.reset();
  EXPECT_FALSE(rx.receive());  // returns at once: closed and empty
}

TEST(SshPromptChannel, ProcessCellIsFilledOnce) {
  // The first install in the process keeps the cell. This test relies on no earlier install, or
  // its request would reach a different receiver.
  SshPromptReceiver first = install_ssh_prompt_channel();
  SshPromptReceiver second = install_ssh_prompt_channel();
  EXPECT_FALSE(second.receive());  // its sender was dropped
  auto sender = ssh_prompt_sender();
  ASSERT_TRUE(sender);
  // Arrival at first shows that the second install did not replace the stored sender.
  auto [a, r] = OneShot<bool>::make();
  EXPECT_TRUE(sender->send(HostKeyPrompt{"h", 22, "t", "f", std::move(a)}));
  EXPECT_TRUE(first.try_receive());
}

}  // namespace
}  // namespace tavoln::db
