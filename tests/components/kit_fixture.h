// Shared set-up of the kit's widget tests: a kit environment standing in for the shell's
// (the program's own palettes and icons, so colour checks and pictures show what users see,
// and every key binding and shortcut text of the keymap), a host window, and pictures of a widget
// in both themes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "app/shell/assets.h"
#include "app/shell/key_bindings.h"
#include "app/shell/theme.h"
#include "components/ui/actions.h"
#include "components/ui/kit_env.h"
#include "store/keymap.h"
#include "support/output.h"

namespace tavoln::ui::test {

class TestKitEnv : public KitEnv {
 public:
  TestKitEnv() { bind_all_keys(registry, {}); }
  ActionRegistry& actions() override { return registry; }
  const ThemePalette& palette() const override {
    return light_theme ? light_palette() : dark_palette();
  }
  bool light() const override { return light_theme; }
  std::string mono_font_family() const override { return mono_family; }
  std::string ui_font_family() const override { return ui_family; }
  int font_zoom() const override { return zoom; }
  std::optional<std::string_view> icon_svg(Icon icon) const override {
    return asset_source_load(icon_path(icon));
  }
  bool stored_flag(std::string_view flag) const override {
    return std::ranges::find(flags, flag) != flags.end();
  }
  void toggle_stored_flag(std::string_view flag) override {
    if (std::erase(flags, std::string(flag)) == 0) flags.emplace_back(flag);
  }
  std::optional<std::string> shortcut_label(std::string_view command_id) const override {
    return tavoln::shortcut_label(command_id, overrides);
  }

  ActionRegistry registry;
  bool light_theme = false;
  std::string mono_family = "Consolas";
  std::string ui_family = "Inter";
  int zoom = 0;
  std::vector<std::string> flags;
  KeybindingOverrides overrides;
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

  // Pictures `widget` in each theme, has `check` assert what the picture shows (with the
  // theme's palette in force), and saves it as NAME-dark.png and NAME-light.png in the test
  // output folder.
  void snapshot(QWidget* widget, const std::string& name,
                const std::function<void(const QImage&)>& check) {
    for (bool light : {false, true}) {
      SCOPED_TRACE(light ? "light theme" : "dark theme");
      set_light(light);
      widget->update();
      QApplication::processEvents();
      QImage image = widget->grab().toImage();
      EXPECT_EQ(image.size(), widget->size() * image.devicePixelRatio());
      check(image);
      auto path =
          tavoln::test::output_dir() / "components" / (name + (light ? "-light.png" : "-dark.png"));
      std::filesystem::create_directories(path.parent_path());
      EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    }
    set_light(false);
  }

  // The colour of `role` in the theme shown now.
  QColor role(ThemeRole r) const { return palette_color(env_.palette(), r).to_qcolor(); }

  // The picture's pixel at `p` in the coordinates of `child`, a widget inside (or equal to)
  // the pictured `pictured`.
  static QColor pixel(const QImage& image, const QWidget* pictured, const QWidget* child,
                      QPoint p) {
    const QPoint at = child == pictured ? p : child->mapTo(pictured, p);
    return image.pixelColor(at * image.devicePixelRatio());
  }

  // Equal colours but for the rounding of blending.
  static bool same_colour(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }

  // Every visible label under `root` shows its whole text: a wrapped one is tall enough for
  // it, any other wide enough.
  static void expect_labels_whole(const QWidget* root) {
    for (const QLabel* l : root->findChildren<QLabel*>()) {
      if (!l->isVisible() || l->text().isEmpty()) continue;
      const QRect room = l->contentsRect();
      if (l->wordWrap())
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      else EXPECT_TRUE(fits(l->font(), l->text(), room.width())) << l->text().toStdString();
    }
  }

  // Every visible widget under `root` lies inside it: nothing is cut off at its edges.
  static void expect_children_inside(const QWidget* root) {
    for (const QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(root)) continue;
      const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
      EXPECT_TRUE(root->rect().contains(r))
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  }

  // True when `text` in `font` is drawn whole within `width` pixels (no elision needed).
  static bool fits(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font).horizontalAdvance(text) <= width;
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
