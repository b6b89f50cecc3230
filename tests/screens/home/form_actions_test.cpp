// Saving, connecting and duplicating from the form, the keyring work they plan, and the
// bookkeeping of successful opens: run against an in-memory keyring.
#include "screens/home/form_actions.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/credentials.h"
#include "screens/home/connect_worker.h"
#include "screens/home/form_validation.h"
#include "store/identity.h"

namespace tavoln::ui {
namespace {

// A keyring whose writes to some accounts fail.
class FlakyStore : public platform::MemoryCredentialStore {
 public:
  std::set<std::string> failing;
  std::expected<void, std::string> store(const std::string& account,
                                         const std::string& secret) override {
    if (failing.contains(account)) return std::unexpected(std::string("chaveiro fora do ar"));
    return MemoryCredentialStore::store(account, secret);
  }
};

class FormActions : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_credential_store(keyring_); }
  void TearDown() override { platform::set_credential_store(nullptr); }
  std::optional<std::string> secret(const DbTarget& t) {
    return platform::load_password(connection_key(t));
  }
  std::optional<std::string> ssh_secret(const DbTarget& t) {
    return platform::load_password(platform::ssh_account(connection_key(t)));
  }

  std::shared_ptr<FlakyStore> keyring_ = std::make_shared<FlakyStore>();
  ConnectionStore store_;
};

ConnectionForm pg_form(std::string host, std::string password) {
  ConnectionForm form;
  choose_form_kind(form, FormKind::Postgres);
  form.host_input = std::move(host);
  form.database_input = "loja";
  form.password_input = std::move(password);
  return form;
}

DbTarget valid(const ConnectionForm& form) {
  auto t = validate_connection_form(form);
  EXPECT_TRUE(t) << t.error();
  return *t;
}

DbTarget pg_target(std::string host) { return valid(pg_form(std::move(host), "")); }

TEST_F(FormActions, EditingTheHostMovesTheSecretsOnlyWhenNothingElseUsesThem) {
  struct Case {
    const char* what;
    bool other_saved;
    bool recent;
    bool store_fails;
    bool old_kept;
    bool new_stored;
  };
  for (const Case& c : std::vector<Case>{{"alone", false, false, false, false, true},
                                         {"other saved", true, false, false, true, true},
                                         {"recent", false, true, false, true, true},
                                         {"failed store", false, false, true, true, false}}) {
    store_ = {};
    keyring_ = std::make_shared<FlakyStore>();
    platform::set_credential_store(keyring_);
    ConnectionForm form = pg_form("antigo", "velha");
    DbTarget old_target = valid(form);
    ASSERT_TRUE(apply_secrets_plan(save_connection_from_form(store_, form, old_target).secrets));
    if (c.other_saved) store_.saved.push_back({99, old_target, "outra", {}, "", 0});
    if (c.recent) store_.history.push_back({old_target, 5, 1});
    form.host_input = "novo";
    form.password_input = "nova";
    DbTarget new_target = valid(form);
    if (c.store_fails) keyring_->failing.insert(connection_key(new_target));
    SavedFromForm saved = save_connection_from_form(store_, form, new_target);
    auto applied = apply_secrets_plan(saved.secrets);
    EXPECT_EQ(applied.has_value(), !c.store_fails) << c.what;
    if (c.store_fails) {
      EXPECT_EQ(applied.error(),
                "Não foi possível guardar a senha no chaveiro do sistema: chaveiro fora do ar");
    }
    EXPECT_EQ(secret(old_target), c.old_kept ? std::optional<std::string>("velha") : std::nullopt)
        << c.what;
    EXPECT_EQ(secret(new_target), c.new_stored ? std::optional<std::string>("nova") : std::nullopt)
        << c.what;
    // The entry was updated in place, saved all the same.
    EXPECT_EQ(store_.saved.front().target, new_target) << c.what;
    EXPECT_EQ(store_.saved.size(), c.other_saved ? 2u : 1u) << c.what;
  }
}

