// Painting and pointer handling of the diagram canvas.
#include "screens/erd/erd_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "screens/erd/erd_fonts.h"
#include "screens/erd/erd_model.h"

namespace tavoln::ui {
namespace {

using db::ErdBox;
using db::ErdFont;

// Paints the diagram held by a model and turns pointer, wheel, size and visibility events into
// calls on that model, which owns the viewport, boxes, selection and drag. The model answers a
// change with a signal, on which the canvas picks its cursor and schedules a repaint. A frame is
// layered from back to front: background, dots, links, boxes in draw order, legend, notice, focus
// ring. Diagram units become canvas pixels as pan + zoom * value; dots, links and shadows are
// computed in canvas pixels, while a box's contents are drawn under a painter transform. Stroked
// links are kept in an image between frames.
constexpr qreal kRadius = 7;
constexpr qreal kPadX = 10;
constexpr qreal kMarker = 14;
constexpr qreal kRowGap = 6;
// Cap on the width a column's type may take, so that a long type leaves room for the name.
constexpr qreal kTypeMax = 130;
constexpr qreal kFadedOpacity = 0.45;

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 with factor 0.3 gives
// 0.15.
QColor with_alpha(QColor c, qreal factor) {
  c.setAlphaF(c.alphaF() * float(factor));
  return c;
}

// Text drawn in diagram units through the painter's transform, cut with "…" when it does not
// fit; `measured` is its width at this font (from the sizing pass), so most texts skip the
// elision.
void draw_text(QPainter& p, const QFont& font, const QColor& colour, const QRectF& r,
               const QString& text, double measured, Qt::Alignment align = Qt::AlignLeft) {
  p.setFont(font);
  p.setPen(colour);
  // Half a unit of slack keeps a text from being cut over rounding: 80.4 measured in an 80 unit
  // rect is drawn whole. A caller that passes 0 as the width opts out of the elision.
  if (measured <= r.width() + 0.5) {
    p.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    return;
  }
  const QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
  p.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, cut);
}

// An icon at `box` (diagram units), painted in device pixels so it stays sharp.
void draw_icon(QPainter& p, const QRectF& box, Icon icon, qreal size, const QColor& tint) {
  // The box has to be mapped before the transform is reset, as the zoom and pan are gone after
  // that.
  const QRectF device = p.transform().mapRect(box);
  // m11 is the horizontal scale, which equals the zoom because the painter is only moved and
  // scaled evenly: size 14 at zoom 0.5 gives 7. The floor of 1 keeps a tiny zoom from asking for
  // an icon of no size.
  const int px = std::max(1, int(std::lround(size * p.transform().m11())));
  p.save();
  p.resetTransform();
  paint_icon(p, device, icon, px, tint);
  p.restore();
}

// What the boxes of one frame share, worked out once so that fonts and the highlight are not made
// again per box. The model is held by reference, so a Frame must not outlive the paint call.
struct Frame {
  const ErdModel& m;
  bool detail;
  std::optional<std::size_t> highlight;
  QFont title, title_bold, column, column_pk, type, hidden;
};

void paint_dots(QPainter& p, const QRectF& area, const db::ErdViewport& v) {
  const qreal s = db::erd_dot_spacing(v.zoom);
  const QColor c = color(ThemeRole::PressedOverlay);
  // fmod keeps the sign of the pan, so the spacing is added and the remainder taken again, which
  // puts the first dot in [0, s). With s = 20, a pan of -5 gives 15 and a pan of 25 gives 5, and
  // the grid follows the pan without a jump.
  const qreal ox = std::fmod(std::fmod(qreal(v.pan_x), s) + s, s);
  const qreal oy = std::fmod(std::fmod(qreal(v.pan_y), s) + s, s);
  // One batch of squares, without antialiasing: a few thousand dots at the lowest zoom.
  QVector<QRectF> dots;
  // An upper bound on columns times rows, so the loops below append without reallocating. The
  // spacing must be above zero, here and for the loops to end.
  dots.reserve(int((area.width() / s + 1) * (area.height() / s + 1)));
  for (qreal y = oy; y < area.height(); y += s)
    for (qreal x = ox; x < area.width(); x += s) dots.append(QRectF(x, y, 1.5, 1.5));
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRects(dots);
  p.restore();
}

// Strokes the links for which `take(k)` holds, one path per pen: stroking a few large paths
// costs far less than a call per link.
template <typename Take>
void stroke_links(QPainter& p, const std::vector<db::ErdLink>& links, const db::ErdViewport& v,
                  const QRectF& canvas, Take take) {
  // Maps diagram units to canvas pixels, so the painter given to this function must carry no pan
  // or zoom of its own.
  auto at = [&](float x, float y) { return QPointF(v.pan_x + v.zoom * x, v.pan_y + v.zoom * y); };
  // The order is also the painting order, so highlighted links land over plain and faded ones.
  // Kinds is the count that sizes the array.
  enum Kind { Plain, Faded, Lit, LitFaded, Kinds };
  std::array<QPainterPath, Kinds> paths;
  for (std::size_t k = 0; k < links.size(); ++k) {
    if (!take(k)) continue;
    const db::ErdLink& l = links[k];
    // A curve lies inside the hull of its control points: skip the links wholly off the canvas.
    const float reach = 24;  // the cardinality marks beyond the ends
    // The two control points lie `handle` out from each end, and may reach beyond both. From x 100
    // facing right to x 300 facing left with a handle of 60, the points are 100, 160, 240 and 300,
    // so the range is 76 to 324 with the reach.
    const float x0 = std::min({l.from_x, l.to_x, l.from_x + l.from_dir * l.handle,
                               l.to_x + l.to_dir * l.handle}) -
                     reach;
    const float x1 = std::max({l.from_x, l.to_x, l.from_x + l.from_dir * l.handle,
                               l.to_x + l.to_dir * l.handle}) +
                     reach;
    // Control points share the height of their end, so the ends alone bound the curve vertically.
    // The reach also gives a level link some height; QRectF::intersects is false for a rect with
    // none.
    const float y0 = std::min(l.from_y, l.to_y) - reach, y1 = std::max(l.from_y, l.to_y) + reach;
    if (!QRectF(at(x0, y0), at(x1, y1)).intersects(canvas)) continue;
    const bool lit = l.state == db::ErdLinkState::Highlighted;
    const bool faded = l.state == db::ErdLinkState::Faded;
    QPainterPath& path = paths[lit ? (faded ? LitFaded : Lit) : (faded ? Faded : Plain)];
    path.moveTo(at(l.from_x, l.from_y));
    // The handles run straight out sideways, so the curve leaves and enters the boxes horizontally
    // and lines up with the marks at its ends.
    path.cubicTo(at(l.from_x + l.from_dir * l.handle, l.from_y),
                 at(l.to_x + l.to_dir * l.handle, l.to_y), at(l.to_x, l.to_y));
    // "muitos" at the referencing end.
    const QPointF fork = at(l.from_x + l.from_dir * 12, l.from_y);
    for (float dy : {-6.0f, 0.0f, 6.0f}) {
      path.moveTo(fork);
      path.lineTo(at(l.from_x, l.from_y + dy));
    }
    // An upright stroke 12 units tall, `d` units out from the referenced end.
    auto bar = [&](float d) {
      path.moveTo(at(l.to_x + l.to_dir * d, l.to_y - 6));
      path.lineTo(at(l.to_x + l.to_dir * d, l.to_y + 6));
    };
    bar(8);
    // The bar at 8 is common to both cases. An optional link adds a ring centred at 17 with radius
    // 4, spanning 13 to 21 and so clear of the bar; a required one adds a second bar at 13. A mark
    // placed further out than 24 would need a larger `reach`.
    if (l.optional) {
      const float cx = l.to_x + l.to_dir * 17;
      constexpr int kSides = 16;
      // Runs to kSides inclusive: the 17th point falls back on the first and closes the ring.
      for (int s = 0; s <= kSides; ++s) {
        const double a = 2 * M_PI * s / kSides;
        const QPointF pt = at(cx + 4 * float(std::cos(a)), l.to_y + 4 * float(std::sin(a)));
        if (s == 0) path.moveTo(pt);
        else path.lineTo(pt);
      }
    } else {
      bar(13);
    }
  }
  // Line width follows the zoom within limits: zoom 0.5 gives 0.65, raised to 1; zoom 1 gives 1.3;
  // zoom 2 gives 2.6, cut to 2.2. Highlighted links get 0.6 more.
  const qreal base = std::clamp(1.3 * v.zoom, 1.0, 2.2);
  const QColor muted = color(ThemeRole::MutedText), accent = color(ThemeRole::Accent);
  // drawPath also fills with the current brush, which would paint the area under each curve.
  p.setBrush(Qt::NoBrush);
  for (int kind = 0; kind < Kinds; ++kind) {
    if (paths[kind].isEmpty()) continue;
    const bool lit = kind == Lit || kind == LitFaded;
    QColor c = lit ? accent : muted;
    if (kind == Faded || kind == LitFaded) c = with_alpha(c, 0.3);
    QPen pen(c, base + (lit ? 0.6 : 0.0));
    // Painted in device pixels already: a cosmetic pen takes the raster engine's fast stroker
    // at 1 px, which is what a fit of a large diagram draws.
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawPath(paths[kind]);
  }
}

// Compares each field that stroke_links reads. A new field that alters the stroke has to be added
// here, or a link changed only in that field would keep its old picture in the layer. Exact float
// equality is enough: a difference of any size merely counts as a move.
bool same_link(const db::ErdLink& a, const db::ErdLink& b) {
  return a.from_x == b.from_x && a.from_y == b.from_y && a.to_x == b.to_x && a.to_y == b.to_y &&
         a.from_dir == b.from_dir && a.to_dir == b.to_dir && a.handle == b.handle &&
         a.state == b.state && a.optional == b.optional;
}

// `i` indexes the tables and the boxes alike. Rows are placed by stepping `y` down one fixed row
// height per visible column, starting below the header and the list padding.
void paint_rows(QPainter& p, const Frame& f, std::size_t i, const ErdBox& b) {
  const db::ErdTable& t = f.m.tables()[i];
  // These are positions in t.columns, so a hidden column leaves no gap between the rows.
  const auto shown = db::erd_visible_columns(t, f.m.keys_only());
  const auto lit = db::erd_highlighted_columns(f.m.edges(), f.highlight, i);
  const db::ErdMeasureTable& measured = f.m.measured();
  qreal y = b.y + db::kErdHeaderHeight + db::kErdListPadding;
  const qreal inner = b.w - 2 * kPadX;
  for (std::size_t k : shown) {
    const db::ErdColumn& c = t.columns[k];
    const bool hot = std::find(lit.begin(), lit.end(), c.name) != lit.end();
    const QRectF row(b.x, y, b.w, db::kErdRowHeight);
    // Below the detail zoom a row is a bar over 60% of the inner width, with no text or icon to
    // lay out. A primary key keeps its colour even when the column is also a foreign key or
    // highlighted.
    if (!f.detail) {
      QColor fill = color(ThemeRole::PressedOverlay);
      if (c.is_pk) fill = color(ThemeRole::WarningSoft);
      else if (c.is_fk || hot) fill = color(ThemeRole::AccentSoft);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(b.x + kPadX, y + 8, inner * 0.6, 6), 3, 3);
    } else {
      if (hot) p.fillRect(row, color(ThemeRole::AccentSoft));
      // The slot is 14 by 12; taking 1 off each side below leaves a 12 unit square for the icon,
      // centred in the row.
      const QRectF marker(b.x + kPadX, y + (db::kErdRowHeight - 12) / 2, kMarker, 12);
      if (c.is_pk)
        draw_icon(p, marker.adjusted(1, 0, -1, 0), Icon::Key, 12, color(ThemeRole::Warning));
      else if (c.is_fk)
        draw_icon(p, marker.adjusted(1, 0, -1, 0), Icon::Link, 12, color(ThemeRole::Accent));
      const std::string type = db::erd_short_type_name(c.type);
      // Only the slot is capped. draw_text still gets the full width, so a type measuring 180 is
      // put in 130 units and found too wide, and is cut with an ellipsis.
      const double type_w = std::min(measured.width(ErdFont::Type, type), kTypeMax);
      const qreal right = b.x + b.w - kPadX;
      draw_text(p, f.type, color(ThemeRole::MutedText),
                QRectF(right - type_w, y, type_w, db::kErdRowHeight), qs(shown_name(type)),
                measured.width(ErdFont::Type, type), Qt::AlignRight);
      const qreal name_x = b.x + kPadX + kMarker + kRowGap;
      // The name gets what the marker and the type leave. In a box 200 wide with a type of 60, the
      // right edge is at 190 and the name starts at 30, so 190 - 60 - 6 - 30 = 94 remain. The
      // floor at 0 covers boxes too narrow for both.
      const qreal name_w = std::max(0.0, right - type_w - kRowGap - name_x);
      // Widths are measured in the regular column font, while a primary key is drawn at medium
      // weight, so its width is taken 2% larger before deciding on the elision.
      draw_text(p, c.is_pk ? f.column_pk : f.column,
                color(c.required ? ThemeRole::Text : ThemeRole::SecondaryText),
                QRectF(name_x, y, name_w, db::kErdRowHeight), qs(shown_name(c.name)),
                measured.width(ErdFont::Column, c.name) * (c.is_pk ? 1.02 : 1.0));
    }
    y += db::kErdRowHeight;
  }
  // Visible columns are a subset of the table's, so the unsigned subtraction does not wrap.
  const std::size_t hidden = t.columns.size() - shown.size();
  if (hidden > 0 && f.detail) {
    const QString text =
        hidden == 1 ? QStringLiteral("+ 1 coluna") : QStringLiteral("+ %1 colunas").arg(hidden);
    draw_text(p, f.hidden, color(ThemeRole::MutedText),
              QRectF(b.x + kPadX, y, inner, db::kErdRowHeight), text, 0);
  }
}

