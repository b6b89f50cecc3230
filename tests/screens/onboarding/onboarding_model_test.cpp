// The onboarding's model on the program's own shell: the pages and their order, the Docker
// probe's outcome and the switch it moves, what each page stores, the status line and the
// motion curves.
#include "screens/onboarding/onboarding_model.h"

#include <future>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "host/host.h"
#include "platform/background.h"
#include "screens/onboarding/onboarding_motion.h"
#include "store/connections.h"
#include "store/settings_values.h"
#include "support/golden.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using Kind = DockerProbeOutcome::Kind;

// The counts go in the order PostgreSQL, MySQL/MariaDB, Redis, so found(0, 2, 0) means two
// MySQL/MariaDB containers. The message stays empty.
DockerProbeOutcome found(int pg, int my, int redis) { return {Kind::Found, {}, pg, my, redis}; }

// A probe that answers when the test says so.
struct HeldProbe {
  std::shared_ptr<std::promise<DockerProbeOutcome>> answer =
      std::make_shared<std::promise<DockerProbeOutcome>>();
  OnboardingModel::DockerProbe probe() const {
    // A shared_future can be copied and read more than once, so the callable may be too. Its get()
    // blocks until the test sets the answer, so the model has to run it away from the test's
    // thread. A promise hands out its future once, so probe() may be called once for each
    // HeldProbe.
    auto future = std::make_shared<std::shared_future<DockerProbeOutcome>>(answer->get_future());
    return [future] { return future->get(); };
  }
};

void wait_probe(const OnboardingModel& m) {
  // The model's outcome is empty until the probe has answered, for which 10 seconds are allowed.
  TAVOLN_WAIT_UNTIL_MS(m.docker_probe().has_value(), 10000);
}

TEST(OnboardingStatus, LineForEachOutcome) {
  struct Case {
    std::optional<DockerProbeOutcome> probe;
    std::string text;
  };
  // The total is the sum of the three counts and a kind with none is left out: found(2, 0, 1)
  // reads 3 bancos and names PostgreSQL and Redis. One takes the singular. The text of a failed
  // probe gets its full stop from the status line.
  const Case cases[] = {
      {std::nullopt, "Procurando o Docker neste PC…"},
      {DockerProbeOutcome{Kind::NotInstalled, {}, 0, 0, 0},
       "O Docker não foi encontrado neste PC. Se instalar depois, é só ligar nas Configurações."},
      {DockerProbeOutcome{Kind::Failed, "O Docker não está rodando", 0, 0, 0},
       "Docker encontrado, mas sem resposta agora: O Docker não está rodando."},
      {found(0, 0, 0),
       "Docker encontrado. Nenhum container de banco por enquanto: os que você criar aparecem "
       "sozinhos."},
      {found(0, 0, 1), "Docker encontrado: 1 banco (1 Redis)."},
      {found(0, 2, 0), "Docker encontrado: 2 bancos (2 MySQL/MariaDB)."},
      {found(1, 1, 1), "Docker encontrado: 3 bancos (1 PostgreSQL, 1 MySQL/MariaDB, 1 Redis)."},
      {found(2, 0, 1), "Docker encontrado: 3 bancos (2 PostgreSQL, 1 Redis)."},
      {found(12, 0, 0), "Docker encontrado: 12 bancos (12 PostgreSQL)."},
  };
  for (const Case& c : cases) EXPECT_EQ(docker_status_text(c.probe), c.text);
}

TEST(OnboardingModel, ProbeSwitchesDockerUnlessTheUserTouchedIt) {
  struct Case {
    bool setting;
    bool touched_first;
    Kind outcome;
    bool docker;
  };
  // Untouched, the switch follows the probe: on for found or failed, off for not installed. Once
  // touched, the user's choice stays: in the last row it starts on, is toggled off, and a found
  // Docker does not turn it on again.
  const Case cases[] = {
      {false, false, Kind::Found, true},         {false, false, Kind::Failed, true},
      {false, false, Kind::NotInstalled, false}, {true, false, Kind::NotInstalled, false},
      {false, true, Kind::Found, true},          {true, true, Kind::NotInstalled, false},
      {true, true, Kind::Found, false},
  };
  for (const Case& c : cases) {
    Settings s;
    s.docker = c.setting;
    apply_settings(s);
    HeldProbe held;
    OnboardingModel m(held.probe());
    EXPECT_EQ(m.docker(), c.setting);
    // The probe is still held at this point, so the user's toggle surely comes before the answer.
    if (c.touched_first) m.toggle_docker();
    const bool before = m.docker();
    held.answer->set_value({c.outcome, "sem resposta", 1, 0, 0});
    wait_probe(m);
    // For touched rows this compares with the state just before the answer, and the next check
    // compares with the table. Together they show that the value is the user's own and not one the
    // probe happened to share.
    EXPECT_EQ(m.docker(), c.touched_first ? before : c.docker)
        << c.setting << c.touched_first << int(c.outcome);
    EXPECT_EQ(m.docker(), c.docker) << c.setting << c.touched_first << int(c.outcome);
    EXPECT_EQ(m.docker_touched(), c.touched_first);
  }
  // Settings are shared by the whole program, so the defaults go back for the tests that follow.
  apply_settings(Settings{});
}

