// The Redis screen's model without widgets: the console line and folder pattern of the key
// menu, its entries on read-only connections, the footer and status texts, the panes, the
// menu's requests (the TTL one carrying the key's known TTL), the filter debounce and the
// database switch against the test servers' Redis. The real-server tests keep to databases 30
// and 31 and to names with this process's id.
#include "screens/redis/redis_screen_model.h"

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/shell/globals.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/key_commands.h"
#include "db/redis/key_meta.h"
#include "db/redis/key_scan.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::string_literals;
using Kind = db::RedisKeyType::Kind;

constexpr std::uint32_t kScreenDb = 30, kOtherDb = 31;

db::RedisKeyType type_of(Kind k, std::string other = {}) { return {k, std::move(other)}; }

// The server facts are filled in by hand so that titles and subtitles have something to show
// without a connection. Tests on this client feed their listings in through apply_key_page instead
// of waiting for a scan.
std::shared_ptr<db::RedisClient> unreachable_client(bool read_only = false) {
  db::RedisServerInfo server;
  server.databases = 4;
  server.version = "7.2.4";
  return tavoln::test::unreachable_redis_client(server, read_only);
}

std::string tag() { return "rs" + std::to_string(::getpid()); }

// Cursor 0 marks the end of the scan, any other value means more can be loaded. Leaving out the
// total also clears has_counts, so the page looks like a later step that did not ask for counts,
// which is not the same as a total of 0.
db::RedisKeyPage page(const std::vector<std::pair<Kind, std::string>>& keys, std::uint64_t cursor,
                      std::optional<std::uint64_t> total = std::nullopt) {
  db::RedisKeyPage p;
  for (const auto& [k, n] : keys) p.keys.push_back(db::make_key_entry(type_of(k), n));
  p.next_cursor = cursor;
  p.has_counts = total.has_value();
  p.total_keys = total;
  return p;
}

// An entry without a command is a separator. It is kept in the result as "—" because it takes up
// an index, and run_menu_entry goes by those indexes.
std::vector<std::string> labels(const std::vector<KeyMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const KeyMenuEntry& e : entries) out.push_back(e.command ? e.label : "—");
  return out;
}

// The last notice shown, or waiting for a window to show it.
std::string last_toast() {
  AppGlobals& g = test::shell();
  if (!g.pending_toasts.empty()) return g.pending_toasts.back().text;
  return g.toasts.toasts().empty() ? std::string() : g.toasts.toasts().back().message;
}

// Call this once a notice is known to exist: back() needs a non-empty list, and unlike last_toast
// there is no value here to stand for none.
ToastKind last_toast_kind() {
  AppGlobals& g = test::shell();
  if (!g.pending_toasts.empty()) return g.pending_toasts.back().kind;
  return g.toasts.toasts().back().kind;
}

class RedisScreenModelTest : public ::testing::Test {
 protected:
  // The model goes first, then the jobs still running are waited for, so that none of them carries
  // over into the next test.
  void TearDown() override {
    model.reset();
    platform::wait_for_background();
  }
  std::unique_ptr<RedisScreenModel> model;
};

TAVOLN_TEST_LABELS(RedisScreenModelTest, threads);