// Draws one box in two stages: the shadow in canvas pixels, then everything else under the pan and
// zoom transform. The caller has already skipped boxes outside the visible area.
void paint_box(QPainter& p, const Frame& f, std::size_t i) {
  const ErdModel& m = f.m;
  const ErdBox& b = m.boxes()[i];
  // An empty selection compares unequal to every index, so no separate check is needed; the focus
  // index works the same way.
  const bool selected = m.selected() == i;
  const bool focus = m.focus_index() == i;
  const auto* moving = std::get_if<ErdModel::Moving>(&m.drag());
  // A press alone does not count as a drag; the model sets `moved` at the first pointer move.
  const bool dragged = moving && moving->table == i && moving->moved;
  const bool faded = db::erd_faded(m.edges(), m.selected(), i);
  const db::ErdViewport& v = m.viewport();
  // The shadow is painted before the transform is set, so both the rect and the radius are scaled
  // by hand here.
  const QRectF screen(v.pan_x + v.zoom * b.x, v.pan_y + v.zoom * b.y, v.zoom * b.w, v.zoom * b.h);

  // Opacity, transform and clip set below all end with the matching restore, so nothing leaks into
  // the next box.
  p.save();
  p.setOpacity(faded ? kFadedOpacity : 1.0);
  if (selected || dragged) paint_shadows(p, screen, kRadius * v.zoom, kLargeShadow);
  p.translate(v.pan_x, v.pan_y);
  p.scale(v.zoom, v.zoom);
  const QRectF box(b.x, b.y, b.w, b.h);
  QPainterPath shape;
  shape.addRoundedRect(box, kRadius, kRadius);
  p.fillPath(shape, color(ThemeRole::RaisedSurface));
  // Rows are clipped to the rounded box only where they carry text; below the detail zoom the
  // header is drawn with its own rounded top instead (clipping every box is the dearest step).
  const QRectF header(b.x, b.y, b.w, db::kErdHeaderHeight);
  const QColor header_fill = focus ? color(ThemeRole::AccentSoft) : color(ThemeRole::HoverOverlay);
  if (f.detail) {
    // The clip cuts the square corners of the header and of the highlighted rows to the rounded
    // outline.
    p.setClipPath(shape);
    p.fillRect(header, header_fill);
  } else {
    QPainterPath top;
    top.addRoundedRect(header, kRadius, kRadius);
    // The second rect starts one radius down and squares off the lower corners, leaving only the
    // top rounded. The two shapes overlap, and the default odd-even rule would leave that overlap
    // unpainted, hence the winding fill.
    top.addRect(header.adjusted(0, kRadius, 0, 0));
    top.setFillRule(Qt::WindingFill);
    p.fillPath(top, header_fill);
  }
  QPen rule(color(ThemeRole::Border), 1);
  // Cosmetic pens ignore the painter's scale, so the line stays 1 px wide at any zoom.
  rule.setCosmetic(true);
  p.setPen(rule);
  p.drawLine(QPointF(b.x, b.y + db::kErdHeaderHeight),
             QPointF(b.x + b.w, b.y + db::kErdHeaderHeight));
  draw_icon(p, QRectF(b.x + kPadX, b.y + 10, 14, 14), Icon::Table, 14,
            color(selected || focus ? ThemeRole::Accent : ThemeRole::SecondaryText));
  const db::ErdTable& t = m.tables()[i];
  const qreal title_x = b.x + kPadX + 14 + 7;
  QRectF title(title_x, b.y, b.x + b.w - kPadX - title_x, db::kErdHeaderHeight);
  const double whole = m.measured().width(ErdFont::Title, t.name);
  const auto dot = t.name.find('.');
  // On Postgres a dotted name is split after its first dot and the part before it is muted:
  // "public.users" is drawn as "public." and then "users".
  if (m.is_postgres() && dot != std::string::npos) {
    const QString prefix = qs(shown_name(t.name.substr(0, dot + 1)));
    const qreal pw = QFontMetricsF(f.title).horizontalAdvance(prefix);
    draw_text(p, f.title, color(ThemeRole::MutedText), title, prefix, pw);
    // The rest starts where the prefix ended. The min stops a prefix wider than the title from
    // giving the second rect a negative width.
    title.setLeft(std::min(title.right(), title.left() + pw));
    draw_text(p, f.title, color(ThemeRole::Text), title, qs(shown_name(t.name.substr(dot + 1))),
              whole - pw);
  } else {
    draw_text(p, f.title, color(ThemeRole::Text), title, qs(shown_name(t.name)), whole);
  }
  paint_rows(p, f, i, b);
  // The clip goes before the border is drawn, as it would trim the antialiased stroke along the
  // rounded edge.
  p.setClipping(false);
  QPen border(color(selected || dragged ? ThemeRole::Accent
                    : focus             ? ThemeRole::TranslucentAccent
                                        : ThemeRole::StrongBorder),
              1);
  border.setCosmetic(true);
  p.setPen(border);
  p.setBrush(Qt::NoBrush);
  // Half a pixel, expressed in diagram units: at zoom 2 the inset is 0.25. The 1 px border then
  // lies just inside the box at every zoom.
  p.drawRoundedRect(box.adjusted(0.5 / v.zoom, 0.5 / v.zoom, -0.5 / v.zoom, -0.5 / v.zoom), kRadius,
                    kRadius);
  p.restore();
}

