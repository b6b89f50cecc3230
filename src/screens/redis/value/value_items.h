// The value panel's lists: the collection items (model, painted rows with their copy and
// two-click remove buttons, double click to edit) and the hex rows of a large string, both
// built only for the rows on screen. Used by ValuePanel; UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace tavoln::ui {

class ValueModel;

// Rows read from the value model when painted: `count` gives how many there are now, `text`
// one row's text. A new load resets the rows (the list starts at the top again); more rows of
// the same load (a further page) are appended.
class ValueRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  ValueRowsModel(const ValueModel& value, std::function<std::size_t()> count,
                 std::function<std::string(std::size_t)> text, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void sync();

 private:
  const ValueModel& value_;
  std::function<std::size_t()> count_;
  std::function<std::string(std::size_t)> text_;
  int rows_ = 0;
  std::uint64_t content_revision_ = 0;
};

// The hex rows' look: code font, the editor's left margin, no focus frame.
class HexRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// The painted item rows ("redis-items").
class ItemListView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 30;
  static constexpr int kActionsWidth = 60;

  ItemListView(ValueModel& value, QWidget* parent = nullptr);
  ValueRowsModel* list_model() const { return model_; }
  // Where row `row`'s copy and remove buttons are, in viewport coordinates.
  QRect copy_button_rect(int row) const;
  QRect remove_button_rect(int row) const;
  int hovered_row() const { return hovered_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class ItemRowDelegate;
  ValueModel& value_;
  ValueRowsModel* model_;
  int hovered_ = -1;
};

}  // namespace tavoln::ui