// A name goes in bare unless it is empty or holds white space, quotes, a backslash, control
// characters or bytes that are not UTF-8; plain accented letters need no quotes. Unicode spaces
// such as \xc2\xa0 force the quotes but stay unescaped inside them, while the control character
// \xc2\x85 is written byte by byte. A type without a reading command of its own falls back to
// TYPE, and a stream is read with a limit of 100 entries.
TEST(RedisScreenTexts, ConsoleLineOfEachTypeAndName) {
  const struct {
    db::RedisKeyType type;
    std::string name;
    std::string line;
  } cases[] = {
      {type_of(Kind::List), "fila", "LRANGE fila 0 -1"},
      {type_of(Kind::List), "queue:jobs", "LRANGE queue:jobs 0 -1"},
      {type_of(Kind::String), "a b", "GET \"a b\""},
      {type_of(Kind::Set), "tags", "SMEMBERS tags"},
      {type_of(Kind::Hash), "user:1", "HGETALL user:1"},
      {type_of(Kind::ZSet), "rank", "ZRANGE rank 0 -1"},
      {type_of(Kind::Stream), "ev", "XRANGE ev - + COUNT 100"},
      {type_of(Kind::Other, "ReJSON-RL"), "doc", "TYPE doc"},
      {type_of(Kind::String), "", "GET \"\""},
      {type_of(Kind::String), "say\"hi\"", "GET \"say\\\"hi\\\"\""},
      {type_of(Kind::String), "it's", "GET \"it's\""},
      {type_of(Kind::String), "back\\slash", "GET \"back\\\\slash\""},
      {type_of(Kind::String), "tab\there", "GET \"tab\\there\""},
      {type_of(Kind::String), "\xff\x01", "GET \"\\xff\\x01\""},
      {type_of(Kind::String), "nbsp\xc2\xa0x", "GET \"nbsp\xc2\xa0x\""},
      {type_of(Kind::String), "ideo\xe3\x80\x80x", "GET \"ideo\xe3\x80\x80x\""},
      {type_of(Kind::String), "c1\xc2\x85x", "GET \"c1\\xc2\\x85x\""},
      {type_of(Kind::String), "ação", "GET ação"},
  };
  for (const auto& c : cases) EXPECT_EQ(console_command_for_key(c.type, c.name), c.line) << c.name;
}

// The path is literal text inside a MATCH pattern, so its glob characters and backslashes are
// escaped before the separator and the one real * are added. Unescaped, a*b would also match
// folders such as axxb. The empty path is a folder too, that of names starting with the separator.
TEST(RedisScreenTexts, FolderPatternsAndTheKeysBelowAFolder) {
  const struct {
    std::string path, pattern;
  } cases[] = {{"app:cache", "app:cache:*"},
               {"a*b", "a\\*b:*"},
               {"user*data", "user\\*data:*"},
               {"q?[x]\\", "q\\?\\[x\\]\\\\:*"},
               {"", ":*"}};
  for (const auto& c : cases) EXPECT_EQ(folder_pattern(c.path, ":"), c.pattern) << c.path;

  // A key is below a folder when its name starts with the path plus the separator. That leaves out
  // "apple" and the key "app" itself, takes in "app:" with nothing after the separator, and passes
  // over "\xff:app:3", where the path is not at the start.
  std::vector<KeyEntry> keys;
  for (const char* n : {"app:1", "apple", "app:x:2", "app", "\xff:app:3", "app:"})
    keys.push_back(db::make_key_entry(type_of(Kind::String), n));
  EXPECT_EQ(folder_keys(keys, "app", ":"), (std::vector<std::string>{"app:1", "app:x:2", "app:"}));
  EXPECT_EQ(folder_keys(keys, "app:x", ":"), (std::vector<std::string>{"app:x:2"}));
  EXPECT_TRUE(folder_keys(keys, "none", ":").empty());
}

