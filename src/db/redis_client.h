// The front door to the Redis engine for the layers above db/: the shared client handle,
// commands, replies with their conversions, and the Portuguese error texts. The Redis
// screen's logic includes this; threads as in the headers it forwards.
#pragma once

#include "db/redis/client.h"       // IWYU pragma: export
#include "db/redis/collections.h"  // IWYU pragma: export
#include "db/redis/connection.h"  // IWYU pragma: export
#include "db/redis/errors.h"      // IWYU pragma: export
#include "db/redis/exec.h"        // IWYU pragma: export
#include "db/redis/keys.h"        // IWYU pragma: export
#include "db/redis/read_only.h"   // IWYU pragma: export
#include "db/redis/resp.h"        // IWYU pragma: export
#include "db/redis/resp_text.h"   // IWYU pragma: export
