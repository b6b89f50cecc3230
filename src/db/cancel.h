// Stopping the statement that a run is executing on a connection, from outside the run.
// Called on the UI thread: returns at once, never waits for the run and takes no lock the
// run holds; network work happens on a detached thread of its own.
#pragma once

#include "db/connection.h"

namespace tavoln::db {

void cancel_running_query(const Connection& connection);

}  // namespace tavoln::db
