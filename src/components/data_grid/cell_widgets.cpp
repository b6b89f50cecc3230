/*
 * Decides what a formatted grid cell shows in place of plain text, and paints it. The upper
 * functions work out marks, link targets, fractions and sizes from a value and its column format
 * without touching a painter; the painters below use those results. paint_cell_widget picks the
 * branch by the format's type and returns false before drawing anything when the value does not
 * fit, so the caller can still draw the text. Nothing is kept between calls: picture states and
 * the animation time come in as arguments. The pixel numbers depend on each other, above all the
 * picture height and the row height.
 */
#include "components/data_grid/cell_widgets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/image_loader.h"
#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/base/utf8.h"

namespace tavoln::ui {
namespace {

// The blanks that keep a text from being a link: ASCII and the Unicode spaces.
bool has_blank(std::string_view t) {
  for (const char c : t) {
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') return true;
  }
  // These are several bytes long in UTF-8, so each is searched for as a whole sequence; a test
  // byte by byte could match part of another character.
  static constexpr std::array<std::string_view, 18> kUnicode = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f"};
  for (const auto u : kUnicode) {
    if (t.find(u) != std::string_view::npos) return true;
  }
  return t.find("\u3000") != std::string_view::npos;
}

// Returns an empty view for anything but text and numeric values. The view borrows from the value,
// so use it only while the value lives.
std::string_view text_of(const db::CellValue& v) {
  if (const auto* t = std::get_if<db::TextValue>(&v.v)) return t->text.view();
  if (const auto* n = std::get_if<db::NumericValue>(&v.v)) return n->text.view();
  return {};
}

// Draws one of three states, centred on the box's middle line: three dots, an icon with a notice,
// or the picture. The painter's pen, brush and font are restored in each case.
void paint_image_state(QPainter& p, const QRectF& box, const ImageFormat& format,
                       float column_width, const CellImageState& state, double t) {
  const float mid = static_cast<float>(box.center().y());
  if (std::holds_alternative<ImageLoading>(state)) {
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      QColor c = color(ThemeRole::Accent);
      // The dot's opacity multiplies the theme colour's own alpha, so a translucent accent stays
      // translucent.
      c.setAlphaF(static_cast<float>(c.alphaF() * loading_dot_opacity(i, t)));
      p.setBrush(c);
      p.drawEllipse(QRectF(box.left() + i * 8.0, mid - 2.5, 5, 5));
    }
    p.restore();
  } else if (std::holds_alternative<ImageFailed>(state)) {
    paint_icon(p, QRectF(box.left(), mid - 6.5f, 13, 13), Icon::Alert, 13,
               color(ThemeRole::Warning));
    p.save();
    QFont f = p.font();
    f.setItalic(true);
    p.setFont(f);
    p.setPen(color(ThemeRole::MutedText));
    // 13 px of icon plus a 6 px gap; the notice is then cut to the width that remains.
    const QRectF text = box.adjusted(19, 0, 0, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(QString::fromUtf8(kImageUnavailable), Qt::ElideRight,
                                           text.width()));
    p.restore();
  } else {
    const auto& ready = std::get<ImageReady>(state);
    // Nothing is drawn here, yet paint_cell_widget still returns true, so the cell stays blank and
    // does not fall back to its text.
    if (!ready.picture || ready.picture->image.isNull()) return;
    const QSizeF room = image_box(format, column_width);
    if (room.width() <= 0 || room.height() <= 0) return;
    // Fits the picture into the room, enlarging small ones too. With a room of 60 x 40, a 400 x
    // 200 picture becomes 60 x 30 and starts 15 px above the middle.
    const QSizeF shown = QSizeF(ready.picture->image.size()).scaled(room, Qt::KeepAspectRatio);
    const QRectF target(box.left(), mid - shown.height() / 2, shown.width(), shown.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, ready.picture->image);
    p.restore();
  }
}

}  // namespace

// Integers and doubles are true when not zero. Text and numeric values are both matched as words,
// trimmed and in lower case, so " Yes " is true and "maybe" gives none.
std::optional<bool> check_value(const db::CellValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&value.v)) return *d != 0.0;
  if (!std::holds_alternative<db::TextValue>(value.v) &&
      !std::holds_alternative<db::NumericValue>(value.v))
    return std::nullopt;
  const std::string t = db::ascii_lower(db::trim_unicode_whitespace(text_of(value)));
  for (const char* yes : {"1", "t", "y", "s", "on", "yes", "sim", "true"}) {
    if (t == yes) return true;
  }
  for (const char* no : {"0", "f", "n", "no", "nao", "off", "não", "false"}) {
    if (t == no) return false;
  }
  return std::nullopt;
}

