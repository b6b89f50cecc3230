// The MySQL users tab drawn offscreen over the MariaDB test server: the list with a locked
// account and a long name cut, the editor of a listed account with its grants (secrets
// masked), the pending statements panel, the new-account form, a read-only tab, wide and
// narrow, dark and light; pictures are written for a look. Accounts are prefixed myu_.
#include "screens/mysql_users_view/mysql_users_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>

#include <memory>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/shown_name.h"
#include "db/mysql/accounts/accounts_io.h"
#include "db/mysql/mysql_test_support.h"
#include "host/host.h"
#include "support/hostile_texts.h"
#include "support/kit_focus_ring.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/shown.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// The accounts belong to the server and not to the suite's database, so they are made once for the
// suite under a prefix of its own, and the tests find them in the view's list by user and host.
// Each test opens its own connection and view, waits until the model has stopped loading, then
// sends mouse and key events and compares widgets, model and server. Opening an account starts a
// second read, so the form has to be waited for as well before its fields mean anything. The
// teardown drops whatever carries the prefix, including accounts a test that stopped early left
// behind.
class MysqlUsersViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the variable there is no server to prepare, so the setup returns instead of failing
    // the suite; the teardown makes the same check.
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    auto c = test::open_mysql_db(database(), true);
    ASSERT_TRUE(c) << c.error();
    const std::string p = prefix();
    // The first account has three privileges that the editor test reads back as ticked boxes. The
    // second has the same user at another host, so a lookup by user alone could land on the wrong
    // one. The third is longer than the 32 characters MySQL allows in a user name, so it needs
    // MariaDB, which takes longer ones.
    ASSERT_TRUE(db::run_mysql_statements(
        c->mysql(),
        fmt::format("CREATE USER '{0}app'@'%' IDENTIFIED BY 'segredo';"
                    "GRANT SELECT, INSERT, SHOW VIEW ON `{1}`.* TO '{0}app'@'%';"
                    "CREATE USER '{0}app'@'localhost' ACCOUNT LOCK;"
                    "CREATE USER '{0}a_very_long_account_name_that_does_not_fit'@'10.0.%'",
                    p, database())));
  }
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    // Dropping the database leaves accounts in place, so they are listed afresh and dropped one by
    // one first. The connection lives only inside this if, so it is out of scope before the
    // database goes.
    if (auto c = test::open_mysql_db(database())) {
      if (auto list = db::list_mysql_accounts(c->mysql()))
        for (const auto& a : list->accounts)
          if (a.user.starts_with(prefix())) (void)db::drop_mysql_account(c->mysql(), a);
    }
    test::drop_mysql_db(database());
  }
  static std::string database() { return test::suite_database("MysqlUsersView"); }
  // The process id keeps two runs on one server apart. The closing underscore matters for the
  // teardown's starts_with: without it, process 432 would also match the accounts of process 4321.
  static std::string prefix() { return fmt::format("myu_v{}_", static_cast<long>(getpid())); }

  // An account is the pair of user and host, so both must match. The index returned also serves
  // account_rows(). An account not listed gives -1, which callers must rule out before the cast to
  // size_t turns it into a huge index.
  static int row_of(MysqlUsersView& v, const std::string& user, const std::string& host) {
    const auto& accounts = v.model().accounts();
    for (std::size_t i = 0; i < accounts.size(); ++i)
      if (accounts[i].user == user && accounts[i].host == host) return static_cast<int>(i);
    return -1;
  }
  // Nothing visible is cut: every button and one-line label has the width it asks for.
  static void expect_nothing_cut(QWidget* root, const std::string& where) {
    // Layouts settle through posted events, so these run first; otherwise the widths read below
    // could be those from before a resize.
    QCoreApplication::processEvents();
    for (const Button* b : root->findChildren<Button*>()) {
      if (!b->isVisibleTo(root)) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << where << ": " << b->label().toStdString();
    }
    for (const QLabel* l : root->findChildren<QLabel*>()) {
      // A wrapping label may be narrower than its hint without losing text, and an empty one has
      // nothing to cut, so neither is measured.
      if (!l->isVisibleTo(root) || l->wordWrap() || l->text().isEmpty()) continue;
      EXPECT_GE(l->width(), l->sizeHint().width()) << where << ": " << l->text().toStdString();
    }
  }
  static void save_picture(QWidget* w, const std::string& name) {
    QCoreApplication::processEvents();
    // The result of save is not checked: the pictures are for looking at, and one that cannot be
    // written does not fail the test.
    w->grab().toImage().save(QString::fromStdString((test::output_dir() / name).string()));
  }
};

