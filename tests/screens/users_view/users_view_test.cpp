// The PostgreSQL users tab as the user sees it, offscreen over the program's shell, on the
// test server in a database of its own with roles prefixed "rolv_": the wide and the narrow
// editor in both themes, a new user made and dropped with the mouse and the keyboard, grants
// edited in the grid and saved, and a grid of thousands of tables painting only what shows.
#include "screens/users_view/users_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/shell/globals.h"
#include "app/tab_views.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/clickable.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/form_blocks.h"
#include "components/ui/kit_env.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/base/cell_value.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/roles/role_form.h"
#include "db/script.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/users_view/editor_parts.h"
#include "screens/users_view/grants_grid.h"
#include "screens/users_view/grants_panel.h"
#include "screens/users_view/role_editor.h"
#include "screens/users_view/roles_list.h"
#include "support/hostile_texts.h"
#include "support/kit_focus_ring.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/test_shell.h"
#include "support/wait.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {
namespace {

std::string first_cell(const db::Connection& c, const std::string& sql) {
  auto r = db::run_script(c, sql, 0, 1);
  EXPECT_TRUE(r) << r.error();
  if (!r || r->rows.empty()) return "<none>";
  return db::value_to_string(r->rows.cell(0, 0));
}

class UsersViewPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    // Keys reach the actions as in the program (the confirmation's Enter and Escape).
    bind_all_keys();
    test::shell().actions.install_on_application();
    admin_ = test::open_pg();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db::ascii_lower_in_place(test);
    prefix_ = "rolv_" + test.substr(0, 20);
    database_ = prefix_ + "_db";
    drop_all();
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE DATABASE " + database_));
    db::PgConnectSettings s = test::pg_test_settings();
    s.config.dbname = database_;
    conn_ = test::open_pg(s);
    ASSERT_TRUE(db::execute_script(
        *conn_,
        "CREATE SCHEMA vendas; CREATE TABLE public.pedidos (id int);"
        "CREATE TABLE public.clientes (id int); CREATE VIEW public.resumo AS SELECT 1 AS x;"
        "CREATE TABLE vendas.pedidos (id int); CREATE TABLE vendas.notas_fiscais_emitidas_"
        "no_periodo_de_apuracao_mensal (id int)"));
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE ROLE " + app() + " LOGIN; CREATE ROLE " +
                                                grp() + " NOLOGIN; GRANT " + grp() + " TO " +
                                                app()));
  }
  void TearDown() override {
    view_.reset();
    conn_.reset();
    if (admin_) drop_all();
  }
  void drop_all() {
    (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    for (const std::string& r : {app(), grp(), prefix_ + "_novo"})
      (void)db::execute_script(*admin_, "DROP ROLE IF EXISTS " + r);
  }
  std::string app() const { return prefix_ + "_app"; }
  std::string grp() const { return prefix_ + "_grp"; }

  void open_view(QSize size) {
    view_ = std::make_unique<UsersView>(*conn_);
    view_->resize(size);
    view_->show();
    TAVOLN_WAIT_UNTIL(!view_->model().loading());
  }
  RoleRow* row_for(const std::string& name) const {
    for (RoleRow* r : view_->roles_list()->findChildren<RoleRow*>())
      if (r->isVisible() && r->name().toStdString() == shown_name(name)) return r;
    return nullptr;
  }
  template <class W = QWidget>
  W* find(const char* name) const {
    for (W* w : view_->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // Opens `name` by a click on its row and waits for its grants.
  void open_role(const std::string& name) {
    RoleRow* row = row_for(name);
    ASSERT_NE(row, nullptr) << name;
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    TAVOLN_WAIT_UNTIL(view_->model().form() && view_->model().form()->edited_grants);
    QApplication::processEvents();
  }
  std::string status() const {
    auto* s = find<ElidedText>("role-status");
    return s ? s->text().toStdString() : "<none>";
  }
  // No visible label under `root` cuts its text.
  static void expect_no_cut_text(QWidget* root) {
    for (QLabel* l : root->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(root) || l->text().isEmpty()) continue;
      if (l->wordWrap())
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
      else
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->contentsRect().width())
            << l->text().toStdString();
    }
    for (Button* b : root->findChildren<Button*>()) {
      if (b->isVisibleTo(root)) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->label().toStdString();
      }
    }
  }
  void picture(const std::string& name, const std::function<void(const QImage&)>& check) {
    for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
      host().set_theme_mode(theme);
      QApplication::processEvents();
      const QImage image = view_->grab().toImage();
      EXPECT_EQ(image.size(), view_->size() * image.devicePixelRatio());
      check(image);
      image.save(QString::fromStdString(
          (test::output_dir() / (name + (theme == ThemeMode::Dark ? "-dark.png" : "-light.png")))
              .string()));
    }
    host().set_theme_mode(ThemeMode::Dark);
  }

  std::optional<db::Connection> admin_, conn_;
  std::string prefix_, database_;
  std::unique_ptr<UsersView> view_;
};
TAVOLN_TEST_LABELS(UsersViewPg, pg);

