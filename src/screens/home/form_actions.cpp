/*
 * Turns the connection form's commands into changes of the in-memory store plus a list of keyring
 * work to be run later. A store function edits saved connections, recent entries or flags at once
 * and returns a SecretsPlan, which apply_secrets_plan later carries out without needing the store.
 * Both sides meet in the account names: a saved connection's secrets go by its id, an unsaved
 * one's by its target, and each account has a second entry for SSH. Flags kept as strings in
 * `collapsed` record whether passwords are kept and whether the old entries were moved. The last
 * functions run the connection test and word its result.
 */
#include "screens/home/form_actions.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/connection.h"
#include "db/connection_check.h"
#include "platform/credentials.h"
#include "store/identity.h"
#include "store/saved_lookup.h"

namespace tavoln::ui {

// The other plan's steps go after this plan's own within each list, so its writes and copies still
// run in their given order.
void SecretsPlan::append(SecretsPlan other) {
  for (SecretWrite& w : other.writes) writes.push_back(std::move(w));
  for (std::string& d : other.deletions) deletions.push_back(std::move(d));
  for (SecretCopy& c : other.copies) copies.push_back(std::move(c));
}

namespace {

constexpr std::string_view kStoreFailed =
    "Não foi possível guardar a senha no chaveiro do sistema: ";

// Copies without overwriting: a secret already under `to` wins, and a missing source counts as
// success. Repeating a copy is therefore harmless, which matters when a plan stopped halfway is
// run again.
std::expected<void, std::string> copy_secret(const SecretCopy& copy) {
  auto keyring = platform::credential_store();
  auto existing = keyring->lookup(copy.to);
  if (!existing) return std::unexpected(std::string(kStoreFailed) + existing.error());
  if (*existing) return {};
  auto old = keyring->lookup(copy.from);
  if (!old) return std::unexpected(std::string(kStoreFailed) + old.error());
  if (!*old) return {};
  auto stored = platform::store_password(copy.to, **old);
  if (!stored) return std::unexpected(std::string(kStoreFailed) + stored.error());
  return {};
}

bool is_sqlite(const DbTarget& target) { return std::holds_alternative<db::SqliteTarget>(target); }

void add_once(std::vector<std::string>& list, const std::string& account) {
  if (std::ranges::find(list, account) == list.end()) list.push_back(account);
}

}  // namespace

// There is no rollback: when the second write fails, the first stays stored and the error is
// returned at once.
std::expected<void, std::string> apply_secrets_plan(const SecretsPlan& plan) {
  for (const SecretWrite& w : plan.writes) {
    auto stored = platform::store_password(w.account, w.secret);
    if (!stored) return std::unexpected(std::string(kStoreFailed) + stored.error());
  }
  for (const SecretCopy& c : plan.copies) {
    auto copied = copy_secret(c);
    if (!copied) return copied;
  }
  // Must come after the copies, since move_key_secrets lists the same old account as a copy's
  // source and as a deletion.
  for (const std::string& account : plan.deletions) platform::delete_password(account);
  return {};
}

// Two saved connections with the same key K each get a copy of K's secrets, and K is then deleted
// once. If a recent entry's account is K itself, K is in `used` and stays.
SecretsPlan move_key_secrets(const ConnectionStore& store) {
  if (std::ranges::find(store.collapsed, kSecretsMovedFlag) != store.collapsed.end()) return {};
  SecretsPlan plan;
  std::vector<std::string> used;
  std::vector<std::string> old;
  auto move = [&](const DbTarget& target, const std::string& account) {
    const std::string key = connection_key(target);
    // Recorded before the early return below, so an account that equals its key is protected from
    // deletion even though nothing is copied.
    for (const std::string& a : {account, platform::ssh_account(account)}) add_once(used, a);
    for (const std::string& a : {key, platform::ssh_account(key)}) add_once(old, a);
    if (key == account) return;
    plan.copies.push_back({key, account});
    plan.copies.push_back({platform::ssh_account(key), platform::ssh_account(account)});
  };
  for (const SavedConnection& s : store.saved) {
    if (!is_sqlite(s.target)) move(s.target, saved_secret_account(s.id));
  }
  for (const RecentConnection& r : store.history) {
    if (!is_sqlite(r.target)) move(r.target, db::target_secret_account(r.target));
  }
  // Runs after both loops, because a recent entry may still use an account that a saved connection
  // has moved away from.
  for (const std::string& a : old) {
    if (std::ranges::find(used, a) == used.end()) plan.deletions.push_back(a);
  }
  return plan;
}

bool same_secret_target(const DbTarget& a, const DbTarget& b) {
  return db::target_secret_account(a) == db::target_secret_account(b);
}

bool recent_secrets_in_use(const ConnectionStore& store, const std::string& account) {
  return std::ranges::any_of(store.history, [&](const RecentConnection& r) {
    return !is_sqlite(r.target) && db::target_secret_account(r.target) == account;
  });
}

namespace {
// Id 7 gives "ui:passwords-on:7". The flags are compared as whole strings, so it is not confused
// with id 70.
std::string passwords_flag(std::string_view kind, std::uint64_t saved_id) {
  return std::string(kind) + std::to_string(saved_id);
}
}  // namespace

std::optional<bool> passwords_choice(const ConnectionStore& store, std::uint64_t saved_id) {
  auto has = [&](std::string_view kind) {
    return std::ranges::find(store.collapsed, passwords_flag(kind, saved_id)) !=
           store.collapsed.end();
  };
  // Off is tested first and wins should both flags be present.
  if (has(kPasswordsOffFlag)) return false;
  if (has(kPasswordsOnFlag)) return true;
  return std::nullopt;
}

bool passwords_kept(const ConnectionStore& store, std::uint64_t saved_id, bool password_stored) {
  return passwords_choice(store, saved_id).value_or(password_stored);
}

void forget_passwords_choice(ConnectionStore& store, std::uint64_t saved_id) {
  std::erase(store.collapsed, passwords_flag(kPasswordsOnFlag, saved_id));
  std::erase(store.collapsed, passwords_flag(kPasswordsOffFlag, saved_id));
}

// Clearing both flags first keeps at most one per connection; otherwise an old "off" would hide a
// new "on".
void keep_passwords_choice(ConnectionStore& store, std::uint64_t saved_id, bool kept) {
  forget_passwords_choice(store, saved_id);
  store.collapsed.push_back(passwords_flag(kept ? kPasswordsOnFlag : kPasswordsOffFlag, saved_id));
}

SecretsPlan delete_account_secrets(const std::string& account) {
  return {{}, {account, platform::ssh_account(account)}, {}};
}

SecretsPlan save_connection_passwords(const ConnectionForm& form, const DbTarget& target,
                                      const db::ConnectionSecrets& passwords,
                                      std::optional<std::uint64_t> saved_id) {
  if (is_sqlite(target)) {
    // A saved server connection turned into a file keeps no secret.
    return saved_id ? delete_account_secrets(saved_secret_account(*saved_id)) : SecretsPlan{};
  }
  const std::string account = secret_account(target, saved_id);
  // Turning the option off also removes what an earlier save stored, rather than leaving it in the
  // keyring.
  if (!form.save_passwords) return delete_account_secrets(account);
  // Both entries are written even when a secret is empty, so clearing a password in the form also
  // clears the stored one.
  return {{{account, passwords.password}, {platform::ssh_account(account), passwords.ssh_secret}},
          {},
          {}};
}

// The order matters: recent entries adopt the id by the old target, then the entry is stored, then
// they adopt by the new one, and the secrets come last because their account needs the final id.
SavedFromForm save_connection_from_form(ConnectionStore& store, ConnectionForm& form,
                                        const DbTarget& target) {
  SavedFromForm out;
  out.name = read_input_text(form.name_input);
  if (out.name.empty()) out.name = target_short_name(target);
  // Recent entries that name this connection only by its target (an older file's, one opened
  // before it was saved) take its id before the target changes, so they keep its name.
  auto adopt_entries = [&store](std::uint64_t id) {
    for (RecentConnection& r : store.history) {
      if (r.saved_id) continue;
      const SavedConnection* twin = find_saved_connection(store, std::nullopt, r.target);
      if (twin && twin->id == id) r.saved_id = id;
    }
  };
  // When host "a" is edited to "b", this pass ties recent entries for "a" to the connection while
  // it can still be found by that target. The pass after the upsert does the same for entries for
  // "b".
  if (form.editing_id) adopt_entries(*form.editing_id);
  SavedConnection entry;
  entry.id = form.editing_id.value_or(0);
  entry.name = out.name;
  entry.category = form.category_input;
  entry.target = target;
  entry.color = form.color;
  out.id = upsert_saved_connection(store, std::move(entry));
  adopt_entries(out.id);
  // Makes a second save of the same form update this connection instead of adding another.
  form.editing_id = out.id;
  // A SQLite target is recorded as "on" whatever the form says, as it has no passwords to refuse.
  keep_passwords_choice(store, out.id, form.save_passwords || is_sqlite(target));
  out.secrets = save_connection_passwords(form, target, form_passwords(form), out.id);
  return out;
}

// The flags are cleared even when no entry matched; the keyring is touched only if something was
// removed.
SecretsPlan remove_saved_connection(ConnectionStore& store, std::uint64_t id) {
  auto removed = std::erase_if(store.saved, [&](const SavedConnection& s) { return s.id == id; });
  forget_passwords_choice(store, id);
  return removed == 0 ? SecretsPlan{} : delete_account_secrets(saved_secret_account(id));
}

ConnectFromForm connect_from_form(ConnectionStore& store, ConnectionForm& form,
                                  const DbTarget& target, bool create) {
  ConnectFromForm out{{target, create, form_passwords(form), std::nullopt}, false, {}, {}};
  // Editing is enough to leave the plain path, even with the name and category blank and the
  // default colour.
  bool plain = !form.editing_id && read_input_text(form.name_input).empty() &&
               read_input_text(form.category_input).empty() &&
               form.color == ConnectionColor::Default;
  if (plain) {
    // A failed open keeps whatever was stored before: a wrong password is never kept.
    out.on_success = save_connection_passwords(form, target, *out.request.typed, std::nullopt);
  } else {
    SavedFromForm saved = save_connection_from_form(store, form, target);
    out.secrets = std::move(saved.secrets);
    out.request.saved_id = saved.id;
    out.saved = true;
  }
  return out;
}

// With "Prod (cópia)" and "Prod (cópia 2)" taken the result is "Prod (cópia 3)". The suffix is
// added to the name as given, so copying "Prod (cópia)" gives "Prod (cópia) (cópia)".
std::string duplicate_name(const ConnectionStore& store, const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    for (const SavedConnection& s : store.saved) {
      if (db::ascii_iequals(s.name, candidate)) return true;
    }
    return false;
  };
  std::string candidate = fmt::format("{} (cópia)", name);
  for (std::uint64_t n = 2; taken(candidate); ++n)
    candidate = fmt::format("{} (cópia {})", name, n);
  return candidate;
}

