// The home screen as the user sees it, offscreen: the engine forms with their SSH and TLS
// fields, validation messages, the sidebar's rows, the row menu and removal, and the Docker
// section over the stub docker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <fmt/format.h>

#include "app/shell/theme.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "platform/background.h"
#include "screens/home/form_widgets.h"
#include "screens/home/home_fixture.h"
#include "screens/home/home_rows.h"
#include "store/identity.h"
#include "support/docker_stub.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace tavoln::ui::test {
namespace {

DbTarget pg_target(const std::string& db) {
  db::PgConfig c;
  c.host = "srv";
  c.port = 5432;
  c.user = "ana";
  c.database = db;
  return c;
}

// Every visible single-line label under `root` shows its whole text.
void expect_labels_whole(QWidget* root) {
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(root) || l->text().isEmpty() || l->wordWrap()) continue;
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->contentsRect().width())
        << l->text().toStdString();
  }
}

class HomeScreenView : public HomeTest {};

TEST_F(HomeScreenView, EmptyHomeShowsTheCardsAndTheEmptyText) {
  ASSERT_NE(home(), nullptr);
  EXPECT_NE(find("home-empty"), nullptr);
  EXPECT_NE(find("new-connection"), nullptr);
  EXPECT_NE(find("import-connections"), nullptr);
  EXPECT_EQ(find("export-connections"), nullptr);  // nothing saved to export
  for (const char* id : {"kind-sqlite", "kind-postgres", "kind-mysql", "kind-redis"})
    EXPECT_NE(find(id), nullptr) << id;
  EXPECT_EQ(find("connection-form"), nullptr);
  // Over the cards the form's shortcuts do nothing.
  root()->dispatch("home::SaveConnection");
  EXPECT_TRUE(globals_->connections.saved.empty());
  EXPECT_TRUE(globals_->toasts.toasts().empty());
  QImage shot = save_shot(window_, "home-empty.png");
  expect_labels_whole(home());
  // The sidebar is drawn in its own colour, apart from the main area.
  EXPECT_NE(shot.pixelColor(QPoint(20, 600) * shot.devicePixelRatio()),
            shot.pixelColor(QPoint(900, 600) * shot.devicePixelRatio()));
}

// The form behind the engine cards is no part of the first frame: it is built once the view
// has been painted, hidden behind the cards, or at once when it is asked for first.
TEST_F(HomeScreenView, FormBehindTheCardsWaitsForTheFirstPaintOrTheFirstUse) {
  enum class Start { Painted, KindChosen, FieldAsked };
  for (Start start : {Start::Painted, Start::KindChosen, Start::FieldAsked}) {
    SCOPED_TRACE(static_cast<int>(start));
    ConnectionStore store;
    ConnectionFormModel model(store);
    ConnectionFormView view(model, {});
    QObject::connect(&model, &ConnectionFormModel::changed, &view, [&] { view.sync(); });
    EXPECT_FALSE(view.form_built());
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("connection-form")), nullptr);
    view.resize(760, 700);
    switch (start) {
      case Start::Painted:
        view.show();
        TAVOLN_WAIT_UNTIL(view.form_built());
        // Built behind the cards, which stay as they were.
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("connection-form"))->isHidden());
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("engine-chooser"))->isVisible());
        EXPECT_FALSE(view.back_button()->isVisible());
        model.choose_kind(FormKind::Postgres);
        break;
      case Start::KindChosen:
        model.choose_kind(FormKind::Postgres);
        EXPECT_TRUE(view.form_built());
        view.show();
        break;
      case Start::FieldAsked:
        EXPECT_NE(view.field(FormField::Host), nullptr);
        EXPECT_TRUE(view.form_built());
        view.show();
        EXPECT_FALSE(view.field(FormField::Host)->isVisible());
        model.choose_kind(FormKind::Postgres);
        break;
    }
    settle();
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("engine-chooser"))->isVisible());
    EXPECT_TRUE(view.field(FormField::Host)->isVisible());
    EXPECT_TRUE(view.back_button()->isVisible());
    EXPECT_EQ(view.field(FormField::Port)->view()->model().placeholder, "5432");
  }
}

