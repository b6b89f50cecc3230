// The form's Test and Connect against the real servers the suite starts, and a SQLite file:
// what the user sees (toasts, the form) and what the store keeps afterwards.
#include "screens/home/connection_form_model.h"

#include "screens/home/form_validation.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "db/script.h"
#include "platform/background.h"
#include "platform/credentials.h"
#include "store/identity.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/scoped_env.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// One emission of the model's toast signal. Tests compare the kind, the exact wording and how many
// arrived.
struct Toast {
  ToastKind kind;
  std::string text;
};

// googletest builds a new fixture object per test, so the store, model, toasts and counters start
// fresh each time. A test plays the user: it writes model_.form directly, calls a click method,
// waits for the matching flag to drop, and then reads what the signals left in the members below.
class FormModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the test body runs, so passwords go to memory and not to the desktop's
    // keyring. Tests that need a failing or slow keyring replace this one in their body.
    platform::set_credential_store(std::make_shared<platform::MemoryCredentialStore>());
    // Connected without a context object, so the lambda runs inside the emit itself. A toast
    // raised during a click is therefore already in toasts_ when the click returns.
    QObject::connect(&model_, &ConnectionFormModel::toast,
                     [this](ToastKind kind, const std::string& text) {
                       toasts_.push_back({kind, text});
                     });
    // Moving the pointer into opened_ keeps the connection alive after the signal, so a test can
    // inspect it. saved_id tells which stored row was opened.
    QObject::connect(
        &model_, &ConnectionFormModel::connection_opened,
        [this](std::shared_ptr<db::OpenedConnection> c, std::optional<std::uint64_t> saved_id) {
          opened_ = std::move(c);
          opened_id_ = saved_id;
        });
    QObject::connect(&model_, &ConnectionFormModel::password_wanted,
                     [this] { ++password_wanted_; });
  }
  void TearDown() override { platform::set_credential_store(nullptr); }

  // Runs Test and waits for its toast.
  Toast run_test() {
    // Call this with toasts_ empty: the count checked below is the total since the last clear, not
    // what this call added. Tests that run it twice clear the vector in between.
    model_.test_connection_click();
    // The click must raise the flag before it returns. Otherwise the wait below would end at once,
    // before any result.
    EXPECT_TRUE(model_.testing);
    model_.test_connection_click();  // refused while the first runs: one toast in the end
    // qWaitFor keeps processing events while it waits, which lets results posted to this thread
    // arrive; a plain sleep would hold them back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.testing; }, 60000));
    EXPECT_EQ(toasts_.size(), 1u);
    // Without a toast the caller gets one with an empty text, so its own text checks fail instead
    // of back() being called on an empty vector.
    return toasts_.empty() ? Toast{} : toasts_.back();
  }
  // Returns when the attempt is over, whether it worked or not, and at once if none is running.
  // Callers tell the outcome from opened_ and toasts_.
  void wait_connect() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.connecting; }, 60000));
  }

  // Writes the kind and these five fields and leaves the rest to the caller, so tests that reuse a
  // form clear it first. An empty password yields a target for the cases where the password is
  // stored elsewhere or is missing.
  void pg_form(const std::string& password) {
    test::PgServer s = test::pg_server();
    choose_form_kind(model_.form, FormKind::Postgres);
    model_.form.host_input = s.host;
    model_.form.port_input = std::to_string(s.port);
    model_.form.user_input = s.user;
    model_.form.database_input = s.db;
    model_.form.password_input = password;
  }

  // Lets every background job end, then delivers what they post to the UI thread.
  static void drain() {
    // One round is not enough when a delivered result starts another job: that job needs its own
    // wait and delivery. Three rounds cover chains of up to three such steps; a longer chain would
    // need a higher count.
    for (int i = 0; i < 3; ++i) {
      platform::wait_for_background();
      QCoreApplication::processEvents();
    }
  }
  // Keyring work goes on after a click has returned, so call this before checking what the keyring
  // holds or lacks.
  void wait_secrets() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.secrets_pending(); }, 10000));
  }
  // Reads the keyring that is set at the moment, bypassing the model. The account depends on the
  // row's id, so two rows for the same server have separate entries.
  static std::optional<std::string> saved_secret(std::uint64_t id) {
    return platform::load_password(saved_secret_account(id));
  }
  // The SSH secret has an account of its own derived from the row's, so one connection can hold a
  // database password and an SSH secret side by side.
  static std::optional<std::string> saved_ssh_secret(std::uint64_t id) {
    return platform::load_password(platform::ssh_account(saved_secret_account(id)));
  }
  // A row's connect of a saved connection the server wants a password for, with none stored.
  void expect_password_asked(const DbTarget& target) {
    // Expects no earlier toast or prompt, and no password under id 21. A caller that wants a
    // "Salvar senhas" choice in place records it for this same id beforehand.
    store_.saved.push_back({21, target, "Sem senha", ConnectionColor::Default, "", 0});
    model_.start_connect({target, false, std::nullopt, 21});
    wait_connect();
    EXPECT_FALSE(opened_);
    // A failed ASSERT leaves only this helper, and the calling test carries on. It guards the
    // toasts_[0] reads below.
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].kind, ToastKind::Error);
    EXPECT_EQ(toasts_[0].text, kPasswordWanted);
    EXPECT_EQ(password_wanted_, 1);
    // The form must now be editing the row itself, so that a password typed next belongs to
    // connection 21 and not to a new one.
    EXPECT_EQ(model_.form.editing_id, 21u);
    EXPECT_FALSE(model_.form.choosing_kind);
    EXPECT_EQ(model_.form.password_input, "");
  }

  // Must stay declared before model_, which is built from it: members are constructed in order of
  // declaration. The model changes this very object, so tests read the results of a save or
  // connect here.
  ConnectionStore store_;
  ConnectionFormModel model_{store_};
  // Grows until a test clears it, so each size check counts from the last clear.
  std::vector<Toast> toasts_;
  // Stays set until a test resets it. A test that connects more than once has to reset it to tell
  // a new connection from the previous one.
  std::shared_ptr<db::OpenedConnection> opened_;
  std::optional<std::uint64_t> opened_id_;
  int password_wanted_ = 0;
};