TEST_F(FormActions, PasswordsFollowTheSaveOption) {
  ConnectionForm form = pg_form("h", "s1");
  form.ssh_enabled = true;
  form.ssh_host_input = "bastiao";
  form.ssh_user_input = "ana";
  form.ssh_auth = SshAuthChoice::Password;
  form.ssh_password_input = "ssh1";
  DbTarget target = valid(form);
  ASSERT_TRUE(
      apply_secrets_plan(save_connection_passwords(store_, form, target, form_passwords(form))));
  EXPECT_EQ(secret(target), "s1");
  EXPECT_EQ(ssh_secret(target), "ssh1");

  // An empty password removes its entry.
  form.password_input = "";
  ASSERT_TRUE(
      apply_secrets_plan(save_connection_passwords(store_, form, target, form_passwords(form))));
  EXPECT_EQ(secret(target), std::nullopt);
  EXPECT_EQ(ssh_secret(target), "ssh1");

  // Off, with another saved connection of the same target: kept.
  form.save_passwords = false;
  store_.saved.push_back({4, target, "outra", {}, "", 0});
  EXPECT_TRUE(save_connection_passwords(store_, form, target, form_passwords(form)).empty());
  // Off, when only the edited entry uses them: deleted.
  form.editing_id = 4;
  ASSERT_TRUE(
      apply_secrets_plan(save_connection_passwords(store_, form, target, form_passwords(form))));
  EXPECT_EQ(ssh_secret(target), std::nullopt);

  // SQLite has no secrets.
  ConnectionForm sqlite;
  sqlite.path_input = "/tmp/x.db";
  EXPECT_TRUE(
      save_connection_passwords(store_, sqlite, valid(sqlite), form_passwords(sqlite)).empty());
}

TEST_F(FormActions, ConnectSavesOnlyWhenTheFormAsksForIt) {
  ConnectionForm form = pg_form("h", "s");
  DbTarget target = valid(form);
  ConnectFromForm plain = connect_from_form(store_, form, target, false);
  EXPECT_FALSE(plain.saved);
  EXPECT_TRUE(store_.saved.empty());
  ASSERT_TRUE(apply_secrets_plan(plain.secrets));
  EXPECT_EQ(secret(target), "s");
  ASSERT_TRUE(plain.request.typed);
  EXPECT_EQ(plain.request.typed->password, "s");

  form.category_input = " Trabalho ";
  ConnectFromForm first = connect_from_form(store_, form, target, false);
  EXPECT_TRUE(first.saved);
  ASSERT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].name, "loja");
  EXPECT_EQ(store_.saved[0].category, "Trabalho");
  EXPECT_EQ(form.editing_id, store_.saved[0].id);
  form.category_input = "";  // editing: saved again even without organisation
  EXPECT_TRUE(connect_from_form(store_, form, target, false).saved);
  EXPECT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].category, "");

  ConnectionForm mysql;
  choose_form_kind(mysql, FormKind::Mysql);
  SavedFromForm unnamed = save_connection_from_form(store_, mysql, valid(mysql));
  EXPECT_EQ(unnamed.name, "");
  update_name_placeholder(mysql);
  EXPECT_EQ(mysql.name_placeholder, "Nome da conexão");
}

TEST_F(FormActions, RemovingASavedConnectionKeepsSecretsOthersUse) {
  DbTarget a = pg_target("a");
  DbTarget b = pg_target("b");
  for (const DbTarget& t : {a, b}) ASSERT_TRUE(platform::store_password(connection_key(t), "s"));
  store_.saved = {{1, a, "A", {}, "", 0}, {2, b, "B", {}, "", 0}, {3, b, "B2", {}, "", 0}};
  store_.history = {{a, 1, 1}};
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 1)));  // recent uses it
  EXPECT_EQ(secret(a), "s");
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 2)));  // saved 3 uses it
  EXPECT_EQ(secret(b), "s");
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 3)));
  EXPECT_EQ(secret(b), std::nullopt);
  ASSERT_TRUE(apply_secrets_plan(remove_recent_connection(store_, a)));
  EXPECT_EQ(secret(a), std::nullopt);
  EXPECT_TRUE(store_.saved.empty());
  EXPECT_TRUE(store_.history.empty());
  EXPECT_TRUE(remove_saved_connection(store_, 42).empty());
}

TEST_F(FormActions, DuplicateFindsAFreeName) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  for (const Case& c :
       std::vector<Case>{{{"Loja"}, "Loja (cópia)"},
                         {{"Loja", "LOJA (CÓPIA)"}, "Loja (cópia)"},  // Ó is not ASCII
                         {{"Loja", "loja (cópia)"}, "Loja (cópia 2)"},
                         {{"Loja", "Loja (cópia)", "Loja (cópia 2)"}, "Loja (cópia 3)"}}) {
    ConnectionStore store;
    for (const std::string& n : c.names)
      store.saved.push_back({store.saved.size() + 1, pg_target("h"), n, {}, "", 0});
    EXPECT_EQ(duplicate_name(store, "Loja"), c.expected);
  }
  store_.saved.push_back({5, pg_target("h"), "Loja", ConnectionColor::Red, "Trabalho", 77});
  auto copy = duplicate_saved_connection(store_, 5);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->id, 6u);
  EXPECT_EQ(copy->name, "Loja (cópia)");
  EXPECT_EQ(copy->category, "Trabalho");
  EXPECT_EQ(copy->color, ConnectionColor::Red);
  EXPECT_EQ(copy->target, store_.saved[0].target);
  EXPECT_FALSE(duplicate_saved_connection(store_, 99));
}

