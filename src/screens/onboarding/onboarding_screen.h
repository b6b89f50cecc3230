// OnboardingScreen: the first-run walk-through a main window shows in place of the home screen
// (welcome, look, file associations, Docker), a view of OnboardingModel with its page slide,
// welcome entrance and footer. The root view builds it and goes home on `finished`. UI thread
// only.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>

#include "host/root_screen.h"
#include "screens/onboarding/onboarding_model.h"

class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ProgressDots;
class PageSlot;

class OnboardingScreen : public RootScreen {
  Q_OBJECT
 public:
  // `open_installer` opens the installed package's download page; without one (no update
  // address) the portable copy's notice offers no link.
  explicit OnboardingScreen(OnboardingModel::DockerProbe probe,
                            std::function<void()> open_installer = {}, QWidget* parent = nullptr);

  UiScreen kind() const override { return UiScreen::Onboarding; }
  OnboardingModel& model() { return *model_; }
  // The page on show.
  QWidget* page() const;
  QWidget* footer() const { return footer_; }
  // Holds every animation of the screen at `seconds` after its start (pictures); none lets
  // them run.
  void freeze_animations(std::optional<double> seconds);

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void sync();
  void show_page();
  QWidget* build_welcome();
  QWidget* build_look();
  QWidget* build_files();
  QWidget* build_docker();
  void sync_page();
  // The button that moves on: "Começar" on the welcome page, else "Continuar".
  void focus_page();

  OnboardingModel* model_;
  std::function<void()> open_installer_;
  PageSlot* slot_;
  QWidget* footer_;
  Button* back_;
  Button* next_;
  ProgressDots* dots_;
  std::optional<std::size_t> shown_step_;
  bool shown_portable_ = false;
  std::optional<double> frozen_;
};

}  // namespace tavoln::ui