// These add no behaviour. They give each group its own suite name, which the label macros below
// use to mark the suites that need a running server.
class HomeFormCommands : public FormModelFixture {};
class HomeFormSqlite : public FormModelFixture {};
class HomeFormPg : public FormModelFixture {};
class HomeFormMysql : public FormModelFixture {};
class HomeFormRedis : public FormModelFixture {};
class HomeFormTunnelSsh : public FormModelFixture {};

// A keyring that cannot be reached for writes.
class DownKeyring : public platform::MemoryCredentialStore {
 public:
  // Only writes fail; lookups still go to the in-memory base. The text returned here has to
  // reappear at the end of the toast.
  std::expected<void, std::string> store(const std::string&, const std::string&) override {
    return std::unexpected(
        std::string("Não foi possível acessar o chaveiro do sistema (Secret Service): fora do ar"));
  }
};

TEST_F(HomeFormCommands, SaveShowsTheNameAndInvalidFormsOnlyTheMessage) {
  model_.choose_kind(FormKind::Postgres);
  // "x" fails validation inside the click, so the three toasts can be counted without waiting, and
  // neither flag may be left raised.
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
  // Fields are written directly, so the model has to be told. The name field stays empty, hence
  // the database "loja" becomes the placeholder and then the name both saves use.
  model_.form_changed();
  EXPECT_EQ(model_.form.name_placeholder, "loja");
  // Two saves with different passwords: the keyring ends with the second one.
  model_.form.password_input = "primeira";
  model_.save_connection_click();
  model_.form.password_input = "segunda";
  model_.save_connection_click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !model_.secrets_pending(); }, 10000));
  // Two saves but one row: the first save leaves the form editing the new connection, and the
  // second updates it.
  ASSERT_EQ(store_.saved.size(), 1u);
  // The writes must finish in the order of the clicks. If they could overtake each other,
  // "primeira" might be what remains.
  EXPECT_EQ(saved_secret(store_.saved[0].id), "segunda");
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
  // The order matters: the row is stored and announced first, and the keyring's failure arrives
  // afterwards as a second toast without undoing the save.
  ASSERT_EQ(toasts_.size(), 2u);
  EXPECT_EQ(toasts_[0].text, "Conexão \"Vendas\" salva");
  EXPECT_EQ(toasts_[1].kind, ToastKind::Error);
  EXPECT_EQ(
      toasts_[1].text,
      "Não foi possível guardar a senha no chaveiro do sistema: Não foi possível acessar o chaveiro do sistema "
      "(Secret Service): fora do ar");
}

