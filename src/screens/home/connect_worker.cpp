/*
 * Opens a requested connection and brings the connection store or the form in line with the
 * outcome. open_connection_worker settles the passwords, blocks on the open and returns any stored
 * secrets it loaded. After a success record_connection_use stamps the store; after a failure
 * load_failed_connect_into_form uses the same request and secrets to refill the form. The
 * functions that drop history entries return a SecretsPlan for secrets that no remaining entry
 * needs.
 */
#include "screens/home/connect_worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <variant>

#include "db/base/network_messages.h"
#include "store/identity.h"

namespace tavoln::ui {

bool asks_for_password(std::string_view error) {
  // Each text is searched for anywhere in the error, with case mattering, so surrounding words do
  // no harm. An error with "(using password: YES)" does not match: a password was sent there, only
  // a wrong one.
  for (std::string_view said :
       {std::string_view(db::kNoPasswordSupplied), std::string_view("no password supplied"),
        std::string_view("(using password: NO)"), std::string_view("O servidor pede senha")}) {
    if (error.find(said) != std::string_view::npos) return true;
  }
  return false;
}

ConnectOutcome open_connection_worker(const ConnectRequest& request) {
  // The result needs some value before the open, so it starts as an empty error that is replaced
  // below.
  ConnectOutcome out{std::unexpected(std::string()), {}, false};
  std::optional<db::ConnectionSecrets> secrets = request.typed;
  const bool server = !std::holds_alternative<db::SqliteTarget>(request.target);
  // Typed secrets win even when they are empty; the stored ones are then not read and `out.stored`
  // stays empty.
  if (!secrets && server) {
    out.stored = load_form_secrets(request.target, request.saved_id);
    secrets =
        db::ConnectionSecrets{out.stored.password.value_or(""), out.stored.ssh_secret.value_or("")};
  }
  out.result = db::open_connection(request.target, request.create, secrets);
  // The order of the tests matters: `secrets` may be unset for an SQLite target, and `server` is
  // checked before it is dereferenced. For a server it has a value by now, typed or loaded.
  out.password_missing =
      !out.result && server && secrets->password.empty() && asks_for_password(out.result.error());
  return out;
}

std::uint64_t now_seconds() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // A clock before the epoch gives a negative count, which the unsigned cast would turn into a
  // huge time.
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

SecretsPlan record_connection_use(ConnectionStore& store, const DbTarget& target,
                                  std::optional<std::uint64_t> saved_id, std::uint64_t now) {
  for (SavedConnection& s : store.saved) {
    // An empty `saved_id` equals no id, so an unsaved open stamps nothing.
    if (s.id == saved_id) s.last_opened = now;
  }
  // A saved connection has the entry of its id (or adopts an older file's entry of its
  // target); an unsaved one the entry of its target that belongs to no saved connection, else
  // one of a saved connection with this very target (a saved file opened by its path).
  auto found = std::ranges::find_if(
      store.history, [&](const RecentConnection& r) { return saved_id && r.saved_id == saved_id; });
  // The search above tests `saved_id` first because two empty optionals compare equal and would
  // match any unsaved entry.
  if (found == store.history.end())
    found = std::ranges::find_if(store.history, [&](const RecentConnection& r) {
      return !r.saved_id && same_secret_target(r.target, target);
    });
  if (found == store.history.end() && !saved_id)
    found = std::ranges::find_if(store.history,
                                 [&](const RecentConnection& r) { return r.target == target; });
  if (found != store.history.end()) {
    // The entry may have been found by id or by secret target alone, so its target is refreshed to
    // the one just opened.
    found->target = target;
    if (saved_id) found->saved_id = saved_id;
    found->opened = now;
    if (found->count < std::numeric_limits<std::uint32_t>::max()) ++found->count;
  } else {
    store.history.push_back({target, now, 1, saved_id});
  }
  SecretsPlan plan;
  if (store.history.size() <= kRecentConnectionsKept) return plan;
  // Sorting happens only once the limit is exceeded. It puts the newest first, so the tail holds
  // the entries to drop; equal times keep their order.
  std::stable_sort(
      store.history.begin(), store.history.end(),
      [](const RecentConnection& a, const RecentConnection& b) { return a.opened > b.opened; });
  std::vector<RecentConnection> dropped(
      std::make_move_iterator(store.history.begin() + kRecentConnectionsKept),
      std::make_move_iterator(store.history.end()));
  // The list is cut before the check below, so dropped entries do not count as users of their own
  // secrets.
  store.history.resize(kRecentConnectionsKept);
  for (const RecentConnection& r : dropped) {
    if (std::holds_alternative<db::SqliteTarget>(r.target)) continue;
    const std::string account = db::target_secret_account(r.target);
    if (!recent_secrets_in_use(store, account)) plan.append(delete_account_secrets(account));
  }
  return plan;
}

SecretsPlan remove_recent_connection(ConnectionStore& store, const RecentConnection& entry) {
  // Both parts must match, so the same target opened as another saved connection stays in the
  // list.
  auto removed = std::erase_if(store.history, [&](const RecentConnection& r) {
    return r.target == entry.target && r.saved_id == entry.saved_id;
  });
  if (removed == 0 || std::holds_alternative<db::SqliteTarget>(entry.target)) return {};
  // Another entry of these secrets (one opened as a saved connection) still uses them.
  const std::string account = db::target_secret_account(entry.target);
  if (recent_secrets_in_use(store, account)) return {};
  return delete_account_secrets(account);
}

void load_failed_connect_into_form(ConnectionForm& form, const ConnectionStore& store,
                                   const ConnectRequest& request, const StoredSecrets& stored) {
  for (const SavedConnection& s : store.saved) {
    if (s.id != request.saved_id) continue;
    clear_connection_form(form);
    form.editing_id = s.id;
    form.color = s.color;
    form.name_input = s.name;
    form.category_input = s.category;
    // The form gets the target that was tried, while name, colour and category come from the saved
    // connection. It must follow the clear above, which would wipe it.
    fill_connection_form(form, request.target, stored);
    form.save_passwords = passwords_kept(store, s.id, stored.password.has_value());
    return;
  }
  // Reached for a recent row and for a saved connection deleted meanwhile; `editing_id` then stays
  // empty.
  load_recent_into_form(form, request.target, stored);
}

}  // namespace tavoln::ui