// At the common window widths, with a long name and while a Test or a connect runs, every
// button and label of the form shows its whole text: each is as wide as its size hint.
TEST_F(HomeScreenView, FormTextsAreWholeAtCommonWidthsInEveryState) {
  const std::string name = "Servidor de relatórios financeiros da matriz em São Paulo";
  SavedConnection pg{1, db::PgConfig{}, name, ConnectionColor::Default, name, 0};
  auto& pg_target = std::get<db::PgConfig>(pg.target);
  pg_target.host = "banco-de-dados-principal.interno.exemplo.com.br";
  pg_target.port = 5432;
  pg_target.user = "usuario_com_nome_bem_comprido";
  pg_target.database = "relatorios_financeiros";
  SavedConnection redis{2, db::RedisConfig{}, name, ConnectionColor::Default, name, 0};
  std::get<db::RedisConfig>(redis.target).host = pg_target.host;
  std::get<db::RedisConfig>(redis.target).port = 6379;
  globals_->connections.saved = {pg, redis};
  emit globals_->connections_changed();
  ConnectionFormModel& model = home()->model();
  for (int width : {1280, 1600}) {
    window_->showNormal();
    window_->resize(width, 800);
    for (std::uint64_t id : {1u, 2u}) {
      model.load_saved(globals_->connections.saved[id - 1]);
      TAVOLN_WAIT_UNTIL(model.form.editing_id == id);
      for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(::testing::Message()
                     << "width " << width << " saved " << id << " state " << state);
        model.testing = state == 1;
        model.connecting = state == 2;
        emit model.changed();
        settle();
        ASSERT_EQ(window_->width(), width);
        QWidget* form = home()->form_view();
        for (const Button* b : form->findChildren<Button*>()) {
          if (!b->isVisibleTo(window_) || b->label().isEmpty()) continue;
          EXPECT_GE(b->width(), b->sizeHint().width()) << b->label().toStdString();
        }
        expect_labels_whole(form);
      }
      model.testing = model.connecting = false;
      emit model.changed();
    }
  }
}

TEST_F(HomeScreenView, EachEngineShowsItsFieldsWithSshAndTls) {
  struct Case {
    const char* card;
    FormKind kind;
    const char* picture;
  };
  for (const Case& c : {Case{"kind-sqlite", FormKind::Sqlite, "home-form-sqlite.png"},
                        Case{"kind-postgres", FormKind::Postgres, "home-form-postgres.png"},
                        Case{"kind-mysql", FormKind::Mysql, "home-form-mysql.png"},
                        Case{"kind-redis", FormKind::Redis, "home-form-redis.png"}}) {
    SCOPED_TRACE(c.card);
    click("new-connection");
    click(c.card);
    ASSERT_EQ(home()->model().form.kind, c.kind);
    const bool server = c.kind != FormKind::Sqlite;
    EXPECT_EQ(find("sqlite-fields") != nullptr, !server);
    EXPECT_EQ(find("server-fields") != nullptr, server);
    EXPECT_EQ(find("ssh-card") != nullptr, server);
    EXPECT_EQ(find("save-passwords") != nullptr, server);
    EXPECT_EQ(find("create-db") != nullptr, !server);
    // The back button hangs left of the title, clear of it.
    QWidget* back = find("back-to-kinds");
    ASSERT_NE(back, nullptr);
    QWidget* form_title = find("form-title");
    ASSERT_NE(form_title, nullptr);
    EXPECT_LE(back->mapTo(window_, QPoint(back->width(), 0)).x(),
              form_title->mapTo(window_, QPoint(0, 0)).x());
    auto* title = find<QLabel>("form-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Nova conexão"));
    auto* badge = find<EngineBadge>("engine-badge");
    ASSERT_NE(badge, nullptr);
    // The first field takes the focus.
    TextField* first = home()->form_view()->field(server ? FormField::Host : FormField::Path);
    EXPECT_TRUE(first->has_focus());
    if (server) {
      // Redis starts without TLS; the others offer the certificate rows under "prefer".
      EXPECT_EQ(find("ssl-ca") != nullptr, c.kind != FormKind::Redis);
      click("ssl-mode2");
      EXPECT_EQ(home()->model().form.ssl_mode, db::SslMode::Require);
      EXPECT_NE(find("ssl-ca"), nullptr);
      EXPECT_NE(find("ssl-key"), nullptr);
      EXPECT_EQ(find("ssh-fields"), nullptr);
      click("ssh-enabled-switch");  // the switch flips once, not twice with its row
      EXPECT_TRUE(home()->model().form.ssh_enabled);
      EXPECT_NE(find("ssh-fields"), nullptr);
      EXPECT_NE(find("browse-key"), nullptr);
      click("ssh-auth-password");
      EXPECT_EQ(find("browse-key"), nullptr);
      EXPECT_TRUE(home()->form_view()->field(FormField::SshPassword)->isVisibleTo(window_));
      click("bastion-enabled");
      EXPECT_TRUE(home()->form_view()->field(FormField::BastionHost)->isVisibleTo(window_));
    }
    settle();
    save_shot(window_, c.picture);
    expect_labels_whole(home()->form_view());
    // The Redis labels, and what the engine's placeholders say.
    if (c.kind == FormKind::Redis) {
      EXPECT_EQ(home()->form_view()->field(FormField::Port)->view()->model().placeholder, "6379");
    }
  }
  // Leaving Redis brings "prefer" back... unless the user chose a mode, as here ("require").
  click("back-to-kinds");
  EXPECT_NE(find("kind-postgres"), nullptr);
  EXPECT_TRUE(home()->model().form.ssh_enabled);  // the values stay
}

