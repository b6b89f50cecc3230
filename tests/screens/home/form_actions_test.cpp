// Saving, connecting and duplicating from the form, the keyring work they plan, and the
// bookkeeping of successful opens: run against an in-memory keyring.
#include "screens/home/form_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/credentials.h"
#include "screens/home/connect_worker.h"
#include "screens/home/form_validation.h"
#include "screens/home/home_lists.h"
#include "store/identity.h"

namespace tavoln::ui {
namespace {

// A keyring whose writes to some accounts fail.
class FlakyStore : public platform::MemoryCredentialStore {
 public:
  // Matched by exact account name, so refusing a connection's password account leaves other
  // accounts writable. A test inserts a name just before the write it wants to fail; writes made
  // earlier stay readable, because only store is overridden.
  std::set<std::string> failing;
  std::expected<void, std::string> store(const std::string& account,
                                         const std::string& secret) override {
    // Returning before the base class is reached means a refused write changes nothing: the value
    // the account held before is still there. The test of host edits relies on this to find
    // "velha" after a failed save.
    if (failing.contains(account)) return std::unexpected(std::string("chaveiro fora do ar"));
    return MemoryCredentialStore::store(account, secret);
  }
};

// gtest builds a new fixture object for each test, so every test starts with an empty store and an
// empty keyring. The helpers read the keyring through the platform functions, by account, and give
// nullopt when the account has no entry.
class FormActions : public ::testing::Test {
 protected:
  // The platform functions take no keyring argument and work on the installed one, so this has to
  // run before a test stores, loads or applies a plan.
  void SetUp() override { platform::set_credential_store(keyring_); }
  void TearDown() override { platform::set_credential_store(nullptr); }
  // What a recent or unsaved connection of the target keeps.
  std::optional<std::string> secret(const DbTarget& t) {
    return platform::load_password(db::target_secret_account(t));
  }
  // The SSH account is derived from the database one, so the two passwords of one connection are
  // separate entries and can be written or deleted independently.
  std::optional<std::string> ssh_secret(const DbTarget& t) {
    return platform::load_password(platform::ssh_account(db::target_secret_account(t)));
  }
  // What a saved connection keeps.
  static std::optional<std::string> saved_secret(std::uint64_t id) {
    // The account depends on the id alone. Editing the host of a saved connection therefore leaves
    // its password where it was, while the account behind secret() changes with the target.
    return platform::load_password(saved_secret_account(id));
  }
  static std::optional<std::string> saved_ssh_secret(std::uint64_t id) {
    return platform::load_password(platform::ssh_account(saved_secret_account(id)));
  }

