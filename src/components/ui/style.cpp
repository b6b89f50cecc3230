// Palette lookup, font fallbacks, painted shadows and the tinted icon cache.
#include "components/ui/style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTextLayout>

#include "components/ui/key_scope.h"
#include "components/ui/kit_env.h"

namespace tavoln::ui {

// Without an environment the answer is false, so the tints below take their dark-theme form.
bool light_theme() { return kit_env() && kit_env()->light(); }

// Reads the environment's palette on each call and keeps nothing, so a palette change shows at the
// next paint. Without an environment the colour is invalid.
QColor color(ThemeRole role) {
  const KitEnv* env = kit_env();
  return env ? palette_color(env->palette(), role).to_qcolor() : QColor();
}

// A translucent black darkens a light panel and a translucent white lightens a dark one, so one
// tint works over differing fills. The alphas come out as 11 and 13 of 255.
QColor hover_tint() {
  return light_theme() ? QColor(0, 0, 0, qRound(0.045 * 255))
                       : QColor(255, 255, 255, qRound(0.05 * 255));
}
QColor selected_tint() {
  return light_theme() ? QColor(0, 0, 0, qRound(0.075 * 255))
                       : QColor(255, 255, 255, qRound(0.08 * 255));
}

namespace {

// Undoes the sRGB transfer curve: a short linear part near black, a power curve above it.
// Luminance has to be summed from linear values.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(const QColor& c) {
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The stock widgets' style: Fusion drawn from the application palette, with the parts
// Fusion draws in fixed or desktop colours replaced by the kit's.
class KitStyle final : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style created here.
  KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("tavoln"));
  }

  void polish(QWidget* w) override {
    // A plain scroll area draws no focus: as a Tab stop it would hold the focus unseen. Its
    // content's controls are the stops, and focusing one scrolls it into view.
    if (w->metaObject() == &QScrollArea::staticMetaObject) w->setFocusPolicy(Qt::NoFocus);
    QProxyStyle::polish(w);
  }
  using QProxyStyle::polish;

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
    if (pe == PE_IndicatorCheckBox) {
      // A box whose edge reads on the panel in both themes; filled in the accent when on.
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      // Half a pixel inwards puts the centre of the 1 px pen on pixel centres, so the edge stays
      // sharp and inside the rectangle.
      QRectF box = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
      // A partly checked box is filled like a checked one; only the mark tells them apart, a dash
      // instead of a tick.
      const bool on = opt->state & (State_On | State_NoChange);
      const bool enabled = opt->state & State_Enabled;
      p->setOpacity(enabled ? 1.0 : 0.45);
      p->setPen(QPen(on ? color(ThemeRole::Accent) : color(ThemeRole::MutedText), 1));
      p->setBrush(on ? color(ThemeRole::Accent) : color(ThemeRole::SunkenSurface));
      p->drawRoundedRect(box, 3, 3);
      if (on) {
        QPen mark(color(ThemeRole::TextOnAccent), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p->setPen(mark);
        const QRectF r = box.adjusted(3, 3, -3, -3);
        if (opt->state & State_NoChange) {
          p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        } else {
          // The tick runs from the middle of the left side to the bottom at 40 % of the width,
          // then up to the top right corner.
          QPointF pts[] = {{r.left(), r.center().y()},
                           {r.left() + r.width() * 0.4, r.bottom()},
                           {r.right(), r.top()}};
          p->drawPolyline(pts, 3);
        }
      }
      p->restore();
      return;
    }
    if (pe == PE_PanelLineEdit || pe == PE_FrameLineEdit) {
      // The input colour inside a 1 px edge that turns accent with focus, as TextField draws.
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      const bool focus = (opt->state & State_HasFocus) && (opt->state & State_Enabled);
      p->setPen(QPen(focus ? color(ThemeRole::Accent) : color(ThemeRole::StrongBorder), 1));
      // The frame-only element draws just the edge, so whatever was painted under it stays
      // visible.
      p->setBrush(pe == PE_PanelLineEdit ? color(ThemeRole::SunkenSurface)
                                         : QColor(Qt::transparent));
      p->drawRoundedRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
      p->restore();
      return;
    }
    if (pe == PE_FrameFocusRect) {
      paint_focus_ring(*p, QRectF(opt->rect), 4);
      return;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  // Scroll bars: a plain track and a rounded thumb in the palette's colours, no arrow buttons.
  // The geometry is ours too, so the thumb may use the whole track.
  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* w) const override {
    // The cast gives null for an option of another type, which then goes to Fusion with every
    // control that is not a scroll bar.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(cc, opt, sc, w);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect r = bar->rect;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // The thumb takes the share of the track that one page has of the whole content. With a 200 px
    // track, a range of 300 and a page of 100 it is 200 * 100 / 400 = 50 px. The 64-bit product
    // keeps long documents from overflowing, and an empty range fills the track.
    int thumb = range > 0 ? int(qint64(length) * bar->pageStep / (range + bar->pageStep)) : length;
    // On a long document the thumb stops shrinking at kMinThumb. The lower bound is capped by the
    // track length, because std::clamp needs its low bound not above its high one: a 10 px track
    // gives 10 and 10.
    thumb = std::clamp(thumb, std::min(length, kMinThumb), std::max(0, length));
    // The thumb's near edge can move only over what the thumb leaves free: a 50 px thumb on a 200
    // px track starts between 0 and 150.
    const int at = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                           length - thumb, bar->upsideDown);
    auto span = [&](int from, int size) {
      return horizontal ? QRect(r.x() + from, r.y(), size, r.height())
                        : QRect(r.x(), r.y() + from, r.width(), size);
    };
    switch (sc) {
      case SC_ScrollBarGroove: return r;
      case SC_ScrollBarSlider: return span(at, thumb);
      case SC_ScrollBarSubPage: return span(0, at);
      case SC_ScrollBarAddPage: return span(at + thumb, length - at - thumb);
      // The arrow buttons and the other parts get an empty rectangle, so they take no room on the
      // track.
      default: return {};
    }
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (cc != CC_ScrollBar || !bar) {
      QProxyStyle::drawComplexControl(cc, opt, p, w);
      return;
    }
    p->save();
    p->fillRect(bar->rect, color(ThemeRole::Surface));
    // With nothing to scroll only the track is painted, without a thumb.
    if (bar->maximum > bar->minimum) {
      const bool pressed =
          (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
      const bool hovered =
          (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(Qt::NoPen);
      p->setBrush(pressed   ? color(ThemeRole::SecondaryText)
                  : hovered ? color(ThemeRole::MutedText)
                            : color(ThemeRole::StrongBorder));
      // The thumb comes from the same geometry as the hit test, so both move together. The 3 px
      // inset is only visual: a press on that margin still takes hold of the thumb.
      const QRectF thumb =
          QRectF(subControlRect(cc, opt, SC_ScrollBarSlider, w)).adjusted(3, 3, -3, -3);
      const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
      p->drawRoundedRect(thumb, radius, radius);
    }
    p->restore();
  }

  SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt,
                                   const QPoint& pt, const QWidget* w) const override {
    if (cc != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
    // Only the three parts that subControlRect lays out can be hit; the arrow buttons never are.
    for (SubControl sc : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
      if (subControlRect(cc, opt, sc, w).contains(pt)) return sc;
    return SC_None;
  }

 private:
  static constexpr int kMinThumb = 24;
};

}  // namespace

// The order of the two colours does not matter. Equal colours give 1, and white against black
// gives 1.05 / 0.05 = 21.
double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps hue, saturation and alpha and moves only the lightness, in steps of 0.005, until the ratio
// is reached. A colour that already has enough contrast comes back unchanged.
QColor with_contrast(const QColor& c, const QColor& against, double min_ratio) {
  if (contrast_ratio(c, against) >= min_ratio) return c;
  float h = 0, s = 0, l = 0, a = 0;
  c.getHslF(&h, &s, &l, &a);
  // The search first moves away from the background's luminance, where contrast grows at once and
  // the colour changes least. The opposite direction is tried only when that one runs out of
  // lightness.
  const bool lighter_first = luminance(c) >= luminance(against);
  for (bool lighter : {lighter_first, !lighter_first}) {
    for (float step = l; step >= 0.0f && step <= 1.0f; step += lighter ? 0.005f : -0.005f) {
      QColor next = QColor::fromHslF(h, s, std::clamp(step, 0.0f, 1.0f), a);
      if (contrast_ratio(next, against) >= min_ratio) return next;
    }
  }
  // Reached when no step in either direction had enough contrast. The result is then the end of
  // the preferred direction and may stay below min_ratio.
  return lighter_first ? QColor(Qt::white) : QColor(Qt::black);
}

// The result is opaque, and the base's own alpha is ignored. The opacity multiplies the fill's
// alpha: a white fill with alpha 0.5 at opacity 0.5 over black gives a grey of 0.25.
QColor blend(const QColor& fill, const QColor& base, qreal opacity) {
  const qreal a = fill.alphaF() * opacity;
  return QColor::fromRgbF(float(fill.redF() * a + base.redF() * (1 - a)),
                          float(fill.greenF() * a + base.greenF() * (1 - a)),
                          float(fill.blueF() * a + base.blueF() * (1 - a)));
}

QPalette qt_palette() {
  QPalette pal;
  const QColor panel = color(ThemeRole::Surface), raised = color(ThemeRole::RaisedSurface),
               input = color(ThemeRole::SunkenSurface);
  const QColor text = color(ThemeRole::Text), muted = color(ThemeRole::MutedText);
  const QColor border = color(ThemeRole::Border), strong = color(ThemeRole::StrongBorder);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Window, panel);
    pal.setColor(g, QPalette::Base, input);
    pal.setColor(g, QPalette::AlternateBase, raised);
    pal.setColor(g, QPalette::Button, raised);
    pal.setColor(g, QPalette::ToolTipBase, raised);
    pal.setColor(g, QPalette::ToolTipText, text);
    pal.setColor(g, QPalette::PlaceholderText, muted);
    pal.setColor(g, QPalette::Light, strong);
    pal.setColor(g, QPalette::Midlight, strong);
    pal.setColor(g, QPalette::Mid, border);
    pal.setColor(g, QPalette::Dark, border);
    pal.setColor(g, QPalette::Shadow, QColor(0, 0, 0, 90));
    // A translucent selection colour is flattened over the input colour, so that stock widgets get
    // an opaque highlight. An opaque one is used as it is.
    pal.setColor(g, QPalette::Highlight,
                 color(ThemeRole::AccentMedium).alpha() == 255
                     ? color(ThemeRole::AccentMedium)
                     : blend(color(ThemeRole::AccentMedium), input));
    pal.setColor(g, QPalette::HighlightedText, text);
    pal.setColor(g, QPalette::Link, color(ThemeRole::Accent));
    pal.setColor(g, QPalette::LinkVisited, color(ThemeRole::Accent));
    pal.setColor(g, QPalette::BrightText, color(ThemeRole::Danger));
    // Disabled widgets differ from the others only in these three text roles, which take the muted
    // colour.
    const QColor fg = g == QPalette::Disabled ? muted : text;
    pal.setColor(g, QPalette::WindowText, fg);
    pal.setColor(g, QPalette::Text, fg);
    pal.setColor(g, QPalette::ButtonText, fg);
  }
  return pal;
}

