// Shared set-up of the settings dialog's widget tests: one main window of the program with the
// dialog opened from its root view, the key bindings bound as start-up binds them, and helpers
// that find the dialog's controls by their ids and list the texts it cuts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/window/window_fixture.h"
#include "screens/settings/settings_dialog.h"
#include "support/scoped_env.h"

namespace tavoln::ui::test {

class SettingsTest : public WindowTest {
 protected:
  void SetUp() override {
    // The portable copy's menu entry goes to a folder of this test's own.
    xdg_ = tavoln::test::fresh_temp_dir("settings-xdg");
    xdg_env_ = std::make_unique<tavoln::test::ScopedEnv>("XDG_DATA_HOME", xdg_.string());
    WindowTest::SetUp();
    bind_all_keys();
    // Keys reach the actions as in the program, through the registry's application filter.
    globals_->actions.install_on_application();
  }

  void TearDown() override {
    WindowTest::TearDown();
    xdg_env_.reset();
    std::filesystem::remove_all(xdg_);
  }

  SettingsDialog* open() {
    root()->open_settings_dialog();
    settle();
    if (!root()->settings_dialog()) return nullptr;
    return qobject_cast<SettingsDialog*>(root()->settings_dialog()->content());
  }
  SettingsDialog* dialog() {
    if (!root()->settings_dialog()) return nullptr;
    return qobject_cast<SettingsDialog*>(root()->settings_dialog()->content());
  }
  static void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  template <class W = QWidget>
  W* find(const QString& id) {
    settle();
    if (!dialog()) return nullptr;
    for (W* w : dialog()->findChildren<W*>(id)) {
      if (w->isVisibleTo(window_)) return w;
    }
    return nullptr;
  }
  void click(const QString& id) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id.toStdString();
    // Scrolled into view first, as the user would: a press outside the panel closes it.
    if (dialog()->body()->isAncestorOf(w)) {
      dialog()->body()->ensureWidgetVisible(w);
      settle();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  // Texts drawn narrower or shorter than they need, or reaching past the body's right edge.
  std::vector<std::string> cut_texts() {
    std::vector<std::string> out;
    settle();
    QWidget* edge = dialog()->body()->viewport();
    for (QLabel* l : dialog()->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(window_) || l->text().isEmpty()) continue;
      const QSize need = l->wordWrap() ? QSize(0, l->heightForWidth(l->width())) : l->sizeHint();
      const bool cut = l->width() < need.width() || l->height() < need.height();
      const bool in_body = edge->isAncestorOf(l);
      const bool past = in_body && l->mapTo(edge, QPoint(l->width(), 0)).x() > edge->width();
      if (cut || past) out.push_back(l->text().toStdString());
    }
    for (QAbstractButton* b : dialog()->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(window_)) continue;
      if (b->width() < b->sizeHint().width())
        out.push_back("button " + b->objectName().toStdString());
    }
    return out;
  }

  std::filesystem::path xdg_;
  std::unique_ptr<tavoln::test::ScopedEnv> xdg_env_;
};

}  // namespace tavoln::ui::test
