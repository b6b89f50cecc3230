// find_saved_connection.
#include "store/saved_lookup.h"

#include <string>

#include "db/open.h"

namespace tavoln {

// The result points into store.saved, so it holds only while that element stays in place.
const SavedConnection* find_saved_connection(const ConnectionStore& store,
                                             std::optional<std::uint64_t> saved_id,
                                             const DbTarget& target) {
  if (saved_id) {
    for (const SavedConnection& s : store.saved)
      if (s.id == *saved_id) return &s;
    // An id without a match does not fall back to the account comparison, which could return
    // another connection with the same secrets.
    return nullptr;
  }
  const std::string account = db::target_secret_account(target);
  for (const SavedConnection& s : store.saved)
    if (db::target_secret_account(s.target) == account) return &s;
  return nullptr;
}

}  // namespace tavoln
