// The fonts the ER diagram's boxes are drawn and measured in, and the measurer the tab's
// model uses (one QFontMetricsF per style). UI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QFont>

#include "db/erd/erd_layout.h"

namespace tavoln::ui {

// Table names 13 px semibold, column names 12 px, types 11 px in the code font.
QFont erd_font(db::ErdFont font);
// Measures each text once into `into`.
void erd_measure_texts(const std::vector<std::pair<db::ErdFont, std::string>>& texts,
                       db::ErdMeasureTable& into);

}  // namespace tavoln::ui
