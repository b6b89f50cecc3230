// Shared set-up of the kit's widget tests: an AppGlobals over a private data folder (so the
// theme can be switched), a host window, and pictures of a widget in both themes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QEnterEvent>
#include <QApplication>
#include <QWidget>

#include "app/globals.h"
#include "app/key_bindings.h"
#include "support/output.h"

namespace tavoln::ui::test {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tavoln::test::fresh_temp_dir("kit");
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
    globals_ = std::make_unique<AppGlobals>();
    bind_all_keys(globals_->actions, {});
    window_ = std::make_unique<QWidget>();
    window_->resize(1000, 700);
    window_->setAutoFillBackground(true);
    set_light(false);
  }
  void TearDown() override {
    window_.reset();
    globals_.reset();
    qunsetenv("TAVOLN_DATA_DIR");
  }

  void set_light(bool light) {
    globals_->light_palette = light;
    QPalette p = window_->palette();
    p.setColor(QPalette::Window, palette_color(light ? light_palette() : dark_palette(), ThemeRole::Background).to_qcolor());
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

  std::filesystem::path dir_;
  std::unique_ptr<AppGlobals> globals_;
  std::unique_ptr<QWidget> window_;
};

}  // namespace tavoln::ui::test