TAVOLN_TEST_LABELS(MysqlUsersViewTest, mysql);

// One account is followed from the list to its pending statements, and each step leaves the state
// the next one reads: list loaded, form loaded, a box and the password changed, the panel open,
// the drop asked for. The size and theme loop at the end then draws the editor with these changes
// in it.
TEST_F(MysqlUsersViewTest, ListAndEditorOfAListedAccount) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  auto view = std::make_unique<MysqlUsersView>(*c);
  view->resize(1100, 760);
  view->show();
  // Read straight after show, before the wait below lets the list arrive, so this is the state a
  // user meets first.
  EXPECT_TRUE(view->list_loading()->isVisible());
  EXPECT_EQ(view->message_label()->text().toStdString(),
            "Escolha um usuário à esquerda, ou crie um novo.");
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  EXPECT_FALSE(view->list_loading()->isVisible());
  EXPECT_EQ(view->list_widget()->parentWidget()->width(), 260);

  const std::string p = prefix();
  const int app = row_of(*view, p + "app", "%"), local = row_of(*view, p + "app", "localhost");
  const int long_row = row_of(*view, p + "a_very_long_account_name_that_does_not_fit", "10.0.%");
  ASSERT_GE(app, 0);
  ASSERT_GE(local, 0);
  ASSERT_GE(long_row, 0);
  const auto rows = view->account_rows();
  // Row i draws account i. The equal sizes are what allow an index found in the model to be used
  // on the rows.
  ASSERT_EQ(rows.size(), view->model().accounts().size());
  EXPECT_TRUE(view->model().accounts()[static_cast<std::size_t>(local)].locked);
  // The long name is cut; its host stays whole.
  QWidget* long_line = rows[static_cast<std::size_t>(long_row)];
  auto* host_label = long_line->findChild<QLabel*>("mysql-user-row-host");
  ASSERT_NE(host_label, nullptr);
  EXPECT_EQ(host_label->text().toStdString(), "@10.0.%");
  // The host gets at least the width it asks for and still ends within the row, so the name is the
  // part that gives way.
  EXPECT_GE(host_label->width(), host_label->sizeHint().width());
  EXPECT_LE(host_label->geometry().right(), long_line->width());
  EXPECT_EQ(long_line->height(), 30);

  // A click opens the account; while its grants are read it is drawn as new.
  QTest::mouseClick(rows[static_cast<std::size_t>(app)], Qt::LeftButton);
  EXPECT_EQ(view->form_title()->text().toStdString(), "Novo usuário");
  EXPECT_TRUE(view->grants_loading()->isVisibleTo(view.get()));
  EXPECT_FALSE(view->drop_button()->isVisibleTo(view.get()));
  // form() can be empty, so it is tested before its loading flag is read.
  TAVOLN_WAIT_UNTIL(view->model().form() && !view->model().form()->loading);
  EXPECT_EQ(view->form_title()->text().toStdString(), "Usuário " + p + "app@%");
  EXPECT_EQ(view->password_label()->text().toStdString(), "Nova senha");
  EXPECT_EQ(view->user_field()->text(), p + "app");
  EXPECT_EQ(view->host_field()->text(), "%");
  EXPECT_TRUE(view->grants_box()->isVisibleTo(view.get()));
  EXPECT_TRUE(view->drop_button()->isVisibleTo(view.get()));
  EXPECT_EQ(view->drop_button()->label().toStdString(), "Excluir usuário");
  // The table follows the order of the boxes and needs one entry for each privilege, as the loop
  // reads it up to that count. The true entries at 0, 1 and 11 are the three privileges granted in
  // the suite's setup. Entry 7, off here, is DROP, which the statements panel names once that box
  // is ticked.
  const bool want[] = {true,  true,  false, false, false, false, false,
                       false, false, false, false, true,  false};
  for (std::size_t i = 0; i < db::kMysqlPrivilegeCount; ++i)
    EXPECT_EQ(view->privilege_box(i)->checked(), want[i]) << i;
  // The server's lines are shown with the password hash masked.
  bool hash_line = false;
  // A native password hash is printed as a quoted text that begins with an asterisk, so a quote
  // followed by an asterisk in any label means a hash got through. The masked text must also turn
  // up at least once, otherwise an empty box would pass.
  for (const QLabel* l : view->grants_box()->findChildren<QLabel*>()) {
    const std::string t = l->text().toStdString();
    EXPECT_EQ(t.find("'*"), std::string::npos) << t;
    hash_line = hash_line || t.find("PASSWORD <senha oculta>") != std::string::npos;
  }
  EXPECT_TRUE(hash_line);
  EXPECT_FALSE(view->save_button()->isEnabled()) << "nothing changed";
  // The selected row is the one of both user and host.
  EXPECT_EQ(view->model().selected_index(), std::optional<std::size_t>(app));

  // A box click, a password and "Ver SQL": the statements panel, the password masked.
  QTest::mouseClick(view->privilege_box(7), Qt::LeftButton);
  EXPECT_TRUE(view->privilege_box(7)->checked());
  view->password_field()->setFocus();
  // The field holds an inner view that takes the typing, so the focus and the keys go to that
  // view.
  view->password_field()->view()->setFocus();
  QTest::keyClicks(view->password_field()->view(), "n0v4");
  EXPECT_EQ(view->model().texts().password, "n0v4");
  EXPECT_TRUE(view->save_button()->isEnabled());
  EXPECT_FALSE(view->statements_panel()->isVisibleTo(view.get()));
  QTest::mouseClick(view->sql_button(), Qt::LeftButton);
  ASSERT_TRUE(view->statements_panel()->isVisibleTo(view.get()));
  std::vector<std::string> lines;
  // Labels are split at their line breaks, so the count below holds whether the panel uses one
  // label for all statements or one for each.
  for (const QLabel* l : view->statements_panel()->findChildren<QLabel*>())
    for (const QString& line : l->text().split('\n')) lines.push_back(line.toStdString());
  // Two changes give two statements: one for the password and one for the box just ticked. The
  // three privileges the account already had add none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ALTER USER '" + p + "app'@'%' IDENTIFIED BY <senha oculta>;");
  EXPECT_EQ(lines[1], "GRANT DROP ON `" + database() + "`.* TO '" + p + "app'@'%';");
  // A single press asks for confirmation and leaves the account in place. A second one would drop
  // it, and the focus ring test opens the same account.
  QTest::mouseClick(view->drop_button(), Qt::LeftButton);
  EXPECT_EQ(view->drop_button()->label().toStdString(), "Confirmar exclusão?");
  EXPECT_TRUE(view->tab_is_dirty());

  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    for (int width : {1100, 720}) {
      view->resize(width, 760);
      QCoreApplication::processEvents();
      const std::string shot = fmt::format("mysql-users-{}-{}", where, width);
      expect_nothing_cut(view.get(), shot);
      // The privilege grid wraps inside the form: no box outside it.
      for (std::size_t i = 0; i < db::kMysqlPrivilegeCount; ++i) {
        QWidget* box = view->privilege_box(i);
        // A point 16 px into the box is mapped to the form's coordinates. A box starting at x =
        // 700 in a form 710 px wide gives 716 and fails, which means its column did not wrap.
        const QPoint at = box->mapTo(view->form_widget(), QPoint(16, 16));
        EXPECT_LE(at.x(), view->form_widget()->width()) << shot << " box " << i;
      }
      const QPoint save_at = view->save_button()->mapTo(view.get(), QPoint(0, 0));
      EXPECT_LE(save_at.x() + view->save_button()->width(), view->width()) << shot;
      save_picture(view.get(), shot + ".png");
    }
  }
  // The theme belongs to the host and outlives this view, so it is put to dark for the tests that
  // follow.
  host().set_theme_mode(ThemeMode::Dark);
}

