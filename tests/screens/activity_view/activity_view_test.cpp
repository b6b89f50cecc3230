// The activity tab as the user sees it, offscreen over the program's shell, on the test
// PostgreSQL server: a session blocked by another's row lock drawn red with its lock marker
// and the blocked count, an armed button reading "Confirmar?", the details of a row, in both
// themes with no text cut.
#include "screens/activity_view/activity_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <future>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "host/host.h"
#include "support/hostile_texts.h"
#include "support/kit_focus_ring.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/shown.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

std::int64_t backend_pid(const db::Connection& c) {
  auto r = db::run_script(c, "SELECT pg_backend_pid()", 0, 1);
  EXPECT_TRUE(r) << r.error();
  const db::CellValue v = r->rows.cell(0, 0);
  return db::cell_to_i64(&v);
}

class ActivityViewPg : public test::PgSchemaTest {
 protected:
  ActivityViewPg() : PgSchemaTest("act_view_") {}
};
TAVOLN_TEST_LABELS(ActivityViewPg, pg, threads);

TEST_F(ActivityViewPg, BlockedRowArmedButtonAndDetails) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (id int PRIMARY KEY, v int);"
                                             "INSERT INTO " +
                                             q_ + ".t VALUES (1, 1)"));
  db::Connection holder = test::open_pg();
  db::Connection waiter = test::open_pg();
  const std::int64_t holder_pid = backend_pid(holder);
  const std::int64_t waiter_pid = backend_pid(waiter);
  const std::string h = std::to_string(holder_pid), w = std::to_string(waiter_pid);
  ASSERT_TRUE(db::execute_script(holder, "BEGIN; UPDATE " + q_ + ".t SET v = 2 WHERE id = 1"));
  auto waiting = std::async(std::launch::async, [&] {
    return db::execute_script(waiter, "UPDATE " + q_ + ".t SET v = 3 WHERE id = 1");
  });

  auto view = std::make_unique<ActivityView>(*conn_);
  view->resize(1280, 560);
  view->show();
  EXPECT_TRUE(view->model().refresh_timer()->isActive());
  for (int i = 0; i < 200 && !view->find_in_list("activity-blocked-" + w); ++i) {
    TAVOLN_WAIT_UNTIL(!view->model().loading());
    if (!view->find_in_list("activity-blocked-" + w)) view->model().refresh();
  }
  ASSERT_NE(view->find_in_list("activity-blocked-" + w), nullptr);
  auto* waiting_label =
      view->find_in_list("activity-blocked-" + w)->findChild<QLabel*>("activity-waiting");
  ASSERT_NE(waiting_label, nullptr);
  EXPECT_EQ(waiting_label->text().toStdString(), "esperando " + h);
  EXPECT_NE(view->counts_label()->text().toStdString().find(" · 1 bloqueada"), std::string::npos)
      << view->counts_label()->text().toStdString();
  // The holder sits idle in its transaction: listed under "Só ativas", in amber.
  ASSERT_NE(view->find_in_list("activity-row-" + h), nullptr);

  // The user arms the holder's cancel: only that button reads "Confirmar?".
  auto* cancel = qobject_cast<Button*>(view->find_in_list("activity-cancel-" + h));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  cancel = qobject_cast<Button*>(view->find_in_list("activity-cancel-" + h));
  EXPECT_EQ(cancel->label(), "Confirmar?");
  EXPECT_EQ(qobject_cast<Button*>(view->find_in_list("activity-kill-" + h))->label(), "Encerrar");
  EXPECT_EQ(qobject_cast<Button*>(view->find_in_list("activity-cancel-" + w))->label(), "Cancelar");
  // The keyboard's place survives the list being made anew by a refresh.
  view->activateWindow();
  view->find_in_list("activity-kill-" + w)->setFocus();
  view->model().refresh();
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "activity-kill-" + w);
  // From a row line, Tab goes on to its buttons.
  view->find_in_list("activity-row-" + w)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "activity-cancel-" + w);
  // A click on the row line opens its details.
  QTest::mouseClick(view->find_in_list("activity-row-" + w), Qt::LeftButton, {}, QPoint(30, 17));
  ASSERT_NE(view->find_in_list("activity-details-" + w), nullptr);
  EXPECT_NE(view->find_in_list("activity-open-" + w), nullptr);

  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    image.save(QString::fromStdString(
        (test::output_dir() / ("activity-view-" + where + ".png")).string()));
    auto at = [&](const std::string& name) {
      QWidget* row = view->find_in_list(name);
      return image.pixelColor(row->mapTo(view.get(), QPoint(row->width() / 2 + 40, 2)));
    };
    const QColor blocked = at("activity-entry-" + w);
    const QColor idle_tx = at("activity-entry-" + h);
    EXPECT_GT(blocked.red() - blocked.green(), 4) << where << ": the blocked row is tinted red";
    EXPECT_GT(idle_tx.red() - idle_tx.blue(), 4)
        << where << ": the idle-in-transaction row is amber";
    EXPECT_NE(blocked, idle_tx) << where;
    // The cells of a row line never overlap: the holder's wait text sits left of its buttons.
    for (const std::string& id : {h, w}) {
      QWidget* line = view->find_in_list("activity-row-" + id);
      QRect previous;
      for (QWidget* cell : line->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!cell->isVisible()) continue;
        EXPECT_GE(cell->geometry().left(), previous.right()) << where << " row " << id;
        previous = cell->geometry();
      }
      EXPECT_LE(previous.right(), line->width()) << where << " row " << id;
    }
    ASSERT_NE(view->find_in_list("activity-wait-" + h), nullptr);
    QWidget* wait = view->find_in_list("activity-wait-" + h);
    EXPECT_EQ(wait->toolTip().toStdString(), "Client: ClientRead");
    EXPECT_GE(wait->width(), wait->fontMetrics().horizontalAdvance(wait->toolTip()))
        << where << ": a short wait text is shown whole";
    for (const Button* b : view->findChildren<Button*>()) {
      if (!b->isVisible()) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << where << ": " << b->label().toStdString();
    }
    for (const QLabel* l : view->findChildren<QLabel*>()) {
      if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
      EXPECT_GE(l->width(), l->sizeHint().width()) << where << ": " << l->text().toStdString();
    }
  }
  host().set_theme_mode(ThemeMode::Dark);
  ASSERT_TRUE(db::execute_script(holder, "ROLLBACK"));
  EXPECT_TRUE(waiting.get());
  // Hidden behind another tab, the loop goes on reading by itself.
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  view->hide();
  EXPECT_TRUE(view->model().refresh_timer()->isActive());
  const int loads = view->model().loads_started();
  TAVOLN_WAIT_UNTIL(view->model().loads_started() >= loads + 2);
}

