// The ER diagram's stored arrangements in "databases.json": one DiagramLayout per diagram key
// in the connection's DbPrefs entry. Called by the diagram tab's model on the UI thread; plain
// functions over the entries (the caller saves them).
#pragma once

#include <string>
#include <vector>

#include "store/prefs.h"
#include "store/target.h"

namespace tavoln {

// The layout stored under `diagram_key` for the target; null when none.
const DiagramLayout* find_erd_layout(const std::vector<DbPrefs>& entries, const DbTarget& target,
                                     const std::string& diagram_key);

// Puts `layout` under `diagram_key` in the target's entry (appended when missing), replacing
// the previous one, then drops every entry that holds nothing.
void store_erd_layout(std::vector<DbPrefs>& entries, const DbTarget& target,
                      const std::string& diagram_key, DiagramLayout layout);

// Removes the layout under `diagram_key` from the target's entry, then drops every entry that
// holds nothing.
void drop_erd_layout(std::vector<DbPrefs>& entries, const DbTarget& target,
                     const std::string& diagram_key);

}  // namespace tavoln
