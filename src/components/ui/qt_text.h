// The one conversion from the core's UTF-8 text to QString at the widget boundary. Called by
// the kit, the tabs, the screens and the shell; a pure function, any thread.
#pragma once

#include <string_view>

#include <QString>

namespace tavoln::ui {

// Invalid UTF-8 becomes U+FFFD, as QString::fromUtf8 reads it; an embedded NUL is kept.
inline QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace tavoln::ui