TEST(FormTestReport, Texts) {
  struct Case {
    std::expected<TestReport, std::string> result;
    std::string text;
  };
  std::vector<Case> cases = {
      {SqlTestReport{"SQLite 3.40.1", 3, 1, 2500000},
       "Conexão OK · SQLite 3.40.1 · 3 tabelas, 1 view · 2.4 MB"},
      {SqlTestReport{"PostgreSQL 15.4", 1, 0, {}},
       "Conexão OK · PostgreSQL 15.4 · 1 tabela, 0 views"},
      {SqlTestReport{"SQLite 3.40.1", 0, 2, 1023},
       "Conexão OK · SQLite 3.40.1 · 0 tabelas, 2 views · 1023 B"},
      {SqlTestReport{"SQLite 3.40.1", 0, 0, 1536},
       "Conexão OK · SQLite 3.40.1 · 0 tabelas, 0 views · 1.5 KB"},
      {RedisTestReport{"Redis 7.0.11", 1}, "Conexão OK · Redis 7.0.11 · 1 chave"},
      {RedisTestReport{"Valkey 8.0.1", 0}, "Conexão OK · Valkey 8.0.1 · 0 chaves"},
      {std::unexpected(std::string("usuário ou senha incorretos")),
       "Falha no teste: usuário ou senha incorretos"},
  };
  for (const Case& c : cases) EXPECT_EQ(test_result_text(c.result), c.text);
  EXPECT_EQ(file_size_text(1048576), "1.0 MB");
}

TEST_F(FormActions, RecentListCountsAndKeepsTheNewestThirty) {
  DbTarget first = pg_target("h0");
  store_.saved = {{1, first, "A", {}, "", 0}, {2, first, "A2", {}, "", 0}};
  EXPECT_TRUE(record_connection_use(store_, first, 100).empty());
  EXPECT_TRUE(record_connection_use(store_, first, 101).empty());
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_EQ(store_.history[0].count, 2u);
  EXPECT_EQ(store_.history[0].opened, 101u);
  EXPECT_EQ(store_.saved[0].last_opened, 101u);
  EXPECT_EQ(store_.saved[1].last_opened, 101u);
  store_.history[0].count = std::numeric_limits<std::uint32_t>::max();
  record_connection_use(store_, first, 102);
  EXPECT_EQ(store_.history[0].count, std::numeric_limits<std::uint32_t>::max());

  // 29 more recent-only entries, each with a stored password, opened later.
  for (int i = 1; i < 30; ++i) {
    DbTarget t = pg_target("h" + std::to_string(i));
    ASSERT_TRUE(platform::store_password(connection_key(t), "s"));
    record_connection_use(store_, t, 200 + i);
  }
  ASSERT_EQ(store_.history.size(), 30u);
  // The 31st drops the oldest: h0, whose secrets the saved entries still use.
  ASSERT_TRUE(platform::store_password(connection_key(first), "s"));
  EXPECT_TRUE(record_connection_use(store_, pg_target("h30"), 300).empty());
  ASSERT_EQ(store_.history.size(), 30u);
  EXPECT_EQ(store_.history.front().target, pg_target("h30"));
  for (std::size_t i = 1; i < store_.history.size(); ++i) {
    EXPECT_GE(store_.history[i - 1].opened, store_.history[i].opened);
  }
  EXPECT_EQ(secret(first), "s");
  // The next drops h1, a recent-only connection: its secrets go.
  ASSERT_TRUE(apply_secrets_plan(record_connection_use(store_, pg_target("h31"), 301)));
  EXPECT_EQ(store_.history.size(), 30u);
  EXPECT_EQ(secret(pg_target("h1")), std::nullopt);
  EXPECT_EQ(secret(pg_target("h2")), "s");
}

TEST_F(FormActions, FailedRowConnectLoadsTheSavedConnection) {
  DbTarget target = pg_target("h");
  store_.saved = {{3, target, "Loja", ConnectionColor::Pink, "Clientes", 0}};
  ConnectionForm form;
  load_failed_connect_into_form(form, store_, target, {"velha", {}});
  EXPECT_EQ(form.editing_id, 3u);
  EXPECT_EQ(form.name_input, "Loja");
  EXPECT_EQ(form.category_input, "Clientes");
  EXPECT_EQ(form.color, ConnectionColor::Pink);
  EXPECT_EQ(form.password_input, "velha");
  EXPECT_EQ(validate_connection_form(form), target);

  load_failed_connect_into_form(form, store_, pg_target("outro"), {});
  EXPECT_FALSE(form.editing_id);
  EXPECT_EQ(form.name_input, "");
  EXPECT_TRUE(form.save_passwords);
}

}  // namespace
}  // namespace tavoln::ui
