// The onboarding screen offscreen: pictures of every page and of the theme cards in both
// themes with what they show (no cut text, sizes, states), the walk-through by keyboard
// alone, the option cards' kit switch, the Docker page's status while the probe runs, and the
// animations that stop with their page or window.
#include "screens/onboarding/onboarding_screen.h"

#include <functional>
#include <future>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "components/ui/switch.h"
#include "components/ui/window_cover.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/onboarding/onboarding_motion.h"
#include "screens/onboarding/onboarding_widgets.h"
#include "support/kit_focus_ring.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using Kind = DockerProbeOutcome::Kind;

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class OnboardingView : public testing::Test {
 protected:
  // The desktop files a pass over Files writes stay in folders of the test's own.
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (test::fresh_temp_dir("onb-share") / "s").string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME",
                               (test::fresh_temp_dir("onb-config") / "c").string()};
  void make(OnboardingModel::DockerProbe probe) {
    screen_ = std::make_unique<OnboardingScreen>(std::move(probe));
    screen_->resize(1100, 664);
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
    screen_->activateWindow();
    screen_->freeze_animations(10.0);
    settle();
  }
  void TearDown() override {
    screen_.reset();
    platform::wait_for_background();
    settle();
  }
  template <class W = QWidget>
  W* find(const char* id) {
    for (W* w : screen_->findChildren<W*>(QLatin1String(id)))
      if (w->isVisibleTo(screen_.get())) return w;
    return nullptr;
  }
  // Every visible label shows its whole text inside the screen.
  void expect_no_cut_text(const std::string& where) {
    for (QLabel* label : screen_->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(screen_.get()) || label->text().isEmpty()) continue;
      const QString text = label->text();
      if (label->wordWrap())
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << where << " " << text.toStdString();
      else
        EXPECT_GE(label->width(), label->sizeHint().width()) << where << " " << text.toStdString();
      const QRect in_screen(label->mapTo(screen_.get(), QPoint(0, 0)), label->size());
      EXPECT_TRUE(screen_->rect().contains(in_screen)) << where << " " << text.toStdString();
    }
    for (SwitchCard* card : screen_->findChildren<SwitchCard*>()) {
      if (!card->isVisibleTo(screen_.get())) continue;
      EXPECT_EQ(card->width(), SwitchCard::kWidth) << where;
      EXPECT_GE(card->subtitle_rect().height(), card->subtitle_needed().height()) << where;
      EXPECT_LE(card->subtitle_rect().bottom(), card->height() - 14) << where;
      EXPECT_LE(card->title_rect().right(), card->width() - 14 - 32 - 14) << where;
    }
  }
  QImage shot(const std::string& name) {
    settle();
    QImage image = screen_->grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((test::output_dir() / name).string())));
    return image;
  }
  static bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
  }
  std::unique_ptr<OnboardingScreen> screen_;
};