std::optional<SavedConnection> duplicate_saved_connection(ConnectionStore& store,
                                                          std::uint64_t id) {
  for (const SavedConnection& s : store.saved) {
    if (s.id != id) continue;
    SavedConnection copy;
    copy.name = duplicate_name(store, s.name);
    copy.category = s.category;
    copy.target = s.target;
    copy.color = s.color;
    // Without a recorded choice none is written for the copy, so passwords_kept goes on judging it
    // by whether a password is stored.
    const std::optional<bool> kept = passwords_choice(store, id);
    // Adding to `store.saved` can invalidate `s` and the outer loop's position, so everything
    // needed from `s` is read before this call and the new entry is searched for afresh by id.
    std::uint64_t new_id = upsert_saved_connection(store, std::move(copy));
    if (kept) keep_passwords_choice(store, new_id, *kept);
    for (const SavedConnection& added : store.saved) {
      if (added.id == new_id) return added;
    }
  }
  return std::nullopt;
}

SecretsPlan duplicate_secrets(std::uint64_t from_id, std::uint64_t to_id) {
  const std::string from = saved_secret_account(from_id);
  const std::string to = saved_secret_account(to_id);
  return {{}, {}, {{from, to}, {platform::ssh_account(from), platform::ssh_account(to)}}};
}

std::expected<TestReport, std::string> test_connection_worker(
    const db::ConnectionSecrets& passwords, const DbTarget& target) {
  return db::test_connection(target, passwords);
}

// Units are powers of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
// MB is the largest unit, so bigger files just get a larger number.
std::string file_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string test_result_text(const std::expected<TestReport, std::string>& result) {
  if (!result) return "Falha no teste: " + result.error();
  if (const auto* sql = std::get_if<SqlTestReport>(&*result)) {
    std::string size = sql->file_size ? " · " + file_size_text(*sql->file_size) : std::string();
    return fmt::format("Conexão OK · {} · {} tabela{}, {} view{}{}", sql->version, sql->tables,
                       db::plural_s(sql->tables), sql->views, db::plural_s(sql->views), size);
  }
  // std::get throws if the report holds another type, so a new kind of report needs its own branch
  // before this line.
  const auto& redis = std::get<RedisTestReport>(*result);
  return fmt::format("Conexão OK · {} · {} chave{}", redis.server, redis.keys,
                     db::plural_s(redis.keys));
}

}  // namespace tavoln::ui
