// Small text helpers the editor view's files share: byte offsets to UTF-16 positions and the
// masked-text bullet. Private to components/text_input; UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "components/ui/qt_text.h"

namespace tavoln::ui::view_text {

inline const std::string kBullet = "\xE2\x80\xA2";

// UTF-16 position of each byte offset of a UTF-8 string (one entry per byte, plus the end).
std::vector<int> utf16_positions(std::string_view s);

}  // namespace tavoln::ui::view_text
