// The tab view interface has no code of its own; this file gives its meta-object a home.
#include "tabs/tab_view.h"
