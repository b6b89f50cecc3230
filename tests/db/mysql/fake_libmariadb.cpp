// A stand-in for libmariadb.so.3 that the loader's tests open: every function of the list,
// doing nothing, but the one the build renames away (-D<function>=tavoln_left_out).
#include "db/mysql/libmariadb_functions.h"

#define TAVOLN_FAKE_FUNCTION(name) \
  extern "C" void name() {}
TAVOLN_LIBMARIADB_FUNCTIONS(TAVOLN_FAKE_FUNCTION)