// Account names are anyone's: a user name holding markup is drawn as typed in the list and in
// the open account's editor, reading no file it names.
// The focused account row draws the kit's focus ring round it, over the selected row's tint
// too.
TEST_F(MysqlUsersViewTest, AccountRowsDrawTheKitsFocusRing) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  auto view = std::make_unique<MysqlUsersView>(*c);
  view->resize(1100, 760);
  // The ring depends on keyboard focus, which lands only in the active window, so a plain show
  // would not be enough here.
  ASSERT_TRUE(tavoln::test::show_active(view.get()));
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  const std::string p = prefix();
  const int app = row_of(*view, p + "app", "%"), local = row_of(*view, p + "app", "localhost");
  ASSERT_GE(app, 0);
  ASSERT_GE(local, 0);
  // Opening this account makes its row the selected one, which leaves the localhost row as the
  // unselected case.
  QTest::mouseClick(view->account_rows()[static_cast<std::size_t>(app)], Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(view->model().form() && !view->model().form()->loading);
  QCoreApplication::processEvents();
  struct Case {
    int row;
    // The colour the ring is drawn over: the selected row names its tint, while the other passes
    // an invalid QColor, meaning no colour is given.
    QColor behind;
    const char* name;
  } cases[] = {{local, QColor(), "mysql-account-row"},
               {app, color(ThemeRole::AccentSoft), "mysql-account-row-selected"}};
  for (const Case& k : cases) {
    QWidget* row = view->account_rows()[static_cast<std::size_t>(k.row)];
    EXPECT_TRUE(
        tavoln::test::draws_kit_focus_ring(row, row, QRectF(row->rect()), 0, k.behind, k.name));
  }
}

