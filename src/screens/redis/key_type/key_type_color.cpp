// The key types' colours.
#include "screens/redis/key_type/key_type_color.h"

#include "components/ui/style.h"

namespace tavoln::ui {

// The theme is read on each call, so a colour kept by a caller goes stale when the theme changes.
QColor key_type_color(const db::RedisKeyType& type) {
  using K = db::RedisKeyType::Kind;
  const bool light = light_theme();
  switch (type.kind) {
    case K::String: return light ? QColor(0x10978d) : QColor(0x3ccfc4);
    case K::Hash: return light ? QColor(0x7656ec) : QColor(0xa98bff);
    case K::List: return light ? QColor(0xd8741a) : QColor(0xf29a4b);
    case K::Set: return light ? QColor(0x1d955a) : QColor(0x4fd18b);
    case K::ZSet: return light ? QColor(0xd44394) : QColor(0xf27bbd);
    case K::Stream: return light ? QColor(0xc29a08) : QColor(0xf2cf4b);
    // Other shares the grey below. With no default label, compilers can warn when a new Kind lacks
    // a case here.
    case K::Other: break;
  }
  return light ? QColor(0x7a7f8b) : QColor(0x9a9ca7);
}

}  // namespace tavoln::ui
