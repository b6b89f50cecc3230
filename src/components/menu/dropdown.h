// Dropdown: the select box of every screen. The trigger shows the chosen option or the
// placeholder; its list is drawn at window level above every other overlay, one list open
// per UI thread at a time. Owners connect `changed` (the user picked a different option)
// and read `selected`. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "components/ui/overlay.h"
#include "components/ui/style.h"

namespace tavoln::ui {

class DropdownList;

class Dropdown : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kReopenGuardMs = 200;

  // The list opens at the trigger's width; `list_width` is only kept for the owner to read.
  Dropdown(std::vector<std::string> options, std::string placeholder,
           std::optional<std::size_t> selected, int list_width, QWidget* parent = nullptr);
  ~Dropdown() override;

  const std::vector<std::string>& options() const { return options_; }
  std::optional<std::size_t> selected() const { return selected_; }
  // Owner's write (restoring state): kept within the options, else none; emits nothing.
  void set_selected(std::optional<std::size_t> index);
  const std::string& placeholder() const { return placeholder_; }
  int list_width() const { return list_width_; }
  bool is_open() const { return open_; }
  // The trigger's bounds in window coordinates once it has been laid out; none before.
  std::optional<QRect> anchor() const;

  // Takes the keyboard focus by Tab (on unless turned off): closed, Up, Down, Home and End pick
  // another option, as a click in the list does, and Space or Enter opens the list; open, they
  // move the list's highlight, Space or Enter picks it and closes the list, Escape closes it.
  void set_keyboard_focusable(bool on);

  void toggle();
  void close();
  // The user picked option i: closes the list, emits `changed` when it differs.
  void choose(std::size_t i);
  // The open list of this dropdown, or null.
  DropdownList* list() const { return list_; }

  QSize sizeHint() const override { return {160, 28}; }

 signals:
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::vector<std::string> options_;
  std::string placeholder_;
  std::optional<std::size_t> selected_;
  int list_width_;
  bool open_ = false;
  bool hovered_ = false;
  std::optional<qint64> closed_at_ms_;
  QPointer<DropdownList> list_;
  TextPicture label_picture_;
};

// The open list: the window's top overlay; a press outside its panel closes the dropdown.
class DropdownList : public Overlay {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 26;
  static constexpr int kMaxHeight = 280;
  static constexpr int kMargin = 8;

  DropdownList(QWidget* window, Dropdown* owner);
  // The panel's box in this overlay's (= the window's) coordinates.
  QRect panel_rect() const { return panel_; }
  QRect row_rect(std::size_t i) const;
  int scroll() const { return scroll_; }
  // The row under the pointer or walked to by the keys (-1: none).
  int highlighted() const { return hovered_; }
  void set_highlighted(int row);

 protected:
  void place(const QSize& window_size) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int content_height() const;

  QPointer<Dropdown> owner_;
  QRect panel_;
  int scroll_ = 0;
  int hovered_ = -1;
  bool keyed_ = false;  // the keys, not the pointer, put the highlight there
};

// The dropdown whose list is open on this thread, or null.
Dropdown* open_dropdown();

}  // namespace tavoln::ui