TEST(RedisScreenTexts, MenuEntriesAndWhatReadOnlyDisables) {
  const KeyMenuTarget key{
      KeyMenuTarget::Key{type_of(Kind::Hash), db::make_key_entry({}, "k").name}};
  const KeyMenuTarget folder{KeyMenuTarget::Folder{"app"}};
  // The order matters beyond the looks: the pane test below runs entries by index, with the
  // separator counted. For a key, 4 is rename, 5 the TTL and 6 delete; for a folder, 3 is delete.
  EXPECT_EQ(labels(key_menu_entries(key, false, 0)),
            (std::vector<std::string>{"Abrir", "Copiar o nome", "Abrir no console", "—",
                                      "Renomear…", "Validade (TTL)…", "Excluir…"}));
  EXPECT_EQ(labels(key_menu_entries(folder, false, 500)),
            (std::vector<std::string>{"Copiar o padrão", "Filtrar por esta pasta", "—",
                                      "Excluir as 500 chaves carregadas…"}));
  // Read-only turns off just the entries that write, so opening, copying, filtering and the
  // console stay usable. A folder's delete is also off when no loaded key lies below it, even on a
  // writable connection.
  const struct {
    const KeyMenuTarget* target;
    bool read_only;
    std::size_t count;
    std::vector<bool> disabled;
  } cases[] = {
      {&key, false, 0, {false, false, false, false, false, false, false}},
      {&key, true, 0, {false, false, false, false, true, true, true}},
      {&folder, false, 3, {false, false, false, false}},
      {&folder, false, 0, {false, false, false, true}},
      {&folder, true, 3, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    std::vector<bool> disabled;
    for (const KeyMenuEntry& e : key_menu_entries(*c.target, c.read_only, c.count))
      disabled.push_back(e.disabled);
    EXPECT_EQ(disabled, c.disabled) << c.read_only << " " << c.count;
  }
  const auto entries = key_menu_entries(key, false, 0);
  EXPECT_TRUE(entries.back().danger);
  EXPECT_EQ(entries.front().icon, Icon::Eye);
}

TEST(RedisScreenTexts, StatusBarKeyCount) {
  // An unknown total is not a total of zero: without one the text is the bare database name, while
  // a known 0 is spelled out.
  const struct {
    std::optional<std::uint64_t> total;
    std::uint32_t db;
    std::string text;
  } cases[] = {{std::nullopt, 3, "db3"},
               {0, 0, "0 chaves no db0"},
               {1, 2, "1 chave no db2"},
               {2, 15, "2 chaves no db15"}};
  for (const auto& c : cases) EXPECT_EQ(status_key_count_text(c.total, c.db), c.text);
}

TEST_F(RedisScreenModelTest, FooterEmptyAndCounterTextsFollowTheListing) {
  // What one listing step should leave in the footer, the empty message and the "more" button. A
  // chip counts as a filter like typed text does: with either one, an empty result says nothing
  // matched, even though the database holds 40 keys.
  struct Step {
    std::string filter;
    std::optional<std::size_t> chip;
    db::RedisKeyPage page;
    std::string counter, empty, more;
    std::string table = "Nenhuma chave com esse filtro";  // the key table's empty title
  };
  // Two pages without keys differ by their cursor: at 9 the search can go on, so the counter says
  // 0 of 40 and the message offers to continue; at 0 the scan is over and the answer is final. The
  // last page has one key and cursor 5 but no total, so there is no "of how many" to show and the
  // counter still reads as loading.
  const std::vector<Step> steps = {
      {"", std::nullopt, page({}, 0, 0), "0 chaves", "Este banco está vazio.", "Carregar mais",
       "Este banco está vazio"},
      {"zz", std::nullopt, page({}, 9, 40), "0 carregadas de 40",
       "Nada encontrado nesta parte do banco. \"Procurar mais\" continua a busca.",
       "Procurar mais"},
      {"zz", std::nullopt, page({}, 0, 40), "0 chaves", "Nenhuma chave com esse filtro.",
       "Procurar mais"},
      {"", 2, page({}, 0, 40), "0 chaves", "Nenhuma chave com esse filtro.", "Procurar mais"},
      {"", std::nullopt, page({{Kind::Hash, "a"}}, 0, 1), "1 chave", "", "Carregar mais"},
      {"", std::nullopt, page({{Kind::Hash, "a"}}, 5), "Carregando…", "", "Carregar mais"},
  };
  for (const Step& s : steps) {
    model = std::make_unique<RedisScreenModel>(unreachable_client(), std::nullopt);
    KeyBrowserModel& b = model->browser();
    if (s.chip) model->choose_chip(*s.chip);
    b.set_filter_input(s.filter);
    EXPECT_EQ(model->counter_text(), "Carregando…");
    EXPECT_EQ(model->table_empty_texts().first, "Carregando…");
    // The generation is read here, after the chip and filter are set, so that the page belongs to
    // the listing that is current now.
    b.apply_key_page(b.keys_generation(), s.page);
    EXPECT_EQ(model->counter_text(), s.counter) << s.filter;
    EXPECT_EQ(model->empty_message(), s.empty) << s.filter;
    EXPECT_EQ(model->more_label(), s.more) << s.filter;
    // The steps that list a key have no empty title, and their default table text would not apply.
    if (b.key_table_row_count() == 0) {
      EXPECT_EQ(model->table_empty_texts().first, s.table) << s.filter;
    }
  }
  // Still the last step's model. Its page carried no total, which is why the status text is the
  // database name alone.
  EXPECT_EQ(model->title(), "127.0.0.1:1 · db0");
  EXPECT_EQ(model->subtitle(), "Redis 7.2.4");
  EXPECT_EQ(model->status_key_text(), "db0");
  model = std::make_unique<RedisScreenModel>(unreachable_client(true), std::nullopt);
  EXPECT_EQ(model->subtitle(), "Somente leitura · Redis 7.2.4");
  model->browser().apply_key_page(model->browser().keys_generation(), page({}, 0, 0));
  EXPECT_EQ(
      model->table_empty_texts(),
      std::make_pair("Este banco está vazio"s, "Escolha outro banco no seletor à esquerda."s));
}

TEST_F(RedisScreenModelTest, PanesOpenKeysAndTheMenuRequests) {
  model = std::make_unique<RedisScreenModel>(unreachable_client(), std::nullopt);
  RedisScreenModel& m = *model;
  KeyBrowserModel& b = m.browser();
  // The tree has two rows while the folder is closed: "app" at 0, holding app:q and app:s, and the
  // key "x" at 1. The row numbers used below rest on this.
  b.apply_key_page(b.keys_generation(),
                   page({{Kind::List, "app:q"}, {Kind::String, "app:s"}, {Kind::Set, "x"}}, 0, 3));
  db::RedisKeyMeta ttl;
  ttl.ttl_ms = 1500;
  const auto name_of = [&](const std::string& n) { return b.key_list().find(n)->name; };
  // Metadata is given for app:s alone, so the TTL requests below can show both cases: 1500 for
  // app:s and no value for "x".
  b.apply_key_table_meta(b.keys_generation(), KeyMetaResult{{{name_of("app:s"), ttl}}});

  QSignalSpy shown(&m, &RedisScreenModel::server_shown_changed);
  QSignalSpy console(&m, &RedisScreenModel::console_activated);
  // The signal counts are running totals over the whole list. server_shown_changed comes only when
  // the server view appears or goes away, so choosing Server twice leaves it at 1.
  // console_activated comes on every choice of the console, even when it is already the current
  // pane, so the last row goes from 1 to 2.
  const struct {
    RedisPane pane;
    bool server_shown;
    int shown_signals;
    int console_signals;
  } panes[] = {{RedisPane::Server, true, 1, 0},   {RedisPane::Server, true, 1, 0},
               {RedisPane::Keys, false, 2, 0},    {RedisPane::Server, true, 3, 0},
               {RedisPane::Console, false, 4, 1}, {RedisPane::Console, false, 4, 2}};
  for (const auto& p : panes) {
    m.set_pane(p.pane);
    EXPECT_EQ(m.pane(), p.pane);
    EXPECT_EQ(m.server_shown(), p.server_shown);
    EXPECT_EQ(shown.count(), p.shown_signals);
    EXPECT_EQ(console.count(), p.console_signals);
  }
  // Opening a key goes back to the keys pane and stops the server view.
  m.set_pane(RedisPane::Server);
  QSignalSpy opened(&m, &RedisScreenModel::key_opened);
  // Opened so that there is a menu for activate_row to close.
  m.open_row_menu(0, QPoint(5, 6));  // the folder "app"
  ASSERT_TRUE(m.key_menu());
  m.activate_row(1);  // the key "x"
  EXPECT_EQ(m.pane(), RedisPane::Keys);
  EXPECT_FALSE(m.server_shown());
  EXPECT_FALSE(m.key_menu()) << "opening a key closes the menu";
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(*m.current_key(), "x");
  const std::uint64_t gen = m.value_generation();
  m.close_key();
  EXPECT_FALSE(m.current_key());
  EXPECT_GT(m.value_generation(), gen);

  // Each entry of a key's menu and what it asks for.
  QSignalSpy rename(&m, &RedisScreenModel::rename_requested);
  QSignalSpy ttl_req(&m, &RedisScreenModel::ttl_requested);
  QSignalSpy del(&m, &RedisScreenModel::delete_requested);
  QSignalSpy line(&m, &RedisScreenModel::console_command_requested);
  // The name is taken from the listing, so n must be one of the listed keys; find has no entry to
  // give for others. Every entry run this way is enabled and must close the menu, whatever it asks
  // for.
  const auto on_key = [&](const std::string& n, Kind k, std::size_t entry) {
    m.open_key_menu({KeyMenuTarget::Key{type_of(k), name_of(n)}}, QPoint(1, 1));
    m.run_menu_entry(entry);
    EXPECT_FALSE(m.key_menu());
  };
  on_key("app:s", Kind::String, 4);
  ASSERT_EQ(rename.count(), 1);
  EXPECT_EQ(rename[0][0].value<std::string>(), "app:s");
  on_key("app:s", Kind::String, 5);
  on_key("x", Kind::Set, 5);
  ASSERT_EQ(ttl_req.count(), 2);
  EXPECT_EQ(ttl_req[0][1].value<std::optional<std::int64_t>>(), 1500) << "the known TTL";
  EXPECT_EQ(ttl_req[1][1].value<std::optional<std::int64_t>>(), std::nullopt);
  on_key("x", Kind::Set, 6);
  ASSERT_EQ(del.count(), 1);
  EXPECT_EQ(del[0][0].value<std::vector<std::string>>(), std::vector<std::string>{"x"});
  // Opening in the console does two things: it changes the pane and asks for the line to be put
  // there.
  on_key("app:q", Kind::List, 2);
  EXPECT_EQ(m.pane(), RedisPane::Console);
  ASSERT_EQ(line.count(), 1);
  EXPECT_EQ(line[0][0].value<std::string>(), "LRANGE app:q 0 -1");
  on_key("app:q", Kind::List, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "app:q");
  EXPECT_EQ(last_toast(), "Nome copiado");
  on_key("app:q", Kind::List, 0);
  EXPECT_EQ(*m.current_key(), "app:q");

  // The folder's entries: the pattern, the filter, the loaded keys below it.
  const auto on_folder = [&](std::size_t entry) {
    // The 2 in the label is counted from the loaded keys below "app"; "x" is outside the folder.
    // The delete request further down carries the names of the same two keys.
    m.open_key_menu({KeyMenuTarget::Folder{"app"}}, QPoint(1, 1));
    EXPECT_EQ(m.menu_entries().back().label, "Excluir as 2 chaves carregadas…");
    m.run_menu_entry(entry);
  };
  on_folder(3);
  ASSERT_EQ(del.count(), 2);
  EXPECT_EQ(del[1][0].value<std::vector<std::string>>(),
            (std::vector<std::string>{"app:q", "app:s"}));
  on_folder(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "app:*");
  EXPECT_EQ(last_toast(), "Padrão copiado");
  QSignalSpy filter_set(&m, &RedisScreenModel::filter_text_set);
  // Read just before the entry runs, so that the rise by exactly one shows a single reload made
  // within the call, with no delayed one to follow.
  const std::uint64_t before = b.keys_generation();
  on_folder(1);
  EXPECT_EQ(b.filter_input(), "app:*");
  ASSERT_EQ(filter_set.count(), 1);
  EXPECT_EQ(b.keys_generation(), before + 1);
  EXPECT_FALSE(m.filter_debounce_pending()) << "one reload, none delayed";

  // Read-only: the writing entries do nothing, and so does the new key request.
  model = std::make_unique<RedisScreenModel>(unreachable_client(true), std::nullopt);
  QSignalSpy ro_rename(model.get(), &RedisScreenModel::rename_requested);
  QSignalSpy ro_new(model.get(), &RedisScreenModel::new_key_requested);
  model->open_key_menu(
      {KeyMenuTarget::Key{type_of(Kind::String), db::make_key_entry({}, "k").name}}, QPoint());
  // Index 4 is the rename entry, disabled here. Running it must neither send the request nor close
  // the menu.
  model->run_menu_entry(4);
  model->request_new_key();
  EXPECT_EQ(ro_rename.count(), 0);
  EXPECT_EQ(ro_new.count(), 0);
  EXPECT_TRUE(model->key_menu()) << "a disabled entry leaves the menu open";
  // The return value says whether there was a menu to close, hence true and then false.
  EXPECT_TRUE(model->close_key_menu());
  EXPECT_FALSE(model->close_key_menu());
}

using RedisScreenModelRedis = RedisScreenModelTest;
// The alias gives these tests a suite name of their own over the same fixture. That lets them
// carry the redis label, while the tests above run without a server.
TAVOLN_TEST_LABELS(RedisScreenModelRedis, redis, threads);

TEST_F(RedisScreenModelRedis, DebounceReloadsOnceAndEnterAtOnce) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kScreenDb);
  ASSERT_TRUE(client);
  const std::string t = tag();
  ASSERT_TRUE(client->exchange({{"SET", t + ":deb:1", "v"}, {"SET", t + ":deb:2", "v"}}));
  model = std::make_unique<RedisScreenModel>(client, std::nullopt);
  KeyBrowserModel& b = model->browser();
  // The first listing has to be over before the starting generation is read, as the checks below
  // count reloads from that number.
  TAVOLN_WAIT_UNTIL(!b.keys_loading());
  const std::uint64_t start = b.keys_generation();
  std::string typed;
  // Typed one character at a time with no wait in between, so the whole text falls within one
  // debounce interval and ends in a single reload, start + 1.
  for (const char c : t + ":deb") {
    typed.push_back(c);
    model->set_filter_text(typed);
  }
  EXPECT_EQ(b.keys_generation(), start) << "no reload per keystroke";
  EXPECT_TRUE(model->filter_debounce_pending());
  TAVOLN_WAIT_UNTIL(!model->filter_debounce_pending());
  EXPECT_EQ(b.keys_generation(), start + 1);
  TAVOLN_WAIT_UNTIL(!b.keys_loading());
  EXPECT_EQ(b.keys().size(), 2u);

  // Enter after typing reloads at once; the pending delayed reload never comes.
  model->set_filter_text(t + ":deb:1");
  // Submitting reloads within the call and cancels the delay, so the generation is already start +
  // 2 on the next line.
  model->submit_filter();
  EXPECT_EQ(b.keys_generation(), start + 2);
  EXPECT_FALSE(model->filter_debounce_pending());
  TAVOLN_WAIT_UNTIL(!b.keys_loading());
  EXPECT_EQ(b.keys().size(), 1u);
  // A timer started and stopped again: after its interval nothing more reloaded.
  QTimer later;
  later.setSingleShot(true);
  // Twice the debounce interval gives a delayed reload that was not cancelled time to show itself;
  // checking at once would prove nothing.
  later.start(RedisScreenModel::kFilterDebounceMs * 2);
  TAVOLN_WAIT_UNTIL(!later.isActive());
  EXPECT_EQ(b.keys_generation(), start + 2);
  test::drop_redis_keys(*client, t + ":*");
}

