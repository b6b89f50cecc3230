// The Redis engine above db/: the shared client handle and the value types of keys and
// collection items. The screen's server calls are in db/redis's front doors (value_io,
// item_edits, key_commands, key_scan, key_meta, server_info), which callers include themselves.
#pragma once

#include "db/redis/client.h"       // IWYU pragma: export
#include "db/redis/collections.h"  // IWYU pragma: export
#include "db/redis/keys.h"         // IWYU pragma: export
