// What formatted cells draw in place of their text: stars, a progress bar, a check mark or a
// cross, a picture, and links with their button; plus the foreign-key button's text and the
// row height image columns ask for. The rules are pure functions; the painters draw them with
// the kit's palette and icons. UI thread for the painters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QRectF>
#include <QString>

#include "components/data_grid/cell_image.h"
#include "components/data_grid/grid_types.h"
#include "components/ui/icons.h"
#include "db/base/cell_value.h"

class QPainter;

namespace tavoln::ui {

inline constexpr const char* kLinkTooltip = "Abrir link no navegador";
inline constexpr const char* kMailTooltip = "Escrever e-mail";
inline constexpr float kCellButton = 18;

// A check column's value: true, false, or none for a word that is neither.
std::optional<bool> check_value(const db::CellValue& value);

// Where a Link or Email cell points ("mailto:" added to a bare address, "https://" to "www.");
// none for other formats, other values and texts that are not links.
std::optional<std::string> link_target(const ColumnFormat& format, const db::CellValue& value);

struct ProgressLook {
  std::string label;
  double fraction = 0;  // 0..1
  bool full = false;
};
std::optional<ProgressLook> progress_look(const ProgressFormat& format, const db::CellValue& value);

// The box an image cell draws its picture in.
QSizeF image_box(const ImageFormat& format, float column_width);

// The row height: `base`, raised by visible image columns (each at most 160 px).
int grid_row_height(int base, const std::vector<std::optional<ColumnFormat>>& formats,
                    const std::vector<std::size_t>& visible);

// "Ir para {target} ({v})" or "Abrir em {table} ({column} = {v})" for a column with a target;
// `shown` is the cell's display text.
std::optional<std::string> foreign_key_text(const ColumnMeta& meta, std::string_view shown);

// Where a cell's buttons sit: the foreign-key button at the right end, the link button left of
// it (or at the right end without one).
struct CellButtons {
  std::optional<QRectF> link;
  std::optional<QRectF> fk;
  float text_right = 0;  // the text ends here
};
CellButtons cell_buttons(const QRectF& cell, bool link, bool fk, bool right_aligned);

// Draws the widget of a formatted cell inside `box` (the cell less its padding); false when the
// format has none for this value, so the cell shows its text.
bool paint_cell_widget(QPainter& p, const QRectF& box, const ColumnFormat& format,
                       const db::CellValue& value, float column_width,
                       const std::unordered_map<std::string, CellImageState>& images,
                       double animation_t);

// A link text in the accent, underlined, cut with "…" to fit.
void paint_link_text(QPainter& p, const QRectF& box, const QString& text);
// An 18 px cell button with its 12 px icon; `hovered` gives it the soft accent.
void paint_cell_button(QPainter& p, const QRectF& box, Icon icon, bool hovered);

}  // namespace tavoln::ui