// A keyring that cannot be read.
class UnreadableKeyring : public platform::MemoryCredentialStore {
 public:
  // Only lookup fails. store and accounts still work, so the test can plant an old entry and later
  // see that it was left in place.
  std::expected<std::optional<std::string>, std::string> lookup(const std::string&) override {
    return std::unexpected(std::string("o chaveiro está bloqueado"));
  }
};

TEST_F(HomeFormCommands, OldEntriesMoveOnceAndAFailedMoveWaitsQuietlyForTheNextStart) {
  db::PgConfig pg;
  pg.host = "h";
  pg.port = 5432;
  pg.user = "u";
  pg.database = "d";
  // The same connection has two possible accounts: the old one, connection_key(pg), is derived
  // from its settings, and the new one, saved_secret_account(4), from its id.
  store_.saved = {{4, pg, "Loja", {}, "", 0}};
  struct Case {
    const char* what;
    bool readable;
  };
  // The locked case has to come first, since both share store_ and a successful move leaves its
  // flag there. In the other order the flag would already be present when the locked case checks
  // that it is absent.
  for (const Case& c : std::vector<Case>{{"locked", false}, {"open", true}}) {
    std::shared_ptr<platform::MemoryCredentialStore> keyring =
        c.readable ? std::make_shared<platform::MemoryCredentialStore>()
                   : std::make_shared<UnreadableKeyring>();
    platform::set_credential_store(keyring);
    ASSERT_TRUE(keyring->store(connection_key(pg), "velha"));
    model_.move_old_secrets();
    wait_secrets();
    EXPECT_TRUE(toasts_.empty()) << c.what;
    // The marker for a finished move is an entry in store_.collapsed. It may appear only after a
    // successful move, or the next start would not try again.
    const bool flagged =
        std::ranges::find(store_.collapsed, kSecretsMovedFlag) != store_.collapsed.end();
    EXPECT_EQ(flagged, c.readable) << c.what;
    // Comparing the whole account list also proves the old entry is gone after a move: the open
    // keyring ends with just the account for id 4, the locked one with just the old key.
    EXPECT_EQ(keyring->accounts(),
              std::vector<std::string>{c.readable ? saved_secret_account(4) : connection_key(pg)})
        << c.what;
  }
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
  // The copy is in the store as soon as the click returns, but the form turns to it later, so this
  // has to wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model_.form.editing_id == store_.saved[1].id; }, 10000));
  EXPECT_EQ(model_.form.name_input, "Loja (cópia)");
  EXPECT_EQ(model_.form.category_input, "Clientes");
  // An unknown id is ignored: the toast count stays at the one from the real duplication.
  model_.duplicate_click(999);
  EXPECT_EQ(toasts_.size(), 1u);
}

// A keyring whose writes take a while, as the Secret Service's do behind a prompt.
class SlowKeyring : public platform::MemoryCredentialStore {
 public:
  std::expected<void, std::string> store(const std::string& account,
                                         const std::string& secret) override {
    // The pause comes before the write, so a lookup that ran ahead of it would find nothing. That
    // makes a wrong order show up as an empty password in the form.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return MemoryCredentialStore::store(account, secret);
  }
};

TEST_F(HomeFormCommands, ReadsOfTheKeyringWaitForTheWritesBeforeThem) {
  platform::set_credential_store(std::make_shared<SlowKeyring>());
  model_.choose_kind(FormKind::Postgres);
  model_.form.name_input = "Loja";
  model_.form.password_input = "segredo";
  model_.form.save_passwords = true;
  model_.save_connection_click();
  const std::uint64_t first = store_.saved[0].id;
  // Duplicated while the save's write still runs: the copy starts with the password.
  model_.duplicate_click(first);
  // The save left the form editing the first row, so a different id means the copy has been loaded
  // together with the password read for it.
  TAVOLN_WAIT_UNTIL_MS(model_.form.editing_id != first, 10000);
  EXPECT_EQ(model_.form.password_input, "segredo");
  EXPECT_TRUE(model_.form.save_passwords);
  // Loaded again while a change of the password is still being written.
  model_.form.password_input = "outro";
  model_.save_connection_click();
  // Emptied first, so that "outro" can only come back from the keyring. The row loaded next is the
  // copy, because the form was editing it when the password changed.
  clear_connection_form(model_.form);
  model_.load_saved(store_.saved[1]);
  TAVOLN_WAIT_UNTIL_MS(model_.form.editing_id == store_.saved[1].id, 10000);
  EXPECT_EQ(model_.form.password_input, "outro");
}

