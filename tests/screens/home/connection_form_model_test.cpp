// The form's Test and Connect against the real servers the suite starts, and a SQLite file:
// what the user sees (toasts, the form) and what the store keeps afterwards.
#include "screens/home/connection_form_model.h"

#include "screens/home/form_validation.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "db/script.h"
#include "platform/credentials.h"
#include "store/identity.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/servers.h"

namespace tavoln::ui {
namespace {

struct Toast {
  ToastKind kind;
  std::string text;
};

class FormModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_credential_store(std::make_shared<platform::MemoryCredentialStore>());
    QObject::connect(&model_, &ConnectionFormModel::toast,
                     [this](ToastKind kind, const std::string& text) {
                       toasts_.push_back({kind, text});
                     });
    QObject::connect(&model_, &ConnectionFormModel::connection_opened,
                     [this](std::shared_ptr<db::OpenedConnection> c) { opened_ = std::move(c); });
  }
  void TearDown() override { platform::set_credential_store(nullptr); }

  // Runs Test and waits for its toast.
  Toast run_test() {
    model_.test_connection_click();
    EXPECT_TRUE(model_.testing);
    model_.test_connection_click();  // refused while the first runs: one toast in the end
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.testing; }, 60000));
    EXPECT_EQ(toasts_.size(), 1u);
    return toasts_.empty() ? Toast{} : toasts_.back();
  }
  void wait_connect() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.connecting; }, 60000));
  }

  void pg_form(const std::string& password) {
    test::PgServer s = test::pg_server();
    choose_form_kind(model_.form, FormKind::Postgres);
    model_.form.host_input = s.host;
    model_.form.port_input = std::to_string(s.port);
    model_.form.user_input = s.user;
    model_.form.database_input = s.db;
    model_.form.password_input = password;
  }

  ConnectionStore store_;
  ConnectionFormModel model_{store_};
  std::vector<Toast> toasts_;
  std::shared_ptr<db::OpenedConnection> opened_;
};

class HomeFormCommands : public FormModelFixture {};
class HomeFormSqlite : public FormModelFixture {};
class HomeFormPg : public FormModelFixture {};
class HomeFormMysql : public FormModelFixture {};
class HomeFormRedis : public FormModelFixture {};
class HomeFormTunnelSsh : public FormModelFixture {};

// A keyring that cannot be reached for writes.
class DownKeyring : public platform::MemoryCredentialStore {
 public:
  std::expected<void, std::string> store(const std::string&, const std::string&) override {
    return std::unexpected(
        std::string("Não foi possível acessar o chaveiro do sistema (Secret Service): fora do ar"));
  }
};

TEST_F(HomeFormCommands, SaveShowsTheNameAndInvalidFormsOnlyTheMessage) {
  model_.choose_kind(FormKind::Postgres);
  model_.form.port_input = "x";
  model_.save_connection_click();
  model_.connect_click();
  model_.test_connection_click();
  ASSERT_EQ(toasts_.size(), 3u);
  for (const Toast& t : toasts_) {
    EXPECT_EQ(t.kind, ToastKind::Error);
    EXPECT_EQ(t.text, "A porta do banco precisa ser um número (ex.: 5432).");
  }
  EXPECT_FALSE(model_.testing);
  EXPECT_FALSE(model_.connecting);
  EXPECT_TRUE(store_.saved.empty());

  toasts_.clear();
  model_.form.port_input = "";
  model_.form.database_input = "loja";
  model_.form_changed();
  EXPECT_EQ(model_.form.name_placeholder, "loja");
  // Two saves with different passwords: the keyring ends with the second one.
  model_.form.password_input = "primeira";
  model_.save_connection_click();
  model_.form.password_input = "segunda";
  model_.save_connection_click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.secrets_pending(); }, 10000));
  ASSERT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(platform::load_password(connection_key(store_.saved[0].target)), "segunda");
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_EQ(toasts_[1].kind, ToastKind::Success);
  EXPECT_EQ(toasts_[1].text, "Conexão \"loja\" salva");
}

