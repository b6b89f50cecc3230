// The long value editor: the modal in which one grid cell is edited as multi-line text,
// with the syntax mode, the column's name and type, an options list (format, minify, soft
// wrap), the length or JSON error, and Cancelar / Copiar / Aplicar. The grid owns the cell
// edit: it opens the editor with the cell's text and column, and reacts to `finished`
// (apply, with the text when it changed) and `cancelled`. A press on the backdrop asks
// before it throws away a changed text; Escape cancels at once. UI thread only.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "components/syntax/syntax.h"

class QLabel;

namespace tavoln::ui {

class Button;
class TextField;
class MenuPanel;
class ModalFrame;
class ThemedLabel;

// "Texto", "JSON", "HTML".
const char* syntax_name(TextSyntax syntax);
// "N caractere(s)": Unicode scalar values of the text.
std::string character_count_text(std::string_view text);
// Minifying by mode: compact JSON; collapsed white space; markup also without blanks between tags.
std::string minify_long_value(std::string_view text, TextSyntax syntax);
// Whether applying `text` records anything: not when equal to the cell's text, nor when both
// are the same JSON.
bool long_edit_changed(std::string_view initial, std::string_view text, TextSyntax syntax);

class LongValueEditor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPanelWidth = 760;

  // The editor's content; `cell_text` is the cell's text when the edit began. The owner names
  // `commit_action`, its own action that applies the edit from the keyboard (bound in the
  // "LongEditor" key context); the editor answers it from inside ("" for none).
  LongValueEditor(std::string cell_text, const std::string& column_name, std::string column_type,
                  const std::string& commit_action, QWidget* parent = nullptr);
  // Opens the editor in `window`'s modal layer, with the keyboard in the text.
  static LongValueEditor* open(QWidget* window, std::string cell_text,
                               const std::string& column_name, std::string column_type,
                               const std::string& commit_action);

  TextSyntax syntax() const { return syntax_; }
  bool wrap() const { return wrap_; }
  bool mode_menu_open() const { return mode_list_ != nullptr; }
  bool options_menu_open() const { return options_list_ != nullptr; }
  std::string text() const;
  const std::string& initial_text() const { return initial_; }
  TextField* input() const { return input_; }
  QString footer_text() const;
  bool confirming_discard() const { return confirm_ != nullptr; }

  // The controls' operations.
  void open_mode_list();
  void open_options_list();
  void set_syntax(TextSyntax syntax);
  void format_text();
  void minify_text();
  void toggle_wrap();
  void copy_text();
  void apply();
  void cancel();
  // A press on the backdrop: cancel when nothing changed, else ask first.
  void backdrop_pressed();

 signals:
  // Apply: the new text, or none when nothing is to be recorded. The editor closes.
  void finished(std::optional<std::string> text);
  void cancelled();
  // "Texto copiado", "Conteúdo colado reconhecido como JSON"...
  void notice(QString text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void close_lists();
  void refresh();
  void close_editor();
  void on_paste(bool replaced_all);

  std::string initial_;
  std::string column_type_;
  TextSyntax syntax_;
  bool wrap_ = true;
  bool closed_ = false;
  QWidget* mode_trigger_ = nullptr;
  ThemedLabel* mode_name_ = nullptr;
  Button* options_trigger_ = nullptr;
  TextField* input_ = nullptr;
  ThemedLabel* footer_ = nullptr;
  MenuPanel* mode_list_ = nullptr;
  MenuPanel* options_list_ = nullptr;
  QWidget* confirm_ = nullptr;
};

}  // namespace tavoln::ui
