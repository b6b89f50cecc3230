// The value model against the harness's Redis 7: each type loaded with its facts, strings at
// and over the 4 MiB read limit, a non-UTF-8 value and a JSON text saved back byte for byte,
// a save that keeps the key's expiry, list removals refused after another connection changed
// the list, pages appended with scan repeats dropped, and late results dropped by the
// generation. Each test keeps to keys under a prefix of its own.
#include "screens/redis/value/value_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/globals.h"
#include "db/open.h"
#include "db/redis/item_edits.h"
#include "db/redis/resp.h"
#include "db/redis/value_io.h"
#include "platform/background.h"
#include "screens/redis/key_table.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::string_literals;

// The newest notice for the user, shown or waiting for a window.
std::string last_toast() {
  AppGlobals& g = test::shell();
  if (!g.pending_toasts.empty()) return g.pending_toasts.back().text;
  if (!g.toasts.toasts().empty()) return g.toasts.toasts().back().message;
  return {};
}

class ValueModelRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    admin = tavoln::test::redis_test_client();
    ASSERT_TRUE(admin);
    prefix = "tval" + std::to_string(::getpid()) + ":" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    test::drop_redis_keys(*admin, prefix + "*");
    model = std::make_unique<ValueModel>(tavoln::test::redis_test_client());
  }
  void TearDown() override {
    model.reset();
    platform::wait_for_background();
    if (admin) test::drop_redis_keys(*admin, prefix + "*");
  }
  void run(db::RedisCommand command) {
    auto r = db::redis_run_command(*admin, std::move(command));
    ASSERT_TRUE(r) << r.error();
    ASSERT_FALSE(std::holds_alternative<db::RespError>(r->v)) << std::get<db::RespError>(r->v).text;
  }
  db::RespValue get(db::RedisCommand command) {
    auto r = db::redis_run_command(*admin, std::move(command));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : db::RespValue{};
  }
  std::string bytes(const std::string& key) {
    db::RespValue v = get({"GET", key});
    const auto* b = std::get_if<db::RespBulk>(&v.v);
    return b ? b->bytes : "(none)";
  }
  std::vector<std::string> list(const std::string& key) {
    std::vector<std::string> out;
    for (const db::RespValue& v : db::reply_into_list(get({"LRANGE", key, "0", "-1"})))
      out.push_back(std::get<db::RespBulk>(v.v).bytes);
    return out;
  }
  // Opens the key and waits for its value.
  void open(const std::string& name) {
    model->open_key(std::make_shared<const std::string>(prefix + name));
    wait_idle();
  }
  void wait_idle() { TAVOLN_WAIT_UNTIL(!model->busy()); }
  const ValueState& state() { return *model->value(); }

  std::shared_ptr<db::RedisClient> admin;
  std::string prefix;
  std::unique_ptr<ValueModel> model;
};

TAVOLN_TEST_LABELS(ValueModelRedis, redis, threads);

// Known answers: a TTL counts up to the whole second, so a key about to expire never says 0 s.
TEST(ValueTtlText, CountsUpToTheWholeSecond) {
  const std::pair<std::int64_t, const char*> cases[] = {{1, "expira em 1 s"},
                                                        {500, "expira em 1 s"},
                                                        {999, "expira em 1 s"},
                                                        {1000, "expira em 1 s"},
                                                        {1001, "expira em 2 s"},
                                                        {1500, "expira em 2 s"},
                                                        {59001, "expira em 1 min 00 s"},
                                                        {3600000, "expira em 1 h 00 min"},
                                                        {90061000, "expira em 1 d 01 h"}};
  for (const auto& [ms, text] : cases) {
    db::RedisValueMeta meta;
    meta.ttl_ms = ms;
    EXPECT_EQ(value_ttl_text(meta), text) << ms;
  }
  EXPECT_EQ(value_ttl_text(db::RedisValueMeta{}), "sem validade");
  EXPECT_EQ(value_ttl_text(std::nullopt), "—");
}