void paint_legend(QPainter& p, const QRectF& area) {
  const QFont text = ui_font(11);
  const QFont mono = mono_font(11);
  const QFontMetricsF tm(text), mm(mono);
  const QString hint =
      QStringLiteral("Arraste o fundo para mover · Ctrl+roda: zoom · Duplo clique: abrir a tabela");
  const std::pair<QString, QString> items[] = {
      {QStringLiteral("─<"), QStringLiteral("muitos")},
      {QStringLiteral("─||"), QStringLiteral("obrigatória")},
      {QStringLiteral("─o|"), QStringLiteral("opcional")}};
  // The box is sized before anything is drawn, so this sum has to match the steps of `x` below: 10
  // of padding on each side, the hint, a gap of 14, the 1 px divider, then 14 + mark + 4 + label
  // for each item.
  qreal width = 20 + tm.horizontalAdvance(hint) + 14 + 1;
  for (const auto& [mark, label] : items)
    width += 14 + mm.horizontalAdvance(mark) + 4 + tm.horizontalAdvance(label);
  const qreal height = std::max(tm.height(), mm.height()) + 10;
  const QRectF box(12, area.height() - 10 - height, width, height);
  paint_panel(p, box, 6, color(ThemeRole::Surface), color(ThemeRole::Border));
  qreal x = box.left() + 10;
  // Draws at the running `x` and moves it on by the text's width. The extra pixel in the rect
  // absorbs rounding and is not counted in the advance.
  auto put = [&](const QFont& font, const QColor& c, const QString& s) {
    p.setFont(font);
    p.setPen(c);
    const qreal w = QFontMetricsF(font).horizontalAdvance(s);
    p.drawText(QRectF(x, box.top(), w + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
    x += w;
  };
  put(text, color(ThemeRole::MutedText), hint);
  x += 14;
  p.fillRect(QRectF(x, box.center().y() - 6, 1, 12), color(ThemeRole::Border));
  x += 1;
  for (const auto& [mark, label] : items) {
    x += 14;
    put(mono, color(ThemeRole::SecondaryText), mark);
    x += 4;
    put(text, color(ThemeRole::MutedText), label);
  }
}

void paint_no_links_notice(QPainter& p) {
  const QFont font = ui_font(12);
  const QString text =
      QStringLiteral("Nenhuma chave estrangeira encontrada: as tabelas aparecem sem ligações.");
  const QFontMetricsF fm(font);
  const qreal h = std::max(14.0, fm.height()) + 12;
  // Left padding 10, icon 14, gap 8, text, right padding 10; the text below starts at the same 10
  // + 14 + 8 = 32.
  const QRectF box(12, 12, 10 + 14 + 8 + fm.horizontalAdvance(text) + 10, h);
  p.setPen(Qt::NoPen);
  p.setBrush(color(ThemeRole::WarningSoft));
  p.drawRoundedRect(box, 6, 6);
  paint_icon(p, QRectF(box.left() + 10, box.top() + (h - 14) / 2, 14, 14), Icon::Alert, 14,
             color(ThemeRole::Warning));
  p.setFont(font);
  p.setPen(color(ThemeRole::Text));
  p.drawText(box.adjusted(10 + 14 + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void paint_empty(QPainter& p, const QRectF& area, const ErdModel::EmptyState& s) {
  const QFont title = ui_font(14), detail = ui_font(12);
  const QString t = qs(s.title);
  const QFontMetricsF tm(title);
  QRectF detail_rect;
  if (s.detail) {
    // Finds the height of the detail once wrapped at 520 px; 10000 stands for unlimited height.
    // The width, font and wrap flag must equal those of the drawing below, or the lines would
    // break elsewhere and the height be wrong.
    detail_rect = QFontMetricsF(detail).boundingRect(
        QRectF(0, 0, 520, 10000), Qt::TextWordWrap | Qt::AlignHCenter, qs(*s.detail));
  }
  // The height of the whole stack, used to centre it. With a title of 20 and a detail of 30 it is
  // 28 + 8 + 20 + 8 + 30 = 94, so the icon starts 47 above the middle.
  const qreal total = 28 + 8 + tm.height() + (s.detail ? 8 + detail_rect.height() : 0);
  qreal y = area.center().y() - total / 2;
  paint_icon(p, QRectF(area.center().x() - 14, y, 28, 28), s.icon, 28, color(ThemeRole::MutedText));
  y += 36;
  p.setFont(title);
  p.setPen(color(ThemeRole::SecondaryText));
  p.drawText(QRectF(area.left(), y, area.width(), tm.height()), Qt::AlignHCenter | Qt::AlignTop, t);
  y += tm.height() + 8;
  if (s.detail) {
    p.setFont(detail);
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRectF(area.center().x() - 260, y, 520, detail_rect.height() + 2),
               Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, qs(*s.detail));
  }
}

void paint_placeholder(QPainter& p, const QRectF& area) {
  const QColor c = color(ThemeRole::PressedOverlay);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Leaves a margin of 24 on both sides up to a width of 520: an area of 400 gives bars of 352,
  // one of 1000 gives 520.
  const qreal w = std::min(area.width() - 48, 520.0);
  for (int k = 0; k < 3; ++k)
    p.drawRoundedRect(QRectF(24, 24 + k * 24, w * (k == 2 ? 0.6 : 1.0), 14), 4, 4);
}

}  // namespace

// The model is held by plain pointer and is not deleted here, so it has to outlive the canvas's
// use of it.
ErdCanvas::ErdCanvas(ErdModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("erd-area"));
  // Without tracking Qt reports moves only while a button is held, and hovering a box would go
  // unnoticed.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the widget before painting, so paintEvent must cover the whole rect
  // itself, which its first fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(model_, &ErdModel::changed, this, [this] {
    update_cursor();
    update();
  });
}

void ErdCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area = rect();
  p.fillRect(area, color(ThemeRole::Background));
  const ErdModel& m = *model_;
  // The states are tried in this order and at most one is painted. While a large layout is still
  // being computed none applies, and the plain background remains.
  if (m.shows_placeholder()) paint_placeholder(p, area);
  else if (auto empty = m.empty_state()) paint_empty(p, area, *empty);
  else if (m.placed()) paint_diagram(p, m);
  // The keyboard's focus on the canvas: the kit's ring along its edge, over the boxes.
  if (hasFocus()) paint_focus_ring(p, area, 0, color(ThemeRole::Background));
}

void ErdCanvas::paint_diagram(QPainter& p, const ErdModel& m) {
  const QRectF area = rect();
  // Links go under the boxes, so a box hides whatever runs behind it. The legend and notice come
  // last and stay readable over both.
  paint_dots(p, area, m.viewport());
  paint_links(p, m);
  const bool detail = m.zoom() >= db::kErdDetailZoom;
  QFont column_pk = ui_font(12, QFont::Medium);
  Frame f{m,
          detail,
          m.highlight(),
          erd_font(ErdFont::Title),
          erd_font(ErdFont::Title),
          erd_font(ErdFont::Column),
          column_pk,
          erd_font(ErdFont::Type),
          mono_font(11)};
  f.hidden = ui_font(11);
  // The canvas area in diagram units, so boxes are tested without mapping each one to pixels.
  const db::ErdRect visible = db::erd_visible_area(m.viewport(), float(width()), float(height()));
  // Draw order runs from back to front, and table_at walks it the other way, so the box seen on
  // top is the one that gets the press.
  for (std::size_t i : m.draw_order())
    if (db::erd_box_meets(m.boxes()[i], visible)) paint_box(p, f, i);
  paint_legend(p, area);
  if (m.shows_no_links_notice()) paint_no_links_notice(p);
}