// Each text becomes a real account, so it travels the whole way from the server through the model
// to the row and the editor's title.
TEST_F(MysqlUsersViewTest, AccountNamesAreShownAsTyped) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  const test::HostileImage hostile;
  const auto texts = hostile.texts();
  const std::string p = prefix() + "h_";
  for (const auto& [name, text] : texts) {
    // The texts are pasted between single quotes in the CREATE and DROP statements. A quote or a
    // backslash in one would end or change that literal, so their absence is checked before any
    // SQL is built.
    ASSERT_EQ(text.find_first_of("'\\"), std::string::npos) << name;
    ASSERT_TRUE(db::run_mysql_statements(c->mysql(), "CREATE USER '" + p + text + "'@'%'")) << name;
  }
  auto view = std::make_unique<MysqlUsersView>(*c);
  view->resize(1100, 760);
  view->show();
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    // The watch starts before the click and lasts for one text, so opening the account, filling
    // the editor and painting it all happen while it looks on.
    test::OpenWatch watch(hostile.path());
    ASSERT_TRUE(watch.valid());
    const int row = row_of(*view, p + text, "%");
    ASSERT_GE(row, 0);
    QWidget* line = view->account_rows()[static_cast<std::size_t>(row)];
    auto* user = line->findChild<ElidedText*>("mysql-user-row-name");
    ASSERT_NE(user, nullptr);
    // The model keeps the name as the server has it, which is why row_of is given the raw text,
    // while the widgets hold the form shown_name gives. The expectation has to go through
    // shown_name as well.
    EXPECT_EQ(user->text().toStdString(), shown_name(p + text));
    QTest::mouseClick(line, Qt::LeftButton);
    TAVOLN_WAIT_UNTIL(view->model().form() && !view->model().form()->loading);
    EXPECT_EQ(view->form_title()->text().toStdString(), "Usuário " + shown_name(p + text) + "@%");
    // A QLabel left at its default guesses the format and draws text that looks like markup as
    // rich text. Every label in the view must therefore be set to plain text, hidden ones
    // included.
    for (const QLabel* l : view->findChildren<QLabel*>())
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    QCoreApplication::processEvents();
    // Grabbing paints the view now, so a file that drawing would read is opened before the watch
    // is asked.
    view->grab();
    // At most two lines of its own font: a title that kept many line breaks or made room for a
    // picture would ask for more.
    EXPECT_LE(view->form_title()->sizeHint().height(),
              2 * QFontMetrics(view->form_title()->font()).height());
    EXPECT_FALSE(watch.opened());
  }
  save_picture(view.get(), "mysql-users-hostile.png");
  view.reset();
  // If an assertion above ends the test early, these accounts are still removed by the suite's
  // teardown, since their names begin with its prefix.
  for (const auto& [name, text] : texts)
    EXPECT_TRUE(db::run_mysql_statements(c->mysql(), "DROP USER '" + p + text + "'@'%'")) << name;
}

