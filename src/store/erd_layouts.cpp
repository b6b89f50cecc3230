// Stored diagram arrangements inside the per-database entries.
#include "store/erd_layouts.h"

#include <algorithm>

#include "store/identity.h"

namespace tavoln {
namespace {

// Finds, replaces or removes one diagram's arrangement inside the entry whose key matches the
// target. Both writers get or create that entry first and prune afterwards, so an entry made only
// for the call doesn't linger.
DbPrefs& entry_of(std::vector<DbPrefs>& entries, const DbTarget& target) {
  std::string key = connection_key(target);
  auto it =
      std::find_if(entries.begin(), entries.end(), [&](const DbPrefs& p) { return p.key == key; });
  if (it != entries.end()) return *it;
  // The returned reference points into the vector, so it is good only until the vector grows or is
  // pruned.
  DbPrefs& fresh = entries.emplace_back();
  fresh.key = std::move(key);
  return fresh;
}

}  // namespace

const DiagramLayout* find_erd_layout(const std::vector<DbPrefs>& entries, const DbTarget& target,
                                     const std::string& diagram_key) {
  const std::string key = connection_key(target);
  for (const DbPrefs& p : entries) {
    if (p.key != key) continue;
    auto it = p.erd_layouts.find(diagram_key);
    return it == p.erd_layouts.end() ? nullptr : &it->second;
  }
  return nullptr;
}

void store_erd_layout(std::vector<DbPrefs>& entries, const DbTarget& target,
                      const std::string& diagram_key, DiagramLayout layout) {
  entry_of(entries, target).erd_layouts[diagram_key] = std::move(layout);
  prune_empty_prefs(entries);
}

void drop_erd_layout(std::vector<DbPrefs>& entries, const DbTarget& target,
                     const std::string& diagram_key) {
  // For a target without an entry, one is created just for this erase, which then does nothing;
  // the prune below removes it again.
  entry_of(entries, target).erd_layouts.erase(diagram_key);
  prune_empty_prefs(entries);
}

}  // namespace tavoln
