// Shared set-up of the kit's widget tests: a kit environment standing in for the shell's
// (the program's own palettes and icons, so colour checks and pictures show what users see,
// and every key binding of the keymap), a host window, and pictures of a widget in both
// themes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QEnterEvent>
#include <QApplication>
#include <QWidget>

#include "app/assets.h"
#include "app/theme.h"
#include "components/ui/actions.h"
#include "components/ui/key_bindings.h"
#include "components/ui/kit_env.h"
#include "support/output.h"

namespace tavoln::ui::test {

class TestKitEnv : public KitEnv {
 public:
  TestKitEnv() { bind_all_keys(registry, {}); }
  ActionRegistry& actions() override { return registry; }
  const ThemePalette& palette() const override { return light_theme ? light_palette() : dark_palette(); }
  bool light() const override { return light_theme; }
  std::string mono_font_family() const override { return mono_family; }
  std::string ui_font_family() const override { return ui_family; }
  int font_zoom() const override { return zoom; }
  std::optional<std::string_view> icon_svg(Icon icon) const override { return asset_source_load(icon_path(icon)); }

  ActionRegistry registry;
  bool light_theme = false;
  std::string mono_family = "Consolas";
  std::string ui_family = "Inter";
  int zoom = 0;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_kit_env(&env_);
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 700);
    window_->setAutoFillBackground(true);
    set_light(false);
  }
  void TearDown() override {
    window_.reset();
    install_kit_env(nullptr);
  }

  void set_light(bool light) {
    env_.light_theme = light;
    QPalette p = window_->palette();
    p.setColor(QPalette::Window, palette_color(env_.palette(), ThemeRole::Background).to_qcolor());
    window_->setPalette(p);
  }

  // Saves `widget` as NAME-dark.png and NAME-light.png in the test output folder.
  void snapshot(QWidget* widget, const std::string& name) {
    for (bool light : {false, true}) {
      set_light(light);
      widget->update();
      QApplication::processEvents();
      QImage image = widget->grab().toImage();
      auto path = tavoln::test::output_dir() / "components" / (name + (light ? "-light.png" : "-dark.png"));
      std::filesystem::create_directories(path.parent_path());
      EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    }
    set_light(false);
  }

  static void hover(QWidget* w, bool on) {
    if (on) {
      QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
      QApplication::sendEvent(w, &e);
    } else {
      QEvent e(QEvent::Leave);
      QApplication::sendEvent(w, &e);
    }
  }

  TestKitEnv env_;
  std::unique_ptr<QWidget> window_;
};

}  // namespace tavoln::ui::test