TEST_F(HomeFormSqlite, TestReportsObjectsAndSizeThenConnectRecordsTheUse) {
  auto path = test::fresh_temp_dir("home_form_sqlite") / "loja.db";
  std::filesystem::remove(path);
  {
    // This direct call creates the database file. The inner block ends the connection before the
    // form opens the file and its size is measured.
    auto created = db::open_connection(db::SqliteTarget{path.string(), false}, true, std::nullopt);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(db::execute_script(
        created->sql(),
        "CREATE TABLE a(x); CREATE TABLE b(x); CREATE TABLE c(x); CREATE VIEW v AS SELECT 1;"));
  }
  // The path is typed inside quotation marks and before the kind is chosen. The test passes only
  // if the quotes are dropped and choosing the kind keeps the path.
  model_.form.path_input = "\"" + path.string() + "\"";
  choose_form_kind(model_.form, FormKind::Sqlite);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success);
  EXPECT_TRUE(t.text.starts_with("Conexão OK · SQLite 3.")) << t.text;
  // Tables a, b and c and the view v give "3 tabelas, 1 view", with the singular for one. The size
  // must be worded by the same file_size_text.
  EXPECT_TRUE(t.text.ends_with(" · 3 tabelas, 1 view · " +
                               file_size_text(std::filesystem::file_size(path))))
      << t.text;
  EXPECT_TRUE(store_.history.empty());  // Test stores nothing

  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_);
  EXPECT_TRUE(opened_->is_sql());
  // Connecting without a name or category adds to the history but creates no saved row.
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

TAVOLN_TEST_LABELS(HomeFormPg, pg);

TEST_F(HomeFormPg, TestThenConnectWithTypedPassword) {
  TAVOLN_REQUIRE_PG();
  pg_form(test::pg_server().password);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · PostgreSQL ")) << t.text;

  // With a category filled in, this Connect also saves a row, unlike the SQLite connect above,
  // which had neither name nor category.
  model_.form.category_input = "Trabalho";
  model_.connect_click();
  EXPECT_TRUE(model_.connecting);
  model_.test_connection_click();  // refused while connecting
  // A marker: had the second click been accepted, the row would be called "Outra". The name
  // checked below is still the database's, taken because the name field was empty at the first
  // click.
  model_.form.name_input = "Outra";
  model_.connect_click();  // dropped before anything is saved
  wait_connect();
  ASSERT_TRUE(opened_);
  ASSERT_EQ(store_.saved.size(), 1u);
  EXPECT_EQ(store_.saved[0].name, test::pg_server().db);
  EXPECT_EQ(model_.form.editing_id, store_.saved[0].id);
  EXPECT_GT(store_.saved[0].last_opened, 0u);
  ASSERT_EQ(store_.history.size(), 1u);
  // The single toast is the one from run_test. A successful connect and the two refused clicks add
  // none.
  EXPECT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(opened_id_, store_.saved[0].id);
  // The connection can open before the password has reached the keyring, so this is polled instead
  // of checked once.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return saved_secret(store_.saved[0].id) == test::pg_server().password; }, 10000));
}

TEST_F(HomeFormPg, WrongStoredPasswordGivesTheSavedConnectionBackInTheForm) {
  TAVOLN_REQUIRE_PG();
  pg_form("");
  // Validation turns the filled form into the DbTarget that a saved row holds. The password field
  // is empty here; the wrong one goes into the keyring under the row's id, 8.
  DbTarget target = *validate_connection_form(model_.form);
  ASSERT_TRUE(platform::store_password(saved_secret_account(8), "errada"));
  store_.saved.push_back({8, target, "Produção", ConnectionColor::Orange, "Clientes", 0});
  // Cleared so that the name, category, colour and password checked below must have come from the
  // row and the keyring.
  clear_connection_form(model_.form);

  model_.start_connect({target, false, std::nullopt, 8});  // a double click on the saved row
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
  // A failed attempt counts as no use: nothing enters the history and the row's last_opened stays
  // 0.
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
  // Nor is the wrong password of this unsaved connection kept.
  drain();
  wait_secrets();
  // A connection without a row has no id, so its account is derived from the target instead.
  // Draining first makes sure a late write would already be visible here.
  EXPECT_EQ(
      platform::load_password(db::target_secret_account(*validate_connection_form(model_.form))),
      std::nullopt);
  EXPECT_EQ(saved_secret(8), "errada");
}