  // Held as the derived type so that tests can fill failing after the keyring is installed.
  std::shared_ptr<FlakyStore> keyring_ = std::make_shared<FlakyStore>();
  ConnectionStore store_;
};

// Only host, database and password are filled in. The rest stays as choose_form_kind leaves it,
// which is enough for the form to validate. With no name typed, the database "loja" is what a
// saved connection ends up being called.
ConnectionForm pg_form(std::string host, std::string password) {
  ConnectionForm form;
  choose_form_kind(form, FormKind::Postgres);
  form.host_input = std::move(host);
  form.database_input = "loja";
  form.password_input = std::move(password);
  return form;
}

// For forms expected to pass validation: callers use the target directly, and the error text is
// streamed only when the check fails.
DbTarget valid(const ConnectionForm& form) {
  auto t = validate_connection_form(form);
  EXPECT_TRUE(t) << t.error();
  return *t;
}

// The empty password makes no difference to the result, since a target does not carry it: a form
// holding "velha" later validates to a target equal to one built here.
DbTarget pg_target(std::string host) { return valid(pg_form(std::move(host), "")); }

// Each case saves a connection to "antigo", changes host and password, saves again and then looks
// at every account that could have been touched: the connection's own, another saved connection's,
// and those keyed by the old and the new target.
TEST_F(FormActions, EditingTheHostKeepsTheSecretsWithTheSavedConnectionAlone) {
  struct Case {
    const char* what;
    bool other_saved;
    bool recent;
    bool store_fails;
  };
  for (const Case& c : std::vector<Case>{{"alone", false, false, false},
                                         {"other saved", true, false, false},
                                         {"recent", false, true, false},
                                         {"failed store", false, false, true}}) {
    // The cases share one fixture object, so the state is reset by hand. Otherwise saved entries,
    // stored passwords and refused accounts would carry over into the next case.
    store_ = {};
    keyring_ = std::make_shared<FlakyStore>();
    // The new keyring has to be installed as well; until then the platform functions would go on
    // using the previous case's object, and names added to failing would have no effect.
    platform::set_credential_store(keyring_);
    ConnectionForm form = pg_form("antigo", "velha");
    DbTarget old_target = valid(form);
    // Saving changes the store at once but only returns a plan for the keyring. No password is
    // written until apply_secrets_plan runs, which is why the two results are checked separately.
    SavedFromForm first = save_connection_from_form(store_, form, old_target);
    ASSERT_TRUE(apply_secrets_plan(first.secrets));
    if (c.other_saved) {
      // Same target as the connection being edited, but with an id and a password of its own. If
      // secrets were looked up by target, the edit would overwrite or delete this one's.
      store_.saved.push_back({99, old_target, "outra", {}, "", 0});
      ASSERT_TRUE(platform::store_password(saved_secret_account(99), "da outra"));
    }
    if (c.recent) {
      store_.history.push_back({old_target, 5, 1});
      ASSERT_TRUE(platform::store_password(db::target_secret_account(old_target), "recente"));
    }
    form.host_input = "novo";
    form.password_input = "nova";
    DbTarget new_target = valid(form);
    // Armed only after the first save went through, so "velha" is already stored and the failure
    // hits the replacement alone.
    if (c.store_fails) keyring_->failing.insert(saved_secret_account(first.id));
    SavedFromForm saved = save_connection_from_form(store_, form, new_target);
    // The form carries the id from the first save, so the second updates that entry even though
    // its target is now different.
    EXPECT_EQ(saved.id, first.id) << c.what;
    auto applied = apply_secrets_plan(saved.secrets);
    EXPECT_EQ(applied.has_value(), !c.store_fails) << c.what;
    if (c.store_fails) {
      EXPECT_EQ(applied.error(),
                "Não foi possível guardar a senha no chaveiro do sistema: chaveiro fora do ar");
    }
    // A failed write must leave the old password readable, so the plan may not delete the entry
    // before the new value is in.
    EXPECT_EQ(saved_secret(first.id), c.store_fails ? "velha" : "nova") << c.what;
    // Nothing of anyone else's changed, and nothing is left under the old host's key.
    EXPECT_EQ(saved_secret(99),
              c.other_saved ? std::optional<std::string>("da outra") : std::nullopt)
        << c.what;
    EXPECT_EQ(secret(old_target), c.recent ? std::optional<std::string>("recente") : std::nullopt)
        << c.what;
    // A saved connection's password goes to the account of its id, so saving creates no entry
    // keyed by the new target.
    EXPECT_EQ(secret(new_target), std::nullopt) << c.what;
    // Holds for the failed write too: the edited connection stays in the store even when the
    // keyring refuses its password.
    EXPECT_EQ(store_.saved.front().target, new_target) << c.what;
    EXPECT_EQ(store_.saved.size(), c.other_saved ? 2u : 1u) << c.what;
  }
}

// Checks for leftovers by emptying everything a connection could own and asking whether the whole
// keyring is empty, which also catches entries under accounts the test does not name.
TEST_F(FormActions, NoSecretOutlivesTheEntriesThatUseIt) {
  // A saved connection whose host changes, then removed.
  ConnectionForm form = pg_form("antigo", "velha");
  SavedFromForm saved = save_connection_from_form(store_, form, valid(form));
  ASSERT_TRUE(apply_secrets_plan(saved.secrets));
  form.host_input = "novo";
  form.password_input = "nova";
  ASSERT_TRUE(apply_secrets_plan(save_connection_from_form(store_, form, valid(form)).secrets));
  // The host was changed before the removal, so an empty keyring afterwards shows that neither the
  // edit nor the removal left "velha" or "nova" behind.
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, saved.id)));
  EXPECT_TRUE(keyring_->empty());

  // An unsaved connection keeps its passwords only for after a successful open.
  ConnectionForm plain = pg_form("h", "errada");
  // Two plans come back: secrets is applied before the connection is tried, on_success after it
  // opened. The password sits in the second, so a mistyped one such as "errada" is not kept when
  // the open fails.
  ConnectFromForm connect = connect_from_form(store_, plain, valid(plain), false);
  EXPECT_TRUE(connect.secrets.empty());
  EXPECT_FALSE(connect.on_success.empty());
  ASSERT_TRUE(apply_secrets_plan(connect.secrets));
  EXPECT_TRUE(keyring_->empty());
}

