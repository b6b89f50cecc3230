// The query tab's model without its widget, on a real SQLite file (and the PostgreSQL server
// for cancelling): runs and their history items, the prompt and the confirmation, the manual
// transaction, the row details' related rows, the saved-query binding, and a cancel.
#include "screens/query_view/query_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <QCoreApplication>

#include <fmt/format.h>

#include "components/data_grid/grid_model.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "store/history.h"
#include "store/prefs.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

// Every background job the model started finishes and its answer reaches the model.
void settle(const QueryModel& model) {
  // Handling one answer can start the next job, such as a statement after its connection opened,
  // so a round waits for the jobs and then delivers their events. The loop is bounded to 50
  // rounds, so a flag that stays set shows up in the test's checks.
  for (int i = 0; i < 50; ++i) {
    platform::wait_for_background();
    QCoreApplication::processEvents();
    if (!model.state().running && !model.state().loading_more) break;
  }
  // These rounds run whatever the flags say. They give work that neither flag reports time to
  // finish and deliver its answer.
  for (int i = 0; i < 5; ++i) {
    platform::wait_for_background();
    QCoreApplication::processEvents();
  }
}

EditorText whole(const std::string& text) { return EditorText{text, 0, 0, text.size()}; }

class QueryModelSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("tavoln_qmodel_{}_{}", getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a directory left by an earlier run is removed first;
    // otherwise CREATE TABLE would fail on the old file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto c = db::open_sqlite_file(dir_ / "a.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection(*c);
    // The tests' numbers rest on these rows: two customers and two orders, with order 11 pointing
    // at customer 2.
    ASSERT_TRUE(db::execute_script(
        *conn_,
        "CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT);"
        "CREATE TABLE pedidos(num INTEGER PRIMARY KEY, cliente INTEGER REFERENCES clientes(id));"
        "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Bia');"
        "INSERT INTO pedidos VALUES (10, 1), (11, 2)"));
    model_ = std::make_unique<QueryModel>(*conn_, "Consulta 1");
    model_->set_history(&history_);
    // The model is also the context object, so the connection, and with it the captured fixture
    // pointer, ends when the model is destroyed.
    QObject::connect(model_.get(), &QueryModel::view_event, model_.get(),
                     [this](const ViewEvent& e) { events_.push_back(e); });
  }
  void TearDown() override {
    // The model was given the address of history_, and its events go to events_. Both are declared
    // after model_ and would be destroyed before it, so the model has to go first, here.
    model_.reset();
    // Jobs the model had started may still use the database file, so they finish before the
    // directory is removed.
    platform::wait_for_background();
    QCoreApplication::processEvents();
    std::filesystem::remove_all(dir_);
  }
  // Returns when the run has settled, so a caller can check the final state at once. Tests that
  // look at a prompt or at the running flag call the model directly.
  void run(const std::string& sql) {
    model_->run_from_editor(whole(sql), false);
    settle(*model_);
  }
  // Keeps the order of arrival, so back() is the latest toast.
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const ViewEvent& e : events_)
      if (const auto* t = std::get_if<view_event::Toast>(&e)) out.push_back(t->text);
    return out;
  }
  // Reads through the fixture's connection, not the tab's session, so it sees committed rows only.
  // The manual transaction test depends on that.
  std::int64_t count(const std::string& table) {
    auto rows = db::run_script(*conn_, "SELECT count(*) FROM " + table, 0, 1);
    EXPECT_TRUE(rows) << rows.error();
    return rows ? std::get<std::int64_t>(rows->rows[0][0].v) : -1;
  }

  std::filesystem::path dir_;
  std::optional<db::Connection> conn_;
  std::unique_ptr<QueryModel> model_;
  QueryHistory history_;
  std::vector<ViewEvent> events_;
};