TEST_F(RedisScreenModelRedis, DatabaseSwitchSucceedsOrPutsTheSelectorBack) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kScreenDb);
  ASSERT_TRUE(client);
  const std::string t = tag();
  // One batch fills both databases and ends by selecting the first again, so the connection is
  // back on kScreenDb when the model starts to list.
  ASSERT_TRUE(client->exchange({{"SET", t + ":here:a", "1"},
                                {"SELECT", std::to_string(kOtherDb)},
                                {"SET", t + ":there:b", "2"},
                                {"SELECT", std::to_string(kScreenDb)}}));
  model = std::make_unique<RedisScreenModel>(client, std::nullopt);
  RedisScreenModel& m = *model;
  KeyBrowserModel& b = m.browser();
  b.set_filter_input(t + ":*");
  b.reload_keys();
  // Both conditions are needed: a listing that has not begun is not loading either, and its empty
  // key list would be taken for the result.
  TAVOLN_WAIT_UNTIL(!b.keys_loading() && b.scan_started());
  ASSERT_EQ(b.keys().size(), 1u);
  // Expanding the folder and opening its key set up the state that a successful switch has to
  // clear.
  m.activate_row(0);  // the folder
  m.activate_table_row(0);
  ASSERT_TRUE(m.current_key());
  EXPECT_EQ(m.title(), client->connect_options().host + ":" +
                           std::to_string(client->connect_options().port) + " · db30");

  QSignalSpy titles(&m, &RedisScreenModel::title_changed);
  QSignalSpy resets(&m, &RedisScreenModel::database_selection_reset);
  // The current one: nothing is sent.
  m.select_database(kScreenDb);
  // Background jobs and their queued events are let through first, so a signal sent by mistake
  // would have been counted by now.
  platform::wait_for_background();
  QCoreApplication::processEvents();
  EXPECT_EQ(titles.count(), 0);
  EXPECT_EQ(resets.count(), 0);

  const std::uint64_t gen = b.keys_generation();
  m.select_database(kOtherDb);
  // The switch finishes in the background and title_changed tells that it is done. By then the
  // open key, the expanded folders and the old listing must be gone and the selector moved.
  TAVOLN_WAIT_UNTIL(titles.count() == 1);
  EXPECT_EQ(client->database(), kOtherDb);
  EXPECT_FALSE(m.current_key());
  EXPECT_TRUE(b.key_list().expanded_folders().empty());
  EXPECT_GT(b.keys_generation(), gen);
  EXPECT_EQ(b.db_selector().selected, kOtherDb);
  EXPECT_TRUE(m.title().ends_with(" · db31"));
  TAVOLN_WAIT_UNTIL(!b.keys_loading() && b.scan_started());
  ASSERT_EQ(b.keys().size(), 1u);
  EXPECT_EQ(*b.keys()[0].name, t + ":there:b");

  // Past the server's databases: an error toast, the selector back on db31, nothing reloaded.
  m.open_row_menu(0, QPoint());
  // Taken after the menu is opened: a failed switch must leave both the listing and that open menu
  // as they were, in contrast to the successful one above.
  const std::uint64_t gen2 = b.keys_generation();
  m.select_database(3000);
  TAVOLN_WAIT_UNTIL(resets.count() == 1);
  EXPECT_EQ(client->database(), kOtherDb);
  EXPECT_EQ(b.db_selector().selected, kOtherDb);
  EXPECT_EQ(b.keys_generation(), gen2);
  EXPECT_TRUE(m.key_menu());
  EXPECT_EQ(titles.count(), 1);
  EXPECT_EQ(last_toast_kind(), ToastKind::Error);
  EXPECT_EQ(last_toast(), "Esse banco não existe no servidor");

  // Keys are dropped from the database the client is on. After the refused switch that is still
  // kOtherDb, so its keys go first, then the client returns to kScreenDb for the rest.
  test::drop_redis_keys(*client, t + ":*");
  ASSERT_TRUE(client->exchange({{"SELECT", std::to_string(kScreenDb)}}));
  test::drop_redis_keys(*client, t + ":*");
}