TEST_F(MysqlUsersViewTest, NewAccountFormAndReadOnlyTab) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  auto view = std::make_unique<MysqlUsersView>(*c);
  view->resize(900, 700);
  view->show();
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  // A new account has no grants to show and nothing to drop, so both parts stay hidden and no row
  // is selected.
  QTest::mouseClick(view->new_button(), Qt::LeftButton);
  EXPECT_EQ(view->form_title()->text().toStdString(), "Novo usuário");
  EXPECT_EQ(view->password_label()->text().toStdString(), "Senha");
  EXPECT_EQ(view->host_field()->text(), "%");
  EXPECT_FALSE(view->grants_box()->isVisibleTo(view.get()));
  EXPECT_FALSE(view->drop_button()->isVisibleTo(view.get()));
  EXPECT_EQ(view->model().selected_index(), std::nullopt);
  EXPECT_FALSE(view->tab_is_dirty()) << "a blank name";
  // The keyboard alone: the name, then Tab on to the host.
  QApplication::setActiveWindow(view.get());
  // The keys below go to whatever widget the application says has focus, not to a named one. That
  // proves focus() reached the input that takes typing, and it needs the window made active first.
  view->user_field()->focus();
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(prefix() + "kb"));
  EXPECT_EQ(view->model().texts().user, prefix() + "kb");
  EXPECT_TRUE(view->tab_is_dirty());
  // The button is only asked whether it is enabled. It is not pressed, so no account of this name
  // reaches the server.
  EXPECT_TRUE(view->save_button()->isEnabled());
  view->locked_box()->setFocus();
  QTest::keyClick(view->locked_box(), Qt::Key_Space);
  EXPECT_TRUE(view->model().form()->locked);
  expect_nothing_cut(view.get(), "new");
  save_picture(view.get(), "mysql-users-new.png");

  // A read-only connection: no "Novo", no footer, boxes without clicks.
  auto opened = test::open_mysql_db(database());
  ASSERT_TRUE(opened) << opened.error();
  // The copy still reaches its config through the same shared pointer as the connection it came
  // from. A connection opened for this part keeps the change away from the one the first view
  // uses.
  db::Connection ro = *opened;
  // The config is cloned and the clone put in place, so anything else holding the old object keeps
  // its own read_only value.
  auto config = std::make_shared<db::MysqlConfig>(*ro.mysql().shared->config);
  config->read_only = true;
  ro.mysql().shared->config = config;
  auto locked_view = std::make_unique<MysqlUsersView>(ro);
  locked_view->resize(900, 700);
  locked_view->show();
  TAVOLN_WAIT_UNTIL(!locked_view->model().loading());
  ASSERT_TRUE(locked_view->model().read_only());
  EXPECT_FALSE(locked_view->new_button()->isVisibleTo(locked_view.get()));
  locked_view->model().select_account(locked_view->model().accounts().front());
  TAVOLN_WAIT_UNTIL(!locked_view->model().form()->loading);
  EXPECT_FALSE(locked_view->footer()->isVisibleTo(locked_view.get()));
  EXPECT_FALSE(locked_view->privilege_box(0)->isEnabled());
  // The first account in the list can be any on the server, so the state of its first box is not
  // known beforehand. It is read before the click and must be the same after it.
  const bool before = locked_view->privilege_box(0)->checked();
  QTest::mouseClick(locked_view->privilege_box(0), Qt::LeftButton);
  EXPECT_EQ(locked_view->privilege_box(0)->checked(), before);
  save_picture(locked_view.get(), "mysql-users-read-only.png");
}