// A run's outcome, its grids and the history item it leaves.
TEST_F(QueryModelSqlite, RunsGiveResultsAndAHistoryItem) {
  struct Case {
    std::string sql;
    RunKind kind;
    std::size_t grids;
    std::size_t rows;  // in the first grid
    HistoryOutcome recorded;
    std::string summary;  // of the history item; empty: not checked
  };
  // The UPDATE writes the names back unchanged: it counts two affected rows and leaves the data as
  // it was. SELEC is misspelled so that the database rejects it.
  const std::vector<Case> cases = {
      {"SELECT num, cliente FROM pedidos ORDER BY num", RunKind::Rows, 1, 2, HistoryOutcome::Ok,
       "2 linhas"},
      {"UPDATE clientes SET nome = nome WHERE id > 0", RunKind::Done, 0, 0, HistoryOutcome::Ok,
       "2 linhas afetadas"},
      {"SELEC 1", RunKind::Error, 0, 0, HistoryOutcome::Error, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The history is shared by the cases and keeps growing, so the check is for one item more than
    // before.
    const std::size_t before = history_.size();
    run(c.sql);
    const QueryTabState& s = model_->state();
    EXPECT_FALSE(s.running);
    ASSERT_TRUE(s.statement_runs);
    ASSERT_EQ(s.statement_runs->size(), 1u);
    const StatementRun& r = s.statement_runs->front();
    EXPECT_EQ(r.outcome, c.kind);
    if (c.kind == RunKind::Error) {
      EXPECT_FALSE(r.message.empty());
    } else {
      EXPECT_EQ(model_->grids().size(), c.grids);
    }
    if (c.grids > 0) {
      EXPECT_EQ(model_->grids()[0]->loaded_row_count(), c.rows);
    }
    ASSERT_EQ(history_.size(), before + 1);
    const HistoryItem& item = history_.items().back();
    EXPECT_EQ(item.sql, c.sql);
    EXPECT_EQ(item.db, model_->history_db());
    EXPECT_EQ(item.outcome, c.recorded);
    if (!c.summary.empty()) {
      EXPECT_EQ(item.summary, c.summary);
    } else {
      // The history may hold a shortened message, so the summary is compared with the same length
      // of the message's beginning.
      EXPECT_EQ(item.summary, r.message.substr(0, item.summary.size()));
    }
  }
}

// A placeholder asks for its value, a destructive statement for a confirmation; only then
// does the text run, and the value is offered again next time.
TEST_F(QueryModelSqlite, ParametersThenConfirmationBeforeADelete) {
  const std::string sql = "INSERT INTO clientes VALUES (:id, 'Cris'); DELETE FROM pedidos";
  // The prompt is there as soon as the call returns. No job has started yet, so there is nothing
  // to settle.
  model_->run_from_editor(whole(sql), false);
  ASSERT_TRUE(model_->parameter_prompt());
  ASSERT_EQ(model_->parameter_prompt()->params.size(), 1u);
  // One entry per parameter, and an empty string for a value that has not been given before.
  EXPECT_EQ(model_->parameter_prompt()->last_values, std::vector<std::string>{""});
  // Giving the values does not start the run yet: the text goes on to the second gate, the
  // confirmation.
  model_->run_with_parameters({"3"});
  EXPECT_FALSE(model_->parameter_prompt());
  ASSERT_TRUE(model_->confirmation_pending());
  // The DELETE has no WHERE and brings the one warning; the INSERT before it adds none.
  ASSERT_EQ(model_->pending_warnings().size(), 1u);
  EXPECT_FALSE(model_->state().running);
  model_->confirm_destructive_run();
  settle(*model_);
  EXPECT_FALSE(model_->confirmation_pending());
  // Both statements ran after the single confirmation: two customers plus the new one make 3, and
  // the orders are gone.
  EXPECT_EQ(count("clientes"), 3);
  EXPECT_EQ(count("pedidos"), 0);

  model_->run_from_editor(whole(sql), false);
  ASSERT_TRUE(model_->parameter_prompt());
  EXPECT_EQ(model_->parameter_prompt()->last_values, std::vector<std::string>{"3"});
  // Closing the prompt gives up the run, so the count below stays at 3.
  model_->close_parameter_prompt();
  EXPECT_FALSE(model_->parameter_prompt());
  EXPECT_EQ(count("clientes"), 3);
}

// In manual mode a write opens a transaction that the commit ends; the mode is remembered.
TEST_F(QueryModelSqlite, ManualTransactionBeginsAndCommits) {
  // The mode is stored outside the model and may still be manual from earlier. It is first brought
  // to automatic, so that the next toggle surely turns manual on.
  if (model_->state().manual_transaction) model_->toggle_manual_tx();
  model_->toggle_manual_tx();
  ASSERT_TRUE(model_->state().manual_transaction);
  run("INSERT INTO clientes VALUES (3, 'Cris')");
  EXPECT_EQ(model_->state().transaction_state, db::TransactionState::Open);
  EXPECT_TRUE(model_->has_open_transaction());
  EXPECT_TRUE(model_->idle_facts().transaction_open);
  // With a limit of zero the idle time alone would not hold the connection back. The open
  // transaction does, because closing the session would roll it back.
  EXPECT_FALSE(model_->drop_idle_connection(std::chrono::steady_clock::duration::zero()));
  EXPECT_EQ(count("clientes"), 2);  // not committed yet
  model_->finish_transaction(true);
  settle(*model_);
  EXPECT_EQ(model_->state().transaction_state, db::TransactionState::None);
  EXPECT_EQ(toasts().back(), "Transação confirmada (COMMIT)");
  EXPECT_EQ(count("clientes"), 3);
  // A new tab of the connection starts in the stored mode.
  QueryModel again(*conn_, "Consulta 2");
  EXPECT_TRUE(again.state().manual_transaction);
  // The toggle also changes the stored mode, so this puts automatic back for whatever opens a tab
  // next.
  model_->toggle_manual_tx();
  EXPECT_FALSE(model_->state().manual_transaction);
}

// The row details' lookups are answered from the database, into the asking grid.
TEST_F(QueryModelSqlite, FetchRelatedFillsTheDetailsCache) {
  run("SELECT num, cliente FROM pedidos ORDER BY num");
  ASSERT_EQ(model_->grids().size(), 1u);
  DataGridModel& grid = *model_->grids()[0];
  // The key is the column's index and the value as text: column 1, cliente, holding 2. The request
  // below carries the same pair, so its answer replaces this pending entry.
  grid.set_related({1, "2"}, RelatedPending{});
  model_->handle_grid_event(grid, FetchRelated{{{"clientes", "id", db::CellValue::integer(2), 1}}});
  settle(*model_);
  const auto it = grid.related_records().find({1, "2"});
  ASSERT_NE(it, grid.related_records().end());
  const auto* found = std::get_if<RelatedFound>(&it->second);
  ASSERT_TRUE(found);
  // The cells are the customer's whole row in table order, id and then nome, although the lookup
  // named just the id.
  ASSERT_EQ(found->cells.size(), 2u);
  EXPECT_EQ(found->cells[1].first.str(), "nome");
  EXPECT_EQ(db::value_to_string(found->cells[1].second), "Bia");
}

TEST_F(QueryModelSqlite, SavedQueryBindingAndChangedSinceSaved) {
  struct Case {
    bool bound;
    std::string editor;
    bool changed;
  };
  // The cases share one model. A tab without a saved query does not count as changed; a bound one
  // does as soon as its text differs, even when it was emptied.
  const std::vector<Case> cases = {
      {false, "SELECT 1", false},
      {true, "SELECT 1", false},
      {true, "SELECT 2", true},
      {true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    if (c.bound) {
      model_->bind_saved_query(SavedQuery{7, "Clientes", "SELECT 1", 0, ""});
      EXPECT_EQ(model_->title(), "Clientes");
      EXPECT_EQ(model_->bound_query_id(), std::optional<std::uint64_t>(7));
    } else {
      model_->unbind_saved_query();
      EXPECT_FALSE(model_->bound_query_id());
    }
    EXPECT_EQ(model_->changed_since_saved(c.editor), c.changed);
    // The session keeps the editor's text, not the saved one, together with the saved query's id,
    // so an unsaved edit is still there when the tab is restored.
    const auto tab = model_->session_tab(c.editor);
    ASSERT_TRUE(tab);
    const auto* query = std::get_if<QueryTab>(&*tab);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->saved_id, model_->bound_query_id());
    EXPECT_EQ(query->sql, c.editor);
  }
}

// Cancelling a statement that runs for long ends the run as cancelled, on the tab's own
// session.
class QueryModelPg : public test::PgSchemaTest {
 protected:
  QueryModelPg() : PgSchemaTest("qmodel_") {}
};

TAVOLN_TEST_LABELS(QueryModelPg, pg);

TEST_F(QueryModelPg, CancelStopsTheRun) {
  if (!conn_) return;
  QueryModel model(*conn_, "Consulta 1");
  QueryHistory history;
  model.set_history(&history);
  // The marker sits inside the statement's text so that the watcher can find it on the server. The
  // process id tells it from the same test running elsewhere.
  const std::string marker = fmt::format("qmodel_cancel_{}", getpid());
  model.run_from_editor(whole("DO $$ BEGIN PERFORM '" + marker + "'; PERFORM pg_sleep(60); END $$"),
                        false);
  ASSERT_TRUE(model.state().running);
  auto watcher = test::open_pg();
  // The watcher's own query contains the marker too, inside the LIKE pattern, so its session is
  // excluded; otherwise the count would be above zero from the start.
  const std::string active =
      "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%" + marker +
      "%' AND pid <> pg_backend_pid()";
  // The cancel has to meet a statement the server is already running; sent earlier, it could fall
  // into the opening of the connection, which is another path. Calling settle() here would wait
  // for the sleep itself, so the loop just delivers events and asks the server again.
  for (;;) {
    QCoreApplication::processEvents();
    auto rows = db::run_script(watcher, active, 0, 1);
    ASSERT_TRUE(rows) << rows.error();
    if (std::get<std::int64_t>(rows->rows[0][0].v) > 0) break;
  }
  model.cancel_query();
  settle(model);
  ASSERT_TRUE(model.state().statement_runs);
  EXPECT_EQ(model.state().statement_runs->front().outcome, RunKind::Cancelled);
  // A cancelled run leaves one history item, like a finished one.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.items().back().outcome, HistoryOutcome::Cancelled);
}

}  // namespace
}  // namespace tavoln::ui
