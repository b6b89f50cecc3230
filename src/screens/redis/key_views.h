// The Redis screen's two long lists as item views over RedisScreenModel: the key list (folder
// and key rows, 26 px) and the key table (one row per listed key, 30 px), each a QListView
// whose model only counts rows and whose delegate paints the visible ones from the screen
// model, so no widget exists per key. Built by RedisScreen. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include "db/redis_client.h"

namespace tavoln::ui {

class RedisScreenModel;

// The coloured tag of a key type: 44 px wide, the type's colour at 16 % behind its tag.
void paint_type_badge(QPainter& p, const QRect& box, const db::RedisKeyType& type);

// Rows counted by `count`; `tooltip` gives a row's tooltip text. It reports the count it last
// announced, so its signals stay exact while the rows behind it have already changed.
class CountedRows : public QAbstractListModel {
  Q_OBJECT
 public:
  CountedRows(std::function<std::size_t()> count, std::function<QString(std::size_t)> tooltip,
              QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The rows were rebuilt.
  void reset_rows();
  // Rows were added at `rows` (their places afterwards, ascending) and nothing else moved:
  // one insertion per run, so the current row and the scroll stay on their rows.
  void insert_rows(const std::vector<std::size_t>& rows);

 private:
  std::function<std::size_t()> count_;
  std::function<QString(std::size_t)> tooltip_;
  int shown_ = 0;
};

// Shared by both lists: a click opens the row, Enter too; the current row survives redraws.
class KeyItemList : public QListView {
  Q_OBJECT
 public:
  KeyItemList(RedisScreenModel& model, QWidget* parent = nullptr);
  // After the model changed: new rows go in where they belong, other changes start over.
  void redraw();
  int current_row() const;
  // The row's box in this view's viewport, for tests and the menu position.
  QRect row_rect(int row) const;

 protected:
  virtual void activate(int row) = 0;
  virtual std::size_t count() const = 0;
  virtual std::uint64_t revision() const = 0;
  virtual std::optional<std::vector<std::size_t>> inserted_since(std::uint64_t revision) const = 0;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

  RedisScreenModel& model_;
  CountedRows* rows_;

 private:
  std::uint64_t shown_revision_ = 0;
  bool shown_once_ = false;
};

class KeyListView : public KeyItemList {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 26;
  KeyListView(RedisScreenModel& model, QWidget* parent = nullptr);

 protected:
  void activate(int row) override;
  std::size_t count() const override;
  std::uint64_t revision() const override;
  std::optional<std::vector<std::size_t>> inserted_since(std::uint64_t revision) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void open_menu_at(int row, QPoint in_viewport);
};

class KeyTableView : public KeyItemList {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 30;
  KeyTableView(RedisScreenModel& model, QWidget* parent = nullptr);

 protected:
  void activate(int row) override;
  std::size_t count() const override;
  std::uint64_t revision() const override;
  std::optional<std::vector<std::size_t>> inserted_since(std::uint64_t revision) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Tells the key browser which rows are on screen, so only those get their metadata.
  void report_shown_rows();
  std::pair<std::size_t, std::size_t> shown_ = {0, 0};
};

// The key table's header row: "CHAVE", "TIPO", "VALOR", "TAMANHO", "VALIDADE".
class KeyTableHeader : public QWidget {
  Q_OBJECT
 public:
  explicit KeyTableHeader(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {600, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavoln::ui
