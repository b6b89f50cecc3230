// FilterBar: the strip above a table's rows where the user writes its filter, as condition
// rows (column, operator, value) joined by E/OU or as free SQL after "WHERE". It turns what
// is on screen into a WHERE text and asks its owner to apply it; the owner writes back the
// text in effect (`set_applied`). Saves and restores itself as a FilterSnapshot.
// The value and SQL boxes are editor views (TextField). UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "db/sql/dialect.h"
#include "db/sql/filter.h"
#include "db/sql/filter_where.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class Dropdown;
class TextField;
class ThemedLabel;

class FilterBar : public QWidget {
  Q_OBJECT
 public:
  struct ConditionRow {
    QWidget* line = nullptr;  // the row's widgets, laid out in one line
    QWidget* lead = nullptr;  // "Onde" or the join button
    QWidget* column_box = nullptr;
    Dropdown* column = nullptr;
    Dropdown* op = nullptr;
    QWidget* value_box = nullptr;
    TextField* value = nullptr;
    Button* remove = nullptr;
  };

  explicit FilterBar(db::DbKind dialect, QWidget* parent = nullptr);
  ~FilterBar() override;

  // --- state the owner reads and writes ---
  const std::vector<db::FilterColumn>& columns() const { return columns_; }
  // Replaces the columns; every row keeps a column of the same name, else takes the first.
  void set_columns(std::vector<db::FilterColumn> columns);
  const std::optional<std::string>& applied() const { return applied_; }
  void set_applied(std::optional<std::string> where);
  bool match_any() const { return match_any_; }
  bool sql_mode() const { return sql_mode_; }
  db::DbKind dialect() const { return dialect_; }
  std::size_t row_count() const { return rows_.size(); }
  const ConditionRow& row(std::size_t i) const { return *rows_[i]; }
  TextField* sql_input() const { return sql_input_; }

  // --- operations ---
  void add_condition(bool focus);
  void remove_condition(std::size_t i);
  void clear();
  void toggle_join();
  void toggle_sql_mode();
  void apply();
  void focus();

  std::optional<std::string> conditions_where() const;
  std::optional<std::string> where_clause() const;
  db::FilterSnapshot snapshot() const;
  void restore(const db::FilterSnapshot& snapshot);
  // The owner applied one condition from a cell (`where`): the bar shows it as its only row,
  // keeping the columns it has.
  void set_quick_filter(const db::FilterRow& row, std::string where);

  // Derived at every refresh. In free-SQL mode the box's text in effect counts as in sync
  // also when it came from the rows (it is the same filter, only wrapped).
  bool in_sync() const;
  bool show_clear() const { return where_clause() || applied_ || rows_.size() >= 2; }
  Button* apply_button() const { return apply_; }
  Button* clear_button() const { return clear_; }
  Button* add_button() const { return add_; }
  Button* sql_button() const { return sql_; }

 signals:
  // The user asks for this filter (none: no filter; also Escape in a value box while a
  // filter is in force).
  void apply_requested(std::optional<std::string> where);
  // Escape in a value box or in an empty SQL box with no filter in force: the owner moves the
  // focus away.
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Dropdown* column_dropdown(std::optional<std::size_t> selected);
  void set_column_dropdown(ConditionRow& row, Dropdown* dropdown);
  void refresh();
  std::vector<db::FilterCondition> conditions() const;
  // What Aplicar and Enter ask for: the text in effect when the bar shows it, else `current`.
  std::optional<std::string> requested_where() const;
  void drop_rows_after_first();
  std::size_t index_of(const ConditionRow* row) const;

  db::DbKind dialect_;
  std::vector<db::FilterColumn> columns_;
  std::vector<std::unique_ptr<ConditionRow>> rows_;
  std::optional<std::string> applied_;
  // The quick filter's row and the condition it applied: while the bar's one row is that row,
  // it stands for that condition, also with a value the rows leave out (an empty cell's).
  std::optional<std::pair<db::FilterRow, std::string>> quick_;
  bool match_any_ = false;
  bool sql_mode_ = false;

  QWidget* rows_box_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QWidget* sql_line_ = nullptr;
  ThemedLabel* where_label_ = nullptr;
  TextField* sql_input_ = nullptr;
  Button* add_ = nullptr;
  Button* sql_ = nullptr;
  Button* clear_ = nullptr;
  Button* apply_ = nullptr;
};

}  // namespace tavoln::ui
