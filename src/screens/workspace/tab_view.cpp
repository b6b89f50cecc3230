// The tab view interface has no code of its own; this file gives its meta-object a home.
#include "screens/workspace/tab_view.h"
