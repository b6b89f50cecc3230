// The workspace's object lists: the newest load applied, the names the prompts check against.
#include "screens/workspace/workspace_schema.h"

#include <algorithm>
#include <utility>

namespace tavoln::ui {

// Two begin_load() calls hand out 1 and 2. The result for 1 no longer equals generation_, so it
// returns false and both lists stay as they were; 2 is applied. The signal goes out after both
// lists are replaced, so a slot reads a matching pair.
bool WorkspaceSchema::apply_load(std::uint64_t generation, std::vector<db::TableEntry> tables,
                                 std::vector<quick_item::Routine> routines) {
  if (generation < applied_generation_ || generation != generation_) return false;
  applied_generation_ = generation;
  tables_ = std::move(tables);
  routines_ = std::move(routines);
  emit changed();
  return true;
}

std::vector<std::string> WorkspaceSchema::table_names() const {
  std::vector<std::string> names;
  names.reserve(tables_.size());
  for (const auto& t : tables_) names.emplace_back(t.name.view());
  return names;
}

bool WorkspaceSchema::listed_as_view(std::string_view name) const {
  const auto listed =
      std::ranges::find_if(tables_, [&](const db::TableEntry& t) { return t.name.view() == name; });
  // A name that is not listed gives false, just as a plain table does.
  return listed != tables_.end() && listed->is_view;
}

}  // namespace tavoln::ui