TEST_F(HomeScreenView, ValidationMessagesAreShownAndEnterConnects) {
  click("kind-postgres");
  type_into(FormField::Port, "abc");
  click("connect");
  EXPECT_EQ(last_toast(), "A porta do banco precisa ser um número (ex.: 5432).");
  home()->form_view()->field(FormField::Port)->set_text("");
  home()->model().form.port_input.clear();
  click("ssh-enabled");
  // Enter in an SSH field is Connect too.
  TextField* ssh_port = home()->form_view()->field(FormField::SshPort);
  ssh_port->focus();
  QTest::keyClick(ssh_port->view(), Qt::Key_Return);
  settle();
  EXPECT_EQ(last_toast(), "Informe o servidor SSH (ou desligue o túnel SSH).");
  type_into(FormField::SshHost, "bastiao");
  root()->dispatch("home::TestConnection");
  EXPECT_EQ(last_toast(), "Informe o usuário do SSH.");
  type_into(FormField::SshUser, "ops");
  root()->dispatch("home::SaveConnection");
  EXPECT_EQ(last_toast(), "Escolha o arquivo da chave SSH.");
  EXPECT_TRUE(globals_->connections.saved.empty());
  EXPECT_FALSE(home()->model().connecting);
  // Typing a database shows the name the connection would be saved under.
  type_into(FormField::Database, "loja");
  EXPECT_EQ(home()->form_view()->field(FormField::Name)->view()->model().placeholder,
            std::string(kDefaultNamePlaceholder));  // the SSH key is still missing
  click("ssh-auth-agent");
  EXPECT_EQ(home()->form_view()->field(FormField::Name)->view()->model().placeholder, "loja");
}

TEST_F(HomeScreenView, CategoryChipsAndColourSwatches) {
  SavedConnection work;
  work.id = 1;
  work.name = "Loja";
  work.category = "Trabalho";
  work.target = pg_target("loja");
  globals_->connections.saved = {work};
  emit globals_->connections_changed();
  click("kind-postgres");
  EXPECT_NE(find("category-chips"), nullptr);
  auto* chip = find<Pill>("category-chip0");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->label(), QStringLiteral("Trabalho"));
  EXPECT_FALSE(chip->selected());
  // Typing the category in another case selects its chip; a click on it empties the input.
  type_into(FormField::Category, "trabalho");
  EXPECT_TRUE(find<Pill>("category-chip0")->selected());
  click("category-chip0");
  EXPECT_EQ(home()->model().form.category_input, "");
  EXPECT_EQ(home()->form_view()->field(FormField::Category)->text(), "");
  EXPECT_FALSE(find<Pill>("category-chip0")->selected());
  click("category-chip0");
  EXPECT_EQ(home()->model().form.category_input, "Trabalho");

  // The default swatch wears the engine's colour under the same name.
  auto* first = find<ColorSwatch>("connection-color0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->toolTip(), QStringLiteral("Azul (padrão)"));
  EXPECT_TRUE(first->selected());
  QImage pg = first->grab().toImage();
  click("connection-color7");
  EXPECT_EQ(home()->model().form.color, ConnectionColor::Purple);
  EXPECT_TRUE(find<ColorSwatch>("connection-color7")->selected());
  EXPECT_FALSE(find<ColorSwatch>("connection-color0")->selected());
  click("back-to-kinds");
  click("kind-redis");
  QImage redis = find<ColorSwatch>("connection-color0")->grab().toImage();
  const QPoint dot = QPoint(12, 12) * pg.devicePixelRatio();
  EXPECT_EQ(pg.pixelColor(dot), palette_color(dark_palette(), ThemeRole::Postgres).to_qcolor());
  EXPECT_EQ(redis.pixelColor(dot), palette_color(dark_palette(), ThemeRole::Redis).to_qcolor());
}