TEST_F(ValueModelRedis, EachTypeLoadsWithItsFacts) {
  run({"SET", prefix + "s", "olá", "PX", "90000"});
  run({"HSET", prefix + "h", "f1", "a", "f2", "b", "f3", "c"});
  run({"RPUSH", prefix + "l", "x"});
  run({"SADD", prefix + "set", "m1", "m2"});
  run({"ZADD", prefix + "z", "1", "a", "inf", "b"});
  run({"XADD", prefix + "x", "1-1", "a", "1", "b", "2"});
  struct Case {
    const char* key;
    const char* type;
    std::uint64_t length;
    const char* size_text;
    std::size_t items;  // collections
  } cases[] = {
      {"s", "string", 4, "4 B", 0},   {"h", "hash", 3, "3 campos", 3},
      {"l", "list", 1, "1 item", 1},  {"set", "set", 2, "2 itens", 2},
      {"z", "zset", 2, "2 itens", 2}, {"x", "stream", 1, "1 entrada", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    open(c.key);
    ASSERT_TRUE(state().meta);
    EXPECT_FALSE(state().error);
    EXPECT_EQ(state().meta->key_type, db::parse_key_type(c.type));
    EXPECT_EQ(state().meta->length, c.length);
    EXPECT_EQ(value_size_text(state().meta->key_type, *state().meta->length), c.size_text);
    EXPECT_TRUE(state().meta->memory);
    EXPECT_TRUE(state().meta->encoding);
    if (std::string(c.type) == "string") {
      ASSERT_TRUE(model->string_value());
      EXPECT_EQ(model->editor_text(), "olá");
      ASSERT_TRUE(state().meta->ttl_ms);
      EXPECT_GT(*state().meta->ttl_ms, 80000);
      EXPECT_EQ(value_ttl_text(state().meta).rfind("expira em 1 min", 0), 0u)
          << value_ttl_text(state().meta);
    } else {
      ASSERT_TRUE(model->collection());
      EXPECT_EQ(model->collection()->items.size(), c.items);
      EXPECT_FALSE(model->collection()->next_page);
      EXPECT_EQ(value_ttl_text(state().meta), "sem validade");
    }
  }
  EXPECT_EQ(std::get<db::CollectionEntry>(model->collection()->items[0]),
            (db::CollectionEntry{"1-1", {{"a", "1"}, {"b", "2"}}}));
  EXPECT_EQ(item_texts(model->collection()->items[0]).second, "a=1  b=2");
  EXPECT_EQ(item_texts(model->collection()->items[0]).copy, "a=1\nb=2");

  // A key gone since: "missing", and the screen is told.
  std::vector<std::string> missing;
  QObject::connect(model.get(), &ValueModel::key_missing,
                   [&](const std::string& k) { missing.push_back(k); });
  open("gone");
  EXPECT_TRUE(std::holds_alternative<ValueMissing>(state().content));
  EXPECT_FALSE(state().meta);
  EXPECT_EQ(missing, std::vector<std::string>{prefix + "gone"});
}

TEST_F(ValueModelRedis, StringsAtAndOverTheReadLimit) {
  struct Case {
    std::size_t size;
    bool too_large;
  } cases[] = {{4194304, false}, {4194305, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string big(4194303, 'a');
    big += 'z';
    big.resize(c.size, 'b');
    const std::string name = "big" + std::to_string(c.size);
    run({"SET", prefix + name, big});
    open(name);
    const StringValue* s = model->string_value();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->too_large, c.too_large);
    EXPECT_EQ(s->total_len, c.size);
    EXPECT_EQ(s->raw.size(), 4194304u);
    EXPECT_EQ(s->raw.back(), 'z');
    EXPECT_EQ(model->editor_read_only(), c.too_large);
    // Cut values save nothing, whatever the editor holds.
    model->edit_text("x");
    model->save();
    EXPECT_EQ(state().saving, !c.too_large);
    wait_idle();
    if (c.too_large) EXPECT_EQ(bytes(prefix + name), big);
    else EXPECT_EQ(bytes(prefix + name), "x");
  }
}

// A binary value past the hex editor's limit opens on its hex rows, so the editor never lays
// out megabytes of escapes when it opens; a text value of that size still opens as text.
TEST_F(ValueModelRedis, ALargeBinaryValueOpensOnItsHexRows) {
  struct Case {
    std::string name;
    std::string value;
    ValueFormat format;
    bool rows;
  } cases[] = {
      {"bin-small", std::string(kHexEditorLimit, '\x01'), ValueFormat::Text, false},
      {"bin-large", std::string(kHexEditorLimit + 1, '\x01'), ValueFormat::Hex, true},
      {"text-large", std::string(kHexEditorLimit + 1, 'a'), ValueFormat::Text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run({"SET", prefix + c.name, c.value});
    open(c.name);
    const StringValue* s = model->string_value();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->format, c.format);
    EXPECT_EQ(model->hex_rows(), c.rows);
    EXPECT_EQ(s->raw, c.value);
    EXPECT_FALSE(model->editor_changed());
    if (c.rows) {
      EXPECT_TRUE(model->editor_text().empty());
      // Texto is one click away and shows the escapes.
      model->switch_format(ValueFormat::Text);
      EXPECT_EQ(model->string_value()->format, ValueFormat::Text);
      EXPECT_EQ(model->editor_text().substr(0, 8), "\\x01\\x01");
      EXPECT_FALSE(model->editor_changed());
    }
  }
}

TEST_F(ValueModelRedis, BinaryAndJsonValuesSaveBackByteForByte) {
  const std::string binary = "\xff\xfe\x00 ab\\c\r\n\t\x01\xc3"s;
  run({"SET", prefix + "bin", binary});
  open("bin");
  ASSERT_TRUE(model->string_value());
  EXPECT_TRUE(model->string_value()->escaped);
  EXPECT_EQ(model->editor_text(), R"(\xff\xfe\x00 ab\\c\r\n\t\x01\xc3)");
  // Saved unchanged, then with one byte more.
  model->edit_text(model->editor_text() + " ");
  model->edit_text(model->editor_text().substr(0, model->editor_text().size() - 1));
  EXPECT_FALSE(model->editor_changed());
  model->edit_text(model->editor_text() + R"(\x00)");
  model->save();
  wait_idle();
  EXPECT_EQ(bytes(prefix + "bin"), binary + "\0"s);
  EXPECT_EQ(last_toast(), "Valor salvo");

  // JSON on one line: laid out for the editor, stored back without the layout only.
  run({"SET", prefix + "json", R"({"a":1.10,"a":2,"n":123456789012345678901})"});
  open("json");
  ASSERT_TRUE(model->string_value());
  EXPECT_EQ(model->string_value()->format, ValueFormat::Json);
  EXPECT_EQ(model->editor_text(),
            "{\n  \"a\": 1.10,\n  \"a\": 2,\n  \"n\": 123456789012345678901\n}");
  std::string edited = model->editor_text();
  edited.replace(edited.find("2,"), 1, "3");
  model->edit_text(edited);
  model->save();
  wait_idle();
  EXPECT_EQ(bytes(prefix + "json"), R"({"a":1.10,"a":3,"n":123456789012345678901})");
  // Text stored over several lines keeps the user's layout.
  run({"SET", prefix + "json2", "[1,\n 2]"});
  open("json2");
  model->edit_text("[1,\n 2, 3]");
  model->save();
  wait_idle();
  EXPECT_EQ(bytes(prefix + "json2"), "[1,\n 2, 3]");
  // Invalid JSON is refused before anything is sent.
  model->edit_text("[1,");
  model->save();
  EXPECT_FALSE(state().saving);
  EXPECT_EQ(last_toast(), "JSON inválido na linha 1 coluna 3: o texto acaba no meio de um valor");
}

// A refused JSON edit says why in Portuguese, with the line and column of the fault, and the
// stored value stays as it was.
TEST_F(ValueModelRedis, InvalidJsonIsRefusedInPortuguese) {
  run({"SET", prefix + "doc", R"({"a":1})"});
  open("doc");
  ASSERT_TRUE(model->string_value());
  ASSERT_EQ(model->string_value()->format, ValueFormat::Json);
  const struct {
    std::string text;
    std::string toast;
  } cases[] = {
      {R"({"a": })", "JSON inválido na linha 1 coluna 7: esperava-se um valor"},
      {"{\n  \"a\": 1,\n}",
       "JSON inválido na linha 3 coluna 1: vírgula sobrando antes do fechamento"},
      {"[1,", "JSON inválido na linha 1 coluna 3: o texto acaba no meio de um valor"},
      {R"({"a" 1})",
       "JSON inválido na linha 1 coluna 6: esperava-se \":\" depois do nome do campo"},
      {"[tru]",
       "JSON inválido na linha 1 coluna 5: palavra desconhecida (esperava-se true, false ou null)"},
      {"{a:1}", "JSON inválido na linha 1 coluna 2: o nome de um campo deve vir entre aspas"},
      {"[1] 2", "JSON inválido na linha 1 coluna 5: há mais texto depois do fim do JSON"},
  };
  for (const auto& c : cases) {
    model->edit_text(c.text);
    model->save();
    EXPECT_FALSE(state().saving) << c.text;
    EXPECT_EQ(last_toast(), c.toast) << c.text;
  }
  wait_idle();
  EXPECT_EQ(bytes(prefix + "doc"), R"({"a":1})");
}

TEST_F(ValueModelRedis, ASaveKeepsTheExpiry) {
  run({"SET", prefix + "t", "v1", "PX", "500000"});
  open("t");
  model->edit_text("v2");
  model->save();
  wait_idle();
  EXPECT_EQ(bytes(prefix + "t"), "v2");
  const std::int64_t left = db::reply_as_i64(get({"PTTL", prefix + "t"})).value_or(-9);
  EXPECT_GT(left, 400000);
  ASSERT_TRUE(state().meta);
  EXPECT_TRUE(state().meta->ttl_ms);
  EXPECT_FALSE(state().saving);
}

TEST_F(ValueModelRedis, ListRemovalsAreRefusedOnceTheListChanged) {
  struct Case {
    const char* name;
    std::size_t index;
    bool other_push;  // a second connection pushes to the head after the load
    std::vector<std::string> after;
    const char* toast;
  } cases[] = {
      {"remove index 3, index 7 holds the same",
       3,
       false,
       {"v0", "v1", "v2", "v4", "v5", "v6", "dup", "v8"},
       ""},
      {"remove after a change",
       3,
       true,
       {"new", "v0", "v1", "v2", "dup", "v4", "v5", "v6", "dup", "v8"},
       db::kListChangedText},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = prefix + "l" + std::to_string(n);
    run({"RPUSH", key, "v0", "v1", "v2", "dup", "v4", "v5", "v6", "dup", "v8"});
    open("l" + std::to_string(n++));
    ASSERT_TRUE(model->collection());
    if (c.other_push) run({"LPUSH", key, "new"});
    test::shell().pending_toasts.clear();
    model->remove_item_clicked(c.index);
    EXPECT_EQ(state().pending_remove, c.index) << "one click only arms";
    EXPECT_FALSE(model->busy());
    model->remove_item_clicked(c.index);
    EXPECT_FALSE(state().pending_remove);
    wait_idle();
    EXPECT_EQ(list(key), c.after);
    EXPECT_EQ(last_toast(), c.toast);
    // What the panel shows follows the server after a removal.
    if (!c.other_push) {
      ASSERT_TRUE(model->collection());
      std::vector<std::string> shown;
      for (const auto& i : model->collection()->items)
        shown.push_back(std::get<db::CollectionIndexed>(i).value);
      EXPECT_EQ(shown, c.after);
    }
  }
}

TEST_F(ValueModelRedis, PagesAppendAndScanRepeatsAreDropped) {
  {
    db::RedisCommand push{"RPUSH", prefix + "l"};
    for (int i = 0; i < 450; ++i) push.push_back(std::to_string(i));
    run(push);
  }
  open("l");
  ASSERT_TRUE(model->collection());
  EXPECT_EQ(model->collection()->items.size(), 200u);
  for (std::size_t want : {400u, 450u}) {
    model->load_more();
    EXPECT_TRUE(model->collection()->loading_more);
    model->load_more();  // ignored while one page loads
    wait_idle();
    EXPECT_EQ(model->collection()->items.size(), want);
  }
  EXPECT_FALSE(model->collection()->next_page);
  EXPECT_EQ(std::get<db::CollectionIndexed>(model->collection()->items[449]).index, 449u);

  // A set member a later scan page repeats is listed once.
  run({"SADD", prefix + "set", "a", "b"});
  open("set");
  ASSERT_TRUE(model->collection());
  EXPECT_EQ(model->collection()->items.size(), 2u);
  db::CollectionPage again;
  again.items = {db::CollectionMember{"b"}, db::CollectionMember{"c"}, db::CollectionMember{"c"}};
  model->apply_more_items(model->value_generation(), again);
  std::vector<db::CollectionItem> want = {db::CollectionMember{"a"}, db::CollectionMember{"b"},
                                          db::CollectionMember{"c"}};
  std::ranges::sort(want, {},
                    [](const auto& i) { return std::get<db::CollectionMember>(i).member; });
  auto got = model->collection()->items;
  std::ranges::sort(got, {},
                    [](const auto& i) { return std::get<db::CollectionMember>(i).member; });
  EXPECT_EQ(got, want);
  // A page of an older load changes nothing.
  model->apply_more_items(model->value_generation() - 1, again);
  EXPECT_EQ(model->collection()->items.size(), 3u);
  // A third page repeating members of the first and of the second page adds only the new one.
  db::CollectionPage third;
  third.items = {db::CollectionMember{"c"}, db::CollectionMember{"d"}, db::CollectionMember{"a"}};
  model->apply_more_items(model->value_generation(), third);
  ASSERT_EQ(model->collection()->items.size(), 4u);
  EXPECT_EQ(model->collection()->items.back(), db::CollectionItem(db::CollectionMember{"d"}));
}

TEST_F(ValueModelRedis, LateResultsAndTheFormsOfAString) {
  run({"SET", prefix + "a", "A"});
  run({"SET", prefix + "b", "0123456789abcdef\x01"});
  // A's fetch is still out when B opens: its result is dropped.
  model->open_key(std::make_shared<const std::string>(prefix + "a"));
  const std::uint64_t a_generation = model->value_generation();
  auto a_key = model->current_key();
  open("b");
  model->apply_key_value(
      a_generation, a_key,
      db::redis_fetched::Loaded{db::RedisValueMeta{}, db::redis_fetched::String{"A", 1, false}});
  EXPECT_EQ(*state().key, prefix + "b");
  ASSERT_TRUE(model->string_value());
  EXPECT_TRUE(model->string_value()->escaped);

  // Hex: 17 bytes in two lines, read-only, saving refused.
  model->switch_format(ValueFormat::Hex);
  EXPECT_EQ(model->editor_text(),
            "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
            "00000010  01                                                |.|\n");
  EXPECT_TRUE(model->editor_read_only());
  EXPECT_FALSE(model->hex_rows());
  model->save();
  EXPECT_EQ(last_toast(), "O hexadecimal é só para ver: troque para Texto para editar");
  model->switch_format(ValueFormat::Json);
  EXPECT_EQ(last_toast(), "O valor não é um JSON válido");
  EXPECT_EQ(model->string_value()->format, ValueFormat::Hex);
  model->switch_format(ValueFormat::Text);
  model->edit_text("changed");
  model->switch_format(ValueFormat::Hex);
  EXPECT_EQ(last_toast(), "Salve ou descarte a edição antes de trocar o formato");
  EXPECT_EQ(model->editor_text(), "changed");
  model->discard();
  EXPECT_EQ(model->editor_text(), R"(0123456789abcdef\x01)");
  EXPECT_FALSE(model->editor_changed());

  // A large value's hex form is built row by row.
  run({"SET", prefix + "big", std::string(100000, '\x7f')});
  open("big");
  model->switch_format(ValueFormat::Hex);
  EXPECT_TRUE(model->hex_rows());
  EXPECT_EQ(model->editor_text(), "");
  EXPECT_EQ(model->hex_line_count(), 6250u);
  EXPECT_EQ(model->hex_line(6249).substr(0, 10), "00018690  ");

  // Closing drops the fetch still out.
  model->reload();
  model->close();
  wait_idle();
  EXPECT_FALSE(model->value());
}

// The text of a large value leaves with the value: closing it or opening another key keeps
// no buffer of its size.
TEST_F(ValueModelRedis, LeavingALargeValueLetsItsTextGo) {
  std::string json = "[";
  for (int i = 0; json.size() < 400000; ++i)
    json += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
  json += "]";
  run({"SET", prefix + "doc", json});
  run({"SET", prefix + "short", "curto"});
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close);
    open("doc");
    ASSERT_TRUE(model->text_rows());
    ASSERT_GT(model->editor_text().capacity(), json.size());
    if (close) {
      model->close();
    } else {
      open("short");
      EXPECT_EQ(model->editor_text(), "curto");
    }
    EXPECT_LT(model->editor_text().capacity(), 1024u);
  }
}

