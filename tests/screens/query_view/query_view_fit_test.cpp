// The query tab's texts at common window widths, offscreen on a real SQLite file: the
// toolbar's status, the line under the steps not run, the notice of a finished command and
// the more-rows bar show their whole text (wrapped where they wrap).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "screens/query_view/find_bar.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/query_view_fixture.h"
#include "screens/query_view/result_panel.h"

namespace tavoln::ui {
namespace {

// The tab's width in a window of `window` px, beside the schema sidebar.
constexpr int kSidebar = 256;

class QueryViewFit : public test::SqliteQueryViewTest {
 protected:
  void SetUp() override {
    SqliteQueryViewTest::SetUp();
    std::string sql = "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);";
    for (int i = 1; i <= 9; ++i) sql += fmt::format("INSERT INTO t VALUES ({}, 'x');", i);
    open_database("tavoln_qfit", sql);
  }
  void at_window_width(int window) {
    window_->resize(window, 800);
    view_->resize(window - kSidebar, 800);
    QApplication::processEvents();
  }
  // What the status strip at the toolbar's right end needs for its text and the elapsed time.
  int status_needed() const {
    const QFontMetricsF fm(ui_font(12));
    double w = 0;
    if (auto s = view_->state().outcome_summary())
      w += 20 + fm.horizontalAdvance(QString::fromStdString(s->text));
    if (view_->state().elapsed_last)
      w += 12 + fm.horizontalAdvance(
                    QString::fromStdString(format_elapsed(*view_->state().elapsed_last)));
    return static_cast<int>(std::ceil(w));
  }
  QWidget* status() const { return view_->toolbar()->findChild<QWidget*>("query-summary"); }
};

// A long Portuguese error at 1280 px: the error pane breaks its lines between words, inside a
// word only when that word is wider than a line, and every line fits.
TEST_F(QueryViewFit, TheErrorPaneBreaksBetweenWords) {
  const std::string longest(240, 'w');
  run("CREATE TABLE c (x TEXT CHECK (x LIKE 'prefixo obrigatório para o valor%' AND length(x) > "
      "100 AND x <> 'um valor que foi gravado por outra pessoa' AND x <> '" +
      longest + "'));");
  run("INSERT INTO c VALUES ('curto')");
  at_window_width(1280);
  ErrorBox* box = view_->results()->error_box();
  ASSERT_TRUE(box->isVisible());
  const QString message = box->message();
  ASSERT_TRUE(message.startsWith(QStringLiteral("O valor não passa na regra CHECK")))
      << message.toStdString();
  const QStringList lines = box->shown_lines();
  ASSERT_GE(lines.size(), 3) << "the message wraps at this width";
  EXPECT_EQ(lines.join(QString()), message) << "no character lost or added";
  const QFontMetricsF fm(mono_font(12.5));
  const int room = box->width() - 40 - 24 - box->copy_button()->sizeHint().width();
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    EXPECT_LE(fm.horizontalAdvance(lines[i].trimmed()), room + 1);
    if (i + 1 == lines.size()) break;
    const bool inside_word =
        !lines[i].endsWith(QLatin1Char(' ')) && !lines[i + 1].startsWith(QLatin1Char(' '));
    // Only the one word wider than a line is cut inside.
    if (inside_word) {
      EXPECT_TRUE(lines[i].section(QLatin1Char(' '), -1).contains(QStringLiteral("wwww")));
    }
  }
}

TEST_F(QueryViewFit, TheToolbarStatusHasRoomForItsText) {
  struct Case {
    std::string sql;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"UPDATE t SET b = 'y' WHERE a > 0", "9 linhas afetadas"},
      {"SELECT * FROM nowhere", "Erro"},
      {"SELECT 1; SELECT * FROM nowhere; SELECT 3", "Erro no comando 2 de 3"},
  };
  for (int window : {1600, 1000}) {
    for (bool manual : {false, true}) {
      if (view_->state().manual_transaction != manual) view_->toggle_manual_tx();
      for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} px, manual {}, {}", window, manual, c.sql));
        at_window_width(window);
        run(c.sql);
        // The transaction bar shows above while a transaction is open; the status is checked
        // then, and again after Desfazer, which says the transaction was undone.
        for (const std::string& want : {c.status, std::string("Transação desfeita (ROLLBACK)")}) {
          ASSERT_EQ(view_->state().outcome_summary()->text, want);
          QApplication::processEvents();
          ASSERT_TRUE(status()->isVisible());
          EXPECT_GE(status()->width(), status_needed());
          EXPECT_EQ(view_->status_text_shown().toStdString(), want);  // whole, not elided
          EXPECT_TRUE(status()->toolTip().isEmpty());
          if (!view_->transaction_open()) break;
          view_->finish_transaction(false);
          settle();
        }
      }
    }
  }
  snapshot(view_, "query_view_status_1000",
           [](const QImage& image) { EXPECT_FALSE(image.isNull()); });
}