class HomeSidebar : public HomeTest {
 protected:
  void fill_store() {
    std::filesystem::path dir = tavoln::test::fresh_temp_dir("home-sidebar");
    present_ = (dir / "vendas.db").string();
    tavoln::test::write_file(present_, "");
    SavedConnection work;
    work.id = 1;
    work.name = "Loja";
    work.category = "Trabalho";
    work.color = ConnectionColor::Purple;
    work.target = pg_target("loja");
    SavedConnection gone;
    gone.id = 2;
    gone.name = "Antigo";
    gone.target = db::SqliteTarget{(dir / "sumiu.db").string(), false};
    SavedConnection file;
    file.id = 3;
    file.name = "Vendas";
    file.target = db::SqliteTarget{present_, false};
    globals_->connections.saved = {work, gone, file};
    globals_->connections.history = {{pg_target("loja"), 50, 2}, {pg_target("outra"), 60, 1}};
    emit globals_->connections_changed();
    settle();
    // The file check runs off the UI thread; its result redraws the rows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          auto* row = find<ConnectionRow>("saved-2");
          return row && !row->look().bright;
        },
        10000));
  }
  // Changes the saved connection's host in the form and saves: its recent entry keeps the name.
  void expect_recent_follows(std::uint64_t id);
  std::string present_;
};

TEST_F(HomeSidebar, RowsFollowTheStore) {
  fill_store();
  auto* header = find<SectionHeader>("home-group-cat:trabalho");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->title(), QStringLiteral("Trabalho"));
  EXPECT_EQ(header->count(), 1u);
  auto* rest = find<SectionHeader>("home-group-cat:");
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->title(), QStringLiteral("Sem categoria"));
  EXPECT_EQ(rest->count(), 2u);
  auto* loja = find<ConnectionRow>("saved-1");
  ASSERT_NE(loja, nullptr);
  EXPECT_EQ(loja->look().color, ConnectionColor::Purple);
  EXPECT_EQ(loja->look().subtitle, QStringLiteral("nunca aberta · ana@srv:5432/loja"));
  auto* missing = find<ConnectionRow>("saved-2");
  EXPECT_EQ(missing->look().subtitle, QStringLiteral("Arquivo não encontrado"));
  EXPECT_TRUE(find<ConnectionRow>("saved-3")->look().bright);
  // The recent entry of a saved connection takes its name and colour.
  auto* recent = find<ConnectionRow>("recent-" + connection_key(pg_target("loja")));
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->look().title, QStringLiteral("Loja"));
  EXPECT_EQ(recent->look().color, ConnectionColor::Purple);
  EXPECT_NE(find("export-connections"), nullptr);
  EXPECT_EQ(find("home-empty"), nullptr);

  // A click loads the saved connection for editing: its row and its recent twin light up.
  click("saved-1");
  TAVOLN_WAIT_UNTIL_MS(home()->model().form.editing_id == 1u, 10000);
  settle();
  EXPECT_TRUE(find<ConnectionRow>("saved-1")->look().selected);
  EXPECT_TRUE(find<ConnectionRow>("recent-" + connection_key(pg_target("loja")))->look().selected);
  EXPECT_TRUE(home()->form_view()->field(FormField::Name)->has_focus());
  EXPECT_EQ(find<QLabel>("form-title")->text(), QStringLiteral("Editar conexão"));
  EXPECT_NE(find("remove-connection"), nullptr);

  // Collapsing a group stores its key and hides its rows.
  click("home-group-cat:trabalho");
  EXPECT_EQ(globals_->connections.collapsed, std::vector<std::string>{"cat:trabalho"});
  EXPECT_EQ(find("saved-1"), nullptr);
  click("home-group-cat:trabalho");
  EXPECT_NE(find("saved-1"), nullptr);
  save_shot(window_, "home-sidebar.png");

  click("clear-history");
  EXPECT_TRUE(globals_->connections.history.empty());
  EXPECT_EQ(find("home-group-recent"), nullptr);
  EXPECT_EQ(globals_->connections.saved.size(), 3u);
}

// The sidebar's icon buttons and section headers are Tab stops that show where the focus is,
// and Enter presses them as Space does.
TEST_F(HomeSidebar, KeyboardFocusShowsAndEnterPresses) {
  fill_store();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  auto ring_shows = [](QWidget* w) {
    // The middle of the left edge, one pixel in, against the middle of the widget.
    const QImage focused = w->grab().toImage();
    const QColor ring = focused.pixelColor(1, focused.height() / 2);
    const QColor inside = focused.pixelColor(focused.width() / 2, 2);
    return contrast_ratio(ring, inside) >= 3.0;
  };
  for (const char* id : {"import-connections", "home-group-cat:trabalho"}) {
    SCOPED_TRACE(id);
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0);
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->hasFocus());
    EXPECT_TRUE(ring_shows(w));
  }
  auto* header = find<SectionHeader>("home-group-cat:trabalho");
  header->setFocus(Qt::TabFocusReason);
  QTest::keyClick(header, Qt::Key_Return);
  settle();
  EXPECT_EQ(globals_->connections.collapsed, std::vector<std::string>{"cat:trabalho"});
  header = find<SectionHeader>("home-group-cat:trabalho");
  ASSERT_NE(header, nullptr);
  header->setFocus(Qt::TabFocusReason);
  QTest::keyClick(header, Qt::Key_Space);
  settle();
  EXPECT_TRUE(globals_->connections.collapsed.empty());
}

