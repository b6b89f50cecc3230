// Small painting helpers the schema sidebar's widgets share: UTF-8 to QString (names with
// their bidirectional controls shown), a one-line elided text, a routine row's name and
// arguments, a label with its shortcut. UI thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui::sidebar_paint {

// A name (table, routine, schema, saved query, snippet, connection) as its label draws it.
inline QString name_qs(std::string_view name) { return qs(shown_name(name)); }

inline void elided(QPainter& p, const QRect& r, const QString& text, int flags = Qt::AlignVCenter) {
  p.drawText(r, flags | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

// A routine row's label in `room` px: the name, whole when it fits (cut with "…" otherwise),
// then the arguments in what is left after a gap, when that is worth showing.
struct RoutineLabel {
  QString name;
  int name_width = 0;  // px the shown name takes, rounded up
  QString detail;      // empty: no room or no arguments
};
inline constexpr int kRoutineDetailGap = 6;
inline RoutineLabel routine_label(const QFont& name_font, const QFont& detail_font,
                                  const QString& name, const QString& detail, int room) {
  // Whole pixels would round a name's fractional width down and cut a name that fits.
  const QFontMetricsF nm(name_font), dm(detail_font);
  RoutineLabel out;
  out.name = nm.elidedText(name, Qt::ElideRight, room);
  out.name_width = std::min(room, static_cast<int>(std::ceil(nm.horizontalAdvance(out.name))));
  const int left = room - out.name_width - kRoutineDetailGap;
  if (!detail.isEmpty() && left > 8) out.detail = dm.elidedText(detail, Qt::ElideRight, left);
  return out;
}

inline std::string shortcut_text(std::string_view label, std::string_view command) {
  return label_with_shortcut(label, command, current_keybindings());
}

}  // namespace tavoln::ui::sidebar_paint
