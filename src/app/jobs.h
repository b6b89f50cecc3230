// The shell's screens reach the background jobs through here; the kit's views, which may not
// include the shell, use components/ui/jobs.h itself.
#pragma once

#include "components/ui/jobs.h"