TEST_F(HomeFormCommands, AKeyringFailureIsShownAndTheConnectionSavedAnyway) {
  platform::set_credential_store(std::make_shared<DownKeyring>());
  model_.choose_kind(FormKind::Mysql);
  model_.form.name_input = "Vendas";
  model_.form.password_input = "s";
  model_.save_connection_click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.secrets_pending(); }, 10000));
  ASSERT_EQ(store_.saved.size(), 1u);
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_EQ(toasts_[0].text, "Conexão \"Vendas\" salva");
  EXPECT_EQ(toasts_[1].kind, ToastKind::Error);
  EXPECT_EQ(
      toasts_[1].text,
      "Não foi possível guardar a senha no chaveiro do sistema: Não foi possível acessar o chaveiro do sistema "
      "(Secret Service): fora do ar");
}

TEST_F(HomeFormCommands, DuplicateStoresACopyAndOpensItInTheForm) {
  model_.choose_kind(FormKind::Postgres);
  model_.form.name_input = "Loja";
  model_.form.category_input = "Clientes";
  model_.save_connection_click();
  toasts_.clear();
  model_.duplicate_click(store_.saved[0].id);
  ASSERT_EQ(store_.saved.size(), 2u);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0].text, "Conexão duplicada como \"Loja (cópia)\"");
  EXPECT_TRUE(QTest::qWaitFor([&] { return model_.form.editing_id == store_.saved[1].id; }, 10000));
  EXPECT_EQ(model_.form.name_input, "Loja (cópia)");
  EXPECT_EQ(model_.form.category_input, "Clientes");
  model_.duplicate_click(999);
  EXPECT_EQ(toasts_.size(), 1u);
}

TEST_F(HomeFormSqlite, TestReportsObjectsAndSizeThenConnectRecordsTheUse) {
  auto path = test::fresh_temp_dir("home_form_sqlite") / "loja.db";
  std::filesystem::remove(path);
  {
    auto created = db::open_connection(db::SqliteTarget{path.string(), false}, true, std::nullopt);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(db::execute_script(
        created->sql(),
        "CREATE TABLE a(x); CREATE TABLE b(x); CREATE TABLE c(x); CREATE VIEW v AS SELECT 1;"));
  }
  model_.form.path_input = "\"" + path.string() + "\"";
  choose_form_kind(model_.form, FormKind::Sqlite);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success);
  EXPECT_TRUE(t.text.starts_with("Conexão OK · SQLite 3.")) << t.text;
  EXPECT_TRUE(t.text.ends_with(" · 3 tabelas, 1 view · " +
                               file_size_text(std::filesystem::file_size(path))))
      << t.text;
  EXPECT_TRUE(store_.history.empty());  // Test stores nothing

  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_);
  EXPECT_TRUE(opened_->is_sql());
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_EQ(store_.history[0].count, 1u);
  EXPECT_TRUE(store_.saved.empty());

  // A missing file is an error, and nothing is created.
  toasts_.clear();
  model_.form.path_input = (path.parent_path() / "nao_existe.db").string();
  Toast missing = run_test();
  EXPECT_EQ(missing.kind, ToastKind::Error);
  EXPECT_TRUE(missing.text.starts_with("Falha no teste: ")) << missing.text;
  EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "nao_existe.db"));
}

TEST_F(HomeFormPg, TestThenConnectWithTypedPassword) {
  TAVOLN_REQUIRE_PG();
  pg_form(test::pg_server().password);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · PostgreSQL ")) << t.text;

  model_.form.category_input = "Trabalho";
  model_.connect_click();
  EXPECT_TRUE(model_.connecting);
  model_.test_connection_click();  // refused while connecting
  model_.form.name_input = "Outra";
  model_.connect_click();  // dropped before anything is saved
  wait_connect();
  ASSERT_TRUE(opened_);
  ASSERT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].name, test::pg_server().db);
  EXPECT_EQ(model_.form.editing_id, store_.saved[0].id);
  EXPECT_GT(store_.saved[0].last_opened, 0u);
  ASSERT_EQ(store_.history.size(), 1u);
  EXPECT_EQ(toasts_.size(), 1u);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return platform::load_password(connection_key(store_.saved[0].target)) ==
               test::pg_server().password;
      },
      10000));
}