// A saved account at the widths users meet: the SHOW GRANTS lines start at the top left of
// their box, and a successful save takes the tab's unsaved mark away.
TEST_F(MysqlUsersViewTest, GrantLinesAtTheTopLeftAndNoUnsavedMarkAfterASave) {
  TAVOLN_REQUIRE_MYSQL();
  // The search for ink further down looks for pixels lighter than the box's fill, which holds for
  // light text on a dark theme.
  host().set_theme_mode(ThemeMode::Dark);
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  const std::string p = prefix();
  ASSERT_TRUE(db::run_mysql_statements(
      c->mysql(), fmt::format("CREATE USER '{0}grants'@'%'; GRANT SELECT ON `{1}`.* TO "
                              "'{0}grants'@'%'",
                              p, database())));
  for (const int width : {1280, 1600}) {
    SCOPED_TRACE(width);
    auto view = std::make_unique<MysqlUsersView>(*c);
    view->resize(width, 900);
    view->show();
    TAVOLN_WAIT_UNTIL(!view->model().loading());
    std::vector<bool> told;
    // The dirty flag is recorded at each signal, so the checks below cover how often the workspace
    // is told as well as what it would read at that moment.
    QObject::connect(view.get(), &MysqlUsersView::text_changed,
                     [&] { told.push_back(view->tab_is_dirty()); });
    const int row = row_of(*view, p + "grants", "%");
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->account_rows()[static_cast<std::size_t>(row)], Qt::LeftButton);
    TAVOLN_WAIT_UNTIL(view->model().form() && !view->model().form()->loading);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->grants_box()->isVisibleTo(view.get()));
    auto* lines = view->grants_box()->findChild<QLabel*>("mysql-grant-lines");
    ASSERT_NE(lines, nullptr);
    // SHOW GRANTS gives one USAGE line for the account and one for the SELECT on the database: two
    // lines, one line break.
    ASSERT_EQ(lines->text().count('\n'), 1) << lines->text().toStdString();
    auto* box = lines->parentWidget();
    // The text block is as tall as its lines, set 10 px into its box, drawn from its top left.
    EXPECT_EQ(lines->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(lines->height(), lines->heightForWidth(lines->width()));
    EXPECT_EQ(box->height(), lines->height() + 20);
    EXPECT_EQ(lines->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
              Qt::AlignLeft | Qt::AlignTop);
    // In the picture: the first inked row within the first line, the first inked column
    // within a glyph's width of the left edge.
    const QImage shot = box->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // The fill is sampled near the right edge at half height, away from where the lines begin.
    const QColor fill = shot.pixelColor(shot.width() - 3, shot.height() / 2);
    int top = -1, left = -1;
    // Rows are searched from the top for the first lighter pixel, starting 3 px in so that the
    // box's edge is not taken for text. The margin of 40 grey levels passes over faint differences
    // from the fill.
    for (int y = 3; y < shot.height() - 3 && top < 0; ++y)
      for (int x = 3; x < shot.width() - 3; ++x)
        if (qGray(shot.pixel(x, y)) - qGray(fill.rgb()) > 40) {
          top = y;
          break;
        }
    // The same search by columns gives the leftmost ink.
    for (int x = 3; x < shot.width() - 3 && left < 0; ++x)
      for (int y = 3; y < shot.height() - 3; ++y)
        if (qGray(shot.pixel(x, y)) - qGray(fill.rgb()) > 40) {
          left = x;
          break;
        }
    const int line = QFontMetrics(lines->font()).lineSpacing();
    // Both searches cover the same area, so ink found here means left was found too and is not
    // still -1, which would pass its upper limit.
    EXPECT_GE(top, 0);
    // The picture is in device pixels and the limits are not, hence the division: at a ratio of 2,
    // row 24 counts as 12. With a line spacing of 17 the limit would be 27.
    EXPECT_LE(top / ratio, 10 + line) << "the lines start at the top";
    EXPECT_LE(left / ratio, 10 + QFontMetrics(lines->font()).horizontalAdvance('W'))
        << "the lines start at the left";
    save_picture(view.get(), fmt::format("mysql-users-grants-{}.png", width));

    // A privilege more, saved: the mark comes and goes, and the workspace is told both times.
    QTest::mouseClick(view->privilege_box(1), Qt::LeftButton);
    EXPECT_TRUE(view->tab_is_dirty());
    EXPECT_EQ(told, std::vector<bool>{true});
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    // Waiting for the save, the list and the form together means the checks below read a state in
    // which none of the three is still under way.
    TAVOLN_WAIT_UNTIL(!view->model().saving() && !view->model().loading() && view->model().form() &&
                      !view->model().form()->loading);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->tab_is_dirty());
    EXPECT_EQ(told, (std::vector<bool>{true, false})) << "the tab's unsaved dot stays";
    // Back as it was for the next width.
    QTest::mouseClick(view->privilege_box(1), Qt::LeftButton);
    // The privilege is taken away again on the server. Left in place, box 1 would start ticked in
    // the next pass and the click there would remove the privilege instead of adding it.
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    TAVOLN_WAIT_UNTIL(!view->model().saving() && !view->model().loading() && view->model().form() &&
                      !view->model().form()->loading);
  }
}