// Not in the ThreadSanitizer run (no threads label): the theme cards reach Qt's D-Bus thread
// (the desktop's colour scheme), which is uninstrumented and reports inside Qt. OnboardingWindow
// runs the screen's probe and jobs under TSan.
TEST_F(OnboardingView, EveryPageInBothThemesShowsItsWholeText) {
  make([] { return DockerProbeOutcome{Kind::Found, {}, 2, 0, 1}; });
  TAVOLN_WAIT_UNTIL_MS(screen_->model().docker_probe().has_value(), 10000);
  TAVOLN_WAIT_UNTIL_MS(screen_->model().portable(), 10000);
  const char* const names[] = {"welcome", "look", "files", "docker"};
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string suffix = theme == ThemeMode::Dark ? "-dark.png" : "-light.png";
    while (screen_->model().step_index() > 0) screen_->model().back();
    for (int page = 0; page < 4; ++page) {
      settle();
      const std::string where = std::string(names[page]) + suffix;
      QImage image = shot("onboarding-" + where);
      EXPECT_EQ(image.pixelColor(2, 2), color(ThemeRole::Background)) << where;
      expect_no_cut_text(where);
      EXPECT_EQ(screen_->footer()->isVisible(), page > 0) << where;
      switch (page) {
        case 0: {
          ASSERT_NE(find("welcome-title"), nullptr);
          EXPECT_EQ(find<QLabel>("welcome-title")->text(), QStringLiteral("Bem-vindo ao Tavoln"));
          EXPECT_LE(find("welcome-subtitle")->width(), 460);
          auto* stage = find<WelcomeStage>("welcome-stage");
          ASSERT_NE(stage, nullptr);
          // Only the stage's moving parts are repainted, never the texts under it.
          const QRect moving = stage->moving_region().boundingRect();
          EXPECT_TRUE(stage->rect().contains(moving)) << where;
          EXPECT_LT(moving.width() * moving.height(), stage->width() * stage->height());
          EXPECT_NE(find("onboarding-start"), nullptr);
          break;
        }
        case 1: {
          const QList<ThemeCard*> cards = screen_->findChildren<ThemeCard*>();
          ASSERT_EQ(cards.size(), 3u);
          for (ThemeCard* card : cards) {
            EXPECT_EQ(card->size(), QSize(200, 154));
            EXPECT_EQ(card->selected(), card->mode() == theme) << where;
            const QImage pic = card->grab().toImage();
            pic.save(QString::fromStdString(
                (test::output_dir() /
                 ("onboarding-card-" + card->objectName().toStdString() + suffix))
                    .string()));
            // The border shows the selection in the theme in force.
            EXPECT_EQ(near(pic.pixelColor(0, 77), color(ThemeRole::Accent)), card->selected())
                << where;
            const QColor dark_bg =
                palette_color(host().palette_of(false), ThemeRole::Background).to_qcolor();
            const QColor light_bg =
                palette_color(host().palette_of(true), ThemeRole::Background).to_qcolor();
            // Right of the sidebar, in the main column's empty end, left and right halves.
            const QColor left = pic.pixelColor(10 + 60, 10 + 100);
            const QColor right = pic.pixelColor(10 + 120, 10 + 100);
            switch (card->mode()) {
              case ThemeMode::System:
                EXPECT_TRUE(near(left, dark_bg)) << where;
                EXPECT_TRUE(near(right, light_bg)) << where;
                break;
              case ThemeMode::Dark: EXPECT_TRUE(near(right, dark_bg)) << where; break;
              case ThemeMode::Light: EXPECT_TRUE(near(left, light_bg)) << where; break;
            }
          }
          break;
        }
        case 2:
          EXPECT_NE(find("assoc-db"), nullptr);
          EXPECT_NE(find("assoc-sql"), nullptr);
          // The test program lies outside /usr: a portable copy, with its entry's card.
          ASSERT_NE(find("assoc-start-menu"), nullptr);
          EXPECT_FALSE(find<SwitchCard>("assoc-start-menu")->on());
          ASSERT_NE(find("assoc-portable-notice"), nullptr);
          EXPECT_EQ(find("assoc-portable-notice")->width(), SwitchCard::kWidth);
          EXPECT_TRUE(find<SwitchCard>("assoc-db")->on());
          break;
        case 3:
          EXPECT_EQ(find<QLabel>("onboarding-docker-status")->text(),
                    QStringLiteral("Docker encontrado: 3 bancos (2 PostgreSQL, 1 Redis)."));
          EXPECT_EQ(find("onboarding-docker-scan"), nullptr);
          EXPECT_TRUE(find<SwitchCard>("onboarding-docker")->on());
          break;
      }
      auto* dots = find<ProgressDots>("onboarding-progress");
      if (page > 0) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dots->dot_width(i), i == page ? 24.0 : 6.0);
      }
      if (page < 3) screen_->model().next();
    }
  }
  host().set_theme_mode(ThemeMode::System);
}

