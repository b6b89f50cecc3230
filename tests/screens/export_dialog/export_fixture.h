// Shared set-up of the export dialog's widget tests: one main window of the program showing a
// workspace on a SQLite file of the test's own, the export dialog maker registered (with the
// real job, or with one of the test's own that waits to be told its outcome), the key
// bindings bound as start-up binds them, and helpers that find, click and photograph the
// dialog's controls.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/window/window_fixture.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/modal.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/export_dialog/export_dialog.h"
#include "screens/export_dialog/export_widgets.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/workspace_screen.h"
#include "support/wait.h"

namespace tavoln::ui::test {

// A job that records its input and waits for the test's outcome or the cancel flag.
struct HeldJob {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<ExportOutcome> outcome;
  std::shared_ptr<db::ExportProgress> progress;
  int calls = 0;

  void answer(ExportOutcome o) {
    std::lock_guard lock(mutex);
    outcome = std::move(o);
    cv.notify_all();
  }
  bool started() {
    std::lock_guard lock(mutex);
    return progress != nullptr;
  }
  ExportJob job() {
    return [this](std::vector<db::ExportTarget>, db::ExportOptions, db::Connection,
                  std::shared_ptr<db::ExportProgress> p) -> ExportOutcome {
      std::unique_lock lock(mutex);
      ++calls;
      progress = p;
      // The cancel flag is polled, as the real job reads it after every page.
      while (!cv.wait_for(lock, std::chrono::milliseconds(2),
                          [&] { return outcome.has_value() || p->cancelled.load(); })) {
      }
      ExportOutcome out =
          outcome ? *outcome : ExportOutcome(std::unexpected(db::ExportCancelled{}));
      outcome.reset();
      progress.reset();
      return out;
    };
  }
};

class ExportDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    globals_->db_prefs.path = dir_ / "databases.json";
    bind_all_keys();
    globals_->actions.install_on_application();
    globals_->tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
    use_held_job(false);
  }
  void TearDown() override {
    held_.answer(std::unexpected(db::ExportFailure{{"fim"}}));
    platform::wait_for_background();
    qApp->removeEventFilter(&globals_->actions);
    WindowTest::TearDown();
  }
  // The real job, or the held one.
  void use_held_job(bool held) {
    held_in_use_ = held;
    globals_->tabs.set_export_dialog([this, held](ExportDialogOpen open) -> DataDialogPanel* {
      ExportDialogSetup setup;
      setup.connection = std::move(open.connection);
      for (const db::TableEntry& t : open.tables)
        setup.tables.push_back({std::string(t.name.view()), t.is_view, false});
      setup.table = std::move(open.table);
      setup.last_folder = std::move(open.last_folder);
      if (held) setup.job = held_.job();
      return new ExportDialog(std::move(setup));
    });
  }
  WorkspaceScreen* show(const std::string& sql) {
    const auto path = dir_ / "e.db";
    {
      auto c = db::open_sqlite_file(path, true, false);
      EXPECT_TRUE(c) << c.error();
      if (!sql.empty()) {
        EXPECT_TRUE(db::execute_script(*c, sql));
      }
    }
    auto c = db::open_sqlite_file(path, false, false);
    EXPECT_TRUE(c);
    auto* ws = new WorkspaceScreen(*c, std::nullopt);
    root()->set_screen(ws);
    settle();
    workspace_ = ws;
    return ws;
  }
  // While a held job may run, the pool is not waited for (it would wait for the job).
  void settle() {
    for (int i = 0; i < 6; ++i) {
      if (held_in_use_) QTest::qWait(5);
      else platform::wait_for_background();
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  ExportDialog* dialog() const {
    return workspace_ ? qobject_cast<ExportDialog*>(workspace_->export_dialog()) : nullptr;
  }
  template <class W = QWidget>
  W* find(const QString& id) {
    settle();
    if (!dialog()) return nullptr;
    for (W* w : dialog()->findChildren<W*>(id))
      if (w->isVisibleTo(window_)) return w;
    return nullptr;
  }
  void click(const QString& id) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id.toStdString();
    if (dialog()->body()->isAncestorOf(w)) {
      dialog()->body()->ensureWidgetVisible(w);
      settle();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  void type_into(TextField* field, const QString& text) {
    field->focus();
    QTest::keyClicks(field->view(), text);
    settle();
  }
  // Texts drawn narrower or shorter than they need, cut lines, buttons squeezed.
  std::vector<std::string> cut_texts() {
    std::vector<std::string> out;
    settle();
    for (QLabel* l : dialog()->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(window_) || l->text().isEmpty()) continue;
      const QSize need = l->wordWrap() ? QSize(0, l->heightForWidth(l->width())) : l->sizeHint();
      if (l->width() < need.width() || l->height() < need.height())
        out.push_back(l->text().toStdString());
    }
    for (ElidedText* l : dialog()->findChildren<ElidedText*>())
      if (l->isVisibleTo(window_) && l->elided()) out.push_back("cut " + l->text().toStdString());
    for (QAbstractButton* b : dialog()->findChildren<QAbstractButton*>())
      if (b->isVisibleTo(window_) && b->width() < b->sizeHint().width())
        out.push_back("button " + b->objectName().toStdString());
    return out;
  }
  // The dialog's panel in window coordinates.
  QRect panel_rect() const {
    return QRect(dialog()->mapTo(window_, QPoint(0, 0)), dialog()->size());
  }

  HeldJob held_;
  bool held_in_use_ = false;
  WorkspaceScreen* workspace_ = nullptr;
};

}  // namespace tavoln::ui::test