// The two-step drop by keys only, on the focused button: the first press arms it and drops
// nothing, the second drops the account.
TEST_F(MysqlUsersViewTest, DropByKeysArmsThenDrops) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = test::open_mysql_db(database());
  ASSERT_TRUE(c) << c.error();
  // The account is this test's own, since it is gone at the end.
  const std::string user = prefix() + "kbd";
  ASSERT_TRUE(db::run_mysql_statements(c->mysql(), "CREATE USER '" + user + "'@'%'"));
  auto exists = [&] {
    auto list = db::list_mysql_accounts(c->mysql());
    // A listing that fails counts as the account still being there, so a server error cannot pass
    // for a finished drop.
    if (!list) return true;
    return std::ranges::any_of(list->accounts, [&](const auto& a) { return a.user == user; });
  };
  auto view = std::make_unique<MysqlUsersView>(*c);
  view->resize(1100, 760);
  view->show();
  TAVOLN_WAIT_UNTIL(!view->model().loading());
  const int row = row_of(*view, user, "%");
  ASSERT_GE(row, 0);
  QTest::mouseClick(view->account_rows()[static_cast<std::size_t>(row)], Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(view->model().form() && !view->model().form()->loading);
  ASSERT_TRUE(view->drop_button()->isVisibleTo(view.get()));
  // On a real display the keyboard focus lands only in the active window.
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->drop_button()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), view->drop_button());
  QTest::keyClick(view->drop_button(), Qt::Key_Space);
  EXPECT_TRUE(view->model().confirm_drop());
  EXPECT_EQ(view->drop_button()->label().toStdString(), "Confirmar exclusão?");
  EXPECT_TRUE(exists());
  // keyClick sends the key straight to the widget it is given, focused or not. This check is what
  // shows that the button keeps the focus when its label changes, so a user's second Space would
  // reach it.
  ASSERT_EQ(QApplication::focusWidget(), view->drop_button());
  QTest::keyClick(view->drop_button(), Qt::Key_Space);
  // The request for confirmation is over as soon as the second press is handled; the drop itself
  // is waited for below.
  EXPECT_FALSE(view->model().confirm_drop());
  // First the server must have lost the account, then the view's own list must have caught up.
  TAVOLN_WAIT_UNTIL(!exists());
  TAVOLN_WAIT_UNTIL(row_of(*view, user, "%") < 0);
}

}  // namespace
}  // namespace tavoln::ui
