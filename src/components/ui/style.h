// Colours, fonts, shadows and icons shared by every kit widget: palette slots read from the
// kit environment's palette at paint time (kit_env.h), the interface and code font families
// with their fallbacks on this system, painted drop shadows and tinted SVG icons. UI thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRectF>

#include "components/ui/icons.h"
#include "components/ui/palette.h"

class QPainter;

namespace tavoln::ui {

// True while the light palette is drawn (false while no environment is installed).
bool light_theme();
// The slot's colour in the current palette.
QColor color(ThemeRole role);
// Literal hover tint: white at 0.05 (dark), black at 0.045 (light).
QColor hover_tint();
// Literal selection tint of buttons: white at 0.08 (dark), black at 0.075 (light).
QColor selected_tint();

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);
// `c` with its lightness moved (hue and saturation kept) until it reaches `min_ratio`
// against `against`: away from it, or the other way when that end cannot reach it.
QColor with_contrast(const QColor& c, const QColor& against, double min_ratio = 4.5);
// `fill` composed over `base` at `opacity` (an opaque result).
QColor blend(const QColor& fill, const QColor& base, qreal opacity = 1.0);

// The application-wide QPalette of the current theme, so stock Qt widgets draw in it.
QPalette qt_palette();
// Sets it on the application, with a style that draws scroll bars, line edits, check boxes,
// combo boxes and focus frames from it; the shell calls it at start and after every theme
// change, so a stock widget never shows the desktop's look.
void apply_stock_look();

// Interface text in the environment's family (else the system's interface family) at a pixel size.
QFont ui_font(qreal pixel_size, int weight = QFont::Normal);
// The environment's code font family ("Consolas" while none is installed).
QString mono_font_family();
// The environment's font zoom step (0 while none is installed).
int font_zoom_step();
// The font zoom steps and what each one scales text to.
inline constexpr int kMinFontZoom = -6;
inline constexpr int kMaxFontZoom = 8;
// The zoom percentage of a font zoom step (clamped to kMinFontZoom..kMaxFontZoom): 33 … 500.
int zoom_percent(int step);
// Code text in the environment's monospace family, with this system's fallbacks.
QFont mono_font(qreal pixel_size);

struct Shadow {
  qreal dx = 0, dy = 0, blur = 0, spread = 0;
  qreal alpha = 0.1;
};
// Two shadows each, as menus, toasts and popups draw them.
inline constexpr Shadow kLargeShadow[] = {{0, 10, 15, -3, 0.1}, {0, 4, 6, -4, 0.1}};
inline constexpr Shadow kMediumShadow[] = {{0, 4, 6, -1, 0.1}, {0, 2, 4, -2, 0.1}};
inline constexpr Shadow kModalShadow[] = {{0, 25, 50, -12, 0.25}};
// The height of every control that shares a row (buttons, fields, dropdowns, pickers).
inline constexpr int kControlHeight = 28;

// Room a widget leaves around its panel so the shadows are not clipped.
inline constexpr int kShadowMargin = 16;

// Paints black box shadows behind a rounded rectangle (blur approximated by soft rings).
void paint_shadows(QPainter& p, const QRectF& rect, qreal radius, std::span<const Shadow> shadows);
// A rounded panel: fill and a 1 px border inside `rect`.
void paint_panel(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                 const QColor& border);

// The focus ring of every focusable kit control: a 2 px line inside `box`, corners rounded by
// `radius`, in the focus ring slot composed over `behind` (the panel when invalid) and moved
// to 3:1 against it, so it shows on a filled button as on the panel.
void paint_focus_ring(QPainter& p, const QRectF& box, qreal radius, const QColor& behind = {});
// The colour that ring is drawn in over `behind`.
QColor focus_ring_color(const QColor& behind = {});

// The icon's SVG document from the environment; none while no environment is installed.
std::optional<std::string_view> icon_svg(Icon icon);
// The icon drawn `size` px square in `tint` (device pixel ratio taken from the painter).
QPixmap icon_pixmap(Icon icon, int size, const QColor& tint, qreal device_ratio = 1.0);
void paint_icon(QPainter& p, const QRectF& box, Icon icon, int size, const QColor& tint);

// One line of text in a box, laid out and drawn once per text, font, colour, box size and
// flags and blitted from then on: a control's label costs a shaping only when it changes.
class TextPicture {
 public:
  // `elide`: the text elided to the box's width first.
  void paint(QPainter& p, const QRect& box, int flags, const QString& text, const QFont& font,
             const QColor& colour, Qt::TextElideMode elide = Qt::ElideNone);

 private:
  struct Key {
    QString text;
    QFont font;
    QColor colour;
    QSize size;
    int flags = 0;
    qreal ratio = 0;
    Qt::TextElideMode elide = Qt::ElideNone;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  QPixmap picture_;
};

// A block of text as QPainter::drawText(box, flags, text) lays it out (word wrap and both
// alignments), shaped once per text, font, box size and flags and drawn straight from the
// kept glyphs: a wrapped caption pays its layout only when it changes, and its pixels are
// the ones drawText gives.
class LaidOutText {
 public:
  LaidOutText();
  ~LaidOutText();
  LaidOutText(LaidOutText&&) noexcept;
  LaidOutText& operator=(LaidOutText&&) noexcept;
  // Drawn with the painter's pen.
  void paint(QPainter& p, const QRect& box, int flags, const QString& text, const QFont& font);
  // The block's height in a box `width` wide, as QFontMetrics::boundingRect gives it; the lines
  // are kept, so that a paint at that width lays nothing out again.
  int height_for_width(int width, int flags, const QString& text, const QFont& font);

 private:
  struct Laid;
  // Stops at the box's bottom unless `complete`.
  static std::unique_ptr<Laid> lay_out(const QSize& box, int flags, const QString& text,
                                       const QFont& font, bool complete);
  std::unique_ptr<Laid> laid_;
};

}  // namespace tavoln::ui
