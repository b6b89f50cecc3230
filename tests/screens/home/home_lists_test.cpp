// The home sidebar's grouping, ordering, limits and texts, from a store built per case.
#include "screens/home/home_lists.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Feeds hand-built stores, targets and container lists to the home sidebar's list functions and
// compares the rows, keys and texts they return. The small builders fill in the fields that the
// cases look at and leave the rest at their defaults. The cases share no state: each makes its own
// store or Docker result, then checks order, grouping and wording. Texts are compared as exact
// Portuguese strings, so a change of wording has to be made here too.
DbTarget pg(const std::string& db, const std::string& host = "h") {
  db::PgConfig c;
  c.host = host;
  c.port = 5432;
  c.user = "ana";
  c.database = db;
  return c;
}

SavedConnection saved(std::uint64_t id, const std::string& name, const std::string& category,
                      DbTarget target) {
  SavedConnection s;
  s.id = id;
  s.name = name;
  s.category = category;
  s.target = std::move(target);
  return s;
}

TEST(HomeSidebarGroups, CategoriesFoldAsciiCaseAndSortByLowerCase) {
  ConnectionStore store;
  // Ids run against the names on purpose: id 1 is "b" and id 2 is "a", so a group left in store
  // order would fail the checks below.
  store.saved = {saved(1, "b", "Trabalho", pg("a")), saved(2, "a", "trabalho", pg("b")),
                 saved(3, "c", "TRABALHO", pg("c")), saved(4, "x", "beta", pg("d")),
                 saved(5, "y", "Alpha", pg("e")),    saved(6, "z", "", pg("f")),
                 saved(7, "w", "Ção", pg("g")),      saved(8, "v", "ção", pg("h"))};
  // The first spelling met, "Trabalho", stands for all three. Folding covers ASCII only, so "Ção"
  // and "ção" stay two categories, and their non-ASCII first letter puts them after "Trabalho".
  // The empty category of id 6 is not listed.
  EXPECT_EQ(sidebar_categories(store),
            (std::vector<std::string>{"Alpha", "beta", "Trabalho", "Ção", "ção"}));
  // Collapsed groups are stored by their lower-case key, so this one entry folds the group
  // whichever spelling is shown.
  store.collapsed = {"cat:trabalho"};
  std::vector<SidebarGroup> groups = sidebar_groups(store);
  // Five named categories plus the group of connections without one.
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_EQ(groups[2].category, "Trabalho");
  ASSERT_EQ(groups[2].connections.size(), 3u);
  // By name, case ignored.
  EXPECT_EQ(groups[2].connections[0].id, 2u);
  EXPECT_EQ(groups[2].connections[1].id, 1u);
  EXPECT_TRUE(groups[2].collapsed);
  EXPECT_FALSE(groups[0].collapsed);
  // An empty name would sort first as text, yet this group comes last.
  EXPECT_EQ(groups.back().category, "");
  EXPECT_EQ(group_title(groups.back(), true), "Sem categoria");
  // The empty category has a key of its own, so it can be told apart in the collapsed list.
  EXPECT_EQ(category_key(""), "cat:");
  EXPECT_EQ(category_key("TrabAlho"), "cat:trabalho");

  // With no category in use the one group gets the general title; the flag passed to group_title
  // picks between the two texts.
  ConnectionStore plain;
  plain.saved = {saved(1, "a", "", pg("a"))};
  auto only = sidebar_groups(plain);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(group_title(only[0], false), "Conexões salvas");
}

