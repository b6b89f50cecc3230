// The colour of each Redis key type, in the current theme: the key list's type badges and
// the new key dialog's type chips draw with it. UI thread only (reads the current palette).
#pragma once

#include <QColor>

#include "db/redis_client.h"

namespace tavoln::ui {

QColor key_type_color(const db::RedisKeyType& type);

}  // namespace tavoln::ui