void apply_stock_look() {
  // The style is installed once, and the application then owns it. Palette and font are set on
  // every call, so calling this again after a theme or font change brings stock widgets up to date
  // without stacking a second style.
  if (!dynamic_cast<KitStyle*>(QApplication::style())) QApplication::setStyle(new KitStyle);
  QApplication::setPalette(qt_palette());
  QApplication::setFont(ui_font(13));
}

QFont ui_font(qreal pixel_size, int weight) {
  QFont f;
  // The family chosen at start; the desktop's interface family stands in for a missing one.
  QStringList families;
  // Families are tried in list order, so the configured one goes first. An empty name is left out.
  if (kit_env() && !kit_env()->ui_font_family().empty())
    families << QString::fromStdString(kit_env()->ui_font_family());
  families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
           << QStringLiteral("DejaVu Sans");
  f.setFamilies(families);
  // QFont rejects a pixel size of zero or less, so a tiny scaled size is held at 1.
  f.setPixelSize(qMax(1, qRound(pixel_size)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QString mono_font_family() {
  return kit_env() ? QString::fromStdString(kit_env()->mono_font_family())
                   : QStringLiteral("Consolas");
}

int font_zoom_step() { return kit_env() ? kit_env()->font_zoom() : 0; }

int zoom_percent(int step) {
  static constexpr std::array<int, kMaxFontZoom - kMinFontZoom + 1> kPercents = {
      33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 300, 400, 500};
  // A step outside the range takes the nearest end, which keeps the index inside the table. The
  // index counts from kMinFontZoom, so that step gives 33 %.
  return kPercents[static_cast<std::size_t>(std::clamp(step, kMinFontZoom, kMaxFontZoom) -
                                            kMinFontZoom)];
}

QFont mono_font(qreal pixel_size) {
  QFont f;
  f.setFamilies({mono_font_family(), QStringLiteral("Cascadia Mono"),
                 QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono")});
  // If none of the named families is installed, the hint asks the font matcher for a monospaced
  // one, which keeps columns aligned.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(qMax(1, qRound(pixel_size)));
  return f;
}

void paint_shadows(QPainter& p, const QRectF& rect, qreal radius, std::span<const Shadow> shadows) {
  p.save();
  p.setPen(Qt::NoPen);
  for (const Shadow& s : shadows) {
    // The offset moves the shadow and the spread grows it on each side, before any blur is added.
    QRectF base = rect.translated(s.dx, s.dy).adjusted(-s.spread, -s.spread, s.spread, s.spread);
    // Rings from the outer blur edge inwards; their alphas add up to the shadow's alpha.
    const int steps = qMax(1, qRound(s.blur / 2));
    for (int i = steps; i >= 1; --i) {
      qreal grow = s.blur / 2 * i / steps;
      QColor c(0, 0, 0);
      c.setAlphaF(s.alpha / steps);
      p.setBrush(c);
      // Each ring is a whole filled shape, so the darkness builds up towards the base, where all
      // of them overlap. The radius grows with the ring to keep the corners concentric.
      p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
  }
  p.restore();
}

namespace {

void paint_panel_path(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                      const QColor& border) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A fully transparent border means no pen at all, so the fill is drawn without an outline.
  p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

// A panel of side 2 * reach + 1 drawn at the fractional offset of the panels it stands for,
// in a picture one pixel larger so that the offset's spill fits.
struct PanelTile {
  QImage image;
  int reach = 0;
};

// Returns the kept tile for this look, drawing it on first use. The reference holds only until a
// later call clears the map, so use it before asking for another tile.
const PanelTile& panel_tile(qreal radius, const QColor& fill, const QColor& border, int ratio,
                            QPointF offset) {
  using Key = std::tuple<qint64, QRgb, QRgb, int, int, int>;
  static std::map<Key, PanelTile> tiles;
  // Radius and offset are stored in 64ths as integers, which gives the map exact keys. The screen
  // ratio is part of the key, because a tile drawn for one scale cannot be copied pixel for pixel
  // at another.
  const Key key{qRound64(radius * 64),  fill.rgba(), border.rgba(), ratio, qRound(offset.x() * 64),
                qRound(offset.y() * 64)};
  if (auto it = tiles.find(key); it != tiles.end()) return it->second;
  if (tiles.size() >= 64) tiles.clear();  // colours come from a few themes: rarely reached
  PanelTile tile;
  tile.reach = qCeil(radius) + 1;
  const int side = 2 * tile.reach + 1;
  // With radius 12 the reach is 13 and the side 27, so the picture is 28 units wide, or 56 pixels
  // at ratio 2.
  tile.image = QImage(QSize(side + 1, side + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
  tile.image.setDevicePixelRatio(ratio);
  tile.image.fill(Qt::transparent);
  QPainter t(&tile.image);
  paint_panel_path(t, QRectF(offset, QSizeF(side, side)), radius, fill, border);
  return tiles.emplace(key, std::move(tile)).first->second;
}

}  // namespace

QColor focus_ring_color(const QColor& behind) {
  // A transparent fill (a ghost button) shows the panel.
  const QColor panel = color(ThemeRole::Surface);
  // The contrast has to be measured against what is really seen, so a translucent fill is first
  // flattened over the panel colour.
  const QColor base = behind.isValid() && behind.alpha() > 0 ? blend(behind, panel) : panel;
  // The accent is flattened too, then moved in lightness until it stands out at least 3 to 1 from
  // its surroundings, where that can be reached.
  return with_contrast(blend(color(ThemeRole::TranslucentAccent), base), base, 3.0);
}

void paint_focus_ring(QPainter& p, const QRectF& box, qreal radius, const QColor& behind) {
  // The ring is the keyboard's: a focus a click gave shows none until a key is pressed.
  if (!focus_shown(QApplication::focusWidget())) return;
  // Painted through an effect's picture, the ring is the focused widget's.
  if (auto* widget = dynamic_cast<const QWidget*>(p.device())) focus_ring_painted(widget, box);
  else if (QWidget* focus = QApplication::focusWidget())
    focus_ring_painted(focus, QRectF(focus->rect()));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // An opacity the caller set, for a dimmed control for example, does not fade the ring.
  p.setOpacity(1);
  p.setPen(QPen(focus_ring_color(behind), 2));
  p.setBrush(Qt::NoBrush);
  // The 2 px pen on a box inset by 1 covers just the outermost two pixels and stays inside the
  // box. The radius is held at 0 for square corners.
  p.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 0.5),
                    std::max<qreal>(0, radius - 0.5));
  p.restore();
}

void paint_panel(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill,
                 const QColor& border) {
  // A large antialiased rounded rectangle costs its whole area in coverage sums. Its corners
  // and edges repeat, so they come from one small tile: corners copied, edges stretched from
  // one row or column, the middle a plain fill. Anything the tile cannot stand for exactly
  // (a turned or fractionally placed painter, a fractional size or screen scale) is drawn.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QTransform& world = p.worldTransform();
  // Must stay the same formula as in panel_tile, since the cuts below assume the tile's reach.
  const int reach = qCeil(radius) + 1;
  const bool whole = [](qreal v) { return v == std::floor(v); }(dpr) &&
                     world.type() <= QTransform::TxTranslate &&
                     world.dx() == std::floor(world.dx()) && world.dy() == std::floor(world.dy()) &&
                     rect.width() == std::floor(rect.width()) &&
                     rect.height() == std::floor(rect.height());
  // The size limit leaves a middle part to stretch: with radius 12 the reach is 13, so a side
  // under 28 is drawn directly. The radius limit bounds the size of a kept tile.
  if (!whole || radius < 0 || radius > 64 || rect.width() < 2 * reach + 2 ||
      rect.height() < 2 * reach + 2) {
    paint_panel_path(p, rect, radius, fill, border);
    return;
  }
  const int ratio = int(dpr);
  const qreal x0 = std::floor(rect.x()), y0 = std::floor(rect.y());
  // The pieces are placed on whole pixels, and the fraction of the position is drawn into the tile
  // instead. An x of 10.5 gives x0 = 10 and an offset of 0.5.
  const QPointF offset(rect.x() - x0, rect.y() - y0);
  const PanelTile& tile = panel_tile(radius, fill, border, ratio, offset);
  const int w = int(rect.width()), h = int(rect.height());
  // Tile columns: [0, reach) the near part, `reach` the one stretched, then reach + 1 more.
  const int src[] = {0, reach, reach + 1, 2 * reach + 2};
  // For a width of 100 and a reach of 13 the cuts are 0, 13, 87 and 101, against 0, 13, 14 and 28
  // in the tile. The outer columns, 13 and 14 wide, are copied one to one and the single middle
  // column is stretched to 74. The end at w + 1 holds the spill of a fractional offset.
  const int dst_x[] = {0, reach, w - reach, w + 1};
  const int dst_y[] = {0, reach, h - reach, h + 1};
  p.save();
  // With smoothing on, a stretched edge could mix in the neighbouring pixels of the tile; without
  // it the one row or column is simply repeated.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRectF target(x0 + dst_x[col], y0 + dst_y[row], dst_x[col + 1] - dst_x[col],
                          dst_y[row + 1] - dst_y[row]);
      // The large middle needs no antialiasing, which is where the time is saved. A transparent
      // fill leaves it untouched.
      if (row == 1 && col == 1) {
        if (fill.alpha()) p.fillRect(target, fill);
        continue;
      }
      // The source is counted in image pixels and the target in logical units, so only the source
      // is multiplied by the ratio.
      const QRectF source(src[col] * ratio, src[row] * ratio, (src[col + 1] - src[col]) * ratio,
                          (src[row + 1] - src[row]) * ratio);
      p.drawImage(target, tile.image, source);
    }
  }
  p.restore();
}

std::optional<std::string_view> icon_svg(Icon icon) {
  return kit_env() ? kit_env()->icon_svg(icon) : std::nullopt;
}

QPixmap icon_pixmap(Icon icon, int size, const QColor& tint, qreal device_ratio) {
  using Key = std::tuple<int, int, QRgb, int>;
  static std::map<Key, QPixmap> cache;  // drawings never change; a small bounded set of tints
  // The device ratio is kept in hundredths, so the key compares integers and each screen scale has
  // its own drawing.
  Key key{static_cast<int>(icon), size, tint.rgba(), qRound(device_ratio * 100)};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Drawn at the screen's own resolution: size 16 at ratio 1.5 gives 24 pixels.
  const int px = qMax(1, qRound(size * device_ratio));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const auto svg = icon_svg(icon);
  if (svg) {
    QSvgRenderer renderer(QByteArray(svg->data(), static_cast<qsizetype>(svg->size())));
    // This painter ends with the block, before the image is turned into a pixmap.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    // SourceIn keeps the coverage of what was drawn and replaces its colour, so the drawing's own
    // colours do not matter, only its shape and alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), tint);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(device_ratio);
  // A blank drawing (no environment yet) is not kept, so the icon shows once there is one.
  if (!svg) return pixmap;
  // The whole cache is dropped at once. Pixmaps already handed out stay valid, because they are
  // returned by value and share their data.
  if (cache.size() > 2000) cache.clear();
  cache.emplace(key, pixmap);
  return pixmap;
}

void paint_icon(QPainter& p, const QRectF& box, Icon icon, int size, const QColor& tint) {
  qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QPixmap pm = icon_pixmap(icon, size, tint, ratio);
  QPointF at(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
  // The icon is centred and then moved to whole units: size 16 in a box 29 wide starting at 0
  // would sit at 6.5 and goes to 7. A fractional place would blur it.
  p.drawPixmap(QPointF(qRound(at.x()), qRound(at.y())), pm);
}

// Keeps one picture of the last text drawn and copies it while nothing in the key changes. The key
// holds the box's size but not its position, so a text that only moves, as in scrolling, is not
// drawn again.
void TextPicture::paint(QPainter& p, const QRect& box, int flags, const QString& text,
                        const QFont& font, const QColor& colour, Qt::TextElideMode elide) {
  if (box.isEmpty() || text.isEmpty()) return;
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  Key key{text, font, colour, box.size(), flags, ratio, elide};
  if (key != key_ || picture_.isNull()) {
    // Sized in device pixels and tagged with the ratio, so the text is sharp on a scaled screen.
    // The ratio is in the key, and moving to another screen draws it anew.
    picture_ = QPixmap(box.size() * ratio);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter q(&picture_);
    q.setFont(font);
    q.setPen(colour);
    const QString shown =
        elide == Qt::ElideNone ? text : QFontMetrics(font).elidedText(text, elide, box.width());
    q.drawText(QRect(QPoint(0, 0), box.size()), flags, shown);
    key_ = std::move(key);
  }
  p.drawPixmap(box.topLeft(), picture_);
}

// One finished layout with the inputs it was made from. height_for_width and paint compare those
// inputs to decide whether it still fits.
struct LaidOutText::Laid {
  QString text;
  QFont font;
  QSize size;
  int flags = 0;
  // Laid out to the end, for a box of this width however tall (a measure).
  bool complete = false;
  QTextLayout layout;
  struct Line {
    qreal advance = 0;
    QList<QGlyphRun> runs;
  };
  std::vector<Line> lines;
  qreal width = 0;
  qreal height = 0;
};

std::unique_ptr<LaidOutText::Laid> LaidOutText::lay_out(const QSize& box, int flags,
                                                        const QString& text, const QFont& font,
                                                        bool complete) {
  auto laid = std::make_unique<Laid>();
  laid->text = text;
  laid->font = font;
  laid->size = box;
  laid->flags = flags;
  laid->complete = complete;
  QString shown = text;
  // QTextLayout breaks a line at the separator character, not at a newline. The unchanged text is
  // kept in `text` for later comparisons.
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout& layout = laid->layout;
  layout.setText(shown);
  layout.setFont(font);
  // Keeps the shaped glyphs after endLayout, so reading the glyph runs below does not shape the
  // text again.
  layout.setCacheEnabled(true);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::ManualWrap);
  layout.setTextOption(option);
  const qreal leading = QFontMetricsF(font).leading();
  // Without word wrap the width is practically unlimited, so only the separators end a line.
  const qreal line_width =
      (flags & Qt::TextWordWrap) ? std::max<qreal>(0, box.width()) : 0x01000000;
  qreal height = -leading;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(line_width);
    height += leading;
    // Each line starts on a whole unit, so fractional line heights do not blur the text.
    height = std::ceil(height);
    line.setPosition(QPointF(0, height));
    height += line.height();
    laid->width = std::max(laid->width, line.naturalTextWidth());
    // Lines below the box are never laid out; the block is aligned as far as it got.
    if (!complete && !(flags & Qt::TextDontClip) && height >= box.height()) break;
  }
  layout.endLayout();
  laid->height = height;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // The runs already contain their line's position within the block, so paint adds only the
    // alignment offsets. The advance is kept for right and centre alignment.
    laid->lines.push_back({line.horizontalAdvance(), line.glyphRuns()});
  }
  return laid;
}

// These are defined here because Laid is complete only in this file, and destroying or moving its
// owner needs the complete type.
LaidOutText::LaidOutText() = default;
LaidOutText::~LaidOutText() = default;
LaidOutText::LaidOutText(LaidOutText&&) noexcept = default;
LaidOutText& LaidOutText::operator=(LaidOutText&&) noexcept = default;

int LaidOutText::height_for_width(int width, int flags, const QString& text, const QFont& font) {
  if (text.isEmpty()) return 0;
  // Only a complete layout can answer, since one made by paint may have stopped at the bottom of
  // its box. The box height plays no part here, so 0 is passed.
  if (!laid_ || !laid_->complete || laid_->text != text || laid_->font != font ||
      laid_->size.width() != width || laid_->flags != flags)
    laid_ = lay_out(QSize(width, 0), flags, text, font, true);
  // Rounding up makes a box of this height tall enough for paint to reuse the measure: 30.4 gives
  // 31.
  return int(std::ceil(laid_->height));
}

void LaidOutText::paint(QPainter& p, const QRect& box, int flags, const QString& text,
                        const QFont& font) {
  if (text.isEmpty()) return;
  // A measure at this width holds every line a box at least as tall shows.
  const bool measured = laid_ && laid_->complete && laid_->size.width() == box.width() &&
                        box.height() >= laid_->height;
  // A measure of 200 by 31 serves a box of 200 by 40 as it is. A box only 20 high gets a new
  // layout that stops at its bottom edge; any other layout must match the box size exactly.
  if (!laid_ || laid_->text != text || laid_->font != font || laid_->flags != flags ||
      (!measured && laid_->size != box.size()))
    laid_ = lay_out(box.size(), flags, text, font, false);
  const Laid& laid = *laid_;
  qreal y = 0;
  // Without a bottom or centre flag the block starts at the top. Text taller than the box gets a
  // negative offset here and runs over the upper edge.
  if (flags & Qt::AlignBottom) y = box.height() - laid.height;
  else if (flags & Qt::AlignVCenter) y = (box.height() - laid.height) / 2;
  // The clip is set only when the text really overflows, so text that fits is painted without the
  // save and restore.
  const bool clip =
      !(flags & Qt::TextDontClip) && (laid.width > box.width() || laid.height > box.height());
  if (clip) {
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
  }
  // The kept glyph runs skip the layout's per-paint walk over its items and formats.
  for (const Laid::Line& line : laid.lines) {
    qreal x = 0;
    // Each line is aligned on its own advance, so lines of different length end flush or centre
    // separately.
    if (flags & Qt::AlignRight) x = box.width() - line.advance;
    else if (flags & Qt::AlignHCenter) x = (box.width() - line.advance) / 2;
    for (const QGlyphRun& run : line.runs) p.drawGlyphRun(QPointF(box.x() + x, box.y() + y), run);
  }
  if (clip) p.restore();
}

}  // namespace tavoln::ui