// The links are the dearest part of a frame. Those that did not move since the layer was drawn
// come from it; the ones that moved (a dragged box's) are stroked on top each frame, and leave
// the layer the first time they move.
void ErdCanvas::paint_links(QPainter& p, const ErdModel& m) {
  // Worked out afresh for each frame from the current boxes; only the stroking is saved by the
  // layer.
  std::vector<db::ErdLink> links =
      db::erd_links(m.tables(), m.edges(), m.boxes(), m.keys_only(), m.highlight());
  const db::ErdViewport& v = m.viewport();
  const qreal dpr = devicePixelRatioF();
  const QRectF canvas = rect();
  const std::pair<QRgb, QRgb> colours{color(ThemeRole::MutedText).rgba(),
                                      color(ThemeRole::Accent).rgba()};
  // The layer holds for one size, pixel ratio, view, colour pair and number of links. A pan, zoom
  // or theme change therefore redraws it whole. Equal counts are also what lets the loop below
  // index the stored vectors by `k`.
  const bool same_frame = colours == layer_colours_ &&
                          layer_.size() == (QSizeF(size()) * dpr).toSize() &&
                          layer_.devicePixelRatio() == dpr && layer_view_.pan_x == v.pan_x &&
                          layer_view_.pan_y == v.pan_y && layer_view_.zoom == v.zoom &&
                          layer_links_.size() == links.size();
  bool rebuild = !same_frame;
  // Marks the links to stroke over the layer. After the loop, a rebuild with more than an eighth
  // of them marked clears the marks: of 40 links, 5 stay out (5 * 8 = 40), while 6 (48) send all
  // back in. With seven links or fewer one change is enough, so each move redraws the layer.
  std::vector<bool> moved(links.size(), false);
  if (same_frame) {
    for (std::size_t k = 0; k < links.size(); ++k) {
      if (same_link(links[k], layer_links_[k])) {
        // A link equal to its stored state may still be missing from the layer, so its earlier
        // mark is carried over; dropping it would make the link vanish when a dragged box pauses.
        moved[k] = layer_moving_[k];
        continue;
      }
      moved[k] = true;
      // The layer still shows this link at its old place and must be redrawn without it. On later
      // moves the link is already marked, and the layer is reused.
      if (!layer_moving_[k]) rebuild = true;
    }
  }
  // A change of many links at once (a selection fading the others, a new layout) is no drag:
  // the layer takes them all again.
  if (rebuild && std::size_t(std::count(moved.begin(), moved.end(), true)) * 8 > links.size())
    std::fill(moved.begin(), moved.end(), false);
  if (rebuild) {
    // Allocated in real pixels but painted in logical ones: a canvas of 800 by 600 at ratio 2 gets
    // an image of 1600 by 1200.
    layer_ = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, and the dots underneath must show through.
    layer_.fill(Qt::transparent);
    QPainter lp(&layer_);
    lp.setRenderHint(QPainter::Antialiasing);
    stroke_links(lp, links, v, canvas, [&](std::size_t k) { return !moved[k]; });
    // View, colours, links and marks describe what the image now holds, so they change together
    // and only on a rebuild.
    layer_view_ = v;
    layer_colours_ = colours;
    layer_links_ = links;
    layer_moving_ = moved;
  }
  p.drawImage(QPointF(0, 0), layer_);
  stroke_links(p, links, v, canvas, [&](std::size_t k) { return moved[k]; });
}

