// What the SSH prompt screen needs from the tunnel side: the prompt requests and their
// channel (db/ssh/prompt_channel.h) and where the program keeps accepted host keys. The
// channel is thread safe; the path lookup is pure.
#pragma once

#include "db/ssh/known_hosts.h"     // IWYU pragma: export
#include "db/ssh/prompt_channel.h"  // IWYU pragma: export
