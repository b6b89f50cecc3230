// placeholder
#include "db/completion.h"
