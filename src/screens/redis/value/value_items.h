// The value panel's lists: the collection items (model, painted rows with their copy and
// two-click remove buttons, double click to edit) and the hex rows of a large string, both
// built only for the rows on screen. Used by ValuePanel; UI thread only.
#pragma once

#include <cstdint>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace tavoln::ui {

class ValueModel;

// Rows of the open collection's loaded items, read from the model when painted.
class ItemListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ItemListModel(const ValueModel& value, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Follows the model: a new load resets the rows (the list starts at the top again), a
  // further page appends them.
  void sync();

 private:
  const ValueModel& value_;
  int rows_ = 0;
  std::uint64_t content_revision_ = 0;
};

// The hex dump lines of a large string, built per row as the list paints it.
class HexLineModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit HexLineModel(const ValueModel& value, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void sync();

 private:
  const ValueModel& value_;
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
  ItemListModel* list_model() const { return model_; }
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
  ItemListModel* model_;
  int hovered_ = -1;
};

}  // namespace tavoln::ui
