// The users tab's model driven without widgets on the real PostgreSQL server: the list and a
// role's grants, a late grants read of another role dropped, new user saved (toast, password
// cleared, list reloaded), a failed save keeping the form, "Ver SQL" masking the password,
// drops, and the footer's texts.
#include "screens/users_view/users_model.h"

#include <gtest/gtest.h>

#include "app/shell/globals.h"
#include "db/postgres/roles/roles_test_support.h"
#include "support/labels.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Runs UsersModel without widgets on the connection the base fixture opens. Each test gets a fresh
// model, and what it emits as view_event is kept in events_ in order. Reads and saves finish
// asynchronously, so a test starts one, waits on a flag or counter of the model, and then checks
// the form, the toasts or the server.
class UsersModelPg : public test::PgRolesTest {
 protected:
  void SetUp() override {
    test::PgRolesTest::SetUp();
    // A skip or fatal failure in the base's SetUp returns from that function alone. This check
    // keeps conn_ from being dereferenced when there is no connection.
    if (IsSkipped() || HasFatalFailure()) return;
    model_.emplace(*conn_);
    QObject::connect(&*model_, &UsersModel::view_event,
                     [this](const ViewEvent& e) { events_.push_back(e); });
  }
  void TearDown() override {
    // The model works on the base's connection, so it goes before the base's own teardown. This
    // also ends the signal connection while events_ still exists.
    model_.reset();
    test::PgRolesTest::TearDown();
  }
  void load() {
    model_->reload_roles();
    // Loading must be true as soon as reload_roles returns; otherwise the wait below would pass at
    // once on the old list.
    EXPECT_TRUE(model_->loading());
    TAVOLN_WAIT_UNTIL(!model_->loading());
  }
  // Points into the model's own list, so look the role up again after a reload instead of keeping
  // the pointer.
  const db::RoleInfo* listed(const std::string& name) const {
    for (const db::RoleInfo& r : model_->roles())
      if (r.name == name) return &r;
    return nullptr;
  }
  void open(const std::string& name) {
    const db::RoleInfo* r = listed(name);
    ASSERT_TRUE(r) << name;
    // Counted before opening, so the wait needs a new read. With a plain "at least one" test,
    // opening a second role, or the same one twice as in Drops, would pass on the earlier read.
    const int before = model_->grants_reads_done();
    model_->open_role_form(*r);
    TAVOLN_WAIT_UNTIL(model_->grants_reads_done() > before);
    ASSERT_TRUE(model_->form()->edited_grants) << model_->form()->grants_error.value_or("");
  }
  // Holds the toasts emitted as view events. Failure messages of a save or drop go to the shell's
  // pending toasts instead, see last_shell_toast.
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const ViewEvent& e : events_)
      if (const auto* t = std::get_if<view_event::Toast>(&e)) out.push_back(t->text);
    return out;
  }
  std::string last_shell_toast() const {
    const auto& p = test::shell().pending_toasts;
    return p.empty() ? std::string() : p.back().text;
  }

  std::optional<UsersModel> model_;
  std::vector<ViewEvent> events_;
};
TAVOLN_TEST_LABELS(UsersModelPg, pg, threads);

TEST_F(UsersModelPg, ListThenRoleWithItsGrants) {
  const std::string a = role("a"), b = role("b");
  // b comes first because IN ROLE needs an existing role. It also makes a a member of b from the
  // start.
  exec("CREATE ROLE \"" + b + "\" NOLOGIN; CREATE ROLE \"" + a + "\" LOGIN IN ROLE \"" + b + "\"");
  // The dot is part of the schema's name, so the object has to be matched by its schema and name
  // apart, not by the joined text "a.b.c".
  exec("CREATE SCHEMA \"a.b\"; CREATE TABLE \"a.b\".c (id int)");
  exec("GRANT SELECT ON \"a.b\".c TO \"" + a + "\"");
  load();
  ASSERT_TRUE(listed(a) && listed(b));
  EXPECT_FALSE(model_->load_error());
  open(a);
  const db::RoleForm& f = *model_->form();
  EXPECT_EQ(f.grants->role, a);
  bool found = false;
  for (const db::ObjectGrant& o : f.edited_grants->objects)
    if (o.table == db::QualifiedName{"a.b", "c"}) {
      found = true;
      EXPECT_TRUE(o.privileges.has(db::TablePrivilege::Select));
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(model_->selection().kind, RoleSelection::Kind::Existing);
  EXPECT_EQ(model_->selection().name, a);
  EXPECT_EQ(model_->footer_status().text, "Nenhuma alteração");
  EXPECT_FALSE(model_->tab_is_dirty());
  const auto candidates = model_->candidates();
  // A role cannot be a member of itself, so a is not offered as a group, while b is offered
  // exactly once.
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), a), 0);
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), b), 1);

  // An edit of the grants and of the data, then both undone by the discard.
  model_->toggle_object_privilege({"a.b", "c"}, db::TablePrivilege::Insert);
  EXPECT_TRUE(model_->grants_dirty());
  EXPECT_FALSE(model_->data_dirty());
  // a already belongs to b, so this toggle takes the membership away. It counts as a change of the
  // role's data, not of its grants, and brings the footer to 1 + 1 = 2 commands.
  model_->toggle_membership(b);
  EXPECT_TRUE(model_->data_dirty());
  EXPECT_EQ(model_->footer_status().text, "2 comandos a executar");
  EXPECT_FALSE(model_->footer_status().muted);
  EXPECT_TRUE(model_->tab_is_dirty());
  model_->discard_role();
  TAVOLN_WAIT_UNTIL(model_->form()->edited_grants);
  EXPECT_FALSE(model_->tab_is_dirty());
}