TEST_F(ValueModelRedis, AReadOnlyConnectionChangesNothing) {
  run({"RPUSH", prefix + "l", "a", "b"});
  model = std::make_unique<ValueModel>(tavoln::test::redis_test_client(0, true));
  open("l");
  ASSERT_TRUE(model->collection());
  int requests = 0;
  QObject::connect(model.get(), &ValueModel::rename_requested, [&] { ++requests; });
  QObject::connect(model.get(), &ValueModel::ttl_requested, [&] { ++requests; });
  model->request_rename();
  model->request_ttl();
  EXPECT_EQ(requests, 0);
  model->remove_item_clicked(0);
  model->remove_item_clicked(0);
  wait_idle();
  EXPECT_EQ(list(prefix + "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(last_toast(), "");
}

// The panel's own writes on a key another client deleted, renamed or let expire since it was
// loaded: refused with "A chave não existe mais", the screen told to drop the key, the panel
// left, and no key made anew; a key retyped meanwhile is loaded as it is now.
TEST_F(ValueModelRedis, WritesToAKeyGoneSinceItLoadedLeaveThePanel) {
  std::vector<std::string> gone;
  QObject::connect(model.get(), &ValueModel::key_gone,
                   [&](const std::string& k) { gone.push_back(k); });
  struct Case {
    const char* name;
    db::RedisCommand setup;
    db::RedisCommand rival;
    std::function<void()> write;
  } cases[] = {
      {"s",
       {"SET", prefix + "s", "old", "PX", "600000"},
       {"DEL", prefix + "s"},
       [&] {
         model->edit_text("new");
         model->save();
       }},
      {"h",
       {"HSET", prefix + "h", "f", "v"},
       {"PEXPIRE", prefix + "h", "1"},
       [&] {
         model->remove_item_clicked(0);
         model->remove_item_clicked(0);
       }},
      {"l",
       {"RPUSH", prefix + "l", "x"},
       {"RENAME", prefix + "l", prefix + "l2"},
       [&] {
         model->remove_item_clicked(0);
         model->remove_item_clicked(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.setup);
    open(c.name);
    ASSERT_TRUE(state().meta);
    run(c.rival);
    // An expiry is the server's: wait until it no longer has the key.
    TAVOLN_WAIT_UNTIL(db::reply_as_i64(get({"EXISTS", prefix + c.name})) == 0);
    c.write();
    wait_idle();
    EXPECT_EQ(last_toast(), "A chave não existe mais");
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.back(), prefix + c.name);
    EXPECT_FALSE(model->value()) << "the panel leaves a key that is gone";
    EXPECT_EQ(db::reply_as_i64(get({"EXISTS", prefix + c.name})), 0);
  }
  EXPECT_EQ(gone.size(), 3u);

  run({"SET", prefix + "t", "old"});
  open("t");
  run({"DEL", prefix + "t"});
  run({"RPUSH", prefix + "t", "theirs"});
  model->edit_text("mine");
  model->save();
  wait_idle();
  EXPECT_EQ(last_toast(), "A chave mudou de tipo desde que foi carregada: recarregue o valor");
  ASSERT_TRUE(model->collection());
  EXPECT_EQ(state().meta->key_type, (db::RedisKeyType{db::RedisKeyType::Kind::List, {}}));
  EXPECT_EQ(gone.size(), 3u);
}

// The TTL counts down on a clock the test drives: only while a key with a TTL is shown; at
// zero the key is asked for again, and one the server no longer has leaves the panel, while
// one another client gave more time goes on counting from its new TTL.
TEST_F(ValueModelRedis, TheTtlCountsDownAndAnExpiredKeyLeaves) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  model->set_clock([&] { return now; });
  std::vector<std::string> gone;
  QObject::connect(model.get(), &ValueModel::key_gone,
                   [&](const std::string& k) { gone.push_back(k); });
  run({"SET", prefix + "forever", "v"});
  open("forever");
  EXPECT_FALSE(model->ttl_counting()) << "no timer for a key without expiry";

  run({"SET", prefix + "k", "v", "PX", "600000"});
  open("k");
  ASSERT_TRUE(model->ttl_counting());
  const std::int64_t loaded = *state().meta->ttl_ms;
  now += std::chrono::milliseconds(2500);
  model->tick_ttl();
  EXPECT_EQ(*state().meta->ttl_ms, loaded - 2500);
  EXPECT_EQ(value_ttl_text(state().meta), "expira em " + format_ttl(loaded - 2500));

  // Zero while another client gave the key more time: it stays, counting from the new TTL.
  run({"PEXPIRE", prefix + "k", "900000"});
  now += std::chrono::milliseconds(loaded);
  model->tick_ttl();
  wait_idle();
  ASSERT_TRUE(model->value());
  EXPECT_GT(*state().meta->ttl_ms, 600000);
  EXPECT_TRUE(model->ttl_counting());
  EXPECT_TRUE(gone.empty());

  // Zero with the key expired on the server: it leaves, and the timer stops.
  run({"PEXPIRE", prefix + "k", "1"});
  TAVOLN_WAIT_UNTIL(db::reply_as_i64(get({"EXISTS", prefix + "k"})) == 0);
  now += std::chrono::milliseconds(*state().meta->ttl_ms);
  model->tick_ttl();
  wait_idle();
  EXPECT_EQ(gone, std::vector<std::string>{prefix + "k"});
  EXPECT_FALSE(model->value());
  EXPECT_FALSE(model->ttl_counting());
  EXPECT_EQ(last_toast(), "A chave não existe mais");
}

}  // namespace
}  // namespace tavoln::ui