TEST_F(FormActions, PasswordsFollowTheSaveOption) {
  ConnectionForm form = pg_form("h", "s1");
  form.ssh_enabled = true;
  form.ssh_host_input = "bastiao";
  form.ssh_user_input = "ana";
  form.ssh_auth = SshAuthChoice::Password;
  form.ssh_password_input = "ssh1";
  DbTarget target = valid(form);
  // The last argument picks the account: nullopt means the one derived from the target, an id
  // means that saved connection's own.
  ASSERT_TRUE(apply_secrets_plan(
      save_connection_passwords(form, target, form_passwords(form), std::nullopt)));
  EXPECT_EQ(secret(target), "s1");
  EXPECT_EQ(ssh_secret(target), "ssh1");

  // An empty password removes its entry.
  form.password_input = "";
  ASSERT_TRUE(apply_secrets_plan(
      save_connection_passwords(form, target, form_passwords(form), std::nullopt)));
  EXPECT_EQ(secret(target), std::nullopt);
  // The two passwords are handled one by one: clearing the database password leaves the SSH one in
  // place.
  EXPECT_EQ(ssh_secret(target), "ssh1");

  // A saved connection's go to its own account; off deletes them, and only them.
  form.password_input = "s2";
  // No connection 4 exists in the store. The call takes no store, so the id serves only to name
  // the account.
  ASSERT_TRUE(apply_secrets_plan(save_connection_passwords(form, target, form_passwords(form), 4)));
  EXPECT_EQ(saved_secret(4), "s2");
  EXPECT_EQ(saved_ssh_secret(4), "ssh1");
  form.save_passwords = false;
  ASSERT_TRUE(apply_secrets_plan(save_connection_passwords(form, target, form_passwords(form), 4)));
  EXPECT_EQ(saved_secret(4), std::nullopt);
  EXPECT_EQ(saved_ssh_secret(4), std::nullopt);
  // Written earlier under the target's account. Turning the option off for connection 4 deletes
  // from that connection's accounts alone, even though the target is the same.
  EXPECT_EQ(ssh_secret(target), "ssh1");

  // SQLite has no secrets; a saved one drops what it kept as a server.
  ConnectionForm sqlite;
  sqlite.path_input = "/tmp/x.db";
  // Without an id there is no account to clean, so the plan is empty. With one, as below, a
  // deletion is planned, because the connection may have been a server before it became a file.
  EXPECT_TRUE(save_connection_passwords(sqlite, valid(sqlite), form_passwords(sqlite), std::nullopt)
                  .empty());
  ASSERT_TRUE(platform::store_password(saved_secret_account(5), "s"));
  ASSERT_TRUE(apply_secrets_plan(
      save_connection_passwords(sqlite, valid(sqlite), form_passwords(sqlite), 5)));
  EXPECT_EQ(saved_secret(5), std::nullopt);
}

