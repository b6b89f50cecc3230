// The Redis engine above db/: the client handle, replies and their texts, key and item types,
// error texts, the guard the console puts typed commands behind, and the screen's front doors
// (value_io, item_edits, key_commands, key_scan, key_meta, server_info). Threads as in each.
#pragma once

#include "db/redis/client.h"        // IWYU pragma: export
#include "db/redis/collections.h"   // IWYU pragma: export
#include "db/redis/errors.h"        // IWYU pragma: export
#include "db/redis/item_edits.h"    // IWYU pragma: export
#include "db/redis/key_commands.h"  // IWYU pragma: export
#include "db/redis/key_meta.h"      // IWYU pragma: export
#include "db/redis/key_scan.h"      // IWYU pragma: export
#include "db/redis/keys.h"          // IWYU pragma: export
#include "db/redis/read_only.h"     // IWYU pragma: export
#include "db/redis/resp.h"          // IWYU pragma: export
#include "db/redis/resp_text.h"     // IWYU pragma: export
#include "db/redis/server_info.h"   // IWYU pragma: export
#include "db/redis/value_io.h"      // IWYU pragma: export
