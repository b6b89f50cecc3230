// The MySQL users tab's model on the MariaDB test server and the program's shell: a new
// account saved and reopened with its grants, a blank name refused, a save failing midway
// read again from the server, the unsaved-work rule, the two-press drop, and the generated
// password on the clipboard marked as a secret. Accounts are prefixed myu_.
#include "screens/mysql_users_view/mysql_users_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>
#include <variant>

#include <fmt/format.h>

#include "app/shell/globals.h"
#include "db/mysql/accounts/accounts_io.h"
#include "db/mysql/mysql_test_support.h"
#include "support/labels.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// One database serves the whole suite. Toasts reach the tests by two routes: the model's view
// events are collected in toasts_, and errors are looked up in the shell's pending list.
class MysqlUsersModelTest : public ::testing::Test {
 protected:
  // Without a configured server there is nothing to prepare, and a failure here would hit the
  // suite before its tests could apply their own server requirement.
  static void SetUpTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    auto c = test::open_mysql_db(database(), true);
    ASSERT_TRUE(c) << c.error();
  }
  // Accounts belong to the server and not to a database, so dropping the database would leave them
  // behind. They are found by prefix and dropped first; a failed drop is ignored so that the rest
  // still go.
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    if (auto c = test::open_mysql_db(database())) {
      if (auto list = db::list_mysql_accounts(c->mysql()))
        for (const auto& a : list->accounts)
          if (a.user.starts_with(prefix())) (void)db::drop_mysql_account(c->mysql(), a);
    }
    test::drop_mysql_db(database());
  }
  static std::string database() { return test::suite_database("MysqlUsersModel"); }
  // The process id keeps two runs on one server apart: process 4321 uses myu_mdl4321_ and cleans
  // up only names starting with that.
  static std::string prefix() { return fmt::format("myu_mdl{}_", static_cast<long>(getpid())); }
  static db::Connection conn() {
    auto c = test::open_mysql_db(database());
    EXPECT_TRUE(c) << c.error();
    return *c;
  }
  // The shell outlives a single test, so an error left by an earlier one could otherwise satisfy
  // error_toast.
  void SetUp() override { test::shell().pending_toasts.clear(); }

  // A model whose list read has ended, with its success toasts recorded.
  std::unique_ptr<MysqlUsersModel> open(const db::Connection& c) {
    auto m = std::make_unique<MysqlUsersModel>(c);
    // The handler writes into the fixture, which outlives the model because each test holds the
    // model in a local variable.
    QObject::connect(m.get(), &MysqlUsersModel::view_event, [this](const ViewEvent& e) {
      if (auto* t = std::get_if<view_event::Toast>(&e)) toasts_.push_back(t->text);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m->loading(); }, kTavolnWaitMs));
    return m;
  }
  // Returns a copy, which stays valid when the model reads its list again. Only the user name is
  // compared; the host is not.
  static std::optional<db::MysqlAccount> find(const MysqlUsersModel& m, const std::string& user) {
    for (const auto& a : m.accounts())
      if (a.user == user) return a;
    return std::nullopt;
  }
  // Matches part of the text, since the server's own message may follow the fixed words.
  static bool error_toast(const std::string& text) {
    for (const auto& t : test::shell().pending_toasts)
      if (t.kind == ToastKind::Error && t.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> toasts_;
};

TAVOLN_TEST_LABELS(MysqlUsersModelTest, mysql);

TEST_F(MysqlUsersModelTest, NewAccountSavedAndReopenedWithItsGrants) {
  TAVOLN_REQUIRE_MYSQL();
  auto m = open(conn());
  ASSERT_FALSE(m->load_error()) << *m->load_error();
  EXPECT_EQ(m->database(), database());
  m->new_user();
  ASSERT_TRUE(m->form());
  EXPECT_EQ(m->texts().host, "%");
  EXPECT_EQ(m->form()->privileges, db::mysql_preset_privileges(db::MysqlPreset::ReadWrite));
  EXPECT_FALSE(m->has_unsaved_changes()) << "a new account with a blank name is clean";

  // A blank name is refused before any work starts, so saving() is already false on return and the
  // error can be checked without waiting.
  m->save();
  EXPECT_FALSE(m->saving());
  EXPECT_TRUE(error_toast("Dê um nome para o usuário"));

  const std::string user = prefix() + "new";
  // Spaces around the name are trimmed and an empty host becomes %, as the toast and the reopened
  // account show below.
  m->set_user_text(" " + user + " ");
  m->set_host_text("");
  EXPECT_TRUE(m->has_unsaved_changes());
  m->save();
  m->save();  // a second press while the first runs starts nothing
  EXPECT_TRUE(m->saving());
  // A save is followed by a new read of the list and then of the account's grants. All these
  // stages must end before the form is compared, and form() is tested before it is used.
  TAVOLN_WAIT_UNTIL(!m->saving() && !m->loading() && m->form() && !m->form()->loading);
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "Usuário " + user + "@% salvo");
  ASSERT_TRUE(m->form()->saved_account);
  EXPECT_EQ(m->form()->saved_account->account.user, user);
  // These privileges come from the grants read back after the save, so the preset has survived the
  // round trip through the server.
  EXPECT_EQ(m->form()->privileges, db::mysql_preset_privileges(db::MysqlPreset::ReadWrite));
  EXPECT_TRUE(m->selected_index());
  EXPECT_EQ(m->password_placeholder(), "Deixe vazio para não mudar");
  EXPECT_FALSE(m->has_unsaved_changes());
  // No pending statements means the form now equals what the server holds.
  EXPECT_TRUE(m->pending_statements().empty());

  // Changes are judged against the saved state, not by whether something was pressed: switching a
  // privilege on and off again leaves the form clean.
  m->toggle_privilege(7);
  EXPECT_TRUE(m->has_unsaved_changes());
  m->toggle_privilege(7);
  m->toggle_privilege(99);  // beyond the list: nothing
  EXPECT_FALSE(m->has_unsaved_changes());
}