// "Salvar senhas" as the user left it: a choice once saved holds whatever is stored; a
// connection saved before the choice was kept shows what it showed then (on when a password
// is stored), so a user who had turned it off is not switched on. A duplicate takes the
// choice, a removal forgets it.
TEST_F(FormActions, ThePasswordsChoiceHoldsAndOlderConnectionsKeepTheirs) {
  SavedConnection old_one;
  old_one.name = "antiga";
  old_one.target = pg_target("db.example");
  const std::uint64_t id = upsert_saved_connection(store_, old_one);
  // A choice of nullopt means none was ever recorded; only then does stored decide what is shown.
  // For example, {false, true} shows off although a password exists, while {nullopt, true} shows
  // on.
  struct Case {
    std::optional<bool> choice;
    bool stored;
    bool shown;
  };
  // Every combination of the three choices with stored or not, six in all.
  const Case cases[] = {{std::nullopt, false, false}, {std::nullopt, true, true},
                        {true, false, true},          {true, true, true},
                        {false, false, false},        {false, true, false}};
  for (const Case& c : cases) {
    // All cases use the same id, so the choice recorded by the one before has to be dropped first,
    // or a nullopt case would see it.
    forget_passwords_choice(store_, id);
    if (c.choice) keep_passwords_choice(store_, id, *c.choice);
    // Whether a password is stored is passed in as an argument, so the keyring needs no entries
    // for this table.
    EXPECT_EQ(passwords_kept(store_, id, c.stored), c.shown)
        << (c.choice ? (*c.choice ? "on" : "off") : "none") << " stored " << c.stored;
  }
  keep_passwords_choice(store_, id, false);
  keep_passwords_choice(store_, id, true);
  // Choices are kept as strings among the store's collapsed flags. Recording "on" after "off" has
  // to replace the entry: a second one would leave two contradictory flags for one connection.
  EXPECT_EQ(
      std::ranges::count_if(store_.collapsed,
                            [](const std::string& f) { return f.starts_with("ui:passwords"); }),
      1);
  keep_passwords_choice(store_, id, false);
  auto copy = duplicate_saved_connection(store_, id);
  ASSERT_TRUE(copy);
  // Compares an optional with false, so it passes only when a choice is recorded and is off; a
  // missing choice would not be equal.
  EXPECT_EQ(passwords_choice(store_, copy->id), false);
  (void)remove_saved_connection(store_, id);
  EXPECT_EQ(passwords_choice(store_, id), std::nullopt);
  // The copy holds its own flag under its own id, so removing the original does not take it away.
  EXPECT_EQ(passwords_choice(store_, copy->id), false);
}

TEST_F(FormActions, ConnectSavesOnlyWhenTheFormAsksForIt) {
  ConnectionForm form = pg_form("h", "s");
  DbTarget target = valid(form);
  // Nothing but the connection details is filled in here, so the form is not asking to be saved
  // and the store stays empty.
  ConnectFromForm plain = connect_from_form(store_, form, target, false);
  EXPECT_FALSE(plain.saved);
  EXPECT_TRUE(store_.saved.empty());
  EXPECT_FALSE(plain.request.saved_id);
  ASSERT_TRUE(apply_secrets_plan(plain.on_success));
  EXPECT_EQ(secret(target), "s");
  // The typed password travels inside the request, because at this point it is not in the keyring:
  // it gets there only when on_success is applied.
  ASSERT_TRUE(plain.request.typed);
  EXPECT_EQ(plain.request.typed->password, "s");

  // A category is enough to make connecting save the connection as well. The surrounding spaces
  // are trimmed before it is stored.
  form.category_input = " Trabalho ";
  ConnectFromForm first = connect_from_form(store_, form, target, false);
  EXPECT_TRUE(first.saved);
  ASSERT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].name, "loja");
  EXPECT_EQ(store_.saved[0].category, "Trabalho");
  // The new id is written back into the form, so the next connect from it updates this entry
  // instead of adding a second one.
  EXPECT_EQ(form.editing_id, store_.saved[0].id);
  EXPECT_EQ(first.request.saved_id, store_.saved[0].id);
  ASSERT_TRUE(apply_secrets_plan(first.secrets));
  EXPECT_EQ(saved_secret(store_.saved[0].id), "s");
  form.category_input = "";  // editing: saved again even without organisation
  EXPECT_TRUE(connect_from_form(store_, form, target, false).saved);
  EXPECT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].category, "");

  // With no name typed and no database to take one from, the saved name stays empty and the
  // placeholder falls back to a general text.
  ConnectionForm mysql;
  choose_form_kind(mysql, FormKind::Mysql);
  SavedFromForm unnamed = save_connection_from_form(store_, mysql, valid(mysql));
  EXPECT_EQ(unnamed.name, "");
  update_name_placeholder(mysql);
  EXPECT_EQ(mysql.name_placeholder, "Nome da conexão");
}

