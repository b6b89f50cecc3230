// The console's output area: the notes while empty, then one painted block per entry (prompt,
// command, elapsed time, copy button, the shown reply text), virtualised: only the blocks and
// lines in view are drawn. Up/Down pick an entry, Enter or Ctrl+C copies it. Owned by
// ConsoleView; reads its ConsoleModel. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QFont>

#include "components/ui/tooltip.h"

namespace tavoln::ui {

class ConsoleModel;

class ConsoleOutput : public QAbstractScrollArea, public DrawnTips {
  Q_OBJECT
 public:
  explicit ConsoleOutput(ConsoleModel& model, QWidget* parent = nullptr);

  // Follows the model's entries (new, dropped, cleared) and relays out.
  void sync();
  void scroll_to_bottom();

  // For tests and the view: what block `index` shows and where.
  std::size_t block_count() const { return blocks_.size(); }
  const std::string& shown_text(std::size_t index) const { return blocks_[index].shown; }
  std::size_t shown_line_count(std::size_t index) const { return blocks_[index].lines.size(); }
  // The block's rectangle and its copy button's, in viewport coordinates.
  QRect block_rect(std::size_t index) const;
  QRect copy_button_rect(std::size_t index) const;
  // "Copiar a resposta" over a copy button (viewport coordinates).
  QString tip_at(const QPoint& pos) const override;
  std::optional<std::size_t> hovered() const { return hovered_; }
  std::optional<std::size_t> current() const { return current_; }
  void set_current(std::optional<std::size_t> index);
  int line_height() const { return line_height_; }
  int content_height() const { return total_height_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Block {
    std::uint64_t id = 0;
    std::string shown;                 // the display text (cut beyond 60000 bytes)
    std::vector<std::uint32_t> lines;  // start of each line in `shown`; empty for no output
    int widest = 0;                    // characters of the longest line
    int top = 0;                       // in content coordinates
    int height = 0;
  };
  void relayout();
  void update_fonts();
  std::optional<std::size_t> block_at(int content_y) const;
  void ensure_visible(std::size_t index);
  void paint_block(QPainter& p, const Block& b, std::size_t index, const QRect& clip) const;
  void paint_notes(QPainter& p) const;

  ConsoleModel& model_;
  std::vector<Block> blocks_;
  QFont mono_;
  int line_height_ = 16;
  int char_width_ = 8;
  int header_height_ = 22;
  int zoom_ = 0;  // the font zoom step the fonts were made for
  int total_height_ = 0;
  int content_width_ = 0;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> current_;
};

}  // namespace tavoln::ui