TEST_F(MysqlUsersModelTest, SaveFailingMidwayReadsTheAccountAgain) {
  TAVOLN_REQUIRE_MYSQL();
  db::Connection c = conn();
  // The tab's database under a name the server refuses in GRANT (over 64 characters): the
  // CREATE USER runs, the GRANT after it fails.
  auto config = std::make_shared<db::MysqlConfig>(*c.mysql().shared->config);
  // The swap has to happen before the model is opened, so that the GRANT it builds carries the
  // 70-character name.
  config->database = std::string(70, 'm');
  c.mysql().shared->config = config;
  auto m = open(c);
  m->new_user();
  const std::string user = prefix() + "mid";
  m->set_user_text(user);
  m->set_password_text("typed");
  // Both statements must be there, CREATE USER and GRANT; with only the first, the save would
  // succeed and the test would prove nothing.
  ASSERT_EQ(m->pending_statements().size(), 2u);
  m->save();
  TAVOLN_WAIT_UNTIL(!m->saving() && !m->loading() && m->form() && !m->form()->loading);
  EXPECT_TRUE(error_toast("Não foi possível salvar: "));
  // CREATE USER commits implicitly in MySQL and MariaDB, so the account remains although the
  // statement after it failed.
  ASSERT_TRUE(find(*m, user)) << "the list was read again";
  ASSERT_TRUE(m->form()->saved_account) << "the form reopened the account the server now has";
  EXPECT_EQ(m->form()->saved_account->account.user, user);
  // It now mirrors the server: nothing to create again, no privileges given there.
  EXPECT_TRUE(m->pending_statements().empty()) << m->pending_statements().front();
  EXPECT_EQ(m->form()->privileges, db::no_mysql_privileges());
  // The typed password went out with CREATE USER; keeping it would leave a change pending.
  EXPECT_TRUE(m->texts().password.empty());
}

TEST_F(MysqlUsersModelTest, DropNeedsTwoPressesAndASelectionDisarms) {
  TAVOLN_REQUIRE_MYSQL();
  db::Connection c = conn();
  const std::string user = prefix() + "drop", other = prefix() + "keep";
  // Both accounts are created before the model opens, so its first list read already contains
  // them.
  ASSERT_TRUE(db::run_mysql_statements(
      c.mysql(), fmt::format("CREATE USER '{}'@'%'; CREATE USER '{}'@'%'", user, other)));
  auto m = open(c);
  ASSERT_TRUE(find(*m, user) && find(*m, other));
  m->drop_click();
  EXPECT_FALSE(m->confirm_drop()) << "nothing open";
  m->select_account(find(*m, user));
  // The event loop has not run since the selection, so the grants are still being read and this
  // press must not arm the drop.
  m->drop_click();
  EXPECT_FALSE(m->confirm_drop()) << "grants still loading";
  TAVOLN_WAIT_UNTIL(!m->form()->loading);
  m->drop_click();
  EXPECT_TRUE(m->confirm_drop());
  // Choosing the same account again also disarms, so the next press counts as a first one.
  m->select_account(find(*m, user));
  EXPECT_FALSE(m->confirm_drop());
  TAVOLN_WAIT_UNTIL(!m->form()->loading);
  // The first press arms and the second drops. The wait then covers the drop, the closed form and
  // the new list.
  m->drop_click();
  m->drop_click();
  TAVOLN_WAIT_UNTIL(!m->loading() && !m->form() && !find(*m, user));
  EXPECT_EQ(toasts_.back(), "Usuário " + user + "@% excluído");
  EXPECT_TRUE(find(*m, other));
}

// The password field and the clipboard hold the same text, while the statements shown to the user
// hide it.
TEST_F(MysqlUsersModelTest, GeneratedPasswordIsASecretOnTheClipboard) {
  TAVOLN_REQUIRE_MYSQL();
  auto m = open(conn());
  m->generate_password();
  EXPECT_TRUE(toasts_.empty()) << "no account open: nothing";
  m->new_user();
  const auto generation = m->fields_generation();
  m->generate_password();
  EXPECT_EQ(m->texts().password.size(), 20u);
  // The password was changed by the model and not by typing, and the higher generation number
  // makes that visible from outside.
  EXPECT_GT(m->fields_generation(), generation);
  EXPECT_EQ(toasts_.back(), "Senha gerada e copiada (ela só vale depois de Salvar)");
  QClipboard* clip = QGuiApplication::clipboard();
  EXPECT_EQ(clip->text().toStdString(), m->texts().password);
  ASSERT_TRUE(clip->mimeData());
  // Clipboard managers that honour this KDE hint keep the entry out of their history.
  EXPECT_EQ(clip->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  const auto shown = m->shown_statements();
  ASSERT_FALSE(shown.empty());
  // The mask has to replace the password: its text must be absent and the placeholder present.
  EXPECT_EQ(shown[0].find(m->texts().password), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("<senha oculta>"), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace tavoln::ui
