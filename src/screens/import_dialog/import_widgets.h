// The painted pieces of the import dialog's layout: a rounded box in dialog colours, the
// round disc behind an icon, the clickable list row with its hover and selected looks, the
// progress bar, and the helpers that make rows and columns. Built by the dialog's views on
// every redraw; UI thread only.
#pragma once

#include <optional>

#include <QBoxLayout>
#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/dialog_blocks.h"

namespace tavoln::ui {

// A box with a fill and an optional 1 px border (all sides, or one edge), rounded by `radius`.
class DialogBox : public QWidget {
  Q_OBJECT
 public:
  enum class Edge { All, Bottom, Right, Top };
  DialogBox(std::optional<ThemeRole> fill, std::optional<ThemeRole> border, qreal radius,
            Edge edge = Edge::All, QWidget* parent = nullptr);
  void set_fill(std::optional<ThemeRole> fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<ThemeRole> fill_;
  std::optional<ThemeRole> border_;
  qreal radius_;
  Edge edge_;
};

// A 28 high list row: strong hover fill when `selected_fill` is set, else the hover overlay
// under the pointer.
class ListRow : public ClickableWidget {
  Q_OBJECT
 public:
  ListRow(const QString& id, std::optional<ThemeRole> selected_fill, QWidget* parent = nullptr);
  QHBoxLayout* row() const { return row_; }
  std::optional<ThemeRole> fill() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<ThemeRole> selected_fill_;
  QHBoxLayout* row_;
};

// A widget holding `layout` with no margins and `gap` between its items.
QWidget* holder(QBoxLayout* layout, int gap, QMargins margins = {});
inline QWidget* row_of(QHBoxLayout*& out, int gap, QMargins margins = {}) {
  out = new QHBoxLayout;
  return holder(out, gap, margins);
}
inline QWidget* column_of(QVBoxLayout*& out, int gap, QMargins margins = {}) {
  out = new QVBoxLayout;
  return holder(out, gap, margins);
}
// A wrapped label in a dialog role.
ThemedLabel* wrapped_text(const QString& text, ThemeRole role, qreal size);
// Draws the widget and its children at this opacity.
void set_opacity(QWidget* widget, qreal opacity);

}  // namespace tavoln::ui