TEST_F(UsersViewPg, TheMakerGivesTheUsersViewOnPostgres) {
  register_tab_views(test::shell().tabs);
  TabView* made = host().tab_makers().make(*conn_, tab_open::Users{});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->tab_kind(), TabKind::Users);
  EXPECT_EQ(made->tab_title(), "Usuários e permissões");
  EXPECT_NE(qobject_cast<UsersView*>(made), nullptr);
  EXPECT_EQ(made->session_tab(), std::optional<SessionTab>(UsersTab{}));
  delete made;
}

TEST_F(UsersViewPg, WideAndNarrowEditorPictures) {
  open_view({1400, 820});
  EXPECT_NE(find("users-empty-hint"), nullptr);
  RoleRow* grp_row = row_for(grp());
  ASSERT_NE(grp_row, nullptr);
  EXPECT_EQ(grp_row->summary().toStdString(), "1 membro");
  EXPECT_EQ(row_for(app())->summary().toStdString(), "em " + grp());
  // The keyboard alone opens a role: Tab from the reload button reaches "+" and then the
  // rows; a row takes the focus, Enter opens it.
  view_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
  find<Button>("refresh-roles")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("new-user"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_NE(qobject_cast<RoleRow*>(QApplication::focusWidget()), nullptr);
  const QString grp_id = grp_row->objectName();
  grp_row->setFocus();
  QTest::keyClick(grp_row, Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(view_->model().form() && view_->model().form()->saved_role &&
                    view_->model().form()->saved_role->name == grp());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), grp_id)
      << "the focus stays on the row across the list's redraw";
  open_role(app());
  EXPECT_TRUE(row_for(app())->selected());
  RoleEditor* editor = view_->editor();
  // 1400 - 220 for the list: 1180 wide, the form column 0.34 of it.
  EXPECT_EQ(editor->width(), 1180);
  EXPECT_TRUE(editor->layout_now().wide);
  EXPECT_EQ(editor->data_area()->width(), 401);
  EXPECT_FALSE(editor->tab_strip()->isVisible());
  EXPECT_TRUE(editor->permissions_area()->isVisible());
  // 401 < 420: the generator shows its icon alone.
  EXPECT_TRUE(editor->generate_button()->label().isEmpty());
  EXPECT_EQ(status(), "Nenhuma alteração");
  GrantsGrid* grid = editor->grants_panel()->grid();
  ASSERT_TRUE(grid->isVisible());
  EXPECT_GE(grid->width(), GrantsGrid::kMinWidth);
  EXPECT_GT(grid->rows().size(), 4U);
  // The long table name is cut inside its row, not under the cells.
  picture("users-view-wide", [&](const QImage&) {
    expect_no_cut_text(view_->roles_panel());
    expect_no_cut_text(editor->data_area()->widget());
    EXPECT_GT(grid->rows_painted(), 0);
  });
  ASSERT_NE(find<CheckRow>("attr-login"), nullptr);
  EXPECT_FALSE(find<CheckRow>("attr-login")->checked());
  ASSERT_NE(find<CheckRow>("attr-inherit"), nullptr);

  // Narrow: two tabs; editing a grant marks "Permissões" only.
  view_->resize(900, 820);
  QApplication::processEvents();
  EXPECT_FALSE(editor->layout_now().wide);
  EXPECT_TRUE(editor->tab_strip()->isVisible());
  EXPECT_TRUE(editor->data_area()->isVisible());
  EXPECT_FALSE(editor->permissions_area()->isVisible());
  EXPECT_EQ(editor->generate_button()->label(), QStringLiteral("Gerar"));
  picture("users-view-narrow", [&](const QImage&) {
    expect_no_cut_text(editor->data_area()->widget());
    expect_no_cut_text(editor->footer());
  });
  auto* perm_tab = find<ClickableWidget>("editor-tab-permissions");
  ASSERT_NE(perm_tab, nullptr);
  QTest::mouseClick(perm_tab, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(editor->permissions_area()->isVisible());
  EXPECT_FALSE(editor->data_area()->isVisible());
  const QRect cell = grid->cell_rect(2, 0);  // public's first object, "Ler"
  ASSERT_FALSE(cell.isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QApplication::processEvents();
  EXPECT_EQ(status(), "1 comando a executar");
  EXPECT_TRUE(view_->model().grants_dirty());
  EXPECT_FALSE(view_->model().data_dirty());
  picture("users-view-narrow-permissions", [&](const QImage& image) {
    const QRect c = grid->cell_rect(2, 0);
    const QPoint at = grid->viewport()->mapTo(view_.get(), c.center() + QPoint(-5, -5));
    const QColor px = image.pixelColor(at * image.devicePixelRatio());
    const QColor accent = color(ThemeRole::Accent);
    EXPECT_LE(std::abs(px.red() - accent.red()) + std::abs(px.green() - accent.green()) +
                  std::abs(px.blue() - accent.blue()),
              9)
        << "the ticked box is filled with the accent";
  });
}

// Groups with long names and a short one, at the widths users meet: every membership chip
// shows its whole name, and a successful save leaves no unsaved mark on the tab or its parts.
TEST_F(UsersViewPg, MembershipChipsWholeAndNoUnsavedMarkAfterASave) {
  const std::string long_group = prefix_ + "_grupo_leitura_relatorios_mensais";
  const std::string short_group = "tavoln_" + prefix_.substr(5, 6);
  ASSERT_TRUE(db::execute_script(*admin_, "DROP ROLE IF EXISTS " + long_group +
                                              ";DROP ROLE IF EXISTS " + short_group +
                                              ";CREATE ROLE " + long_group +
                                              " NOLOGIN; CREATE ROLE " + short_group + " NOLOGIN"));
  for (const int width : {1280, 1600}) {
    SCOPED_TRACE(width);
    open_view({width, 820});
    open_role(app());
    RoleEditor* editor = view_->editor();
    // The workspace redraws the tab's unsaved mark when the view says it changed.
    std::vector<bool> told;
    QObject::connect(view_.get(), &UsersView::text_changed,
                     [&] { told.push_back(view_->tab_is_dirty()); });
    auto chips = [&] {
      std::vector<GroupChip*> out;
      for (GroupChip* c : editor->findChildren<GroupChip*>())
        if (c->isVisible()) out.push_back(c);
      return out;
    };
    auto chip_for = [&](const std::string& name) -> GroupChip* {
      for (GroupChip* c : chips())
        if (c->name().toStdString() == name) return c;
      return nullptr;
    };
    // Across: the list scrolls down, and the other tests' roles may push ours below the fold.
    auto inside = [&](GroupChip* c) {
      const QRect box(c->mapTo(editor, QPoint()), c->size());
      return box.left() >= 0 && box.right() <= editor->rect().right();
    };
    auto expect_whole = [&] {
      QApplication::processEvents();
      ASSERT_NE(chip_for(long_group), nullptr);
      ASSERT_NE(chip_for(short_group), nullptr);
      // Only this test's two: the other tests' roles on the shared server come and go as
      // chips too. Chips added since the last turn are placed once the editor's layout has run,
      // a few turns later on a slow build.
      const std::vector<GroupChip*> ours = {chip_for(long_group), chip_for(short_group)};
      TAVOLN_WAIT_UNTIL(std::ranges::all_of(ours, inside));
      for (GroupChip* c : ours) {
        // The name as drawn fits its box whole: one line, or wrapped onto several.
        const QRect room = c->text_rect();
        const QRectF need =
            QFontMetricsF(ui_font(11.5))
                .boundingRect(QRectF(room), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere,
                              c->name());
        EXPECT_LE(need.width(), room.width()) << c->name().toStdString() << " is cut";
        EXPECT_LE(need.height(), room.height()) << c->name().toStdString() << " is cut";
        if (c->text_lines() == 1) {
          EXPECT_EQ(QFontMetrics(ui_font(11.5)).elidedText(c->name(), Qt::ElideRight, room.width()),
                    c->name());
        }
        EXPECT_TRUE(inside(c)) << c->name().toStdString();
      }
    };
    expect_whole();
    if (width == 1280) {
      EXPECT_GE(chip_for(long_group)->text_lines(), 2);
    }
    EXPECT_EQ(chip_for(short_group)->height(), 26);
    QTest::mouseClick(chip_for(short_group), Qt::LeftButton);
    QTest::mouseClick(chip_for(long_group), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(view_->tab_is_dirty());
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(chip_for(short_group)->member());
    expect_whole();
    picture("users-view-long-groups-" + std::to_string(width), [&](const QImage&) {
      expect_whole();
      expect_no_cut_text(editor->data_area()->widget());
    });
    QTest::mouseClick(find<Button>("save-role"), Qt::LeftButton);
    TAVOLN_WAIT_UNTIL(!view_->model().saving() && !view_->model().loading());
    QApplication::processEvents();
    EXPECT_EQ(status(), "Nenhuma alteração");
    EXPECT_FALSE(view_->tab_is_dirty());
    EXPECT_EQ(told, (std::vector<bool>{true, false})) << "the tab's unsaved dot stays";
    EXPECT_FALSE(view_->model().data_dirty());
    EXPECT_FALSE(view_->model().grants_dirty());
    for (EditorTabButton* b : editor->findChildren<EditorTabButton*>())
      EXPECT_FALSE(b->dirty()) << b->objectName().toStdString();
    EXPECT_EQ(first_cell(*admin_,
                         "SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON "
                         "r.oid = m.member WHERE r.rolname = '" +
                             app() + "'"),
              "3");
    expect_whole();
    // Back as it was for the next width.
    QTest::mouseClick(chip_for(short_group), Qt::LeftButton);
    QTest::mouseClick(chip_for(long_group), Qt::LeftButton);
    QTest::mouseClick(find<Button>("save-role"), Qt::LeftButton);
    TAVOLN_WAIT_UNTIL(!view_->model().saving() && !view_->model().loading());
    view_.reset();
  }
  (void)db::execute_script(
      *admin_, "DROP ROLE IF EXISTS " + long_group + ";DROP ROLE IF EXISTS " + short_group);
}

// The password field shows its whole placeholder at the widths users meet, the generator beside
// it or, where the form column is narrow, under it.
TEST_F(UsersViewPg, ThePasswordPlaceholderIsWhole) {
  for (const int width : {1280, 1600, 1400, 900}) {
    SCOPED_TRACE(width);
    open_view({width, 820});
    open_role(app());
    QApplication::processEvents();
    RoleEditor* editor = view_->editor();
    TextField* password = editor->password_field();
    const QString placeholder = QString::fromUtf8(db::kPasswordKeepPlaceholder);
    QFont text_font = password->view()->font();
    text_font.setPixelSize(13);  // a one-line field's text size
    const double need = QFontMetricsF(text_font).horizontalAdvance(placeholder) + 20;
    EXPECT_LE(need, password->view()->width()) << password->view()->width();
    const QRect field(password->mapTo(editor, QPoint()), password->size());
    const QRect button(editor->generate_button()->mapTo(editor, QPoint()),
                       editor->generate_button()->size());
    EXPECT_FALSE(field.intersects(button));
    picture("users-view-password-" + std::to_string(width),
            [&](const QImage&) { EXPECT_LE(need, password->view()->width()); });
  }
}

TEST_F(UsersViewPg, NewUserSavedAndDroppedWithMouseAndKeyboard) {
  open_view({1400, 820});
  QTest::mouseClick(find<Button>("new-user"), Qt::LeftButton);
  ASSERT_TRUE(view_->model().form());
  ASSERT_NE(find("role-new-user"), nullptr);
  EXPECT_EQ(find<Button>("save-role")->label(), QStringLiteral("Criar usuário"));
  EXPECT_EQ(status(), "Dê um nome ao usuário");
  EXPECT_FALSE(find<Button>("save-role")->isEnabled());
  // The keyboard alone: the name, Tab to the password field.
  TextField* name = view_->editor()->name_field();
  view_->activateWindow();
  // On a real display the window becomes active later, and takes its focus back then.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
  name->focus();
  QTest::keyClicks(name->view(), QString::fromStdString(prefix_ + "_novo"));
  EXPECT_EQ(view_->model().form()->name_text, prefix_ + "_novo");
  // The generator fills the field in clear and puts the secret on the clipboard, marked.
  QTest::mouseClick(view_->editor()->generate_button(), Qt::LeftButton);
  const std::string password = view_->model().form()->password_text;
  EXPECT_EQ(password.size(), 20U);
  EXPECT_EQ(view_->editor()->password_field()->text(), password);
  EXPECT_FALSE(view_->editor()->password_field()->view()->model().masked);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->text().toStdString(), password);
  EXPECT_EQ(clip->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
  TextField* limit = view_->editor()->conn_limit_field();
  limit->focus();
  QTest::keyClicks(limit->view(), QStringLiteral("5"));
  // A check row by the keyboard: focus, Space; it keeps the focus after the redraw.
  auto* createdb = find<CheckRow>("attr-createdb");
  createdb->setFocus();
  QTest::keyClick(createdb, Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_TRUE(view_->model().form()->role.create_db);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("attr-createdb"));
  // Ver SQL never shows the password.
  std::optional<std::string> opened;
  QObject::connect(view_.get(), &TabView::view_event, view_.get(), [&](const ViewEvent& e) {
    if (const auto* q = std::get_if<view_event::OpenQuery>(&e)) opened = q->sql;
  });
  QTest::mouseClick(find<Button>("view-sql"), Qt::LeftButton);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->find(password), std::string::npos) << *opened;
  EXPECT_NE(opened->find("CREATE ROLE"), std::string::npos) << *opened;
  EXPECT_TRUE(view_->tab_is_dirty());

  QTest::mouseClick(find<Button>("save-role"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!view_->model().saving() && !view_->model().loading());
  EXPECT_EQ(first_cell(*admin_,
                       "SELECT rolcreatedb::text || ' ' || rolconnlimit || ' ' || "
                       "rolcanlogin::text FROM pg_roles WHERE rolname = '" +
                           prefix_ + "_novo'"),
            "true 5 true");
  EXPECT_FALSE(view_->tab_is_dirty());
  EXPECT_TRUE(view_->editor()->password_field()->text().empty());
  TAVOLN_WAIT_UNTIL(row_for(prefix_ + "_novo") != nullptr);
  EXPECT_TRUE(row_for(prefix_ + "_novo")->selected());

  // Drop: the confirmation by the mouse, Escape closes it, Enter confirms it.
  QTest::mouseClick(find<Button>("drop-role"), Qt::LeftButton);
  ASSERT_NE(view_->drop_confirmation(), nullptr);
  QWidget* confirm = view_->drop_confirmation();
  EXPECT_EQ(confirm->findChild<QLabel*>("drop-title")->text().toStdString(),
            "Excluir \"" + prefix_ + "_novo\"");
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(confirm->isAncestorOf(QApplication::focusWidget()) ||
              confirm == QApplication::focusWidget());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(view_->drop_confirmation(), nullptr);
  EXPECT_FALSE(view_->model().form()->confirm_drop);
  QTest::mouseClick(find<Button>("drop-role"), Qt::LeftButton);
  confirm = view_->drop_confirmation();
  ASSERT_NE(confirm, nullptr);
  // The cascade box flips once per click.
  auto* cascade = confirm->findChild<CheckRow*>("drop-cascade");
  ASSERT_NE(cascade, nullptr);
  QTest::mouseClick(cascade->box(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(view_->model().form()->drop_cascade);
  // Enter confirms wherever the focus is inside the confirmation (the cascade row too).
  for (CheckRow* r : confirm->findChildren<CheckRow*>("drop-cascade"))
    if (r->isVisible()) cascade = r;
  EXPECT_TRUE(cascade->checked());
  // The confirm button clicks by the kit's keys and draws the kit's ring over its fill.
  auto* drop = confirm->findChild<ClickableWidget*>("confirm-drop");
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->keyboard_clicks());
  EXPECT_EQ(drop->focusPolicy(), Qt::StrongFocus);
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(drop, drop, QRectF(drop->rect()), 6,
                                                 color(ThemeRole::Danger), "confirm-drop"));
  // Space on the focused row flips it back (the test server's login may not take over
  // another role's objects, so the drop goes without them).
  cascade->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), cascade);
  QTest::keyClick(cascade, Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_FALSE(view_->model().form()->drop_cascade);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("drop-cascade"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(!view_->model().saving() && !view_->model().loading());
  EXPECT_EQ(
      first_cell(*admin_, "SELECT count(*) FROM pg_roles WHERE rolname = '" + prefix_ + "_novo'"),
      "0");
  EXPECT_FALSE(view_->model().form());
  EXPECT_EQ(view_->drop_confirmation(), nullptr);
}

// Role names are anyone's: a name holding markup is drawn as typed in the roles list and in the
// drop confirmation, and the confirmation of a role named after an image reads no file.
TEST_F(UsersViewPg, RoleNamesAreShownAsTyped) {
  const test::HostileImage hostile;
  const auto texts = hostile.texts();
  auto quoted = [](const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  for (const auto& [name, text] : texts) {
    ASSERT_LE(text.size(), 63u) << name;
    (void)db::execute_script(*admin_, "DROP ROLE IF EXISTS " + quoted(text));
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE ROLE " + quoted(text) + " LOGIN"));
  }
  open_view({1400, 820});
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    test::OpenWatch watch(hostile.path());
    ASSERT_TRUE(watch.valid());
    RoleRow* row = row_for(text);
    ASSERT_NE(row, nullptr);
    // Bidirectional controls are drawn as visible marks, so the drop confirmation below
    // names the role the user sees.
    EXPECT_EQ(row->toolTip().toStdString(), shown_name(text));
    const auto drawn = test::drawn_texts(row);
    EXPECT_TRUE(test::drawn_whole_or_cut(drawn, QString::fromStdString(shown_name(text))))
        << test::joined(drawn);
    open_role(text);
    QTest::mouseClick(find<Button>("drop-role"), Qt::LeftButton);
    QWidget* confirm = view_->drop_confirmation();
    ASSERT_NE(confirm, nullptr);
    auto* title = confirm->findChild<QLabel*>("drop-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), "Excluir \"" + shown_name(text) + "\"");
    for (const QLabel* l : view_->findChildren<QLabel*>())
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    QApplication::processEvents();
    view_->grab();
    EXPECT_LE(title->sizeHint().height(), 3 * QFontMetrics(title->font()).height());
    EXPECT_FALSE(watch.opened());
    view_->model().cancel_drop();
  }
  view_->grab().save(
      QString::fromStdString((test::output_dir() / "users-view-hostile.png").string()));
  view_.reset();
  for (const auto& [name, text] : texts)
    EXPECT_TRUE(db::execute_script(*admin_, "DROP ROLE " + quoted(text))) << name;
}

TEST_F(UsersViewPg, GrantsEditedInTheGridAreSaved) {
  open_view({1400, 820});
  open_role(app());
  RoleEditor* editor = view_->editor();
  GrantsGrid* grid = editor->grants_panel()->grid();
  // The filter narrows the grid as one types.
  TextField* filter = editor->grants_panel()->filter();
  filter->focus();
  QTest::keyClicks(filter->view(), QStringLiteral("PEDIDOS"));
  QApplication::processEvents();
  ASSERT_EQ(grid->rows().size(), 6U);  // two schemas, their "all" rows, two tables
  // The mouse on "Ler" of public.pedidos, then the keyboard: down to vendas' "all" row, Space.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cell_rect(2, 0).center());
  QApplication::processEvents();
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Right);  // "Inserir"
  EXPECT_EQ(grid->current_row(), 4);
  EXPECT_EQ(grid->current_column(), 1);
  QTest::keyClick(grid, Qt::Key_Space);
  QApplication::processEvents();
  // The schema's USAGE pill.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cell_rect(3, 0).center());
  QApplication::processEvents();
  EXPECT_EQ(status(), "3 comandos a executar");
  // The quick grants card folds, remembered in the stored flags.
  auto* toggle = find<ClickableWidget>("quick-grants-toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_NE(find<Button>("preset-read"), nullptr);
  QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(40, 8));
  QApplication::processEvents();
  EXPECT_TRUE(kit_env()->stored_flag(kQuickGrantsFlag));
  EXPECT_EQ(find<Button>("preset-read"), nullptr);
  platform::wait_for_background();
  EXPECT_NE(test::read_file(test::shell_dir() / "connections.json").find("ui:quick-grants"),
            std::string::npos);
  QTest::mouseClick(find<ClickableWidget>("quick-grants-toggle"), Qt::LeftButton, {},
                    QPoint(40, 8));
  QApplication::processEvents();
  EXPECT_FALSE(kit_env()->stored_flag(kQuickGrantsFlag));

  QTest::mouseClick(find<Button>("save-role"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!view_->model().saving() && !view_->model().loading());
  EXPECT_EQ(first_cell(*conn_, "SELECT has_table_privilege('" + app() +
                                   "', 'public.pedidos', 'SELECT')::text || ' ' || "
                                   "has_table_privilege('" +
                                   app() +
                                   "', 'vendas.pedidos', 'INSERT')::text || ' ' || "
                                   "has_schema_privilege('" +
                                   app() + "', 'vendas', 'USAGE')::text"),
            "true true true");
  EXPECT_EQ(status(), "Nenhuma alteração");
}

TEST_F(UsersViewPg, ThousandsOfTablesPaintOnlyTheRowsInSight) {
  ASSERT_TRUE(db::execute_script(
      *conn_,
      "DO $$ BEGIN FOR i IN 1..3000 LOOP EXECUTE format('CREATE TABLE vendas.t%s (id "
      "int)', i); END LOOP; END $$"));
  open_view({1400, 820});
  open_role(app());
  GrantsGrid* grid = view_->editor()->grants_panel()->grid();
  EXPECT_GT(grid->rows().size(), 3000U);
  const int in_sight = grid->viewport()->height() / GrantsGrid::kRowHeight + 2;
  EXPECT_GT(grid->rows_painted(), 0);
  EXPECT_LE(grid->rows_painted(), in_sight);
  // The last table is reached by the keyboard and ticked.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_End);
  QTest::keyClick(grid, Qt::Key_Space);
  QApplication::processEvents();
  grid->viewport()->repaint();
  EXPECT_LE(grid->rows_painted(), in_sight);
  const GrantRow& last = grid->rows().back();
  EXPECT_TRUE(view_->model()
                  .form()
                  ->edited_grants->objects[static_cast<std::size_t>(last.object)]
                  .privileges[0]);
}

}  // namespace
}  // namespace tavoln::ui