// A recent entry of a saved connection keeps the saved name after the saved connection's
// host is changed and saved: an entry that has its id, one of an older file that only shares
// its target, and one opened unsaved before the connection was saved from the form.
TEST_F(HomeSidebar, RecentEntryFollowsItsSavedConnectionAfterAHostChange) {
  for (int from : {0, 1, 2}) {
    SCOPED_TRACE(from);
    SavedConnection loja;
    loja.id = 1;
    loja.name = "Loja";
    loja.target = pg_target("loja");
    globals_->connections.saved.clear();
    if (from < 2) globals_->connections.saved = {loja};
    globals_->connections.history = {
        {pg_target("loja"), 50, 2, from == 0 ? std::optional<std::uint64_t>(1) : std::nullopt}};
    emit globals_->connections_changed();
    if (from == 2) {
      click("recent-" + connection_key(pg_target("loja")));
      TAVOLN_WAIT_UNTIL(home()->model().form.host_input == "srv");
      home()->form_view()->field(FormField::Name)->focus();
      type_into(FormField::Name, "Loja");
      click("save-connection");
      ASSERT_EQ(globals_->connections.saved.size(), 1u);
      ASSERT_EQ(globals_->connections.saved[0].name, "Loja");
    }
    expect_recent_follows(globals_->connections.saved[0].id);
  }
}

void HomeSidebar::expect_recent_follows(std::uint64_t id) {
  // The form loads the saved row in a job; typing before it lands would be overwritten.
  int loaded = 0;
  const QMetaObject::Connection counting = QObject::connect(
      &home()->model(), &ConnectionFormModel::form_loaded, [&loaded] { ++loaded; });
  click("saved-" + std::to_string(id));
  TAVOLN_WAIT_UNTIL(loaded > 0 && home()->model().form.editing_id == id);
  QObject::disconnect(counting);
  type_into(FormField::Host, "2");
  click("save-connection");
  settle();
  ASSERT_EQ(globals_->connections.saved.size(), 1u);
  EXPECT_FALSE(same_connection(globals_->connections.saved[0].target, pg_target("loja")));
  std::vector<ConnectionRow*> recent;
  for (ConnectionRow* row : window_->findChildren<ConnectionRow*>()) {
    if (row->objectName().startsWith("recent-") && row->isVisibleTo(window_)) recent.push_back(row);
  }
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->look().title, QStringLiteral("Loja"));
}

TEST_F(HomeSidebar, ManyRowsAreBuiltAsTheyComeIntoView) {
  // 200 saved connections and recent entries: only the rows near the visible part exist, the
  // list scrolls over the whole length, and a row reached by scrolling works as any other.
  for (int i = 1; i <= 200; ++i) {
    SavedConnection s;
    s.id = static_cast<std::uint64_t>(i);
    s.name = fmt::format("Conexão {:03}", i);
    s.target = pg_target(fmt::format("banco{}", i));
    globals_->connections.saved.push_back(s);
    globals_->connections.history.push_back(
        {pg_target(fmt::format("banco{}", i)), static_cast<std::uint64_t>(i), 1});
  }
  emit globals_->connections_changed();
  settle();
  auto* area = find<QScrollArea>("saved-connections-scroll");
  ASSERT_NE(area, nullptr);
  const std::size_t built = home()->sidebar_list()->findChildren<ConnectionRow*>().size();
  EXPECT_GT(built, 0u);
  EXPECT_LT(built, 60u);
  EXPECT_GT(home()->rows_not_built(), 150u);
  EXPECT_NE(find<ConnectionRow>("saved-1"), nullptr);
  EXPECT_EQ(find<ConnectionRow>("saved-150"), nullptr);
  // Every row counts in the length: 200 saved and 12 recent rows of 44 px, two headers.
  QScrollBar* bar = area->verticalScrollBar();
  EXPECT_GE(bar->maximum() + area->viewport()->height(), 212 * ConnectionRow::kHeight + 2 * 30);
  const int length = bar->maximum();

  // Scrolled to the end: the last saved and the recent rows are there, at their places.
  bar->setValue(bar->maximum());
  settle();
  auto* last = find<ConnectionRow>("saved-200");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->height(), ConnectionRow::kHeight);
  auto* previous = find<ConnectionRow>("saved-199");
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(last->y() - previous->y(), ConnectionRow::kHeight);
  EXPECT_NE(find<ConnectionRow>("recent-" + connection_key(pg_target("banco200"))), nullptr);
  EXPECT_EQ(bar->maximum(), length);
  EXPECT_LT(home()->sidebar_list()->findChildren<ConnectionRow*>().size(), 120u);
  save_shot(window_, "home-sidebar-200.png");

  // Scrolled through the whole list, every row has been built once.
  for (int at = bar->maximum(); at >= 0; at -= area->viewport()->height()) {
    bar->setValue(at);
    settle();
  }
  bar->setValue(0);
  settle();
  EXPECT_EQ(home()->rows_not_built(), 0u);
  EXPECT_EQ(home()->sidebar_list()->findChildren<ConnectionRow*>().size(), 212u);

  // A row reached by scrolling opens in the form, and the list keeps its place around it.
  click("saved-200");
  TAVOLN_WAIT_UNTIL_MS(home()->model().form.editing_id == 200u, 10000);
  settle();
  EXPECT_TRUE(find<ConnectionRow>("saved-200")->look().selected);
}