// The step a listing started ahead scans whatever database the client is on when it runs:
// a switch forgets it at once, and the other database's listing holds only its own keys.
TEST_F(RedisScreenModelRedis, ADatabaseSwitchForgetsTheStepStartedAhead) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kScreenDb);
  ASSERT_TRUE(client);
  const std::string t = tag();
  // 3000 keys are more than the first step lists, so the scan has a next step to start ahead.
  ASSERT_TRUE(client->exchange({{"DEBUG", "POPULATE", "3000", t + ":ahead"},
                                {"SELECT", std::to_string(kOtherDb)},
                                {"SET", t + ":there:b", "2"},
                                {"SELECT", std::to_string(kScreenDb)}}));
  model = std::make_unique<RedisScreenModel>(client, std::nullopt);
  RedisScreenModel& m = *model;
  KeyBrowserModel& b = m.browser();
  b.set_filter_input(t + ":*");
  b.reload_keys();
  TAVOLN_WAIT_UNTIL(!b.keys_loading() && b.scan_started());
  ASSERT_TRUE(b.more_keys());
  EXPECT_TRUE(b.next_step_pending());
  QSignalSpy titles(&m, &RedisScreenModel::title_changed);
  m.select_database(kOtherDb);
  // Checked before any waiting: the step must be forgotten within select_database itself, not once
  // the server has answered.
  EXPECT_FALSE(b.next_step_pending());
  TAVOLN_WAIT_UNTIL(titles.count() == 1);
  TAVOLN_WAIT_UNTIL(!b.keys_loading() && b.scan_started());
  ASSERT_EQ(b.keys().size(), 1u);
  EXPECT_EQ(*b.keys()[0].name, t + ":there:b");
  // Jobs that use the same client must end before the cleanup below moves it from one database to
  // the other.
  platform::wait_for_background();

  test::drop_redis_keys(*client, t + ":*");
  ASSERT_TRUE(client->exchange({{"SELECT", std::to_string(kScreenDb)}}));
  test::drop_redis_keys(*client, t + ":*");
}

