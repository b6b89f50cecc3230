// The find and replace bar above the query tab's editor, over the editor's find and replace
// operations. No match is stored: the current match is the one the editor's selection covers.
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QHBoxLayout;

namespace tavoln::ui {

class Button;
class TextField;
class TextInputView;

// "Nada encontrado", "2 de 7", "3 ocorrências"; empty for an empty search text.
std::string find_counter_text(std::size_t matches, std::optional<std::size_t> current,
                              bool empty_needle);

class FindBar : public QWidget {
  Q_OBJECT
 public:
  // `editor` is the SQL editor the bar searches; `toast` shows the replace-all notice.
  FindBar(TextInputView* editor, std::function<void(std::string)> toast, QWidget* parent = nullptr);

  // Opens (or switches) the bar; the editor's one-line selection becomes the search text.
  void open(bool replace);
  void close_bar();
  void select_match(int direction);
  void replace_current();
  void replace_all();
  void toggle_case();

  TextField* find_input() const { return find_; }
  TextField* replace_input() const { return replace_; }
  bool show_replace() const { return show_replace_; }
  bool match_case() const { return match_case_; }
  QString counter_text() const;

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kRowHeight = 40;
  static constexpr int kFindWidth = 240;
  static constexpr int kReplaceWidth = 220;
  static constexpr int kMinFieldWidth = 100;
  void sync();
  void fit();
  int row_width(const std::vector<QWidget*>& widgets, int field) const;
  TextInputView* editor_;
  std::function<void(std::string)> toast_;
  TextField* find_;
  TextField* replace_;
  QWidget* counter_;
  Button* case_;
  QWidget* divider_;
  QWidget* replace_group_;
  QHBoxLayout* find_row_;
  QHBoxLayout* replace_row_;
  Button* replace_one_;
  Button* replace_all_;
  Button* show_replace_button_;
  bool show_replace_ = false;
  bool match_case_ = false;
};

}  // namespace tavoln::ui