TEST_F(HomeSidebar, MenuOfSavedAndRecentRowsAndRemoval) {
  fill_store();
  const std::string key = connection_key(pg_target("loja"));
  keyring_->store(key, "segredo");
  auto* row = find<ConnectionRow>("saved-1");
  QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 10));
  settle();
  ContextMenu* menu = home()->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_labels(menu),
            (std::vector<std::string>{"Conectar", "Editar conexão…", "Duplicar conexão", "-",
                                      "Copiar endereço", "-", "Remover conexão…"}));
  EXPECT_TRUE(find<ConnectionRow>("saved-1")->look().selected);  // highlighted while open
  menu->activate(6);
  settle();
  ASSERT_NE(home()->confirm_modal(), nullptr);
  EXPECT_EQ(home()->confirm_remove_id(), 1u);
  // Escape in the question cancels.
  root()->dispatch("workspace::CancelModal");
  settle();
  EXPECT_EQ(home()->confirm_modal(), nullptr);
  EXPECT_EQ(globals_->connections.saved.size(), 3u);

  home()->ask_remove_connection(1);
  settle();
  click("confirm-remove");
  EXPECT_EQ(globals_->connections.saved.size(), 2u);
  EXPECT_EQ(find("saved-1"), nullptr);
  // The recent entry of the same server still uses the stored password: it stays.
  TAVOLN_WAIT_UNTIL_MS(!home()->model().secrets_pending(), 10000);
  EXPECT_EQ(platform::load_password(key), "segredo");

  // A recent entry with no saved twin offers to save it, and leaves the list at once.
  const std::string other = "recent-" + connection_key(pg_target("outra"));
  QWidget* recent = find(other);
  ASSERT_NE(recent, nullptr);
  QTest::mouseClick(recent, Qt::RightButton, {}, QPoint(20, 10));
  settle();
  ASSERT_NE(home()->menu(), nullptr);
  EXPECT_EQ(menu_labels(home()->menu()),
            (std::vector<std::string>{"Conectar", "Salvar como conexão…", "-", "Copiar endereço",
                                      "-", "Remover do histórico"}));
  home()->menu()->activate(5);
  settle();
  EXPECT_EQ(globals_->connections.history.size(), 1u);
  EXPECT_EQ(find(other), nullptr);

  // SQLite rows offer the folder and the path.
  QTest::mouseClick(find("saved-3"), Qt::RightButton, {}, QPoint(20, 10));
  settle();
  ASSERT_NE(home()->menu(), nullptr);
  EXPECT_EQ(
      menu_labels(home()->menu()),
      (std::vector<std::string>{"Conectar", "Editar conexão…", "Duplicar conexão", "-",
                                "Mostrar na pasta", "Copiar caminho", "-", "Remover conexão…"}));
  home()->menu()->activate(5);
  settle();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), present_);
}