TEST_F(FormActions, RemovingASavedConnectionDeletesOnlyItsOwnSecrets) {
  DbTarget a = pg_target("a");
  DbTarget b = pg_target("b");
  // Connections 2 and 3 share target b, and 1 shares target a with the recent entry, so a removal
  // that worked by target would delete somebody else's password.
  store_.saved = {{1, a, "A", {}, "", 0}, {2, b, "B", {}, "", 0}, {3, b, "B2", {}, "", 0}};
  store_.history = {{a, 1, 1}};
  for (std::uint64_t id : {1, 2, 3})
    ASSERT_TRUE(platform::store_password(saved_secret_account(id), "s" + std::to_string(id)));
  ASSERT_TRUE(platform::store_password(db::target_secret_account(a), "recente"));
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 1)));
  EXPECT_EQ(saved_secret(1), std::nullopt);
  EXPECT_EQ(secret(a), "recente");  // the recent entry's own
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 2)));
  EXPECT_EQ(saved_secret(2), std::nullopt);
  EXPECT_EQ(saved_secret(3), "s3");
  ASSERT_TRUE(apply_secrets_plan(remove_saved_connection(store_, 3)));
  // Removes the last remaining secret, the one under a's target account. That makes the empty
  // keyring below a check on all the removals together.
  ASSERT_TRUE(apply_secrets_plan(remove_recent_connection(store_, {a, 1, 1})));
  EXPECT_TRUE(keyring_->empty());
  EXPECT_TRUE(store_.saved.empty());
  EXPECT_TRUE(store_.history.empty());
  // An id that is not in the store gives an empty plan rather than an error.
  EXPECT_TRUE(remove_saved_connection(store_, 42).empty());
}

TEST_F(FormActions, DuplicateFindsAFreeName) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  // Names are compared ignoring case for ASCII letters only. "LOJA (CÓPIA)" therefore does not
  // block "Loja (cópia)", since Ó and ó count as different, while "loja (cópia)" does and pushes
  // the result to "(cópia 2)". With that taken as well, the number goes on to 3.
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
  // The only id in the store is 5, so the copy gets 6.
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
  // One item takes the singular, zero and the rest the plural. A missing file size drops the last
  // part of the text. Sizes step by 1024: 1023 stays in bytes, 1536 / 1024 is 1.5 KB, and 2500000
  // / 1048576 is about 2.38, shown as 2.4 MB.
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
  // Exactly 1024 * 1024 already counts as the larger unit, so it is not shown as 1024.0 KB.
  EXPECT_EQ(file_size_text(1048576), "1.0 MB");
}

TEST_F(FormActions, RecentListCountsAndKeepsTheNewestThirty) {
  DbTarget first = pg_target("h0");
  store_.saved = {{1, first, "A", {}, "", 0}, {2, first, "A2", {}, "", 0}};
  // The returned plan holds the secrets of entries pushed off the list. Nothing is pushed off
  // here, so it is empty; opening the same connection again updates its entry instead of adding
  // one.
  EXPECT_TRUE(record_connection_use(store_, first, 2, 100).empty());
  EXPECT_TRUE(record_connection_use(store_, first, 2, 101).empty());
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_EQ(store_.history[0].count, 2u);
  EXPECT_EQ(store_.history[0].opened, 101u);
  // Only the saved connection that was opened moves.
  EXPECT_EQ(store_.saved[0].last_opened, 0u);
  // Both saved connections have the same target, so the id passed in decides which one gets the
  // new time.
  EXPECT_EQ(store_.saved[1].last_opened, 101u);
  // Set to the maximum by hand: one more use has to leave it there, where a plain increment of an
  // unsigned count would wrap to 0.
  store_.history[0].count = std::numeric_limits<std::uint32_t>::max();
  record_connection_use(store_, first, 2, 102);
  EXPECT_EQ(store_.history[0].count, std::numeric_limits<std::uint32_t>::max());

  // 29 more recent-only entries, each with a stored password, opened later.
  for (int i = 1; i < 30; ++i) {
    DbTarget t = pg_target("h" + std::to_string(i));
    ASSERT_TRUE(platform::store_password(db::target_secret_account(t), "s"));
    // Times run from 201 to 229, all later than the 102 of h0, which makes h0 the oldest of the 30
    // and the next to go.
    record_connection_use(store_, t, std::nullopt, 200 + i);
  }
  ASSERT_EQ(store_.history.size(), 30u);
  // The 31st drops the oldest: h0, whose recent secrets go; the saved entries keep theirs.
  ASSERT_TRUE(platform::store_password(db::target_secret_account(first), "s"));
  ASSERT_TRUE(platform::store_password(saved_secret_account(1), "s"));
  // Adding h30 exceeds the limit of 30, so h0 leaves the list and the plan deletes the password
  // under its target's account. Saved connection 1 has the same target but keeps its password in
  // its own account.
  ASSERT_TRUE(
      apply_secrets_plan(record_connection_use(store_, pg_target("h30"), std::nullopt, 300)));
  ASSERT_EQ(store_.history.size(), 30u);
  EXPECT_EQ(store_.history.front().target, pg_target("h30"));
  // The list is kept newest first, so the entry to drop is at the end.
  for (std::size_t i = 1; i < store_.history.size(); ++i) {
    EXPECT_GE(store_.history[i - 1].opened, store_.history[i].opened);
  }
  EXPECT_EQ(secret(first), std::nullopt);
  EXPECT_EQ(saved_secret(1), "s");
  // The next drops h1, a recent-only connection: its secrets go.
  ASSERT_TRUE(
      apply_secrets_plan(record_connection_use(store_, pg_target("h31"), std::nullopt, 301)));
  EXPECT_EQ(store_.history.size(), 30u);
  // With h0 gone, h1 (time 201) was the oldest. Checking h2 as well shows that only one entry is
  // dropped for each one added.
  EXPECT_EQ(secret(pg_target("h1")), std::nullopt);
  EXPECT_EQ(secret(pg_target("h2")), "s");
}