TEST_F(HomeFormPg, ASavedConnectionWithoutItsPasswordAsksForIt) {
  TAVOLN_REQUIRE_PG();
  pg_form("");
  expect_password_asked(*validate_connection_form(model_.form));
}

// A connection saved with "Salvar senhas" on and no password asks for it; the password typed
// then is kept in the keyring for the next connect, and "Salvar senhas" shows what the user
// chose, also when they turn it off.
TEST_F(HomeFormPg, APasswordTypedWhenAskedIsKeptAsTheUserChose) {
  TAVOLN_REQUIRE_PG();
  pg_form("");
  const DbTarget target = *validate_connection_form(model_.form);
  const std::string password = test::pg_server().password;
  // With an empty password the server would have nothing to ask for, and the steps below would
  // prove nothing.
  ASSERT_FALSE(password.empty());
  // Recorded under id 21 before the row exists; the helper then adds the row with that same id.
  keep_passwords_choice(store_, 21, true);
  expect_password_asked(target);
  EXPECT_TRUE(model_.form.save_passwords);
  model_.form.password_input = password;
  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_) << (toasts_.empty() ? "" : toasts_.back().text);
  drain();
  wait_secrets();
  EXPECT_EQ(saved_secret(21), password);
  auto written = write_store_json(store_);
  ASSERT_TRUE(written) << written.error();
  // The password belongs in the keyring alone, so it must not turn up in the text written for the
  // store's file.
  EXPECT_EQ(written->find(password), std::string::npos);

  // The next time the form opens it, the password is there and the option on.
  clear_connection_form(model_.form);
  model_.load_saved(store_.saved[0]);
  TAVOLN_WAIT_UNTIL_MS(model_.form.editing_id == 21u, 10000);
  EXPECT_TRUE(model_.form.save_passwords);
  EXPECT_EQ(model_.form.password_input, password);

  // Turned off and saved: nothing kept, and the option stays off, in this store and as read
  // back from its file.
  model_.form.save_passwords = false;
  model_.save_connection_click();
  drain();
  wait_secrets();
  EXPECT_EQ(saved_secret(21), std::nullopt);
  auto reread = read_store_json(*write_store_json(store_));
  ASSERT_TRUE(reread) << reread.error();
  // Checks the store in memory and the one parsed back from its JSON. Each gets a new model, so
  // the option can only come from the store and not from what model_ remembers.
  for (ConnectionStore* store : {&store_, &*reread}) {
    ConnectionFormModel model(*store);
    model.load_saved(store->saved[0]);
    TAVOLN_WAIT_UNTIL_MS(model.form.editing_id == 21u, 10000);
    EXPECT_FALSE(model.form.save_passwords);
    EXPECT_EQ(model.form.password_input, "");
  }
}