// "Mostrar na pasta" on a file row with no file manager on the bus and an xdg-open that finds
// no program says so, naming the file's folder.
TEST_F(HomeSidebar, ShowingTheFolderWithNothingToShowItSaysSo) {
  fill_store();
  const std::filesystem::path bin = tavoln::test::fresh_temp_dir("home-reveal-bin");
  tavoln::test::write_file((bin / "xdg-open").string(), "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0755));
  tavoln::test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  QTest::mouseClick(find("saved-3"), Qt::RightButton, {}, QPoint(20, 10));
  settle();
  ASSERT_NE(home()->menu(), nullptr);
  ASSERT_EQ(menu_labels(home()->menu())[4], "Mostrar na pasta");
  home()->menu()->activate(4);
  const std::string text = "Nenhum programa deste computador abriu a pasta " +
                           std::filesystem::path(present_).parent_path().string();
  auto told = [&] {
    return std::ranges::any_of(globals_->toasts.toasts(),
                               [&](const auto& t) { return t.message == text; });
  };
  TAVOLN_WAIT_UNTIL_MS(told(), 15000);
  platform::wait_for_background();
}

// A recent entry keeps the saved connection it was opened as: its menu edits, duplicates and
// removes that one, not the first saved connection of the same server.
TEST_F(HomeSidebar, RecentMenuActsOnTheSavedConnectionTheEntryWasOpenedAs) {
  SavedConnection writable;
  writable.id = 1;
  writable.name = "Loja";
  writable.target = pg_target("loja");
  SavedConnection reading = writable;
  reading.id = 2;
  reading.name = "Loja (leitura)";
  std::get<db::PgConfig>(reading.target).read_only = true;
  globals_->connections.saved = {writable, reading};
  globals_->connections.history = {{writable.target, 50, 1, 1}, {reading.target, 60, 1, 2}};
  emit globals_->connections_changed();
  settle();
  auto open_menu_of = [&](std::uint64_t saved_id) -> ContextMenu* {
    for (ConnectionRow* row : window_->findChildren<ConnectionRow*>()) {
      if (!row->isVisibleTo(window_) || !row->objectName().startsWith("recent-")) continue;
      if (row->look().title != QString::fromStdString(saved_id == 2 ? reading.name : writable.name))
        continue;
      QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 10));
      settle();
      return home()->menu();
    }
    return nullptr;
  };
  ContextMenu* menu = open_menu_of(2);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_labels(menu),
            (std::vector<std::string>{"Conectar", "Editar conexão…", "Duplicar conexão", "-",
                                      "Copiar endereço", "-", "Remover do histórico"}));
  menu->activate(1);  // Editar conexão…
  TAVOLN_WAIT_UNTIL_MS(home()->model().form.editing_id == 2u, 10000);
  EXPECT_TRUE(home()->model().form.read_only);

  open_menu_of(2)->activate(2);  // Duplicar conexão
  settle();
  ASSERT_EQ(globals_->connections.saved.size(), 3u);
  EXPECT_EQ(globals_->connections.saved.back().name, "Loja (leitura) (cópia)");

  // Out of the list goes that entry alone.
  open_menu_of(2)->activate(6);
  settle();
  ASSERT_EQ(globals_->connections.history.size(), 1u);
  EXPECT_EQ(globals_->connections.history[0].saved_id, std::optional<std::uint64_t>(1));
}

// The file of a saved SQLite connection deleted while the home screen is away is flagged
// when it is shown again, without any change of the store; put back, it is found again.
TEST_F(HomeSidebar, MissingFileIsFoundWhenTheHomeScreenIsShownAgain) {
  fill_store();
  ASSERT_TRUE(find<ConnectionRow>("saved-3")->look().bright);
  ASSERT_TRUE(std::filesystem::remove(present_));
  window_->hide();
  settle();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  TAVOLN_WAIT_UNTIL_MS(
      [&] {
        auto* row = find<ConnectionRow>("saved-3");
        return row && row->look().subtitle == QStringLiteral("Arquivo não encontrado");
      }(),
      10000);
  tavoln::test::write_file(present_, "");
  // Another window in front, then this one again.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  TAVOLN_WAIT_UNTIL_MS(
      [&] {
        auto* row = find<ConnectionRow>("saved-3");
        return row && row->look().bright;
      }(),
      10000);
}

// By keys only, through the keymap as the app installs it: the question opens with the focus
// on "Remover"; Escape cancels and keeps the connection, Enter removes it, and the focus goes
// back to the home screen either way.
TEST_F(HomeSidebar, RemoveQuestionByKeysOnly) {
  globals_->actions.install_on_application();
  const std::shared_ptr<void> uninstall(
      nullptr, [&](void*) { qApp->removeEventFilter(&globals_->actions); });
  fill_store();
  const std::size_t before = globals_->connections.saved.size();
  auto focused = [] { return QApplication::focusWidget(); };
  home()->ask_remove_connection(1);
  settle();
  ASSERT_NE(home()->confirm_modal(), nullptr);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->objectName(), QStringLiteral("confirm-remove"));
  QTest::keyClick(focused(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(home()->confirm_modal(), nullptr);
  EXPECT_FALSE(home()->confirm_remove_id());
  EXPECT_EQ(globals_->connections.saved.size(), before);
  EXPECT_NE(find("saved-1"), nullptr);
  EXPECT_EQ(focused(), home());

  home()->ask_remove_connection(1);
  settle();
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), Qt::Key_Return);
  settle();
  EXPECT_EQ(home()->confirm_modal(), nullptr);
  EXPECT_EQ(globals_->connections.saved.size(), before - 1);
  EXPECT_EQ(find("saved-1"), nullptr);
  EXPECT_EQ(focused(), home());
}

