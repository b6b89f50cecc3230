// Small painting helpers the schema sidebar's widgets share: UTF-8 to QString (names with
// their bidirectional controls shown), a one-line elided text, a label with its shortcut. UI thread
// only.
#pragma once

#include <string>
#include <string_view>

#include <QPainter>
#include <QString>

#include "components/ui/shown_name.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui::sidebar_paint {

inline QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// A name (table, routine, schema, saved query, snippet, connection) as its label draws it.
inline QString name_qs(std::string_view name) { return qs(shown_name(name)); }

inline void elided(QPainter& p, const QRect& r, const QString& text, int flags = Qt::AlignVCenter) {
  p.drawText(r, flags | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

inline std::string shortcut_text(std::string_view label, std::string_view command) {
  return label_with_shortcut(label, command, current_keybindings());
}

}  // namespace tavoln::ui::sidebar_paint
