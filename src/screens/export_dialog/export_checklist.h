// The export dialog's table checklist, shown at the right of the form in multi-table mode: the
// header with the count and the button that checks or unchecks every listed entry, the filter
// field, and the painted list of rows (only the rows in sight are drawn, so hundreds of
// tables cost one screenful). Reads and changes the dialog's model. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QWidget>

class QLabel;

namespace tavoln::ui {

class Button;
class ExportDialogModel;
class TextField;

class ExportTableList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28;
  static constexpr int kSide = 8;
  static constexpr int kBottom = 10;

  explicit ExportTableList(ExportDialogModel& model, QWidget* parent = nullptr);
  // The listed entries again, from the model's filter.
  void refresh();
  const std::vector<std::size_t>& listed() const { return listed_; }
  // In viewport coordinates, at the current scroll; none when the entry is not listed.
  std::optional<QRect> row_rect(std::size_t index) const;
  std::optional<QRect> box_rect(std::size_t index) const;
  // The name as drawn in a row of this width (cut with "…" when it does not fit).
  QString shown_name(std::size_t index) const;
  // Scrolls so that the entry's row is in sight.
  void scroll_to(std::size_t index);
  // The row the keyboard is on (position in listed()): Up, Down, Home, End and the page keys
  // move it, Space flips its entry.
  std::optional<std::size_t> current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::optional<std::size_t> position_at(QPoint at) const;
  QRect name_rect(const QRect& row) const;
  void update_scroll_range();

  ExportDialogModel& model_;
  std::vector<std::size_t> listed_;
  std::optional<std::size_t> hover_;  // position in listed_
  std::optional<std::size_t> current_;  // position in listed_
  bool hover_box_ = false;
};

class ExportChecklist : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 270;

  ExportChecklist(ExportDialogModel& model, TextField* filter, QWidget* parent = nullptr);
  void refresh();
  ExportTableList* list() const { return list_; }
  Button* toggle_all() const { return toggle_all_; }
  QLabel* count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ExportDialogModel& model_;
  QLabel* count_;
  Button* toggle_all_;
  ExportTableList* list_;
};

}  // namespace tavoln::ui
