// Shared set-up of the home screen's widget tests: the shell's globals and one main window
// showing its home screen, with a keyring in memory, and helpers that find the screen's
// widgets by their ids after its deferred rebuilds.
#pragma once

#include <memory>
#include <string>

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "app/window/window_fixture.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "platform/credentials.h"
#include "screens/home/form_view.h"
#include "screens/home/home_screen.h"

namespace tavoln::ui::test {

class HomeTest : public WindowTest {
 protected:
  void SetUp() override {
    platform::set_credential_store(keyring_);
    WindowTest::SetUp();
    bind_all_keys();  // Enter, Escape and the form's shortcuts, as start-up binds them
  }
  void TearDown() override {
    WindowTest::TearDown();
    platform::set_credential_store(nullptr);
  }

  HomeScreen* home() { return qobject_cast<HomeScreen*>(root()->screen()); }

  // Runs the queued rebuilds and deletes what they replaced.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  template <class W = QWidget>
  W* find(const std::string& id) {
    settle();
    for (W* w : window_->findChildren<W*>(QString::fromStdString(id))) {
      if (w->isVisibleTo(window_)) return w;
    }
    return nullptr;
  }
  void click(const std::string& id) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id;
    // As a user scrolls to it first: on a real display a click outside the window's visible
    // part reaches nothing.
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        area->ensureWidgetVisible(w);
        break;
      }
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  void type_into(FormField f, const std::string& text) {
    TextField* field = home()->form_view()->field(f);
    field->focus();
    QTest::keyClicks(field->view(), QString::fromStdString(text));
    settle();
  }
  std::string last_toast() const {
    const auto& all = globals_->toasts.toasts();
    return all.empty() ? std::string() : all.back().message;
  }
  // Labels of the menu's rows, separators as "-".
  static std::vector<std::string> menu_labels(const ContextMenu* menu) {
    std::vector<std::string> out;
    for (const MenuItem& item : menu->panel()->items()) {
      if (item.is_separator()) out.emplace_back("-");
      else if (const auto* a = std::get_if<MenuItem::Action>(&item.v)) out.push_back(a->label);
    }
    return out;
  }

  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
};

}  // namespace tavoln::ui::test