// Two saved connections to one server (one of them read-only) are two recent entries, each
// shown as the connection that was opened; an older file's entry of that server is taken
// over by the first one opened.
TEST_F(FormActions, RecentEntriesAreTheSavedConnectionsOpened) {
  DbTarget rw = pg_target("h");
  DbTarget ro = rw;
  std::get<db::PgConfig>(ro).read_only = true;
  store_.saved = {{1, rw, "cache", {}, "", 0}, {2, ro, "ro", ConnectionColor::Red, "", 0}};
  // An entry with no saved id, as older files have it, and with 4 uses already counted.
  store_.history = {{rw, 50, 4}};
  // The entry's target is the read-write one, yet opening the read-only connection claims it: the
  // entry takes that connection's id and target, and its count goes from 4 to 5.
  record_connection_use(store_, ro, 2, 100);
  ASSERT_EQ(store_.history.size(), 1u) << "the older entry is taken over";
  EXPECT_EQ(store_.history[0].saved_id, 2u);
  EXPECT_EQ(store_.history[0].target, ro);
  // The existing entry now belongs to connection 2, so opening connection 1 starts a second one
  // with a count of 1.
  record_connection_use(store_, rw, 1, 200);
  record_connection_use(store_, ro, 2, 300);
  ASSERT_EQ(store_.history.size(), 2u);
  std::vector<RecentRow> rows = recent_rows(store_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "ro");
  EXPECT_EQ(rows[0].color, ConnectionColor::Red);
  ASSERT_TRUE(rows[0].twin);
  EXPECT_EQ(rows[0].twin->id, 2u);
  EXPECT_EQ(rows[0].entry.target, ro);
  // The 4 uses taken over plus the two opens of connection 2.
  EXPECT_EQ(rows[0].entry.count, 6u);
  EXPECT_EQ(rows[1].label, "cache");
  EXPECT_EQ(rows[1].twin->id, 1u);
  EXPECT_EQ(rows[1].entry.count, 1u);
  // A saved connection removed since: its entry shows the server, as an unsaved one.
  store_.saved.erase(store_.saved.begin() + 1);
  rows = recent_rows(store_);
  EXPECT_FALSE(rows[0].twin);
  // Connection 1 reaches the same server, but the entry was not opened through it, so the row must
  // not borrow its name.
  EXPECT_NE(rows[0].label, "cache");
}

TEST_F(FormActions, FailedRowConnectLoadsTheClickedSavedConnection) {
  DbTarget target = pg_target("h");
  // Both have the same target, and the one not clicked comes first: a lookup by target would load
  // "Outra" instead of "Loja".
  store_.saved = {{2, target, "Outra", ConnectionColor::Green, "", 0},
                  {3, target, "Loja", ConnectionColor::Pink, "Clientes", 0}};
  ConnectionForm form;
  // The 3 at the end of the request is the id of the clicked connection. The typed password is put
  // back so the user can correct it.
  load_failed_connect_into_form(form, store_, {target, false, std::nullopt, 3}, {"velha", {}});
  EXPECT_EQ(form.editing_id, 3u);
  EXPECT_EQ(form.name_input, "Loja");
  EXPECT_EQ(form.category_input, "Clientes");
  EXPECT_EQ(form.color, ConnectionColor::Pink);
  EXPECT_EQ(form.password_input, "velha");
  EXPECT_EQ(validate_connection_form(form), target);

  // A recent row, or a saved one removed meanwhile: a new connection to save.
  for (std::optional<std::uint64_t> id :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(9)}) {
    // The form still holds connection 3 from the load above. If its id were not cleared, the next
    // save would overwrite "Loja" with this target.
    load_failed_connect_into_form(form, store_, {target, false, std::nullopt, id}, {});
    EXPECT_FALSE(form.editing_id);
    EXPECT_EQ(form.name_input, "");
  }
  load_failed_connect_into_form(form, store_,
                                {pg_target("outro"), false, std::nullopt, std::nullopt}, {});
  EXPECT_FALSE(form.editing_id);
  EXPECT_EQ(form.name_input, "");
  EXPECT_TRUE(form.save_passwords);
}

