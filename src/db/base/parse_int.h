// Decimal integer parsing for db and the layers above: platform's one parser
// (platform/parse_int.h: whole text, type's range, a "+" only where asked), named in db.
#pragma once

#include "platform/parse_int.h"

namespace tavoln::db {

using platform::parse_int;
using platform::PlusSign;

}  // namespace tavoln::db