std::optional<std::string> link_target(const ColumnFormat& format, const db::CellValue& value) {
  const bool mail = std::holds_alternative<EmailFormat>(format);
  if (!mail && !std::holds_alternative<LinkFormat>(format)) return std::nullopt;
  const auto* text = std::get_if<db::TextValue>(&value.v);
  if (!text) return std::nullopt;
  // Trimming comes before the blank test, so blanks around a link are dropped while one inside it
  // rules the link out.
  const std::string_view t = db::trim_unicode_whitespace(text->text.view());
  if (has_blank(t)) return std::nullopt;
  const std::string l = db::ascii_lower(t.substr(0, 8));
  if (mail) {
    if (t.find('@') == std::string_view::npos) return std::nullopt;
    if (l.starts_with("mailto:")) return std::string(t);
    return "mailto:" + std::string(t);
  }
  for (const char* prefix : {"http://", "https://", "ftp://", "mailto:"}) {
    if (l.starts_with(prefix)) return std::string(t);
  }
  if (l.starts_with("www.")) return "https://" + std::string(t);
  return std::nullopt;
}

// The label carries the value as it is while the bar is limited: 150 with a maximum of 100 is
// labelled with 150 but fills the track exactly. None when the value has no numeric reading.
std::optional<ProgressLook> progress_look(const ProgressFormat& format,
                                          const db::CellValue& value) {
  const auto v = cell_numeric_value(value);
  if (!v) return std::nullopt;
  ProgressLook look;
  if (format.max == 100) {
    look.label = format_decimal_br(*v, 0, false) + "%";
  } else {
    look.label = format_decimal_br(*v, 2, true) + " / " + format_decimal_br(format.max, 2, true);
  }
  // A maximum of zero or less gives an empty bar instead of a division by zero.
  look.fraction = format.max > 0 ? std::clamp(*v / format.max, 0.0, 1.0) : 0.0;
  // std::clamp lets NaN through, and a NaN width must not reach the painter.
  if (std::isnan(look.fraction)) look.fraction = 0;
  // The limit sits just under 1, so a quotient that falls a hair short still counts as full.
  look.full = look.fraction >= 0.99999997;
  return look;
}

// Without sizes in the format the box is 60 x 40. The width gives way to the column less 20 px and
// stops at 0: a 70 px column leaves 50.
QSizeF image_box(const ImageFormat& format, float column_width) {
  // 152 is the 160 px row limit of grid_row_height less its 8 px of spare height; change them
  // together.
  const double h = std::min(format.height ? *format.height : 40, 152);
  const double wanted = format.width ? *format.width : 1.5 * h;
  return {std::max(0.0, std::min(static_cast<double>(column_width) - 20, wanted)), h};
}

int grid_row_height(int base, const std::vector<std::optional<ColumnFormat>>& formats,
                    const std::vector<std::size_t>& visible) {
  int height = base;
  for (const std::size_t c : visible) {
    // `formats` may be shorter than the column list; a column without an entry asks for no height.
    if (c >= formats.size() || !formats[c]) continue;
    const auto* image = std::get_if<ImageFormat>(&*formats[c]);
    if (!image) continue;
    const int wanted = image->height ? *image->height + 8 : 48;
    // With a base of 28, a picture height of 100 gives 108 and one of 200 gives 160. The outer max
    // keeps a base above 160 from being lowered.
    height = std::max(height, std::min(std::max(wanted, base), 160));
  }
  return height;
}

// When a column has both targets, goto_target wins. The value is shortened first so that a long
// one cannot swell the button's text.
std::optional<std::string> foreign_key_text(const ColumnMeta& meta, std::string_view shown) {
  const std::string v = truncate_with_ellipsis(shown, 24);
  if (meta.goto_target) return fmt::format("Ir para {} ({})", meta.goto_target->table, v);
  if (meta.fk_target)
    return fmt::format("Abrir em {} ({} = {})", meta.fk_target->table, meta.fk_target->column, v);
  return std::nullopt;
}