void ErdCanvas::resizeEvent(QResizeEvent*) {
  model_->set_canvas_size(float(width()), float(height()));
}

void ErdCanvas::showEvent(QShowEvent*) {
  // The size is passed on before the canvas is reported as shown, so the model can fit its view
  // before any animation runs.
  model_->set_canvas_size(float(width()), float(height()));
  model_->set_shown(true);
}

void ErdCanvas::hideEvent(QHideEvent*) { model_->set_shown(false); }

void ErdCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  // Positions are passed in canvas pixels; the model converts them with its own viewport.
  const auto hit = model_->table_at(e->position());
  if (e->button() == Qt::LeftButton) {
    if (hit) model_->press_table(*hit, e->position(), false);
    else model_->press_background(e->position());
  } else if (e->button() == Qt::RightButton && hit) {
    // The menu position is given relative to the window, unlike the canvas positions of the other
    // calls. A right click on the background only takes the focus.
    model_->press_table_menu(*hit, mapTo(window(), e->position()));
  }
}

// Qt sends this in place of the second press, so on the background it has to act as a press, or a
// quick second drag would not pan.
void ErdCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (const auto hit = model_->table_at(e->position()))
    model_->press_table(*hit, e->position(), true);
  else model_->press_background(e->position());
}

void ErdCanvas::mouseMoveEvent(QMouseEvent* e) {
  // During a drag the hovered table is left as it was, even when the pointer passes over other
  // boxes.
  if (std::holds_alternative<std::monostate>(model_->drag()))
    model_->set_hovered(model_->table_at(e->position()));
  // The button state goes along so that the model can end a drag whose release did not reach the
  // canvas.
  model_->pointer_move(e->position(), (e->buttons() & Qt::LeftButton) != 0);
  update_cursor();
}

void ErdCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) model_->release();
}

void ErdCanvas::wheelEvent(QWheelEvent* e) {
  const QPoint px = e->pixelDelta(), angle = e->angleDelta();
  model_->wheel(db::erd_wheel_pixels(px.x(), px.y(), angle.x(), angle.y()),
                (e->modifiers() & Qt::ControlModifier) != 0,
                (e->modifiers() & Qt::ShiftModifier) != 0, e->position());
  // Accepting the event keeps it from passing to a parent widget, which might scroll as well.
  e->accept();
}

// No further moves arrive once the pointer is outside, so the hover has to be cleared here.
void ErdCanvas::leaveEvent(QEvent*) { model_->set_hovered(std::nullopt); }

// A drag wins over hovering. A box that is pressed but not yet moved falls through to the pointing
// hand, so a plain click does not flash the closed one.
void ErdCanvas::update_cursor() {
  const auto& drag = model_->drag();
  if (std::holds_alternative<ErdModel::Panning>(drag)) {
    setCursor(Qt::ClosedHandCursor);
  } else if (const auto* m = std::get_if<ErdModel::Moving>(&drag); m && m->moved) {
    setCursor(Qt::ClosedHandCursor);
  } else if (model_->hovered()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}

}  // namespace tavoln::ui
