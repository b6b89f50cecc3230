// Gives the tab interface its compiled meta-object (the header has no other source).
#include "screens/workspace/tab_view.h"