// A PostgreSQL target through SSH with the given authentication and jump host.
DbTarget tunnel_target(db::SshAuth auth, std::optional<db::SshBastion> bastion = std::nullopt) {
  db::PgConfig pg;
  pg.host = "db";
  pg.port = 5432;
  pg.user = "app";
  pg.database = "loja";
  pg.ssh = db::SshConfig{"bastiao", 22, "ana", std::move(auth), std::move(bastion), 60};
  return pg;
}

TEST(SecretAccounts, TunnelsThatDifferOnlyInTheirAuthenticationKeepApart) {
  // All six reach the same database through the same SSH host and user. They differ only in how
  // they authenticate and, for the last two, in the port of the jump host.
  const std::vector<DbTarget> targets = {
      tunnel_target(db::SshPassword{}),
      tunnel_target(db::SshKeyFile{"/home/ana/.ssh/id_rsa"}),
      tunnel_target(db::SshKeyFile{"/home/ana/.ssh/id_ed25519"}),
      tunnel_target(db::SshAgent{}),
      tunnel_target(db::SshAgent{}, db::SshBastion{"salto", 22, "ana"}),
      tunnel_target(db::SshAgent{}, db::SshBastion{"salto", 2222, "ana"}),
  };
  std::set<std::string> accounts;
  for (const DbTarget& t : targets) {
    // The key ignores the tunnel's authentication, so it is equal for all six. That is why it
    // cannot name the secrets' account: two tunnels would share one password entry.
    EXPECT_EQ(connection_key(t), connection_key(targets[0]));  // preferences stay shared
    accounts.insert(db::target_secret_account(t));
  }
  // A set drops duplicates, so equal sizes mean that no two targets got the same account.
  EXPECT_EQ(accounts.size(), targets.size());
  // Without a tunnel, the account is the key older versions used.
  DbTarget plain = pg_target("h");
  EXPECT_EQ(db::target_secret_account(plain), connection_key(plain));
  // A saved connection's is its own, whatever its target.
  EXPECT_EQ(secret_account(plain, 7), "saved:7");
  EXPECT_NE(secret_account(plain, 7), secret_account(plain, 8));
  EXPECT_EQ(secret_account(plain, std::nullopt), connection_key(plain));
}

