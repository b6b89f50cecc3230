// TextField: the kit's holder of one TextInputView (the program's editor) with the small
// surface the filter bar and the long value editor use: text, placeholder, wrap, highlight,
// focus and the editor's events. Keeps the view's colours in step with the theme.
// UI thread only; REQUIRES an installed kit environment (kit_env.h), whose action registry
// the view dispatches its keys through.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "components/text_input/text_input.h"

namespace tavoln::ui {

class TextInputView;

class TextField : public QWidget {
  Q_OBJECT
 public:
  explicit TextField(bool multiline = false, QWidget* parent = nullptr);
  ~TextField() override;

  std::string text() const;
  // The owner's write: no Changed event, caret at the end.
  void set_text(const std::string& text);
  // The whole text as one undoable edit.
  void replace_all(const std::string& text);
  void set_placeholder(const std::string& placeholder);
  void set_wrap(bool wrap);
  void set_highlight(HighlightMode mode);
  // Typing, pasting and cutting are refused; selecting and copying stay.
  void set_read_only(bool read_only);
  bool read_only() const;
  void focus();
  bool has_focus() const;
  // Draws the border in the danger colour: the text cannot be used as it is.
  void set_invalid(bool invalid);
  bool invalid() const { return invalid_; }
  TextInputView* view() const { return view_; }
  // Restyles the view from the current palette, code font and zoom; the shell calls it on
  // every field when the theme or the zoom changes.
  void apply_theme();

 signals:
  void input_event(tavoln::ui::TextInputEvent event);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextInputView* view_;
  std::optional<bool> styled_light_;
  bool invalid_ = false;
};

}  // namespace tavoln::ui