// The desktop files a pass over Files writes stay in folders of the test's own.
struct ScopedDesktop {
  test::ScopedEnv data{"XDG_DATA_HOME", (test::fresh_temp_dir("onb-model-share") / "s").string()};
  test::ScopedEnv config{"XDG_CONFIG_HOME",
                         (test::fresh_temp_dir("onb-model-config") / "c").string()};
  // A destructor's body runs before its members are destroyed, so background work ends while both
  // variables still point to the test's folders. Without the wait, a late job could write after
  // they are restored.
  ~ScopedDesktop() { platform::wait_for_background(); }
};

TEST(OnboardingModel, PagesInOrderBackKeepsChoicesAndTheLastPageFinishes) {
  // Declared before the model and so destroyed after it: work the model starts is still covered by
  // the wait.
  ScopedDesktop desktop;
  OnboardingModel m([] { return DockerProbeOutcome{Kind::NotInstalled, {}, 0, 0, 0}; });
  QSignalSpy finished(&m, &OnboardingModel::finished);
  EXPECT_EQ(m.steps(),
            (std::vector<OnboardingStep>{OnboardingStep::Welcome, OnboardingStep::Look,
                                         OnboardingStep::Files, OnboardingStep::Docker}));
  EXPECT_EQ(m.step(), OnboardingStep::Welcome);
  // Going back from the first page changes nothing; the index does not wrap to the last one.
  m.back();
  EXPECT_EQ(m.step_index(), 0u);
  m.next();
  EXPECT_EQ(m.step(), OnboardingStep::Look);
  m.back();
  EXPECT_EQ(m.step(), OnboardingStep::Welcome);
  m.next();
  m.next();
  EXPECT_EQ(m.step(), OnboardingStep::Files);
  EXPECT_TRUE(m.assoc_db());
  EXPECT_TRUE(m.assoc_sql());
  m.toggle_assoc_sql();
  m.next();
  EXPECT_EQ(m.step(), OnboardingStep::Docker);
  m.back();
  EXPECT_EQ(m.step(), OnboardingStep::Files);
  // The choice made on the Files page has survived going on to Docker and coming back, and the
  // other switch was not moved with it.
  EXPECT_FALSE(m.assoc_sql());
  EXPECT_TRUE(m.assoc_db());
  m.next();
  EXPECT_EQ(finished.count(), 0);
  // Arriving at the last page does not finish. It takes a further step, which sends the signal
  // once and leaves the page where it is.
  m.next();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(m.step(), OnboardingStep::Docker);
}

TEST(OnboardingModel, LeavingTheDockerPageStoresTheChoiceWithTheOtherSettings) {
  ScopedDesktop desktop;
  Settings start;
  // Values put in beforehand in fields the onboarding does not show here: a store that wrote its
  // own choices over fresh defaults would lose them, and the comparison of whole settings below
  // would tell.
  start.result_page_rows = 777;
  start.docker_stopped = true;
  start.keybindings["query::Run"] = {"ctrl-r"};
  host().update_settings([&](Settings& s) { s = start; });
  OnboardingModel m([] { return DockerProbeOutcome{Kind::Found, {}, 1, 0, 0}; });
  // The probe has to answer first, because its outcome is what turns the switch on before the page
  // is left.
  wait_probe(m);
  EXPECT_TRUE(m.docker());
  // Three steps reach the Docker page; the fourth, on the next line, leaves it and stores the
  // choice.
  for (int i = 0; i < 3; ++i) m.next();
  m.next();
  Settings want = start;
  want.docker = true;
  // The same settings are checked in three places: the values in force, the host's store in memory
  // and the JSON file.
  EXPECT_EQ(settings_values().current(), want);
  EXPECT_EQ(host().connection_store().settings, want);
  // The file is read once background work has ended, otherwise the read could come before the
  // write.
  platform::wait_for_background();
  auto stored = read_store_json(test::read_file(test::shell_dir() / "connections.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->settings, want);
  apply_settings(Settings{});
}

TEST(OnboardingModel, ThemeCardsPutTheModeInForceAndStoreIt) {
  OnboardingModel m([] { return DockerProbeOutcome{}; });
  QSignalSpy changed(&m, &OnboardingModel::changed);
  // Light comes twice to show that choosing it again adds no second entry.
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Light, ThemeMode::Dark, ThemeMode::System}) {
    m.choose_theme(mode);
    EXPECT_EQ(host().theme_mode(), mode);
    EXPECT_EQ(m.theme_mode(), mode);
    const auto& flags = host().connection_store().collapsed;
    // The count is compared with a bool, so it must be exactly 1 for the mode chosen and 0
    // otherwise. System therefore leaves neither of the two flags.
    EXPECT_EQ(std::ranges::count(flags, std::string("ui:theme-light")), mode == ThemeMode::Light);
    EXPECT_EQ(std::ranges::count(flags, std::string("ui:theme-dark")), mode == ThemeMode::Dark);
  }
  EXPECT_GE(changed.count(), 4);
}

