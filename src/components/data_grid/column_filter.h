// The header filter popup: a small panel under a header's filter button with the title, the
// kit's text field ("Contém…") and the buttons "Limpar" and "Filtrar", drawn as an overlay of
// the grid's window. It only reports what the user did; the grid applies it to its model and
// closes the popup. UI thread only; needs the kit environment (the text field does).
#pragma once

#include <functional>
#include <string>

#include <QPoint>

#include "components/ui/overlay.h"

namespace tavoln::ui {

class Button;
class TextField;

inline constexpr int kFilterPopupWidth = 280;
inline constexpr const char* kFilterPlaceholder = "Contém…";

class HeaderFilterPopupView : public Overlay {
  Q_OBJECT
 public:
  struct Handlers {
    std::function<void(const std::string& text)> commit;  // "Filtrar" and Enter
    std::function<void()> clear;                          // "Limpar"
    std::function<void()> close;                          // Escape, a press outside
  };
  // `anchor` in window coordinates; `filtered` shows "Limpar".
  HeaderFilterPopupView(QWidget* window, QPoint anchor, const QString& column_name,
                        const std::string& text, bool filtered, Handlers handlers);

  QWidget* panel() const { return panel_; }
  TextField* field() const { return field_; }
  Button* apply_button() const { return apply_; }
  Button* clear_button() const { return clear_; }  // null without a filter on the column
  QString title() const;

 protected:
  void place(const QSize& window_size) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPoint anchor_;
  QWidget* panel_;
  TextField* field_;
  Button* apply_;
  Button* clear_ = nullptr;
  Handlers handlers_;
};

}  // namespace tavoln::ui