// The focused row line draws the kit's focus ring round it.
TEST_F(ActivityViewPg, RowLineDrawsTheKitsFocusRing) {
  db::Connection idle = test::open_pg();
  const std::string id = std::to_string(backend_pid(idle));
  // Idle in a transaction, so the default "Só ativas" lists it.
  ASSERT_TRUE(db::execute_script(idle, "BEGIN; SELECT 1"));
  auto view = std::make_unique<ActivityView>(*conn_);
  view->resize(1280, 560);
  ASSERT_TRUE(test::show_active(view.get()));
  for (int i = 0; i < 200 && !view->find_in_list("activity-row-" + id); ++i) {
    TAVOLN_WAIT_UNTIL(!view->model().loading());
    if (!view->find_in_list("activity-row-" + id)) view->model().refresh();
  }
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  // The list stays as it is while the pictures are taken.
  view->model().refresh_timer()->stop();
  QWidget* row = view->find_in_list("activity-row-" + id);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(
      test::draws_kit_focus_ring(row, row, QRectF(row->rect()), 0, QColor(), "activity-row"));
  ASSERT_TRUE(db::execute_script(idle, "ROLLBACK"));
}

// A session's query is anyone's text: a query holding markup is drawn as typed in its row and
// its details (an <img> naming a file reads nothing), and bidirectional controls are written
// out in both.
TEST_F(ActivityViewPg, SessionQueriesAreShownAsTyped) {
  const test::HostileImage hostile;
  const auto texts = hostile.texts();
  std::vector<db::Connection> sessions;
  std::vector<std::int64_t> pids;
  std::vector<std::string> queries;
  std::vector<std::future<std::expected<void, std::string>>> runs;
  sessions.reserve(texts.size());
  for (const auto& [name, text] : texts) {
    sessions.push_back(test::open_pg());
    pids.push_back(backend_pid(sessions.back()));
    // Sent as it is (a SELECT would go through the runner's cursor).
    queries.push_back("DO $$BEGIN PERFORM pg_sleep(600), '" + text + "'; END$$");
    runs.push_back(std::async(std::launch::async, [c = sessions.back(), q = queries.back()] {
      return db::execute_script(c, q);
    }));
  }
  auto view = std::make_unique<ActivityView>(*conn_);
  view->resize(1280, 700);
  view->show();
  auto all_listed = [&] {
    for (std::int64_t pid : pids)
      if (!view->find_in_list("activity-row-" + std::to_string(pid))) return false;
    return true;
  };
  for (int i = 0; i < 200 && !all_listed(); ++i) {
    TAVOLN_WAIT_UNTIL(!view->model().loading());
    if (!all_listed()) view->model().refresh();
  }
  ASSERT_TRUE(all_listed());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].name);
    test::OpenWatch watch(hostile.path());
    ASSERT_TRUE(watch.valid());
    const std::string id = std::to_string(pids[i]);
    view->model().toggle_details(pids[i]);
    QWidget* details = view->find_in_list("activity-details-" + id);
    ASSERT_NE(details, nullptr);
    auto* query = details->findChild<QLabel*>("activity-query");
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->textFormat(), Qt::PlainText);
    EXPECT_EQ(query->text(), qs(shown_name(queries[i])));
    EXPECT_LT(query->sizeHint().height(), 100);
    for (const QLabel* l : details->findChildren<QLabel*>())
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    QApplication::processEvents();
    view->grab();
    const auto drawn = test::drawn_texts(view->find_in_list("activity-row-" + id));
    EXPECT_TRUE(test::drawn_whole_or_cut(drawn, qs(shown_name(queries[i])))) << test::joined(drawn);
    EXPECT_FALSE(watch.opened());
  }
  view->grab().save(
      QString::fromStdString((test::output_dir() / "activity-view-hostile.png").string()));
  view.reset();
  for (std::int64_t pid : pids)
    (void)db::execute_script(*conn_, "SELECT pg_cancel_backend(" + std::to_string(pid) + ")");
  for (auto& run : runs) EXPECT_FALSE(run.get()) << "the sleep was cancelled";
}

}  // namespace
}  // namespace tavoln::ui