TEST_F(UsersModelPg, LateGrantsReadOfAnotherRoleIsDropped) {
  const std::string a = role("a"), b = role("b");
  exec("CREATE ROLE \"" + a + "\" LOGIN; CREATE ROLE \"" + b + "\" LOGIN");
  // Gives a a privilege that b lacks, so grants landing on the wrong form show up in the connect
  // flag as well as in the role's name.
  exec("GRANT CONNECT ON DATABASE " + tag_ + " TO \"" + a + "\"");
  load();
  ASSERT_TRUE(listed(a) && listed(b));
  // Whichever read finishes first, b's form never shows another role's grants.
  std::vector<std::string> shown_for_b;
  QObject::connect(&*model_, &UsersModel::changed, [&] {
    const auto& f = model_->form();
    if (f && f->saved_role && f->saved_role->name == b && f->grants)
      shown_for_b.push_back(f->grants->role);
  });
  {
    // Both reads wait on the session's lock until the second role is open.
    auto lock = db::lock_pg_client(pg());
    // The lock is released at the end of this block, before the wait: the reads need it, so
    // waiting while holding it could not succeed.
    ASSERT_TRUE(lock) << lock.error();
    model_->open_role_form(*listed(a));
    model_->open_role_form(*listed(b));
  }
  // The dropped read counts as done too. Waiting for 2 means a's answer has already come back and
  // been ignored when the checks below run.
  TAVOLN_WAIT_UNTIL(model_->grants_reads_done() == 2);
  ASSERT_TRUE(model_->form()->edited_grants);
  EXPECT_EQ(model_->form()->saved_role->name, b);
  EXPECT_EQ(model_->form()->grants->role, b);
  EXPECT_FALSE(model_->form()->grants->connect) << "a's CONNECT must not show on b";
  EXPECT_EQ(shown_for_b, std::vector<std::string>{b});
}

TEST_F(UsersModelPg, NewUserSavedThenShownAsRead) {
  const std::string name = role("novo");
  load();
  model_->new_role(false);
  EXPECT_EQ(model_->selection().kind, RoleSelection::Kind::NewRole);
  EXPECT_FALSE(model_->selection().new_is_group);
  EXPECT_EQ(model_->save_label(), "Criar usuário");
  EXPECT_EQ(model_->footer_status().text, "Dê um nome ao usuário");
  // A new role's form also gets its grants asynchronously, and toggle_connect below needs them
  // there to edit.
  TAVOLN_WAIT_UNTIL(model_->form()->edited_grants);
  // The spaces around the name and the limit must not reach the server: the saved name is compared
  // without them, and " 3 " is read back as 3.
  model_->set_name_text("  " + name + " ");
  model_->set_password_text("Segredo-1");
  model_->set_conn_limit_text(" 3 ");
  model_->toggle_connect();
  // Name, password and limit go together in the statement that creates the role; CONNECT is the
  // second command.
  EXPECT_EQ(model_->footer_status().text, "2 comandos a executar");
  model_->save_role();
  EXPECT_TRUE(model_->saving());
  model_->save_role();  // a second click while saving sends nothing
  TAVOLN_WAIT_UNTIL(!model_->saving());
  ASSERT_EQ(model_->sent_batches().size(), 1u);
  for (const std::string& s : model_->sent_batches()[0]) {
    // The statements recorded as sent must not hold the password in clear.
    EXPECT_EQ(s.find("Segredo-1"), std::string::npos) << s;
  }
  EXPECT_EQ(toasts(), std::vector<std::string>{"Usuário salvo"}) << last_shell_toast();
  const db::RoleForm& f = *model_->form();
  EXPECT_TRUE(f.password_text.empty());
  ASSERT_TRUE(f.saved_role);
  EXPECT_EQ(f.saved_role->name, name);
  EXPECT_EQ(model_->save_label(), "Salvar");
  EXPECT_FALSE(model_->tab_is_dirty()) << model_->footer_status().text;
  // The save and the list's reload end separately, so listed() has to wait for the second one.
  TAVOLN_WAIT_UNTIL(!model_->loading());
  ASSERT_TRUE(listed(name));
  EXPECT_EQ(listed(name)->conn_limit, 3);
  // Asks the server directly, so the check does not lean on what the model believes it saved.
  auto read = db::read_role_grants(pg(), name);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->connect);
}

