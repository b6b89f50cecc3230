#include "screens/home/connect_worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

#include "store/identity.h"

namespace tavoln::ui {

ConnectOutcome open_connection_worker(const ConnectRequest& request) {
  ConnectOutcome out{db::open_connection(request.target, request.create, request.typed), {}};
  if (!out.result && !request.typed && !std::holds_alternative<db::SqliteTarget>(request.target)) {
    out.stored = load_form_secrets(request.target);
  }
  return out;
}

std::uint64_t now_seconds() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

SecretsPlan record_connection_use(ConnectionStore& store, const DbTarget& target,
                                  std::uint64_t now) {
  std::string key = connection_key(target);
  for (SavedConnection& s : store.saved) {
    if (connection_key(s.target) == key) s.last_opened = now;
  }
  auto found =
      std::find_if(store.history.begin(), store.history.end(),
                   [&](const RecentConnection& r) { return same_connection(r.target, target); });
  if (found != store.history.end()) {
    found->target = target;
    found->opened = now;
    if (found->count < std::numeric_limits<std::uint32_t>::max()) ++found->count;
  } else {
    store.history.push_back({target, now, 1});
  }
  SecretsPlan plan;
  if (store.history.size() <= kRecentConnectionsKept) return plan;
  std::stable_sort(
      store.history.begin(), store.history.end(),
      [](const RecentConnection& a, const RecentConnection& b) { return a.opened > b.opened; });
  std::vector<RecentConnection> dropped(
      std::make_move_iterator(store.history.begin() + kRecentConnectionsKept),
      std::make_move_iterator(store.history.end()));
  store.history.resize(kRecentConnectionsKept);
  for (const RecentConnection& r : dropped) {
    // Two dropped entries of one connection cannot exist; the same key in the plan twice is
// harmless anyway.
    if (!secrets_in_use(store, r.target, std::nullopt))
      plan.append(delete_target_secrets(r.target));
  }
  return plan;
}

SecretsPlan remove_recent_connection(ConnectionStore& store, const DbTarget& target) {
  auto removed = std::erase_if(
      store.history, [&](const RecentConnection& r) { return same_connection(r.target, target); });
  if (removed == 0 || secrets_in_use(store, target, std::nullopt)) return {};
  return delete_target_secrets(target);
}

void load_failed_connect_into_form(ConnectionForm& form, const ConnectionStore& store,
                                   const DbTarget& target, const StoredSecrets& stored) {
  for (const SavedConnection& s : store.saved) {
    if (!same_connection(s.target, target)) continue;
    clear_connection_form(form);
    form.editing_id = s.id;
    form.color = s.color;
    form.name_input = s.name;
    form.category_input = s.category;
    fill_connection_form(form, target, stored);
    return;
  }
  load_recent_into_form(form, target, stored);
}

}  // namespace tavoln::ui