TEST(HomeSidebarRecent, TwelveNewestWithTheirSavedTwin) {
  ConnectionStore store;
  // The entries are opened at 100 to 114, pushed oldest first, so the rows must come out in the
  // reverse of store order.
  for (int i = 0; i < 15; ++i)
    store.history.push_back({pg("db" + std::to_string(i)), std::uint64_t(100 + i), 1});
  // The twin shares only its target with the newest entry, db14; the history entries carry no
  // saved id to match by.
  SavedConnection twin = saved(9, "Loja", "", pg("db14"));
  twin.color = ConnectionColor::Purple;
  store.saved = {twin};
  std::vector<RecentRow> rows = recent_rows(store);
  ASSERT_EQ(rows.size(), kRecentRowsShown);
  EXPECT_EQ(rows[0].label, "Loja");
  EXPECT_EQ(rows[0].color, ConnectionColor::Purple);
  ASSERT_TRUE(rows[0].twin);
  EXPECT_EQ(rows[1].label, "db13");
  EXPECT_FALSE(rows[1].twin);
  // Twelve rows from 114 down end at 103; 100, 101 and 102 are cut.
  EXPECT_EQ(rows.back().entry.opened, 103u);
}

// Entries of one server through other settings (a TLS mode, the tunnel, its sign-in, the
// read-only choice) say what sets each apart; rows that already differ say nothing more.
TEST(HomeSidebarRecent, RowsOfOneServerSayWhatSetsThemApart) {
  // Each variant starts from the same target and changes one setting, so the expected detail can
  // come only from that setting.
  auto with = [](auto change) {
    DbTarget t = pg("loja");
    change(std::get<db::PgConfig>(t));
    return t;
  };
  auto tunnel = [](db::SshAuth auth, std::string host = "bastion.lan") {
    db::SshConfig ssh;
    ssh.host = std::move(host);
    ssh.port = 22;
    ssh.user = "ops";
    ssh.auth = std::move(auth);
    return ssh;
  };
  const DbTarget plain = pg("loja");
  const DbTarget require = with([](db::PgConfig& c) { c.ssl = db::SslMode::Require; });
  const DbTarget via_ssh = with([&](db::PgConfig& c) { c.ssh = tunnel(db::SshAgent{}); });
  const DbTarget via_key =
      with([&](db::PgConfig& c) { c.ssh = tunnel(db::SshKeyFile{"/home/ana/.ssh/id_ed25519"}); });
  const DbTarget read_only = with([](db::PgConfig& c) { c.read_only = true; });
  struct Case {
    const char* what;
    std::vector<DbTarget> targets;  // newest first
    // One text per row, in the order of the targets; empty where the row needs no detail.
    std::vector<std::string> details;
  };
  const std::vector<Case> cases = {
      {"two TLS modes", {require, plain}, {"SSL: Exigir", "SSL: Preferir"}},
      {"direct and through SSH", {via_ssh, plain}, {"via SSH bastion.lan", "direto"}},
      {"two sign-ins of one tunnel", {via_ssh, via_key}, {"agente SSH", "chave id_ed25519"}},
      {"read-only beside writable", {read_only, plain}, {"somente leitura", ""}},
      {"other databases", {pg("loja"), pg("vendas")}, {"", ""}},
      {"other servers", {pg("loja", "a"), pg("loja", "b")}, {"", ""}},
  };
  for (const Case& c : cases) {
    ConnectionStore store;
    std::uint64_t opened = 100;
    // The time counts down from 100, so the first target is the newest and the rows keep the order
    // of the case.
    for (const DbTarget& t : c.targets) store.history.push_back({t, opened--, 1});
    std::vector<std::string> details;
    for (const RecentRow& row : recent_rows(store)) details.push_back(row.detail);
    EXPECT_EQ(details, c.details) << c.what;
  }
}

