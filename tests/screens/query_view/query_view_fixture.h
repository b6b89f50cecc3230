// A query tab offscreen on a fresh SQLite file in a folder of the test's own: the view, its
// history and the events it sends, and running SQL from the editor until every background job
// it started (the result-source lookups too) has reached the view.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>

#include <fmt/format.h>

#include "components/kit_fixture.h"
#include "components/text_input/text_input_view.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/query_view/query_view.h"
#include "store/history.h"
#include "support/shown.h"

namespace tavoln::ui::test {

class SqliteQueryViewTest : public KitTest {
 protected:
  // Opens "a.db" in a new folder named after `prefix` and the test, runs `sql` in it and shows
  // a view of it.
  void open_database(std::string_view prefix, const std::string& sql = {}) {
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("{}_{}_{}", prefix, getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto c = db::open_sqlite_file(dir_ / "a.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection(*c);
    if (!sql.empty()) {
      auto done = db::execute_script(*conn_, sql);
      ASSERT_TRUE(done) << done.error();
    }
    make_view(*conn_);
  }
  void make_view(const db::Connection& conn, const char* title = "Consulta 1", int width = 1000) {
    delete view_;
    view_ = new QueryView(conn, title, "", window_.get());
    view_->set_history(&history_);
    view_->resize(width, 700);
    EXPECT_TRUE(::tavoln::test::show_active(window_.get()));
    view_->show();
    QObject::connect(view_, &TabView::view_event, view_,
                     [this](const ViewEvent& e) { events_.push_back(e); });
  }
  void TearDown() override {
    delete view_;
    platform::wait_for_background();
    QApplication::processEvents();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    KitTest::TearDown();
  }
  // Every background job finishes and its result reaches the view; the lookups a finished run
  // starts take a few more rounds.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
      if (!view_->state().running && !view_->state().loading_more) break;
    }
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  void run(const std::string& sql, bool statement_only = false) {
    view_->editor()->set_text(sql);
    view_->run_from_editor(statement_only);
    settle();
  }
  template <typename E>
  std::vector<E> events_of() const {
    std::vector<E> out;
    for (const ViewEvent& e : events_)
      if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const view_event::Toast& t : events_of<view_event::Toast>()) out.push_back(t.text);
    return out;
  }

  std::filesystem::path dir_;
  std::optional<db::Connection> conn_;
  QueryView* view_ = nullptr;
  QueryHistory history_;
  std::vector<ViewEvent> events_;
};

}  // namespace tavoln::ui::test