TEST_F(FormActions, OldKeyEntriesMoveToEachConnectionsOwnAccount) {
  const DbTarget by_password = tunnel_target(db::SshPassword{});
  const DbTarget by_agent = tunnel_target(db::SshAgent{});
  const DbTarget direct = pg_target("direto");
  const DbTarget gone = pg_target("so-salvo");
  // Both tunnels have this same key, so one old entry has to serve connections 1 and 2 and the
  // recent one.
  const std::string tunnel_key = connection_key(by_password);
  for (const auto& [account, secret] :
       std::vector<std::pair<std::string, std::string>>{{tunnel_key, "banco"},
                                                        {platform::ssh_account(tunnel_key), "ssh"},
                                                        {connection_key(direct), "direta"},
                                                        {connection_key(gone), "salva"}}) {
    ASSERT_TRUE(platform::store_password(account, secret));
  }
  // Saved 5 already has a password of its own: kept.
  ASSERT_TRUE(platform::store_password(saved_secret_account(5), "própria"));
  store_.saved = {{1, by_password, "A", {}, "", 0},
                  {2, by_agent, "C", {}, "", 0},
                  {3, direct, "D", {}, "", 0},
                  {4, gone, "S", {}, "", 0},
                  {5, gone, "S2", {}, "", 0}};
  // Only by_agent and direct are recent. The old entry of gone is used by saved connections alone,
  // so it can be deleted after the move, whereas the one of direct is still needed.
  store_.history = {{by_agent, 1, 1}, {direct, 2, 1}};
  SecretsPlan plan = move_key_secrets(store_);
  ASSERT_TRUE(apply_secrets_plan(plan));

  struct Expect {
    std::string account;
    std::optional<std::string> secret;
  };
  // The shared tunnel entry is copied to each user before it goes: "banco" ends up with
  // connections 1 and 2 and with the recent tunnel.
  for (const Expect& e : std::vector<Expect>{
           {saved_secret_account(1), "banco"},
           {platform::ssh_account(saved_secret_account(1)), "ssh"},
           {saved_secret_account(2), "banco"},
           {platform::ssh_account(saved_secret_account(2)), "ssh"},
           {saved_secret_account(3), "direta"},
           {saved_secret_account(4), "salva"},
           {saved_secret_account(5), "própria"},
           // The recent tunnel's entry moved to its own account too.
           {db::target_secret_account(by_agent), "banco"},
           // The old tunnel entries and the old entry only saved connections used: gone.
           {tunnel_key, std::nullopt},
           {platform::ssh_account(tunnel_key), std::nullopt},
           {connection_key(gone), std::nullopt},
           // Still the account of the recent entry without a tunnel.
           {connection_key(direct), "direta"}}) {
    EXPECT_EQ(platform::load_password(e.account), e.secret) << e.account;
  }
  // Once the flag is set there is nothing left to move.
  store_.collapsed.emplace_back(kSecretsMovedFlag);
  EXPECT_TRUE(move_key_secrets(store_).empty());
  EXPECT_TRUE(move_key_secrets(ConnectionStore{}).empty());
}

// The old entry may hold the only copy of a password, so deletions have to wait until the copies
// are written. Here the write to connection 1 is refused, and the old entry must survive.
TEST_F(FormActions, AFailedMoveDeletesNothing) {
  const DbTarget target = tunnel_target(db::SshPassword{});
  ASSERT_TRUE(platform::store_password(connection_key(target), "banco"));
  store_.saved = {{1, target, "A", {}, "", 0}};
  keyring_->failing.insert(saved_secret_account(1));
  EXPECT_FALSE(apply_secrets_plan(move_key_secrets(store_)));
  EXPECT_EQ(platform::load_password(connection_key(target)), "banco");
}

TEST_F(FormActions, DuplicatingCopiesTheSecretsToTheCopysOwnAccount) {
  ASSERT_TRUE(platform::store_password(saved_secret_account(1), "p"));
  ASSERT_TRUE(platform::store_password(platform::ssh_account(saved_secret_account(1)), "s"));
  ASSERT_TRUE(apply_secrets_plan(duplicate_secrets(1, 2)));
  EXPECT_EQ(saved_secret(2), "p");
  EXPECT_EQ(saved_ssh_secret(2), "s");
  // Overwrites the copy's SSH password afterwards, to show that the original's entry is separate
  // from it.
  ASSERT_TRUE(platform::store_password(platform::ssh_account(saved_secret_account(2)), "k"));
  EXPECT_EQ(saved_ssh_secret(1), "s");
}

TEST(ConnectErrors, ThoseThatAskForAPassword) {
  struct Case {
    const char* error;
    bool asks;
  };
  // Only errors saying that no password was given should lead to asking for one. The two "Access
  // denied" texts differ in a single word: "password: NO" asks, while "password: YES" means one
  // was sent and rejected. A plain "senha incorretos" does not tell the two apart, so it does not
  // ask.
  for (const Case& c : std::vector<Case>{
           {"connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no password "
            "supplied",
            true},
           {"Usuário ou senha incorretos (Access denied for user 'app'@'localhost' (using "
            "password: NO))",
            true},
           {"O servidor pede senha: informe a senha da conexão", true},
           {"Não foi possível conectar ao servidor: o servidor pede uma senha, e nenhuma foi "
            "informada",
            true},
           {"usuário ou senha incorretos", false},
           {"Usuário ou senha incorretos (Access denied for user 'app'@'localhost' (using "
            "password: YES))",
            false},
           {"Usuário ou senha incorretos", false}}) {
    EXPECT_EQ(asks_for_password(c.error), c.asks) << c.error;
  }
}

}  // namespace
}  // namespace tavoln::ui