TEST_F(OnboardingView, KeyboardAloneWalksThroughAndChoosesEverything) {
  make([] { return DockerProbeOutcome{Kind::NotInstalled, {}, 0, 0, 0}; });
  TAVOLN_WAIT_UNTIL_MS(screen_->model().docker_probe().has_value(), 10000);
  auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, k, m);
    settle();
  };
  auto tab_to = [&](const char* id) {
    for (int i = 0; i < 12; ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (focus && focus->objectName() == QLatin1String(id)) return true;
      QTest::keyClick(focus ? focus : screen_.get(), Qt::Key_Tab);
      settle();
    }
    return false;
  };
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("onboarding-start"));
  key(Qt::Key_Space);
  EXPECT_EQ(screen_->model().step(), OnboardingStep::Look);
  ASSERT_TRUE(tab_to("theme-Light"));
  key(Qt::Key_Space);
  EXPECT_EQ(host().theme_mode(), ThemeMode::Light);
  EXPECT_TRUE(find<ThemeCard>("theme-Light")->selected());
  ASSERT_TRUE(tab_to("onboarding-next"));
  key(Qt::Key_Space);
  EXPECT_EQ(screen_->model().step(), OnboardingStep::Files);
  ASSERT_TRUE(tab_to("assoc-sql"));
  key(Qt::Key_Space);
  EXPECT_FALSE(screen_->model().assoc_sql());
  EXPECT_FALSE(find<SwitchCard>("assoc-sql")->on());
  ASSERT_TRUE(tab_to("onboarding-back"));
  key(Qt::Key_Space);
  EXPECT_EQ(screen_->model().step(), OnboardingStep::Look);
  ASSERT_TRUE(tab_to("onboarding-next"));
  key(Qt::Key_Space);
  key(Qt::Key_Space);
  EXPECT_EQ(screen_->model().step(), OnboardingStep::Docker);
  EXPECT_FALSE(screen_->model().assoc_sql());  // kept across the pages
  EXPECT_FALSE(find<SwitchCard>("onboarding-docker")->on());
  ASSERT_TRUE(tab_to("onboarding-docker"));
  key(Qt::Key_Return);
  EXPECT_TRUE(screen_->model().docker_touched());
  bool done = false;
  QObject::connect(screen_.get(), &OnboardingScreen::finished, [&] { done = true; });
  ASSERT_TRUE(tab_to("onboarding-next"));
  key(Qt::Key_Space);
  EXPECT_TRUE(done);
  host().set_theme_mode(ThemeMode::System);
}