TEST_F(UsersModelPg, FailedSaveKeepsTheForm) {
  const std::string taken = role("taken");
  exec("CREATE ROLE \"" + taken + "\" LOGIN");
  load();
  model_->new_role(true);
  EXPECT_EQ(model_->save_label(), "Criar grupo");
  model_->set_name_text(taken);
  model_->set_password_text("typed");
  model_->save_role();
  TAVOLN_WAIT_UNTIL(!model_->saving());
  EXPECT_TRUE(toasts().empty());
  // rfind with position 0 tests for a prefix; the server's own reason follows it and is not
  // compared.
  EXPECT_EQ(last_shell_toast().rfind("Não foi possível salvar: ", 0), 0u) << last_shell_toast();
  // PostgreSQL's SCRAM password verifiers start with this word, so finding it would mean the error
  // message repeats the password's hash.
  EXPECT_EQ(last_shell_toast().find("SCRAM"), std::string::npos);
  ASSERT_TRUE(model_->form());
  EXPECT_EQ(model_->form()->password_text, "typed");
  // With no saved_role the form is still a new role, so another attempt under a different name
  // would create, not alter.
  EXPECT_FALSE(model_->form()->saved_role);
  EXPECT_TRUE(model_->tab_is_dirty());
}

TEST_F(UsersModelPg, ViewSqlMasksThePassword) {
  const std::string name = role("v");
  exec("CREATE ROLE \"" + name + "\" LOGIN VALID UNTIL '2025-12-31 00:00:00+00'");
  load();
  open(name);
  model_->view_sql();
  EXPECT_EQ(toasts(), std::vector<std::string>{"Nada foi alterado"});
  events_.clear();
  model_->set_password_text("Segredo-2");
  auto generated = model_->generate_password();
  ASSERT_TRUE(generated);
  EXPECT_TRUE(model_->password_visible());
  EXPECT_EQ(model_->form()->password_text, *generated);
  // The chosen day counts to its end: 7 March 2026 becomes '2026-03-07 23:59:59' in the SQL below.
  model_->set_valid_until(db::ExpiryDate{2026, 3, 7});
  model_->view_sql();
  // Index 0 is the generator's toast and index 1 the query, since the events were cleared after
  // the first view_sql.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(toasts(),
            std::vector<std::string>{"Senha gerada e copiada para a área de transferência"});
  const auto* q = std::get_if<view_event::OpenQuery>(&events_[1]);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->sql, "ALTER ROLE \"" + name +
                        "\" WITH VALID UNTIL '2026-03-07 23:59:59' PASSWORD <senha oculta>;\n");
  EXPECT_EQ(q->sql.find(*generated), std::string::npos);
  EXPECT_EQ(model_->footer_status().text, "1 comando a executar");
}

