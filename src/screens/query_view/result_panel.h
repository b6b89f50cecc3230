// The lower part of a query tab: what the last run produced (nothing yet, a result grid, a
// count of changed rows, an error, a cancellation, a plan), the step list of a run of several
// statements, and the bar above a partly fetched result. It owns the result grids and is
// redrawn from the tab's state after every change; its clicks go to the view as signals.
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPainter>
#include <QWidget>

#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "screens/query_view/query_state.h"

namespace tavoln::ui {

class Button;
class DataGrid;
class LoadingDots;
class PlanView;

// Centred icon and text, on one line while the width allows (wrapped below it beyond).
class NoticeLine : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeLine(QWidget* parent = nullptr);
  void set(Icon icon, ThemeRole tone, const QString& text);
  QString text() const { return text_; }
  // Where the text is drawn, in the widget's coordinates.
  QRect text_rect() const;
  static constexpr int kMargin = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Icon icon_ = Icon::Code;
  ThemeRole tone_ = ThemeRole::MutedText;
  QString text_;
};

// A row whose background (and anything else) a function paints: toolbars, bars.
class Strip : public QWidget {
  Q_OBJECT
 public:
  using Painter = std::function<void(QPainter&, const QRect&)>;
  explicit Strip(Painter painter, QWidget* parent = nullptr);
  void set_painter(Painter painter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Painter painter_;
};

// The one-line texts of a step of the list.
std::string step_outcome_text(const StatementRun& run);
std::string one_line_sql(std::string_view sql);
std::string done_notice_text(std::uint64_t rows_affected, std::size_t run_count);
std::string more_bar_text(const StatementRun& run, bool loading_here, std::uint64_t page_rows);
std::string not_run_text(std::size_t not_run);

class StepList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit StepList(QWidget* parent = nullptr);
  void set_runs(const std::vector<StatementRun>* runs, std::size_t selected, std::size_t not_run);
  static constexpr int kRowHeight = 48;
  // Where the line about the statements not run draws its wrapped text, below the rows that
  // end at `y` (viewport coordinates); its height is all the text needs.
  QRect not_run_text_rect(int y) const;
  int not_run_height() const;

 signals:
  void step_clicked(std::size_t index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The keys walk the steps: Up, Down, Home and End choose one as a click does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void update_scroll();
  const std::vector<StatementRun>* runs_ = nullptr;
  std::size_t selected_ = 0;
  std::size_t not_run_ = 0;
};

class ErrorBox : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorBox(QWidget* parent = nullptr);
  void set_message(const QString& message);
  QString message() const { return message_; }
  Button* copy_button() const { return copy_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The message as drawn at the box's width: broken between words, and inside a word only
  // when it is wider than the line.
  QStringList shown_lines() const { return lines(text_rect(width()).width()); }

 signals:
  void copy_requested(QString message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect text_rect(int width) const;
  QStringList lines(int width) const;
  QString message_;
  Button* copy_;
};

class ResultPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ResultPanel(QWidget* parent = nullptr);

  // Keeps exactly `count` grids: new ones get `on_new` (the owner's event sink).
  void set_grid_count(std::size_t count, const std::function<void(DataGrid*)>& on_new);
  const std::vector<DataGrid*>& grids() const { return grids_; }

  // Redraws from the state.
  void show_state(const QueryTabState& state);

  NoticeLine* notice() const { return notice_; }
  ErrorBox* error_box() const { return error_; }
  PlanView* plan_view() const { return plan_; }
  StepList* step_list() const { return steps_; }
  QWidget* more_bar() const { return more_bar_; }
  // Where the grids are shown; a chart of the selected result goes here too.
  QWidget* grid_area() const { return grid_area_; }
  Button* load_more_button() const { return load_more_; }
  // The text the more-rows bar shows.
  QString more_text() const { return more_text_; }

 signals:
  void step_selected(std::size_t index);
  void load_more_clicked();
  void cancel_clicked();
  void copy_error(QString message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int more_text_width(int bar_width) const;
  void fit_more_bar();
  QWidget* steps_column_;
  StepList* steps_;
  QWidget* main_;
  Strip* more_bar_;
  QString more_text_;
  bool more_alert_ = true;
  LoadingDots* more_dots_;
  Button* load_more_;
  Button* load_more_cancel_;
  QWidget* grid_area_;
  NoticeLine* notice_;
  ErrorBox* error_;
  QWidget* error_wrap_;
  PlanView* plan_;
  std::vector<DataGrid*> grids_;
};

}  // namespace tavoln::ui
