// Box fonts and their text widths.
#include "screens/erd/erd_fonts.h"

#include <QFontMetricsF>
#include <QString>

#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"

namespace tavoln::ui {

// Supplies the font for each kind of box text and measures texts in those same fonts, so that
// sizing and drawing agree on widths.
QFont erd_font(db::ErdFont font) {
  switch (font) {
    case db::ErdFont::Title: return ui_font(13, QFont::DemiBold);
    case db::ErdFont::Column: return ui_font(12);
    case db::ErdFont::Type: return mono_font(11);
  }
  return ui_font(12);
}

void erd_measure_texts(const std::vector<std::pair<db::ErdFont, std::string>>& texts,
                       db::ErdMeasureTable& into) {
  // Indexed below by the enum's value, so the order must follow db::ErdFont: title, column, type.
  // The metrics are built once per call and serve all its texts.
  const QFontMetricsF metrics[] = {QFontMetricsF(erd_font(db::ErdFont::Title)),
                                   QFontMetricsF(erd_font(db::ErdFont::Column)),
                                   QFontMetricsF(erd_font(db::ErdFont::Type))};
  for (const auto& [font, text] : texts) {
    const auto& m = metrics[static_cast<int>(font)];
    // Measured as drawn: bidirectional controls written out (erd_canvas draws the same).
    into.set(font, text, m.horizontalAdvance(qs(shown_name(text))));
  }
}

}  // namespace tavoln::ui
