#include "screens/home/form_actions.h"

#include <variant>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/connection.h"
#include "db/connection_check.h"
#include "db/sql/tokenizer.h"
#include "platform/credentials.h"
#include "store/identity.h"

namespace tavoln::ui {

void SecretsPlan::append(SecretsPlan other) {
  for (SecretWrite& w : other.writes) writes.push_back(std::move(w));
  for (std::string& d : other.deletions) deletions.push_back(std::move(d));
}

std::expected<void, std::string> apply_secrets_plan(const SecretsPlan& plan) {
  for (const SecretWrite& w : plan.writes) {
    auto stored = platform::store_password(w.account, w.secret);
    if (!stored)
      return std::unexpected("Não foi possível guardar a senha no chaveiro do sistema: " +
                             stored.error());
  }
  for (const std::string& account : plan.deletions) platform::delete_password(account);
  return {};
}

bool secrets_in_use(const ConnectionStore& store, const DbTarget& target,
                    std::optional<std::uint64_t> except_id) {
  for (const SavedConnection& s : store.saved) {
    if (s.id != except_id && same_connection(s.target, target)) return true;
  }
  for (const RecentConnection& r : store.history) {
    if (same_connection(r.target, target)) return true;
  }
  return false;
}

SecretsPlan delete_target_secrets(const DbTarget& target) {
  if (std::holds_alternative<db::SqliteTarget>(target)) return {};
  std::string key = connection_key(target);
  return {{}, {key, platform::ssh_account(key)}};
}

SecretsPlan save_connection_passwords(const ConnectionStore& store, const ConnectionForm& form,
                                      const DbTarget& target,
                                      const db::ConnectionSecrets& passwords) {
  if (std::holds_alternative<db::SqliteTarget>(target)) return {};
  if (form.save_passwords) {
    std::string key = connection_key(target);
    return {{{key, passwords.password}, {platform::ssh_account(key), passwords.ssh_secret}}, {}};
  }
  // Another saved connection of the same target still relies on them.
  for (const SavedConnection& s : store.saved) {
    if (s.id != form.editing_id && same_connection(s.target, target)) return {};
  }
  return delete_target_secrets(target);
}

SavedFromForm save_connection_from_form(ConnectionStore& store, ConnectionForm& form,
                                        const DbTarget& target) {
  SavedFromForm out;
  out.name = read_input_text(form.name_input);
  if (out.name.empty()) out.name = target_short_name(target);
  SecretsPlan old_secrets;
  if (form.editing_id) {
    for (const SavedConnection& s : store.saved) {
      if (s.id != *form.editing_id) continue;
      if (!same_connection(s.target, target) && !secrets_in_use(store, s.target, form.editing_id)) {
        old_secrets = delete_target_secrets(s.target);
      }
      break;
    }
  }
  out.secrets = save_connection_passwords(store, form, target, form_passwords(form));
  out.secrets.append(std::move(old_secrets));
  SavedConnection entry;
  entry.id = form.editing_id.value_or(0);
  entry.name = out.name;
  entry.category = form.category_input;
  entry.target = target;
  entry.color = form.color;
  out.id = upsert_saved_connection(store, std::move(entry));
  form.editing_id = out.id;
  return out;
}

SecretsPlan remove_saved_connection(ConnectionStore& store, std::uint64_t id) {
  for (auto it = store.saved.begin(); it != store.saved.end(); ++it) {
    if (it->id != id) continue;
    DbTarget target = it->target;
    store.saved.erase(it);
    return secrets_in_use(store, target, std::nullopt) ? SecretsPlan{}
                                                       : delete_target_secrets(target);
  }
  return {};
}

ConnectFromForm connect_from_form(ConnectionStore& store, ConnectionForm& form,
                                  const DbTarget& target, bool create) {
  ConnectFromForm out{{target, create, form_passwords(form)}, false, {}};
  bool plain = !form.editing_id && read_input_text(form.name_input).empty() &&
               read_input_text(form.category_input).empty() &&
               form.color == ConnectionColor::Default;
  if (plain) {
    out.secrets = save_connection_passwords(store, form, target, *out.request.typed);
  } else {
    out.secrets = save_connection_from_form(store, form, target).secrets;
    out.saved = true;
  }
  return out;
}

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
    std::uint64_t new_id = upsert_saved_connection(store, std::move(copy));
    for (const SavedConnection& added : store.saved) {
      if (added.id == new_id) return added;
    }
  }
  return std::nullopt;
}

std::expected<TestReport, std::string> test_connection_worker(
    const db::ConnectionSecrets& passwords, const DbTarget& target) {
  return db::test_connection(target, passwords);
}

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
  const auto& redis = std::get<RedisTestReport>(*result);
  return fmt::format("Conexão OK · {} · {} chave{}", redis.server, redis.keys,
                     db::plural_s(redis.keys));
}

}  // namespace tavoln::ui