TEST_F(RedisScreenModelRedis, ConnectionCheckFollowsTheServer) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client(kScreenDb);
  ASSERT_TRUE(client);
  model = std::make_unique<RedisScreenModel>(client, std::nullopt);
  // The timer is checked for its interval, 15 s, and for running from the start; the check itself
  // is then called directly instead of waiting for it.
  EXPECT_EQ(model->watch_timer()->interval(), 15000);
  EXPECT_TRUE(model->watch_timer()->isActive());
  QSignalSpy changed(model.get(), &RedisScreenModel::changed);
  TAVOLN_WAIT_UNTIL(!model->browser().keys_loading());
  // The listing's metadata lands too before counting.
  for (int i = 0; i < 2; ++i) {
    // Two rounds, because a result delivered by the first processEvents can start another job,
    // such as the one for the metadata, which the second round then waits for.
    platform::wait_for_background();
    QCoreApplication::processEvents();
  }
  // Anything the listing still had to report must be counted by now, or it would look like a
  // change caused by the check.
  const int before = static_cast<int>(changed.count());
  model->check_server();
  platform::wait_for_background();
  QCoreApplication::processEvents();
  EXPECT_TRUE(model->connected());
  EXPECT_EQ(changed.count(), before) << "no redraw without a change";

  model = std::make_unique<RedisScreenModel>(unreachable_client(), std::nullopt);
  model->check_server();
  TAVOLN_WAIT_UNTIL(!model->connected());
  // No listing ever answered, so there is no key total to show beside the database name.
  EXPECT_EQ(model->status_key_text(), "db0");
}

}  // namespace
}  // namespace tavoln::ui