TEST_F(UsersModelPg, Drops) {
  // A never-saved role just closes.
  load();
  model_->new_role(false);
  model_->drop_role();
  EXPECT_FALSE(model_->form());
  EXPECT_TRUE(model_->sent_batches().empty());

  const std::string owner = role("owner");
  // Without superuser rights, PostgreSQL lets a login hand a table to another role only if it is a
  // member of that role, and the new owner needs CREATE on the schema, hence the next grant.
  exec("CREATE ROLE \"" + owner + "\" LOGIN; GRANT \"" + owner + "\" TO CURRENT_USER");
  exec("GRANT CREATE ON SCHEMA public TO \"" + owner + "\"");
  exec("CREATE TABLE public.owned (id int); ALTER TABLE public.owned OWNER TO \"" + owner + "\"");
  load();
  open(owner);
  model_->request_drop();
  EXPECT_TRUE(model_->form()->confirm_drop);
  model_->cancel_drop();
  EXPECT_FALSE(model_->form()->confirm_drop);
  // Without the cascade the server refuses: the editor is closed, the role stays.
  model_->request_drop();
  model_->drop_role();
  // The form closes before the server answers and does not come back on a refusal, so the role has
  // to be opened again below.
  EXPECT_FALSE(model_->form());
  TAVOLN_WAIT_UNTIL(!model_->saving());
  EXPECT_EQ(last_shell_toast().rfind("Não foi possível excluir: ", 0), 0u) << last_shell_toast();
  ASSERT_TRUE(find_role(owner));
  open(owner);
  model_->request_drop();
  model_->toggle_drop_cascade();
  model_->drop_role();
  TAVOLN_WAIT_UNTIL(!model_->saving());
  // back() takes the batch of this last drop; with the cascade it holds three statements.
  EXPECT_EQ(model_->sent_batches().back().size(), 3u);
  EXPECT_EQ(toasts().back(), "Usuário excluído");
  EXPECT_FALSE(find_role(owner));
  TAVOLN_WAIT_UNTIL(!model_->loading());
  EXPECT_FALSE(listed(owner));
}

TEST_F(UsersModelPg, DiscardOfANewGroupKeepsAGroup) {
  load();
  model_->new_role(true);
  model_->set_name_text("x");
  model_->set_attribute(RoleAttribute::Superuser, true);
  EXPECT_TRUE(model_->attribute_checked(RoleAttribute::Superuser));
  // The Group attribute is the reverse of can_login, so setting Superuser leaves it ticked.
  EXPECT_TRUE(model_->attribute_checked(RoleAttribute::Group));
  model_->discard_role();
  EXPECT_FALSE(model_->form()->role.can_login);
  EXPECT_FALSE(model_->form()->role.superuser);
  EXPECT_TRUE(model_->form()->name_text.empty());
  EXPECT_EQ(model_->footer_status().text, "Dê um nome ao grupo");
  // Unticking Group turns the unsaved role into a user, and the save label and the selection
  // follow.
  model_->set_attribute(RoleAttribute::Group, false);
  EXPECT_EQ(model_->save_label(), "Criar usuário");
  EXPECT_FALSE(model_->selection().new_is_group);
}

TEST_F(UsersModelPg, ReadOnlyConnectionWritesNothing) {
  const std::string name = role("ro"), group = role("grp");
  exec("CREATE ROLE \"" + group + "\" NOLOGIN; CREATE ROLE \"" + name + "\" LOGIN");
  auto settings = test::pg_test_settings();
  settings.config.dbname = tag_;
  db::PgConfig config;
  config.database = tag_;
  config.read_only = true;
  // Opens a second session on the fixture's database with read_only set. The test drives its own
  // model on it, so the load, open and listed helpers, which use model_, do not apply.
  auto opened = db::pg_open_session(std::make_shared<const db::PgConnectSettings>(settings),
                                    std::make_shared<const db::PgConfig>(config));
  ASSERT_TRUE(opened) << opened.error();
  UsersModel m{db::Connection(*opened)};
  EXPECT_TRUE(m.read_only());
  m.reload_roles();
  TAVOLN_WAIT_UNTIL(!m.loading());
  const db::RoleInfo* r = nullptr;
  for (const db::RoleInfo& x : m.roles())
    if (x.name == name) r = &x;
  ASSERT_TRUE(r);
  m.open_role_form(*r);
  // Wait for the grants first, so that toggle_connect is refused for the read-only mode and not
  // for lack of anything to edit.
  TAVOLN_WAIT_UNTIL(m.form()->edited_grants);
  m.set_attribute(RoleAttribute::Superuser, true);
  m.toggle_membership(group);
  m.toggle_connect();
  EXPECT_FALSE(m.generate_password());
  EXPECT_FALSE(m.tab_is_dirty()) << "no edit took";
  m.set_password_text("x");
  EXPECT_EQ(m.footer_status().text, "Conexão em modo somente leitura: nada pode ser gravado.");
  m.save_role();
  m.request_drop();
  m.drop_role();
  EXPECT_FALSE(m.saving());
  EXPECT_TRUE(m.sent_batches().empty());
  // Unlike a drop on a writable connection, which closes the form at once, a refused one leaves it
  // open and asks for no confirmation.
  ASSERT_TRUE(m.form());
  EXPECT_FALSE(m.form()->confirm_drop);
}

}  // namespace
}  // namespace tavoln::ui
