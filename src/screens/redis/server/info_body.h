// The scrolling body of the Redis server pane: the summary cards and one collapsible box per
// INFO section with items, as key/value rows or a statistics table, painted from the
// ServerModel at each change. Headers toggle by click, or by Up/Down and Enter/Space while
// the body has the focus. Built by ServerView; UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QFont>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "components/ui/palette.h"

namespace tavoln::ui {

class ServerModel;

// One text as the body lays it out: where, what it shows and what it stands for.
struct BodyText {
  QRect rect;
  QString shown;  // the drawn text (elided where cut)
  QString full;   // the whole text
  QFont font;
  ThemeRole role = ThemeRole::Text;
  int align = 0;      // Qt::Alignment flags
  bool wrap = false;  // wraps over lines inside rect
  bool cut() const { return shown != full; }
};

// One drawn section: its box and header, by its position among the model's sections.
struct BodySection {
  std::size_t position = 0;
  QRect box;
  QRect header;
  bool collapsed = false;
};

struct BodyLayout {
  int width = 0;
  int height = 0;
  std::vector<QRect> cards;
  std::vector<BodySection> sections;
  std::vector<QRect> rules;  // 1 px lines in the border colour
  std::vector<BodyText> texts;
};

inline constexpr int kBodyPadding = 14;
inline constexpr int kCardWidth = 170;

class ServerInfoBody : public QWidget {
  Q_OBJECT
 public:
  explicit ServerInfoBody(const ServerModel& model, QWidget* parent = nullptr);

  // The layout at the current width (built again after every change of the model).
  const BodyLayout& layout_now() const { return layout_; }
  // The narrowest width that holds the widest table and a key/value row.
  int minimum_body_width() const;
  // The header of the section at this position among the model's sections, when drawn.
  std::optional<QRect> header_rect(std::size_t position) const;
  // The position of the section whose header has the keyboard's attention.
  std::optional<std::size_t> focused_position() const;
  // Laid out again for the model's state; the view calls it on changed().
  void rebuild();
  // The width the scroll area shows: the cards wrap inside it even while the body is wider
  // (a wide table scrolls the body sideways).
  void set_visible_width(int width);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The focused header's box as the caret's: a scroll area brings it into view (rather than
  // the middle of the whole body) when the focus moves.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  // A header was clicked or activated by key: the section's name.
  void section_toggled(const QString& name);
  // This part of the body should come into view (the focused header).
  void reveal(const QRect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  BodyLayout compute(int width) const;
  std::optional<std::size_t> section_at(QPoint at) const;  // index into layout_.sections
  void toggle(std::size_t index);
  void move_focus(int step);
  const BodySection* focused_section() const;

  const ServerModel& model_;
  int visible_width_ = 0;  // 0: the body's own width
  BodyLayout layout_;
  std::optional<std::size_t> hovered_;   // index into layout_.sections
  std::optional<std::size_t> pressed_;   // index into layout_.sections
  std::optional<std::size_t> focus_position_;
};

}  // namespace tavoln::ui