// A PostgreSQL server that accepts the connection and never answers: a connect to it waits
// until the listener closes.
class SilentServer {
 public:
  SilentServer() : fd_(test::listen_loopback(port_)) {}
  ~SilentServer() { close(); }
  // The global ::close needs its qualifier, because inside the class plain close names this
  // method. Setting fd_ to -1 turns a second call into a no-op, so a test may close early and the
  // destructor still run.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  // Must stay declared before fd_. Members are initialised in this order, so port_ is set to 0
  // first and then filled by listen_loopback while fd_ is initialised; swapped, the 0 would
  // overwrite the real port.
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

TEST_F(HomeFormPg, CancelFreesTheFormAndDropsTheLateResult) {
  TAVOLN_REQUIRE_PG();
  struct Case {
    const char* what;
    bool silent;  // the late result is a failure; else a connection, closed unseen
    bool test;    // Test rather than Connect
  };
  // The silent cases hang until the listener closes and then fail; the other one reaches the real
  // server and succeeds after the cancel. None of the three may leave a trace.
  for (const Case& c : std::vector<Case>{
           {"late failure", true, false}, {"late success", false, false}, {"test", true, true}}) {
    SilentServer silent;
    clear_connection_form(model_.form);
    pg_form(test::pg_server().password);
    if (c.silent) model_.form.port_input = std::to_string(silent.port());
    toasts_.clear();
    if (c.test) model_.test_connection_click();
    else model_.connect_click();
    EXPECT_TRUE(model_.testing || model_.connecting) << c.what;
    // Cancel must lower both flags before it returns, although the job behind it is still running.
    model_.cancel_click();
    EXPECT_FALSE(model_.testing) << c.what;
    EXPECT_FALSE(model_.connecting) << c.what;
    const ConnectionForm before = model_.form;
    // Without this the silent connect would keep its background job alive and drain would be left
    // waiting for it.
    silent.close();
    drain();
    wait_secrets();
    EXPECT_TRUE(toasts_.empty()) << c.what << ": " << (toasts_.empty() ? "" : toasts_[0].text);
    EXPECT_FALSE(opened_) << c.what;
    EXPECT_TRUE(store_.history.empty()) << c.what;
    EXPECT_EQ(model_.form.host_input, before.host_input) << c.what;
    // The typed password must not be kept under the unsaved connection's account either, even when
    // the late result was a success.
    EXPECT_EQ(
        platform::load_password(db::target_secret_account(*validate_connection_form(model_.form))),
        std::nullopt)
        << c.what;
  }
}

TEST_F(HomeFormPg, AnotherRowReplacesTheRunningConnect) {
  TAVOLN_REQUIRE_PG();
  SilentServer silent;
  pg_form("x");
  model_.form.port_input = std::to_string(silent.port());
  DbTarget hanging = *validate_connection_form(model_.form);
  auto path = test::fresh_temp_dir("home_form_replace") / "b.db";
  {
    auto created = db::open_connection(db::SqliteTarget{path.string(), false}, true, std::nullopt);
    ASSERT_TRUE(created) << created.error();
  }
  DbTarget file = db::SqliteTarget{path.string(), false};
  // Row 1 points at the server that never answers, row 2 at a file that opens.
  store_.saved = {{1, hanging, "Lenta", {}, "", 0}, {2, file, "Arquivo", {}, "", 0}};
  clear_connection_form(model_.form);

  model_.start_connect({hanging, false, std::nullopt, 1});
  model_.start_connect({file, false, std::nullopt, 2});  // the second click wins
  // The listener is still open here, so this also shows that the second connect does not wait for
  // the first to end.
  TAVOLN_WAIT_UNTIL_MS(opened_ != nullptr, 60000);
  EXPECT_EQ(opened_id_, 2u);
  EXPECT_FALSE(model_.connecting);
  // Now the first attempt fails and drain delivers that failure. The checks below make sure it is
  // dropped, as the running connect is no longer its own.
  silent.close();
  drain();
  // The first one's failure neither shows nor fills the form.
  EXPECT_TRUE(toasts_.empty()) << (toasts_.empty() ? "" : toasts_[0].text);
  EXPECT_FALSE(model_.form.editing_id);
  EXPECT_TRUE(model_.form.choosing_kind);
  // Only the row that really opened gets a time; the replaced one stays at 0.
  EXPECT_EQ(store_.saved[0].last_opened, 0u);
  EXPECT_NE(store_.saved[1].last_opened, 0u);
}

TAVOLN_TEST_LABELS(HomeFormMysql, mysql);

TEST_F(HomeFormMysql, ASavedConnectionWithoutItsPasswordAsksForIt) {
  TAVOLN_REQUIRE_MYSQL();
  test::MysqlServer s = test::mysql_server();
  // Built directly, with no password set. The form plays no part until the connect fails and the
  // helper finds it filled in.
  db::MysqlConfig my;
  my.host = s.host;
  my.port = static_cast<std::uint16_t>(s.port);
  my.user = s.user;
  my.database = s.db;
  my.ssl = db::SslMode::Disable;
  expect_password_asked(my);
}

TAVOLN_TEST_LABELS(HomeFormRedis, redis);

TEST_F(HomeFormRedis, ASavedConnectionWithoutItsPasswordAsksForIt) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  db::RedisConfig redis;
  redis.host = s.host;
  redis.port = static_cast<std::uint16_t>(s.port);
  redis.ssl = db::SslMode::Disable;
  expect_password_asked(redis);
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
  // The product name in the toast comes from the server that answered, not from the MySQL kind
  // chosen in the form.
  EXPECT_TRUE(t.text.starts_with("Conexão OK · MariaDB ")) << t.text;
  model_.connect_click();
  wait_connect();
  ASSERT_TRUE(opened_);
  EXPECT_TRUE(opened_->is_sql());
  // Test ran first and added nothing, so the single entry is Connect's.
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
  // The explicit plus sign must be accepted as database 0.
  model_.form.database_input = "+0";
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · Redis 7.")) << t.text;
  // Matches both the singular "chave" and the plural "chaves", since the number of keys on the
  // server is not fixed by this test.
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

TAVOLN_TEST_LABELS(HomeFormTunnelSsh, ssh, pg);

TEST_F(HomeFormTunnelSsh, TestThroughTheJumpHostWithAnEncryptedKey) {
  TAVOLN_REQUIRE_PG();
  TAVOLN_REQUIRE_SSH();
  test::SshServer srv = test::ssh_server();
  // Both sshd keys known through the user's known_hosts file of a private home folder.
  auto home = test::fresh_temp_dir("home_form_ssh");
  std::filesystem::create_directories(home / ".ssh");
  std::filesystem::copy_file(srv.host_keys, home / ".ssh" / "known_hosts");
  // Both variables stay in force until the test ends, so the connects below look for known_hosts
  // in the private folder and not in the real home.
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
  // The jump host is the same machine on another port: the connection goes in through jump_port
  // and on to port. Only its host and port are typed here.
  model_.form.bastion_enabled = true;
  model_.form.bastion_host_input = srv.host;
  model_.form.bastion_port_input = std::to_string(srv.jump_port);
  Toast t = run_test();
  EXPECT_EQ(t.kind, ToastKind::Success) << t.text;
  EXPECT_TRUE(t.text.starts_with("Conexão OK · PostgreSQL ")) << t.text;

  toasts_.clear();
  // The key is encrypted, so without its pass phrase the test has to fail. A success would mean
  // the phrase from the previous run had been reused.
  model_.form.ssh_passphrase_input = "";
  Toast no_pass = run_test();
  EXPECT_EQ(no_pass.kind, ToastKind::Error);
  EXPECT_TRUE(no_pass.text.starts_with("Falha no teste: ")) << no_pass.text;
}

TEST_F(HomeFormTunnelSsh, SavedTunnelsThatDifferOnlyInTheirAuthenticationKeepTheirOwnSecrets) {
  TAVOLN_REQUIRE_PG();
  TAVOLN_REQUIRE_SSH();
  test::SshServer srv = test::ssh_server();
  auto home = test::fresh_temp_dir("home_form_ssh_auths");
  std::filesystem::create_directories(home / ".ssh");
  // A normal user's sshd has no password logins: there "A" holds its own secret as the pass
  // phrase of the authorised Ed25519 key, encrypted afresh in a copy.
  const bool by_password = !srv.password.empty();
  const std::filesystem::path a_key = home / "a_key";
  const std::string a_secret = by_password ? srv.password : "frase-de-A";
  if (!by_password) {
    // Works on a copy because ssh-keygen -p rewrites the key file in place, and the suite's own
    // key must stay without this phrase.
    std::filesystem::copy_file(srv.key_ed25519, a_key);
    // ssh-keygen refuses a private key that others can read, so access is cut to the owner first.
    std::filesystem::permissions(
        a_key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // -P gives the old, empty phrase and -N the new one, so ssh-keygen asks nothing and the test
    // cannot stall at a prompt.
    const std::string reencrypt =
        "ssh-keygen -q -p -P '' -N '" + a_secret + "' -f '" + a_key.string() + "' >/dev/null";
    ASSERT_EQ(std::system(reencrypt.c_str()), 0);
  }
  std::filesystem::copy_file(srv.host_keys, home / ".ssh" / "known_hosts");
  test::ScopedEnv home_env("HOME", home.string());
  test::ScopedEnv data_env("XDG_DATA_HOME", (home / "data").string());
  test::ScopedEnv agent_env("SSH_AUTH_SOCK", srv.agent_socket);
  // Clearing first also drops editing_id, so the next save creates a new row instead of
  // overwriting the previous one. All three connections share host, port and user and differ in
  // how they log in.
  auto tunnel_form = [&](const std::string& name, SshAuthChoice auth) {
    clear_connection_form(model_.form);
    pg_form(test::pg_server().password);
    model_.form.name_input = name;
    model_.form.ssh_enabled = true;
    model_.form.ssh_host_input = srv.host;
    model_.form.ssh_port_input = std::to_string(srv.port);
    model_.form.ssh_user_input = srv.user;
    model_.form.ssh_auth = auth;
    model_.form_changed();
  };
  // Looks the row up by id. The reference points into the vector, so it is used at once and not
  // kept across a save that could add a row.
  auto saved = [&](std::uint64_t id) -> SavedConnection& {
    auto it = std::ranges::find(store_.saved, id, &SavedConnection::id);
    EXPECT_NE(it, store_.saved.end());
    return *it;
  };

  // "A" logs in with the SSH password (or its own key and pass phrase).
  if (by_password) {
    tunnel_form("A", SshAuthChoice::Password);
    model_.form.ssh_password_input = a_secret;
  } else {
    tunnel_form("A", SshAuthChoice::KeyFile);
    model_.form.ssh_key_file_input = a_key.string();
    model_.form.ssh_passphrase_input = a_secret;
  }
  model_.save_connection_click();
  const std::uint64_t a = *model_.form.editing_id;
  // "B", its duplicate, with the encrypted key and its pass phrase.
  model_.duplicate_click(a);
  TAVOLN_WAIT_UNTIL_MS(model_.form.editing_id != a, 10000);
  const std::uint64_t b = *model_.form.editing_id;
  // The copy starts with A's secret.
  EXPECT_EQ(by_password ? model_.form.ssh_password_input : model_.form.ssh_passphrase_input,
            a_secret);
  model_.form.ssh_auth = SshAuthChoice::KeyFile;
  model_.form.ssh_key_file_input = srv.key_rsa;
  model_.form.ssh_passphrase_input = srv.rsa_passphrase;
  model_.form_changed();
  // The form is still editing the copy, so this turns B from A's login to the RSA key. A's stored
  // secret must not change with it.
  model_.save_connection_click();
  // "C", on the same server through the agent, loaded and saved again unchanged.
  tunnel_form("C", SshAuthChoice::Agent);
  model_.save_connection_click();
  const std::uint64_t c = *model_.form.editing_id;
  wait_secrets();
  clear_connection_form(model_.form);
  model_.load_saved(saved(c));
  TAVOLN_WAIT_UNTIL_MS(model_.form.editing_id == c, 10000);
  // Saving an agent connection unchanged must not create a secret for it, nor pick up one from A
  // or B, which use the same server.
  model_.save_connection_click();
  wait_secrets();
  EXPECT_EQ(saved_ssh_secret(a), a_secret);
  EXPECT_EQ(saved_ssh_secret(b), srv.rsa_passphrase);
  EXPECT_EQ(saved_ssh_secret(c), std::nullopt);
  ASSERT_TRUE(toasts_.size() >= 4u);
  toasts_.clear();

  // Each opens with its own secret, as itself; only its last opening moves.
  for (std::uint64_t id : {a, b, c}) {
    // All times are reset in each round, so afterwards a nonzero last_opened can only come from
    // this round's connect.
    for (SavedConnection& s : store_.saved) s.last_opened = 0;
    opened_.reset();
    opened_id_.reset();
    // The targets are nearly alike, so the id passed last has to decide which row's secret is used
    // and which row is stamped.
    model_.start_connect({saved(id).target, false, std::nullopt, id});
    wait_connect();
    ASSERT_TRUE(opened_) << id << ": " << (toasts_.empty() ? "" : toasts_.back().text);
    EXPECT_EQ(opened_id_, id);
    for (const SavedConnection& s : store_.saved)
      EXPECT_EQ(s.last_opened != 0, s.id == id) << "opened " << id << ", stamped " << s.id;
  }
  EXPECT_TRUE(toasts_.empty());

  // B's failed connect gives B back in the form, never A.
  ASSERT_TRUE(platform::store_password(platform::ssh_account(saved_secret_account(b)), "errada"));
  clear_connection_form(model_.form);
  opened_.reset();
  model_.start_connect({saved(b).target, false, std::nullopt, b});
  wait_connect();
  EXPECT_FALSE(opened_);
  EXPECT_EQ(model_.form.editing_id, b);
  // B was saved without renaming, so it still has the name the duplication gave it.
  EXPECT_EQ(model_.form.name_input, "A (cópia)");
  EXPECT_EQ(model_.form.ssh_passphrase_input, "errada");
  EXPECT_EQ(saved_ssh_secret(a), a_secret);
}

}  // namespace
}  // namespace tavoln::ui