// With the longest status texts nothing in the toolbar gives up its size: every button keeps
// its size hint inside the toolbar; the status shows its whole text where there is room, and
// in a narrow tab it elides first, its tooltip holding the text.
TEST_F(QueryViewFit, ToolbarButtonsKeepTheirSizeBesideLongTexts) {
  const std::string many =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) "
      "SELECT i, 'um texto' AS b FROM n";
  struct Case {
    std::string sql;
    std::string status;
  };
  const std::vector<Case> cases = {
      {many, "10.000 linhas (há mais)"},
      {"SELECT 1; SELECT * FROM nowhere; SELECT 3", "Erro no comando 2 de 3"},
  };
  for (int window : {900, 1000, 1280, 1600}) {
    for (bool manual : {false, true}) {
      if (view_->state().manual_transaction != manual) view_->toggle_manual_tx();
      for (const Case& c : cases) {
        for (bool chart : {false, true}) {
          SCOPED_TRACE(
              fmt::format("{} px, manual {}, chart {}, {}", window, manual, chart, c.status));
          at_window_width(window);
          run(c.sql);
          ASSERT_EQ(view_->state().outcome_summary()->text, c.status);
          if (chart && view_->state().statement_runs->front().outcome == RunKind::Rows)
            view_->toggle_result_chart();
          QApplication::processEvents();
          QWidget* bar = view_->toolbar();
          int right = 0;
          for (Button* b : bar->findChildren<Button*>()) {
            if (!b->isVisible()) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->height(), b->sizeHint().height());
            EXPECT_GE(b->x(), 0);
            EXPECT_LE(b->geometry().right(), bar->width() - 1);
            right = std::max(right, b->geometry().right());
          }
          Button* history = bar->findChild<Button*>("toggle-history");
          ASSERT_TRUE(history && history->isVisible());
          EXPECT_EQ(history->geometry().right(), right);  // the last one, whole
          if (window >= 1280) {  // room for the whole status
            EXPECT_EQ(view_->status_text_shown().toStdString(), c.status);
            EXPECT_GE(status()->width(), status_needed());
          } else if (view_->status_text_shown().toStdString() != c.status) {
            EXPECT_EQ(status()->toolTip().toStdString(), c.status);
          }
        }
      }
    }
  }
}

// The outcome's icon is drawn whole, left of its text and clear of it, at every width the
// status has room for its text.
TEST_F(QueryViewFit, TheStatusIconIsWholeBesideItsText) {
  const std::string many =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) "
      "SELECT i, 'um texto' AS b FROM n";
  struct Case {
    int window;
    std::string sql;
    std::string status;
  } cases[] = {
      {1280, "SELECT 1", "1 linha"},
      {1600, "SELECT 1", "1 linha"},
      {1280, many, "10.000 linhas (há mais)"},
      {1600, many, "10.000 linhas (há mais)"},
      {1000, "UPDATE t SET b = 'y' WHERE a > 0", "9 linhas afetadas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} px, {}", c.window, c.status));
    at_window_width(c.window);
    run(c.sql);
    QApplication::processEvents();
    ASSERT_EQ(view_->state().outcome_summary()->text, c.status);
    ASSERT_EQ(view_->status_text_shown().toStdString(), c.status);
    const std::optional<QRect> icon = view_->status_icon_shown();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(14, 14));
    EXPECT_GE(icon->left(), 0);
    EXPECT_GE(icon->top(), 0);
    EXPECT_LE(icon->bottom(), status()->height() - 1);
    EXPECT_LE(icon->right(), view_->status_text_box().left() - 1);
  }
  snapshot(view_, "query_view_status_icon",
           [](const QImage& image) { EXPECT_FALSE(image.isNull()); });
}

// The find and replace bar in an editor narrowed by the history panel: every control whole,
// inside the bar and over no other, the replace part on a row of its own where one row is too
// short.
TEST_F(QueryViewFit, TheFindBarKeepsItsControlsApartInANarrowEditor) {
  struct Case {
    int window;
    bool history;
    std::optional<bool> two_rows;  // none: whichever fits
  } cases[] = {{1600, false, false},       {1600, true, std::nullopt}, {1280, false, std::nullopt},
               {1280, true, std::nullopt}, {900, false, std::nullopt}, {900, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} px, history {}", c.window, c.history));
    view_->set_history_open(c.history);
    at_window_width(c.window);
    FindBar* bar = view_->find_bar();
    bar->open(true);
    QApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    std::vector<QWidget*> shown;
    for (QWidget* w : bar->findChildren<QWidget*>()) {
      if (!w->isVisible() || (!qobject_cast<Button*>(w) && !qobject_cast<TextField*>(w))) continue;
      shown.push_back(w);
    }
    ASSERT_GE(shown.size(), 8u);
    std::vector<QRect> boxes;
    for (QWidget* w : shown) {
      SCOPED_TRACE(w->objectName().toStdString());
      const QRect box(w->mapTo(bar, QPoint(0, 0)), w->size());
      EXPECT_TRUE(bar->rect().contains(box));
      if (auto* b = qobject_cast<Button*>(w)) EXPECT_GE(b->width(), b->sizeHint().width());
      else EXPECT_GE(w->width(), 100);
      for (const QRect& other : boxes) EXPECT_FALSE(box.intersects(other));
      boxes.push_back(box);
    }
    const QRect find(bar->find_input()->mapTo(bar, QPoint(0, 0)), bar->find_input()->size());
    const QRect replace(bar->replace_input()->mapTo(bar, QPoint(0, 0)),
                        bar->replace_input()->size());
    if (c.two_rows) {
      EXPECT_EQ(replace.top() > find.bottom(), *c.two_rows);
    }
    snapshot(view_, fmt::format("query_find_bar_{}{}", c.window, c.history ? "_history" : ""),
             [](const QImage& image) { EXPECT_FALSE(image.isNull()); });
    bar->close_bar();
  }
}

