// Palette lookup, font fallbacks, painted shadows and the tinted icon cache.
#include "components/ui/style.h"

#include <map>
#include <tuple>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "components/ui/kit_env.h"

namespace tavoln::ui {

bool light_theme() { return kit_env() && kit_env()->light(); }

QColor color(ThemeRole role) {
  const KitEnv* env = kit_env();
  return env ? palette_color(env->palette(), role).to_qcolor() : QColor();
}

QColor hover_tint() { return light_theme() ? QColor(0, 0, 0, qRound(0.045 * 255)) : QColor(255, 255, 255, qRound(0.05 * 255)); }
QColor selected_tint() { return light_theme() ? QColor(0, 0, 0, qRound(0.075 * 255)) : QColor(255, 255, 255, qRound(0.08 * 255)); }

QFont ui_font(qreal pixel_size, int weight) {
  QFont f;
  // The desktop's interface family stands in where "Segoe UI" is not installed.
  f.setFamilies({QStringLiteral("Segoe UI"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                 QStringLiteral("DejaVu Sans")});
  f.setPixelSize(qMax(1, qRound(pixel_size)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QString mono_font_family() {
  return kit_env() ? QString::fromStdString(kit_env()->mono_font_family()) : QStringLiteral("Consolas");
}

int font_zoom_step() { return kit_env() ? kit_env()->font_zoom() : 0; }

QFont mono_font(qreal pixel_size) {
  QFont f;
  f.setFamilies({mono_font_family(), QStringLiteral("Cascadia Mono"), QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono")});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(qMax(1, qRound(pixel_size)));
  return f;
}

void paint_shadows(QPainter& p, const QRectF& rect, qreal radius, std::span<const Shadow> shadows) {
  p.save();
  p.setPen(Qt::NoPen);
  for (const Shadow& s : shadows) {
    QRectF base = rect.translated(s.dx, s.dy).adjusted(-s.spread, -s.spread, s.spread, s.spread);
    // Rings from the outer blur edge inwards; their alphas add up to the shadow's alpha.
    const int steps = qMax(1, qRound(s.blur / 2));
    for (int i = steps; i >= 1; --i) {
      qreal grow = s.blur / 2 * i / steps;
      QColor c(0, 0, 0);
      c.setAlphaF(s.alpha / steps);
      p.setBrush(c);
      p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
  }
  p.restore();
}

void paint_panel(QPainter& p, const QRectF& rect, qreal radius, const QColor& fill, const QColor& border) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

std::optional<std::string_view> icon_svg(Icon icon) {
  return kit_env() ? kit_env()->icon_svg(icon) : std::nullopt;
}

QPixmap icon_pixmap(Icon icon, int size, const QColor& tint, qreal device_ratio) {
  using Key = std::tuple<int, int, QRgb, int>;
  static std::map<Key, QPixmap> cache;  // drawings never change; a small bounded set of tints
  Key key{static_cast<int>(icon), size, tint.rgba(), qRound(device_ratio * 100)};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const int px = qMax(1, qRound(size * device_ratio));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const auto svg = icon_svg(icon);
  if (svg) {
    QSvgRenderer renderer(QByteArray(svg->data(), static_cast<qsizetype>(svg->size())));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), tint);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(device_ratio);
  // A blank drawing (no environment yet) is not kept, so the icon shows once there is one.
  if (!svg) return pixmap;
  if (cache.size() > 2000) cache.clear();
  cache.emplace(key, pixmap);
  return pixmap;
}

void paint_icon(QPainter& p, const QRectF& box, Icon icon, int size, const QColor& tint) {
  qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QPixmap pm = icon_pixmap(icon, size, tint, ratio);
  QPointF at(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
  p.drawPixmap(QPointF(qRound(at.x()), qRound(at.y())), pm);
}

}  // namespace tavoln::ui
