// STAND-IN for TextInputView (components/text_input), to be swapped in: a thin
// adapter over QLineEdit / QPlainTextEdit with the slice of TextInput's surface the kit
// needs (text, set_text, placeholder, focus and the Changed / Submitted / Cancelled /
// Pasted / Focused / Blurred events). Replace every use with TextInputView.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace tavoln::ui {

struct InputEvent {
  enum class Kind : std::uint8_t { Pasted, Changed, Submitted, Cancelled, Focused, Blurred };
  Kind kind = Kind::Changed;
  bool replaced_all = false;  // Pasted only
};

class InputStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit InputStandIn(bool multiline = false, QWidget* parent = nullptr);

  std::string text() const;
  // The owner's write: no Changed event, caret at the end.
  void set_text(const std::string& text);
  void set_placeholder(const std::string& placeholder);
  void set_monospace(bool mono);
  void set_wrap(bool wrap);
  void focus();
  bool has_focus() const;
  // Replaces the whole text as one undoable edit.
  void replace_all(const std::string& text);
  QWidget* editor() const;

 signals:
  void input_event(tavoln::ui::InputEvent event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply_theme();
  std::optional<bool> styled_light_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* multi_ = nullptr;
  bool muted_ = false;
};

}  // namespace tavoln::ui