// An option card's switch is the kit's Switch, kept in step with the card; the card is the Tab
// stop that Space and Enter flip, a click on the switch or elsewhere on the card flips it once,
// and the focused card draws the kit's focus ring.
TEST_F(OnboardingView, OptionCardsHoldTheKitsSwitch) {
  make([] { return DockerProbeOutcome{Kind::NotInstalled, {}, 0, 0, 0}; });
  TAVOLN_WAIT_UNTIL_MS(screen_->model().docker_probe().has_value(), 10000);
  screen_->model().next();
  screen_->model().next();
  settle();
  ASSERT_EQ(screen_->model().step(), OnboardingStep::Files);
  auto* card = find<SwitchCard>("assoc-sql");
  ASSERT_NE(card, nullptr);
  auto* control = card->findChild<Switch*>(QStringLiteral("assoc-sql-switch"));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(card->switch_control(), control);
  EXPECT_EQ(control->size(), QSize(kSwitchWidth, kSwitchHeight));
  EXPECT_EQ(control->geometry().right() + 1, card->width() - 14);
  EXPECT_EQ(control->geometry().center().y(), card->rect().center().y());
  EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(card->focusPolicy(), Qt::StrongFocus);
  // The ring lies inside the border with a gap of the card's own fill, on or off, so a card
  // switched on shows its focus apart from its accent border.
  const int inset = SwitchCard::kFocusInset;
  const QRectF ring_box = QRectF(card->rect()).adjusted(inset, inset, -inset, -inset);
  for (bool switched_on : {true, false}) {
    SCOPED_TRACE(switched_on ? "on" : "off");
    card->set_on(switched_on);
    EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(card, card, ring_box, 10 - inset,
                                                   color(ThemeRole::Surface), "onboarding-card"));
    card->setFocus();
    settle();
    const QImage pic = card->grab().toImage();
    const int mid = card->height() / 2;
    EXPECT_EQ(pic.pixelColor(1, mid), color(ThemeRole::Surface)) << "the gap";
    EXPECT_NE(pic.pixelColor(inset + 1, mid), color(ThemeRole::Surface)) << "the ring";
  }
  card->set_on(screen_->model().assoc_sql());

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"Space", [&] { QTest::keyClick(card, Qt::Key_Space); }},
      {"Return", [&] { QTest::keyClick(card, Qt::Key_Return); }},
      {"Enter", [&] { QTest::keyClick(card, Qt::Key_Enter); }},
      {"click on the switch", [&] { QTest::mouseClick(control, Qt::LeftButton); }},
      {"click on the title",
       [&] { QTest::mouseClick(card, Qt::LeftButton, {}, card->title_rect().center()); }},
  };
  bool on = screen_->model().assoc_sql();
  EXPECT_TRUE(on);
  EXPECT_EQ(control->on(), on);
  for (const Step& step : steps) {
    card->setFocus();
    step.act();
    settle();
    on = !on;
    EXPECT_EQ(screen_->model().assoc_sql(), on) << step.what;
    EXPECT_EQ(card->on(), on) << step.what;
    EXPECT_EQ(control->on(), on) << step.what;
  }
}

