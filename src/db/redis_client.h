// The Redis engine as the layers above db/ see it: the shared client handle (open, cancel,
// one command's run), replies with their conversions and display texts, key types, collection
// items, the Portuguese error texts and the read-only guard the console puts typed commands
// behind; and the server work the Redis screen asks for, one front door each: value_io,
// item_edits, key_commands, key_scan, key_meta, server_info. Threads as in those headers.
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