class HomeDocker : public HomeTest {
 protected:
  void SetUp() override {
    Settings s;
    s.docker = true;
    apply_settings(s);
    stub_ = std::make_unique<tavoln::test::DockerStub>(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    stub_->out("ps", tavoln::test::golden("docker/ps.out"));
    stub_->out("inspect", tavoln::test::golden("docker/inspect.json"));
    path_ =
        std::make_unique<tavoln::test::ScopedEnv>("PATH", stub_->dir().string() + ":/usr/bin:/bin");
    HomeTest::SetUp();
  }
  void TearDown() override {
    HomeTest::TearDown();
    path_.reset();
    stub_.reset();
  }
  void wait_scan() {
    TAVOLN_WAIT_UNTIL_MS(home()->docker_result().has_value() && !home()->docker_scanning(), 20000);
    settle();
  }
  std::unique_ptr<tavoln::test::DockerStub> stub_;
  std::unique_ptr<tavoln::test::ScopedEnv> path_;
};

TEST_F(HomeDocker, RunningContainersFillTheFormAndStoppedOnesStart) {
  wait_scan();
  auto* header = find<SectionHeader>("home-group-docker");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->count(), 3u);  // the stopped MariaDB is not shown
  EXPECT_EQ(find("docker-3b2a19e8d7c6"), nullptr);
  auto* cache = find<ConnectionRow>("docker-7a6b5c4d3e2f");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->look().subtitle, QStringLiteral("redis:7 · porta 6379 não publicada"));
  click("docker-7a6b5c4d3e2f");
  EXPECT_EQ(last_toast(),
            "\"cache\" não publica a porta do banco no PC: recrie o container com -p (ex.: -p "
            "6379:6379)");

  click("docker-9f1c2a7e4b5d");
  TAVOLN_WAIT_UNTIL_MS(!home()->model().form.choosing_kind, 10000);
  const ConnectionForm& form = home()->model().form;
  EXPECT_EQ(form.kind, FormKind::Postgres);
  EXPECT_EQ(form.host_input, "localhost");
  EXPECT_EQ(form.port_input, "5433");
  EXPECT_EQ(form.user_input, "loja");
  EXPECT_EQ(form.password_input, "s3gr3d0=com=iguais");
  EXPECT_EQ(form.ssl_mode, db::SslMode::Disable);
  settle();
  EXPECT_TRUE(find<ConnectionRow>("docker-9f1c2a7e4b5d")->look().selected);
  save_shot(window_, "home-docker.png");

  // Stopped containers show with a start button once the setting asks for them.
  Settings s;
  s.docker = true;
  s.docker_stopped = true;
  apply_settings(s);
  home()->rebuild_sidebar();
  settle();
  EXPECT_EQ(find<SectionHeader>("home-group-docker")->count(), 4u);
  auto* stopped = find<ConnectionRow>("docker-3b2a19e8d7c6");
  ASSERT_NE(stopped, nullptr);
  EXPECT_FALSE(stopped->look().bright);
  EXPECT_EQ(stopped->look().subtitle, QStringLiteral("mariadb:11.4 · parado"));
  QWidget* start = window_->findChild<QWidget*>(QStringLiteral("docker-start-3b2a19e8d7c6"));
  ASSERT_NE(start, nullptr);
  EXPECT_FALSE(start->isVisibleTo(window_));  // shown under the pointer only
  // Held, so the start is still running when the row is looked at.
  stub_->hold("start");
  home()->start_docker_container(home()->docker_result()->containers.back());
  settle();
  auto* starting = find<Button>("docker-start-3b2a19e8d7c6");
  ASSERT_NE(starting, nullptr);
  EXPECT_EQ(starting->label(), QStringLiteral("Iniciando…"));
  stub_->release("start");
  TAVOLN_WAIT_UNTIL_MS(!home()->docker_starting(), 20000);
  EXPECT_EQ(last_toast(),
            "Container \"blog-mariadb\" iniciado (o banco pode levar alguns segundos para aceitar "
            "conexões)");
  const auto runs = stub_->runs();
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[2], (std::vector<std::string>{"start", "3b2a19e8d7c6"}));
}

TEST_F(HomeDocker, SwitchingTheIntegrationOffEmptiesTheSection) {
  wait_scan();
  apply_settings(Settings{});
  home()->docker_tick();
  settle();
  EXPECT_FALSE(home()->docker_result().has_value());
  EXPECT_EQ(find("home-group-docker"), nullptr);
}

}  // namespace
}  // namespace tavoln::ui::test