// Out of room at last (a narrow tab), the status elides and its tooltip holds the whole text.
TEST_F(QueryViewFit, AStatusOutOfRoomKeepsItsTextInTheTooltip) {
  at_window_width(900);  // the smallest window
  run("SELECT 1; SELECT * FROM nowhere; SELECT 3");
  QApplication::processEvents();
  ASSERT_LT(status()->width(), status_needed());
  EXPECT_NE(view_->status_text_shown(), "Erro no comando 2 de 3");
  EXPECT_TRUE(view_->status_text_shown().endsWith(QChar(0x2026)));
  EXPECT_EQ(status()->toolTip(), "Erro no comando 2 de 3");
  at_window_width(1600);
  EXPECT_TRUE(status()->toolTip().isEmpty());
}

TEST_F(QueryViewFit, TheResultPaneTextsAreWhole) {
  for (int window : {1600, 1000}) {
    SCOPED_TRACE(window);
    at_window_width(window);
    // The steps not run: a sentence wrapped in the steps' column, tall enough for it.
    run("SELECT 1; SELECT * FROM nowhere; SELECT 3");
    StepList* steps = view_->results()->step_list();
    ASSERT_TRUE(steps->isVisible());
    const QString not_run = QString::fromStdString(not_run_text(1));
    const QRect line = steps->not_run_text_rect(2 * StepList::kRowHeight);
    const QFontMetricsF fm(ui_font(12));
    EXPECT_LE(line.right(), steps->viewport()->width());
    EXPECT_GE(
        line.height(),
        fm.boundingRect(QRectF(0, 0, line.width(), 100000), Qt::TextWordWrap, not_run).height());
    EXPECT_GT(line.height(), fm.height());  // it does take two lines in the column
    EXPECT_LE(line.bottom(), 2 * StepList::kRowHeight + steps->not_run_height());
    EXPECT_LE(2 * StepList::kRowHeight + steps->not_run_height(), steps->viewport()->height());

    // The notice of a finished command.
    run("UPDATE t SET b = 'z' WHERE a > 0");
    NoticeLine* notice = view_->results()->notice();
    ASSERT_TRUE(notice->isVisible());
    ASSERT_EQ(notice->text(), "Executado com sucesso · 9 linhas afetadas");
    const QFontMetricsF nfm(ui_font(13));
    const QRect t = notice->text_rect();
    EXPECT_GE(t.width(), nfm.horizontalAdvance(notice->text()));
    EXPECT_LE(t.right(), notice->width());
  }
}

// A narrow pane wraps the notice and the more-rows bar instead of cutting them.
TEST_F(QueryViewFit, NarrowPaneWrapsItsTexts) {
  at_window_width(900);
  view_->set_page_rows(100);
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "SELECT i FROM n";
  run(sql);
  QWidget* bar = view_->results()->more_bar();
  ASSERT_TRUE(bar->isVisible());
  const QFontMetricsF fm(ui_font(12));
  const QString more = view_->results()->more_text();
  // Its room: past the alert icon, up to the button at the right.
  Button* load = view_->results()->load_more_button();
  ASSERT_TRUE(load->isVisible());
  const int room = load->x() - 8 - 34;
  EXPECT_GT(fm.horizontalAdvance(more), room);  // one line could not hold it
  const QRectF wrapped = fm.boundingRect(QRectF(0, 0, room, 100000), Qt::TextWordWrap, more);
  EXPECT_GE(bar->height(), wrapped.height() + 8);
  EXPECT_LE(wrapped.width(), room);
  run("UPDATE t SET b = 'w' WHERE a > 0");
  NoticeLine* notice = view_->results()->notice();
  ASSERT_TRUE(notice->isVisible());
  const QRect t = notice->text_rect();
  const QFontMetricsF nfm(ui_font(13));
  EXPECT_LE(t.right(), notice->width());
  EXPECT_GE(t.left(), 24);
  EXPECT_GE(t.width(), nfm.horizontalAdvance(notice->text()));
}

}  // namespace
}  // namespace tavoln::ui
