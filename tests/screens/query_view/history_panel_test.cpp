// The query tab's history panel and its ".sql" save, offscreen on a real SQLite file: what the
// panel lists for the connection and a search, the two-click erase, loading a row into the
// editor as one undoable step, the row buttons, the toggle command and Escape; the written
// file's bytes and the snippet's trimmed text.
#include "screens/query_view/history_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <fmt/format.h>

#include "components/kit_fixture.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "db/connection.h"
#include "db/open.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/query_view_fixture.h"
#include "store/history.h"
#include "support/read_file.h"

namespace tavoln::ui {
namespace {

HistoryItem item(std::string db, std::string sql, std::uint64_t at = 1000,
                 HistoryOutcome outcome = HistoryOutcome::Ok, std::uint32_t runs = 1) {
  HistoryItem i;
  i.db = std::move(db);
  i.sql = std::move(sql);
  i.at = at;
  i.outcome = outcome;
  i.summary = "1 linha";
  i.runs = runs;
  return i;
}

TEST(HistoryListing, SearchAndCounts) {
  QueryHistory h;
  h.push(item("a", "SELECT nome FROM Clientes"));
  h.push(item("a", "select ação from pedidos"));
  h.push(item("b", "SELECT nome FROM clientes"));  // another connection
  auto with_summary = item("a", "DELETE FROM x");
  with_summary.summary = "clientes apagados";  // the search never reads the summary
  h.push(with_summary);
  struct Case {
    const char* search;
    std::vector<std::string> sqls;
    std::optional<std::string> empty;
  };
  const Case cases[] = {
      {"", {"DELETE FROM x", "select ação from pedidos", "SELECT nome FROM Clientes"}, {}},
      {"   ", {"DELETE FROM x", "select ação from pedidos", "SELECT nome FROM Clientes"}, {}},
      {"CLIENTES", {"SELECT nome FROM Clientes"}, {}},
      {"  AÇÃO ", {"select ação from pedidos"}, {}},
      {"zzz", {}, std::string(kHistoryNothingFound)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const HistoryListing l = list_history(h, "a", c.search);
    std::vector<std::string> got;
    for (const HistoryItem& i : l.rows) got.push_back(i.sql);
    EXPECT_EQ(got, c.sqls);
    EXPECT_EQ(l.total, 3u);
    EXPECT_EQ(history_empty_text(l), c.empty);
    EXPECT_FALSE(history_count_line(l));
  }
  EXPECT_EQ(history_empty_text(list_history(h, "nenhuma", "")), std::string(kHistoryEmptyText));
}

TEST(HistoryListing, ShowsTheNewest200AndCountsTheRest) {
  QueryHistory h;
  for (int i = 0; i < 350; ++i) h.push(item("a", fmt::format("SELECT {}", i)));
  HistoryListing l = list_history(h, "a", "");
  ASSERT_EQ(l.rows.size(), 200u);
  EXPECT_EQ(l.rows.front().sql, "SELECT 349");
  EXPECT_EQ(history_count_line(l), "Mostrando as 200 mais recentes de 350");
  EXPECT_EQ(history_count_line(list_history(h, "a", " select ")),
            "Mostrando as 200 mais recentes de 350 encontradas");
  QueryHistory exact;
  for (int i = 0; i < 200; ++i) exact.push(item("a", fmt::format("SELECT {}", i)));
  EXPECT_FALSE(history_count_line(list_history(exact, "a", "")));
  // Thousands are grouped.
  HistoryListing big;
  big.found = 1234;
  EXPECT_EQ(history_count_line(big), "Mostrando as 200 mais recentes de 1.234");
}

TEST(HistoryListing, PreviewIsOneLineOfWords) {
  EXPECT_EQ(history_preview("  SELECT a,\n\t  b\r\n FROM\u00a0t  "), "SELECT a, b FROM t");
  EXPECT_EQ(history_preview(""), "");
}

class HistoryPanelView : public test::SqliteQueryViewTest {
 protected:
  void SetUp() override {
    SqliteQueryViewTest::SetUp();
    open_database("tavoln_qhist");
    key_ = db::connection_key(db::connection_identity(*conn_));
    view_->resize(1100, 700);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  HistoryPanel* open_panel() {
    view_->set_history_open(true);
    QApplication::processEvents();
    return view_->history_panel();
  }
  Button* button(const char* id) const { return view_->findChild<Button*>(QString::fromUtf8(id)); }

  std::string key_;
};

TEST_F(HistoryPanelView, EmptyConnectionShowsTheInvitationWithoutErase) {
  history_.push(item("outra", "SELECT 1"));
  HistoryPanel* panel = open_panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->width(), 340);
  EXPECT_EQ(panel->empty_text().toStdString(), kHistoryEmptyText);
  EXPECT_TRUE(panel->shown_rows().empty());
  EXPECT_FALSE(button("history-clear")->isVisible());
  EXPECT_TRUE(panel->search_input()->has_focus());
  snapshot(view_, "query_history_empty", [&](const QImage& image) {
    // The list's empty room shows the panel's surface in both themes.
    EXPECT_TRUE(same_colour(pixel(image, view_, panel, QPoint(170, panel->height() - 10)),
                            role(ThemeRole::Surface)));
    expect_labels_whole(panel);
    expect_children_inside(panel);
  });
}

TEST_F(HistoryPanelView, RunsOfThisTabShowNewestFirstAndTheSearchFilters) {
  for (const char* sql : {"SELECT 1 AS um", "SELECT 1 AS um", "SELECT 2 AS dois"}) {
    view_->editor()->set_text(sql);
    view_->run_from_editor(false);
    settle();
  }
  history_.push(item(key_, "SELECT *\n  FROM nowhere", 1000, HistoryOutcome::Error));
  HistoryPanel* panel = open_panel();
  std::vector<HistoryRow*> rows = panel->shown_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->objectName(), "history-item-0");
  EXPECT_EQ(rows[0]->preview_lines(rows[0]->width()), QStringList{"SELECT * FROM nowhere"});
  EXPECT_EQ(rows[1]->item().sql, "SELECT 2 AS dois");
  EXPECT_EQ(rows[2]->item().sql, "SELECT 1 AS um");
  EXPECT_EQ(rows[2]->item().runs, 2u);
  EXPECT_TRUE(panel->empty_text().isEmpty());
  EXPECT_TRUE(panel->count_text().isEmpty());
  EXPECT_TRUE(button("history-clear")->isVisible());
  EXPECT_FALSE(rows[0]->open_button()->isVisible());  // only while hovered

  QTest::keyClicks(panel->search_input()->view(), "DOIS");
  ASSERT_EQ(panel->shown_rows().size(), 1u);
  EXPECT_EQ(panel->shown_rows()[0]->item().sql, "SELECT 2 AS dois");
  panel->search_input()->set_text("");
  QTest::keyClicks(panel->search_input()->view(), "xyz");
  EXPECT_TRUE(panel->shown_rows().empty());
  EXPECT_EQ(panel->empty_text().toStdString(), kHistoryNothingFound);
  EXPECT_TRUE(panel->count_text().isEmpty());

  // A run while the panel is open shows on the next draw.
  panel->search_input()->set_text("");
  panel->refresh();
  view_->editor()->set_text("SELECT 3 AS tres");
  view_->run_from_editor(false);
  settle();
  ASSERT_EQ(panel->shown_rows().size(), 4u);
  EXPECT_EQ(panel->shown_rows()[0]->item().sql, "SELECT 3 AS tres");
  snapshot(view_, "query_history_rows", [&](const QImage&) {
    expect_children_inside(panel);
    for (HistoryRow* r : panel->shown_rows()) EXPECT_GE(r->height(), r->heightForWidth(r->width()));
  });
}

TEST_F(HistoryPanelView, EraseNeedsTwoClicksAndKeepsOtherConnections) {
  history_.push(item(key_, "SELECT 1"));
  history_.push(item("outra", "SELECT 1"));
  HistoryPanel* panel = open_panel();
  Button* clear = button("history-clear");
  EXPECT_EQ(clear->label(), "Limpar");
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(clear->label(), "Apagar tudo?");
  EXPECT_EQ(history_.size(), 2u);
  // Typing disarms; so does reopening.
  QTest::keyClicks(panel->search_input()->view(), "S");
  EXPECT_EQ(clear->label(), "Limpar");
  QTest::mouseClick(clear, Qt::LeftButton);
  view_->set_history_open(false);
  open_panel();
  EXPECT_EQ(clear->label(), "Limpar");
  EXPECT_TRUE(panel->search_input()->text().empty());

  QTest::mouseClick(clear, Qt::LeftButton);
  QTest::mouseClick(clear, Qt::LeftButton);
  ASSERT_EQ(history_.size(), 1u);
  EXPECT_EQ(history_.items().front().db, "outra");
  EXPECT_EQ(toasts().back(), "Histórico desta conexão apagado");
  EXPECT_EQ(panel->empty_text().toStdString(), kHistoryEmptyText);
  EXPECT_FALSE(clear->isVisible());
}

TEST_F(HistoryPanelView, LoadingARowIsOneUndoableStep) {
  history_.push(item(key_, "SELECT 42"));
  view_->editor()->set_text("SELECT antes");
  HistoryPanel* panel = open_panel();
  HistoryRow* row = panel->shown_rows().at(0);
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(view_->editor()->text(), "SELECT 42");
  EXPECT_EQ(view_->editor()->view()->model().caret(), 0u);
  EXPECT_TRUE(view_->editor()->has_focus());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(toasts().back(), "Consulta do histórico no editor (Ctrl+Z desfaz)");
  // The same text again: the toast, and nothing to undo but the first load.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(toasts().size(), 2u);
  QTest::keyClick(view_->editor()->view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view_->editor()->text(), "SELECT antes");
}

TEST_F(HistoryPanelView, RowButtonsActOnTheirRowOnly) {
  history_.push(item(key_, "SELECT 'primeiro'"));
  history_.push(item(key_, "SELECT 'segundo'"));
  view_->editor()->set_text("SELECT antes");
  HistoryPanel* panel = open_panel();
  HistoryRow* row = panel->shown_rows().at(1);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(row, &enter);
  ASSERT_TRUE(row->copy_button()->isVisible());
  EXPECT_EQ(row->copy_button()->objectName(), "history-copy-1");
  QTest::mouseClick(row->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "SELECT 'primeiro'");
  EXPECT_EQ(toasts().back(), "SQL copiado");
  QTest::mouseClick(row->open_button(), Qt::LeftButton);
  ASSERT_FALSE(events_.empty());
  auto* open = std::get_if<view_event::OpenQuery>(&events_.back());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->sql, "SELECT 'primeiro'");
  EXPECT_EQ(view_->editor()->text(), "SELECT antes");  // the row itself was not clicked
}

TEST_F(HistoryPanelView, ToggleCommandButtonAndEscape) {
  ActionRegistry& actions = env_.registry;
  view_->editor()->focus();
  ASSERT_TRUE(actions.dispatch(view_->editor()->view(), QKeySequence("Ctrl+Shift+H")));
  ASSERT_TRUE(view_->history_open());
  Button* toggle = button("toggle-history");
  EXPECT_TRUE(toggle->selected());
  EXPECT_EQ(toggle->toolTip(), "Histórico de consultas desta conexão (Ctrl+Shift+H)");
  EXPECT_EQ(button("history-close")->toolTip(), "Fechar (Ctrl+Shift+H)");
  HistoryPanel* panel = view_->history_panel();
  // Escape first empties the search, then closes.
  QTest::keyClicks(panel->search_input()->view(), "abc");
  QTest::keyClick(panel->search_input()->view(), Qt::Key_Escape);
  EXPECT_TRUE(panel->search_input()->text().empty());
  EXPECT_TRUE(view_->history_open());
  QTest::keyClick(panel->search_input()->view(), Qt::Key_Escape);
  EXPECT_FALSE(view_->history_open());
  EXPECT_TRUE(view_->editor()->has_focus());
  EXPECT_FALSE(toggle->selected());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(view_->history_open());
  ASSERT_TRUE(actions.dispatch(panel->search_input()->view(), QKeySequence("Ctrl+Shift+H")));
  EXPECT_FALSE(view_->history_open());
}

TEST_F(HistoryPanelView, SqlFileEndsWithOneLineFeed) {
  struct Case {
    std::string text, bytes;
  };
  const Case cases[] = {{"SELECT 1", "SELECT 1\n"}, {"SELECT 1\n", "SELECT 1\n"}, {"", "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    view_->editor()->set_text(c.text);
    const auto path = dir_ / "saída.sql";
    { std::ofstream(path) << "old contents that are longer"; }
    events_.clear();
    view_->write_sql_file_to(path);
    platform::wait_for_background();
    QApplication::processEvents();
    EXPECT_EQ(tavoln::test::read_file(path), c.bytes);
    EXPECT_EQ(toasts(), std::vector<std::string>{"Consulta exportada para " + path.string()});
  }
  // Nothing is left beside the file.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    files += e.path().extension() == ".sql" || e.path().extension() == ".tmp";
  EXPECT_EQ(files, 1u);
  events_.clear();
  view_->write_sql_file_to(dir_ / "falta" / "x.sql");
  platform::wait_for_background();
  QApplication::processEvents();
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(toasts()[0].starts_with("Não foi possível exportar: ")) << toasts()[0];
}

TEST_F(HistoryPanelView, SnippetTakesTheTrimmedSelectionOrAll) {
  struct Case {
    std::string text;
    std::size_t start, end;
    std::optional<std::string> body;  // none: the error toast
  };
  const Case cases[] = {
      {"  SELECT 1  ", 0, 0, "SELECT 1"},
      {"x  SELECT 1 \n y", 1, 13, "SELECT 1"},
      {"SELECT 1    ", 8, 11, std::nullopt},  // only spaces selected
      {" \n ", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    events_.clear();
    view_->editor()->set_text(c.text);
    view_->editor()->view()->model().select_range(c.start, c.end);
    view_->save_snippet();
    ASSERT_EQ(events_.size(), 1u);
    if (c.body) {
      auto* s = std::get_if<view_event::SaveSnippet>(&events_[0]);
      ASSERT_TRUE(s);
      EXPECT_EQ(s->body, *c.body);
    } else {
      EXPECT_EQ(toasts(),
                std::vector<std::string>{"Escreva (ou selecione) o SQL que vai virar snippet"});
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