// Places buttons from the right edge inwards, each taking 18 px and a 4 px gap. For a cell ending
// at x = 200 with both, the foreign-key button spans 176 to 194, the link button 154 to 172, and
// the text ends at 150.
CellButtons cell_buttons(const QRectF& cell, bool link, bool fk, bool right_aligned) {
  CellButtons out;
  // The buttons reach 4 px into the cell's right padding.
  float right = static_cast<float>(cell.right()) - 10 + 4;
  const float top = static_cast<float>(cell.center().y()) - kCellButton / 2;
  if (fk) {
    out.fk = QRectF(right - kCellButton, top, kCellButton, kCellButton);
    right -= kCellButton + 4;
  }
  if (link) {
    out.link = QRectF(right - kCellButton, top, kCellButton, kCellButton);
    right -= kCellButton + 4;
  }
  (void)right_aligned;
  // Without buttons the text keeps the full 10 px padding and ends at 190 in that example.
  out.text_right = link || fk ? right : static_cast<float>(cell.right()) - 10;
  return out;
}

bool paint_cell_widget(QPainter& p, const QRectF& box, const ColumnFormat& format,
                       const db::CellValue& value, float column_width,
                       const std::unordered_map<std::string, CellImageState>& images,
                       double animation_t) {
  const float mid = static_cast<float>(box.center().y());
  if (const auto* stars = std::get_if<StarsFormat>(&format)) {
    const auto filled = stars_filled(value, stars->count);
    if (!filled) return false;
    for (int i = 0; i < stars->count; ++i) {
      const QRectF star(box.left() + i * 14.0, mid - 6.5, 13, 13);
      // Only a star that would start past the edge is left out: in a 60 px box the fifth, at 56,
      // is still painted and the sixth, at 70, ends the loop.
      if (star.left() >= box.right()) break;
      paint_icon(p, star, i < *filled ? Icon::StarFilled : Icon::Star, 13,
                 color(i < *filled ? ThemeRole::Warning : ThemeRole::MutedText));
    }
    return true;
  }
  if (const auto* progress = std::get_if<ProgressFormat>(&format)) {
    const auto look = progress_look(*progress, value);
    if (!look) return false;
    p.save();
    const QFont f = mono_font(11);
    p.setFont(f);
    const QString label = qs(look->label);
    const double label_w = QFontMetricsF(f).horizontalAdvance(label);
    // The track takes what the label and an 8 px gap leave: a 100 px box with a 30 px label gives
    // 62, half filled at 31. The max stops it from going negative in a narrow cell.
    const QRectF track(box.left(), mid - 3, std::max(0.0, box.width() - 8 - label_w), 6);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color(ThemeRole::PressedOverlay));
    p.drawRoundedRect(track, 3, 3);
    if (look->fraction > 0) {
      p.setBrush(color(look->full ? ThemeRole::Success : ThemeRole::Accent));
      p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * look->fraction, 6), 3, 3);
    }
    p.setPen(color(ThemeRole::SecondaryText));
    p.drawText(QRectF(track.right() + 8, box.top(), label_w + 1, box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, label);
    p.restore();
    return true;
  }
  if (std::holds_alternative<CheckFormat>(format)) {
    const auto yes = check_value(value);
    if (!yes) return false;
    paint_icon(p, QRectF(box.center().x() - 7.5, mid - 7.5, 15, 15),
               *yes ? Icon::Check : Icon::Close, 15,
               color(*yes ? ThemeRole::Success : ThemeRole::Danger));
    return true;
  }
  if (const auto* image = std::get_if<ImageFormat>(&format)) {
    const auto key = image_key(value);
    if (!key) return false;
    const auto it = images.find(*key);
    // A picture with no entry in the map yet shows as text; this function only reads the map.
    if (it == images.end()) return false;
    paint_image_state(p, box, *image, column_width, it->second, animation_t);
    return true;
  }
  return false;
}

// Builds on the font already set on the painter, so set the cell's font first. The cut is measured
// with the underlined font that is drawn.
void paint_link_text(QPainter& p, const QRectF& box, const QString& text) {
  p.save();
  QFont f = p.font();
  f.setUnderline(true);
  p.setFont(f);
  p.setPen(color(ThemeRole::AccentVariant));
  p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetricsF(f).elidedText(text, Qt::ElideRight, box.width()));
  p.restore();
}

void paint_cell_button(QPainter& p, const QRectF& box, Icon icon, bool hovered) {
  if (hovered) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::AccentSoft));
    p.drawRoundedRect(box, 4, 4);
    p.restore();
  }
  paint_icon(p, QRectF(box.center().x() - 6, box.center().y() - 6, 12, 12), icon, 12,
             color(ThemeRole::AccentVariant));
}

}  // namespace tavoln::ui