TEST_F(HomeFormPg, WrongStoredPasswordGivesTheSavedConnectionBackInTheForm) {
  TAVOLN_REQUIRE_PG();
  pg_form("");
  DbTarget target = *validate_connection_form(model_.form);
  ASSERT_TRUE(platform::store_password(connection_key(target), "errada"));
  store_.saved.push_back({8, target, "Produção", ConnectionColor::Orange, "Clientes", 0});
  clear_connection_form(model_.form);

  model_.start_connect({target, false, std::nullopt});  // a double click on the saved row
  wait_connect();
  EXPECT_FALSE(opened_);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0].kind, ToastKind::Error);
  EXPECT_EQ(toasts_[0].text, "Usuário ou senha incorretos");
  EXPECT_EQ(model_.form.editing_id, 8u);
  EXPECT_EQ(model_.form.name_input, "Produção");
  EXPECT_EQ(model_.form.category_input, "Clientes");
  EXPECT_EQ(model_.form.color, ConnectionColor::Orange);
  EXPECT_EQ(model_.form.password_input, "errada");
  EXPECT_FALSE(model_.form.choosing_kind);
  EXPECT_TRUE(store_.history.empty());
  EXPECT_EQ(store_.saved[0].last_opened, 0u);

  // From the form, a wrong typed password leaves the form as typed.
  toasts_.clear();
  clear_connection_form(model_.form);
  pg_form("outra errada");
  model_.connect_click();
  wait_connect();
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0].text, "Usuário ou senha incorretos");
  EXPECT_EQ(model_.form.password_input, "outra errada");
  EXPECT_FALSE(model_.form.editing_id);
}

TEST_F(HomeFormMysql, TestAndConnect) {
  TAVOLN_REQUIRE_MYSQL();
  test::MysqlServer s = test::mysql_server();
  choose_form_kind(model_.form, FormKind::Mysql);
  model_.form.host_input = s.host;
  model_.form.port_input = std::to_string(s.port);
  model_.form.user_input = s.user;
  model_.form.database_input = s.db;
  model_.form.password_input = s.password;
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · MariaDB ")) << t.text;
  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_);
  EXPECT_TRUE(opened_->is_sql());
  EXPECT_EQ(store_.history.size(), 1u);
}

TEST_F(HomeFormRedis, TestCountsKeysAndConnectOpensTheClient) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  choose_form_kind(model_.form, FormKind::Redis);
  model_.form.host_input = s.host;
  model_.form.port_input = std::to_string(s.port);
  model_.form.password_input = s.password;
  model_.form.ssl_mode = db::SslMode::Disable;
  model_.form.database_input = "+0";
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · Redis 7.")) << t.text;
  EXPECT_NE(t.text.find(" chave"), std::string::npos) << t.text;

  toasts_.clear();
  model_.form.password_input = "errada";
  Toast bad = run_test();
  EXPECT_EQ(bad.kind, ToastKind::Error);
  EXPECT_TRUE(bad.text.starts_with("Falha no teste: ")) << bad.text;

  model_.form.password_input = s.password;
  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_);
  EXPECT_FALSE(opened_->is_sql());
}

TEST_F(HomeFormTunnelSsh, TestThroughTheJumpHostWithAnEncryptedKey) {
  TAVOLN_REQUIRE_PG();
  TAVOLN_REQUIRE_SSH();
  test::SshServer srv = test::ssh_server();
  // Both sshd keys known through the user's known_hosts file of a private home folder.
  auto home = test::fresh_temp_dir("home_form_ssh");
  std::filesystem::create_directories(home / ".ssh");
  std::filesystem::copy_file(srv.host_keys, home / ".ssh" / "known_hosts");
  test::ScopedEnv home_env("HOME", home.string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / "data").string());

  pg_form(test::pg_server().password);
  model_.form.ssh_enabled = true;
  model_.form.ssh_host_input = srv.host;
  model_.form.ssh_port_input = std::to_string(srv.port);
  model_.form.ssh_user_input = srv.user;
  model_.form.ssh_auth = SshAuthChoice::KeyFile;
  model_.form.ssh_key_file_input = "\"" + srv.key_rsa + "\"";
  model_.form.ssh_passphrase_input = srv.rsa_passphrase;
  model_.form.bastion_enabled = true;
  model_.form.bastion_host_input = srv.host;
  model_.form.bastion_port_input = std::to_string(srv.jump_port);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · PostgreSQL ")) << t.text;

  toasts_.clear();
  model_.form.ssh_passphrase_input = "";
  Toast no_pass = run_test();
  EXPECT_EQ(no_pass.kind, ToastKind::Error);
  EXPECT_TRUE(no_pass.text.starts_with("Falha no teste: ")) << no_pass.text;
}

}  // namespace
}  // namespace tavoln::ui