TEST_F(OnboardingView, DockerPageShowsTheScanUntilTheProbeAnswers) {
  auto answer = std::make_shared<std::promise<DockerProbeOutcome>>();
  auto future = std::make_shared<std::shared_future<DockerProbeOutcome>>(answer->get_future());
  make([future] { return future->get(); });
  for (int i = 0; i < 3; ++i) screen_->model().next();
  settle();
  auto* status = find<ThemedLabel>("onboarding-docker-status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), QStringLiteral("Procurando o Docker neste PC…"));
  EXPECT_EQ(status->role(), ThemeRole::MutedText);
  ASSERT_NE(find("onboarding-docker-scan"), nullptr);
  expect_no_cut_text("probing");
  shot("onboarding-docker-probing.png");
  answer->set_value({Kind::Failed, "O Docker não está rodando", 0, 0, 0});
  TAVOLN_WAIT_UNTIL_MS(screen_->model().docker_probe().has_value(), 10000);
  settle();
  EXPECT_EQ(find("onboarding-docker-scan"), nullptr);
  EXPECT_EQ(
      status->text(),
      QStringLiteral("Docker encontrado, mas sem resposta agora: O Docker não está rodando."));
  EXPECT_EQ(status->role(), ThemeRole::SecondaryText);
  EXPECT_TRUE(find<SwitchCard>("onboarding-docker")->on());
  expect_no_cut_text("answered");
}

// While the rings pulse their square is repainted; once they rest only the sparkles are.
TEST_F(OnboardingView, SettledWelcomeStageRepaintsOnlyTheSparkles) {
  make([] { return DockerProbeOutcome{}; });
  auto* stage = find<WelcomeStage>("welcome-stage");
  ASSERT_NE(stage, nullptr);
  QRegion sparkles;
  for (const motion::Sparkle& s : motion::kSparkles)
    sparkles += QRect(WelcomeStage::kSide + 110 + int(s.x), 110 + int(s.y), 18, 18);
  screen_->freeze_animations(1.0);
  EXPECT_NE(stage->moving_region(), sparkles);
  EXPECT_TRUE(stage->moving_region().contains(stage->rect().center()));
  screen_->freeze_animations(motion::kStageSettleSeconds + 1.0);
  EXPECT_EQ(stage->moving_region(), sparkles);
}

TEST_F(OnboardingView, AnimationsRunOnlyWhileTheirPageAndWindowAreShown) {
  make([] { return DockerProbeOutcome{}; });
  screen_->freeze_animations(std::nullopt);
  auto* stage = find<WelcomeStage>("welcome-stage");
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(stage->frames_running());
  screen_->hide();
  settle();
  EXPECT_FALSE(stage->frames_running());
  screen_->show();
  settle();
  EXPECT_TRUE(stage->frames_running());
  screen_->model().next();
  settle();
  EXPECT_EQ(find<WelcomeStage>("welcome-stage"), nullptr);
  for (AnimatedWidget* w : screen_->findChildren<AnimatedWidget*>()) {
    if (!w->isVisibleTo(screen_.get())) {
      EXPECT_FALSE(w->frames_running());
    }
  }
  // The page slide and the dot stop by themselves once played.
  auto* dots = find<ProgressDots>("onboarding-progress");
  ASSERT_NE(dots, nullptr);
  TAVOLN_WAIT_UNTIL_MS(!dots->frames_running(), 5000);
  EXPECT_EQ(dots->dot_width(1), 24.0);
}

TEST_F(OnboardingView, OneTimerDrivesEveryAnimationAndAMinimisedWindowHoldsIt) {
  make([] { return DockerProbeOutcome{}; });
  screen_->freeze_animations(std::nullopt);
  auto* stage = find<WelcomeStage>("welcome-stage");
  ASSERT_NE(stage, nullptr);
  // The stage and the page's entrance run, on no timer of their own.
  EXPECT_GE(AnimatedWidget::running_count(), 2);
  for (AnimatedWidget* w : screen_->findChildren<AnimatedWidget*>())
    EXPECT_TRUE(w->findChildren<QTimer*>().empty()) << w->objectName().toStdString();

  int paints = 0;
  struct Count : QObject {
    int* n;
    explicit Count(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  stage->installEventFilter(&counter);

  screen_->showMinimized();
  settle();
  QTest::qWait(200);
  EXPECT_FALSE(stage->frames_running());
  EXPECT_EQ(AnimatedWidget::running_count(), 0);
  paints = 0;
  QTest::qWait(300);
  EXPECT_EQ(paints, 0);

  screen_->showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_.get()));
  TAVOLN_WAIT_UNTIL_MS(stage->frames_running(), 2000);
  TAVOLN_WAIT_UNTIL_MS(paints > 0, 2000);

  // Leaving the page ends every frame the page asked for.
  screen_->model().next();
  settle();
  auto* dots = find<ProgressDots>("onboarding-progress");
  ASSERT_NE(dots, nullptr);
  TAVOLN_WAIT_UNTIL_MS(AnimatedWidget::running_count() == 0, 5000);
}

// A window wholly under other windows shows nothing of the stage: no frames until it is back.
TEST_F(OnboardingView, ACoveredWindowHoldsTheWelcomeFrames) {
  make([] { return DockerProbeOutcome{}; });
  screen_->freeze_animations(std::nullopt);
  auto* stage = find<WelcomeStage>("welcome-stage");
  ASSERT_NE(stage, nullptr);
  TAVOLN_WAIT_UNTIL_MS(stage->frames_running(), 2000);
  const auto id = static_cast<unsigned>(screen_->windowHandle()->winId());
  WindowCover::get().visibility_changed(id, true);
  EXPECT_TRUE(WindowCover::get().covered(screen_->windowHandle()));
  TAVOLN_WAIT_UNTIL_MS(AnimatedWidget::running_count() == 0, 2000);
  EXPECT_FALSE(stage->frames_running());
  WindowCover::get().visibility_changed(id, false);
  EXPECT_FALSE(WindowCover::get().covered(screen_->windowHandle()));
  TAVOLN_WAIT_UNTIL_MS(stage->frames_running(), 2000);
}

}  // namespace
}  // namespace tavoln::ui