TEST(OnboardingMotion, CurvesAtTheirEdges) {
  EXPECT_NEAR(motion::logo_look(0).size, 0, 1e-9);
  EXPECT_DOUBLE_EQ(motion::logo_look(0).opacity, 0);
  EXPECT_NEAR(motion::logo_look(1).size, 96, 1e-9);
  EXPECT_DOUBLE_EQ(motion::logo_look(0.5).opacity, 1);
  double peak = 0;
  // The logo grows past its final 96 to about 106 and then settles. The peak is looked for in
  // steps of a hundredth, hence the wide tolerance.
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, motion::logo_look(i / 100.0).size);
  EXPECT_NEAR(peak, 106, 1.5);
  EXPECT_GT(motion::logo_look(0.6).size, 96);

  EXPECT_NEAR(motion::ring_look(0, 0).size, 96, 1e-9);
  EXPECT_NEAR(motion::ring_look(0, 0).opacity, 0.55, 1e-9);
  EXPECT_NEAR(motion::ring_look(0, 0.999).size, 186, 0.5);
  // The second ring runs half a pulse ahead in phase: at 0 it looks as the first does at 0.5.
  EXPECT_NEAR(motion::ring_look(1, 0).size, motion::ring_look(0, 0.5).size, 1e-9);

  EXPECT_NEAR(motion::sparkle_opacity(0, 0), 0, 1e-9);
  EXPECT_NEAR(motion::sparkle_opacity(0, 0.5), 1, 1e-9);
  // The first argument moves the phase: 0.3 and 0.2 add up to 0.5, where the sparkle is brightest.
  EXPECT_NEAR(motion::sparkle_opacity(0.3, 0.2), 1, 1e-9);

  for (double d : motion::kRevealDelays) {
    // Until its delay has passed an element is unseen and 18 px off its place; 0.45 after the
    // delay it is fully there.
    EXPECT_DOUBLE_EQ(motion::reveal_shift(d, d - 0.1).opacity, 0);
    EXPECT_DOUBLE_EQ(motion::reveal_shift(d, d - 0.1).dy, 18);
    EXPECT_DOUBLE_EQ(motion::reveal_shift(d, d + 0.45).opacity, 1);
    EXPECT_DOUBLE_EQ(motion::reveal_shift(d, d + 0.45).dy, 0);
  }
  for (double t : {0.0, 0.3, 1.0}) {
    // With true the page stands in its place at any time; with false it comes in from 40 px to the
    // side.
    EXPECT_DOUBLE_EQ(motion::page_shift(true, t).dx, 0);
    EXPECT_DOUBLE_EQ(motion::page_shift(true, t).opacity, 1);
  }
  EXPECT_DOUBLE_EQ(motion::page_shift(false, 0).dx, 40);
  EXPECT_DOUBLE_EQ(motion::page_shift(false, 0).opacity, 0);
  EXPECT_DOUBLE_EQ(motion::page_shift(false, 1).dx, 0);
  EXPECT_DOUBLE_EQ(motion::dot_width(0), 6);
  EXPECT_DOUBLE_EQ(motion::dot_width(1), 24);
  // Looping, 2.5 s of a 2.4 s cycle is 0.1 s into the second round, about 0.042. Without the loop,
  // time past the end stays at 1.
  EXPECT_NEAR(motion::progress(2.5, 2.4, true), 0.1 / 2.4, 1e-12);
  EXPECT_DOUBLE_EQ(motion::progress(2.5, 0.42, false), 1);
}

// Each ring ends its last pulse faded out at its full size; then the rings rest.
TEST(OnboardingMotion, RingsRestAfterTheirPulses) {
  struct Case {
    int ring;
    double elapsed;
    bool shown;
  };
  // The rings do not stop together: the first lasts until this time, the second ends half a pulse
  // earlier. Each is tried 0.01 s before and after its own end.
  const double end = motion::kStageSettleSeconds;
  for (const Case& c :
       std::initializer_list<Case>{{0, 0.0, true},
                                   {1, 0.0, true},
                                   {0, end - 0.01, true},
                                   {0, end + 0.01, false},
                                   {1, end - motion::kRingSeconds / 2 - 0.01, true},
                                   {1, end - motion::kRingSeconds / 2 + 0.01, false},
                                   {0, 60.0, false},
                                   {1, 60.0, false}}) {
    EXPECT_EQ(motion::ring_shown(c.ring, c.elapsed), c.shown) << c.ring << " at " << c.elapsed;
  }
  for (int ring : {0, 1}) {
    const double last = ring == 0 ? end : end - motion::kRingSeconds / 2;
    // Time is counted in pulses. It stops a millionth of a second short of the end, because at the
    // end itself the next pulse would begin at the small size again.
    const double t = (last - 1e-6) / motion::kRingSeconds;
    EXPECT_NEAR(motion::ring_look(ring, t).opacity, 0, 1e-3) << ring;
    EXPECT_NEAR(motion::ring_look(ring, t).size, 186, 1e-2) << ring;
  }
}

}  // namespace
}  // namespace tavoln::ui