TEST(HomeRowTexts, SubtitleOfEveryTarget) {
  db::RedisConfig redis;
  redis.host = "cache";
  redis.port = 6379;
  db::RedisConfig tunnelled = redis;
  tunnelled.user = "app";
  tunnelled.database = 2;
  // Filled by position, so the values must follow the field order of SshConfig.
  tunnelled.ssh = db::SshConfig{"bastiao.local", 22, "ops", db::SshAgent{}, std::nullopt, 60};
  struct Case {
    DbTarget target;
    std::string subtitle;
  };
  const std::vector<Case> cases = {
      {pg("loja"), "ana@h:5432/loja"},
      {redis, "cache:6379/0"},
      {tunnelled, "app@cache:6379/2 · via SSH bastiao.local"},
      {db::SqliteTarget{"/dados/app.db", false}, "/dados"},
      {db::SqliteTarget{"app.db", false}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(connection_subtitle(c.target), c.subtitle);
  // A last opening of 0 means never opened, whatever the current time; a time equal to the current
  // one reads as now.
  EXPECT_EQ(saved_row_subtitle(0, pg("loja"), 1000), "nunca aberta · ana@h:5432/loja");
  EXPECT_EQ(saved_row_subtitle(1000, pg("loja"), 1000), "agora · ana@h:5432/loja");
  // A bare file name has no folder to show, so the text ends right after the separator.
  EXPECT_EQ(saved_row_subtitle(0, db::SqliteTarget{"app.db", false}, 1000), "nunca aberta · ");
}

// The binding is set for stopped containers too, which lets a case show that the stopped state
// wins over the address.
DockerContainer container(const std::string& name, bool running) {
  DockerContainer c;
  c.id = name + "-id";
  c.name = name;
  c.image = "postgres:16";
  c.running = running;
  c.binding = DockerBinding{"localhost", 5433};
  return c;
}

TEST(HomeDockerSection, StateMessages) {
  // Wrapped in an optional because an empty one stands for a scan that has not answered yet.
  auto found = [](std::vector<DockerContainer> list) {
    return std::optional<DockerScanResult>(
        DockerScanResult{DockerScanResult::Kind::Found, "", std::move(list)});
  };
  EXPECT_EQ(docker_state_message(std::nullopt, false), "Procurando containers…");
  EXPECT_EQ(
      docker_state_message(DockerScanResult{DockerScanResult::Kind::NotInstalled, "", {}}, false),
      "O Docker não foi encontrado neste PC.");
  EXPECT_EQ(
      docker_state_message(DockerScanResult{DockerScanResult::Kind::Failed, "falhou", {}}, false),
      "falhou");
  EXPECT_EQ(docker_state_message(found({}), false),
            "Nenhum container de Postgres, MySQL, MariaDB ou Redis.");
  auto three = found({container("a", false), container("b", false), container("c", false)});
  EXPECT_EQ(docker_state_message(three, false),
            "Nenhum container de banco rodando (3 parados: ligue \"Mostrar também os containers "
            "parados\" nas Configurações para vê-los e iniciá-los).");
  // One container takes the singular "parado", where three take "parados".
  EXPECT_EQ(docker_state_message(found({container("a", false)}), false),
            "Nenhum container de banco rodando (1 parado: ligue \"Mostrar também os containers "
            "parados\" nas Configurações para vê-los e iniciá-los).");
  // With stopped containers shown there are rows to list, so no message takes their place.
  EXPECT_EQ(docker_state_message(three, true), std::nullopt);
  EXPECT_EQ(docker_rows_shown(three, true).size(), 3u);
  EXPECT_TRUE(docker_rows_shown(three, false).empty());

  DockerContainer redis = container("cache", true);
  redis.engine = DockerEngine::Redis;
  redis.image = "redis:7";
  // Without a binding, 6379 in the texts below cannot come from a published port.
  redis.binding.reset();
  EXPECT_EQ(docker_row_subtitle(redis), "redis:7 · porta 6379 não publicada");
  EXPECT_EQ(docker_unpublished_text(redis),
            "\"cache\" não publica a porta do banco no PC: recrie o container com -p (ex.: -p "
            "6379:6379)");
  EXPECT_EQ(docker_row_subtitle(container("loja", true)), "postgres:16 · localhost:5433");
  EXPECT_EQ(docker_row_subtitle(container("loja", false)), "postgres:16 · parado");
}

}  // namespace
}  // namespace tavoln::ui
