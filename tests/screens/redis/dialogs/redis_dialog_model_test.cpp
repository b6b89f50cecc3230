// The key dialog model against the test servers' Redis: openers and what they refuse, a
// failed check kept open with its toast, a busy dialog ignoring a second submit, the outcome
// signals with their toasts, a closed dialog whose job still completes, and the TTL dialog
// prefilled from the value panel's TTL or read from the server for the key menu.
#include "screens/redis/dialogs/redis_dialog_model.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/shell/globals.h"
#include "db/redis/item_edits.h"
#include "db/redis/resp.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using Kind = db::RedisKeyType::Kind;

class RedisDialogModelRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    prefix = "dlm" + std::to_string(::getpid()) + ":" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    const test::RedisServer s = test::redis_server();
    db::RedisConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    auto opened = db::open_redis_client(test::redis_plain_options(), c);
    ASSERT_TRUE(opened) << opened.error();
    client = *opened;
    model = std::make_unique<RedisDialogModel>(client);
    test::shell().pending_toasts.clear();
  }
  void TearDown() override {
    model.reset();
    platform::wait_for_background();
    if (client) test::drop_redis_keys(*client, prefix + "*");
  }
  db::RespValue run(const db::RedisCommand& command) {
    auto r = client->exchange({command});
    EXPECT_TRUE(r);
    return r ? (*r)[0] : db::RespValue{};
  }
  static bool toasted(ToastKind kind, const std::string& text) {
    return std::ranges::any_of(test::shell().pending_toasts,
                               [&](const auto& q) { return q.kind == kind && q.text == text; });
  }
  bool busy() const { return model->dialog() && dialog_busy(*model->dialog()); }

  std::string prefix;
  std::shared_ptr<db::RedisClient> client;
  std::unique_ptr<RedisDialogModel> model;
};

TAVOLN_TEST_LABELS(RedisDialogModelRedis, redis, threads);

TEST_F(RedisDialogModelRedis, OpenersPrefillAndRefuse) {
  model->open_new_key_dialog(true, "x:*");
  EXPECT_FALSE(model->dialog()) << "no new key on a read-only connection";
  model->open_add_item_dialog({Kind::Hash, {}}, std::nullopt);
  EXPECT_FALSE(model->dialog()) << "no item dialog without an open key";
  model->confirm_delete_keys({});
  EXPECT_FALSE(model->dialog());

  model->open_new_key_dialog(false, " usuario:* ");
  ASSERT_TRUE(model->dialog());
  EXPECT_EQ(model->input_text(DialogInput::Name), "usuario:");
  model->set_input_text(DialogInput::First, "typed");
  model->set_new_key_type({Kind::Hash, {}});
  EXPECT_EQ(std::get<redis_dialog::CreateKey>(*model->dialog()).key_type.kind, Kind::Hash);
  EXPECT_EQ(model->input_text(DialogInput::First), "typed") << "a type change keeps the texts";

  // Opening another replaces it; a preset writes the TTL text only.
  model->open_ttl_dialog("k", 1500);
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "2");
  model->apply_ttl_preset(2);
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "86400");
  EXPECT_FALSE(busy());
  model->set_list_at_head(true);  // not an item dialog: nothing
  EXPECT_TRUE(std::holds_alternative<redis_dialog::SetTtl>(*model->dialog()));

  model->set_open_key(prefix + "l");
  model->open_add_item_dialog({Kind::List, {}}, std::nullopt);
  model->set_list_at_head(true);
  EXPECT_TRUE(std::get<redis_dialog::WriteItem>(*model->dialog()).at_head);
  model->close_redis_dialog();
  EXPECT_FALSE(model->dialog());
}

TEST_F(RedisDialogModelRedis, CreateKeyWithItsSignalsAndToasts) {
  QSignalSpy created(model.get(), &RedisDialogModel::key_created);
  model->open_new_key_dialog(false, "");
  model->submit_redis_dialog();
  EXPECT_TRUE(toasted(ToastKind::Error, "Dê um nome à chave"));
  ASSERT_TRUE(model->dialog()) << "a failed check keeps the dialog";
  EXPECT_FALSE(busy());

  const std::string name = prefix + "new";
  model->set_input_text(DialogInput::Name, name);
  model->set_input_text(DialogInput::First, "valor");
  model->set_input_text(DialogInput::Ttl, "60");
  model->submit_redis_dialog();
  EXPECT_TRUE(busy());
  model->submit_redis_dialog();  // ignored while busy
  TAVOLN_WAIT_UNTIL(!model->dialog());
  ASSERT_EQ(created.count(), 1);
  EXPECT_EQ(created[0][1].value<std::string>(), name);
  EXPECT_TRUE(toasted(ToastKind::Success, "Chave criada"));
  EXPECT_EQ(db::reply_to_string(run({"GET", name})), "valor");

  // The same name again: the error toast, the dialog back to editable with its texts.
  model->open_new_key_dialog(false, "");
  model->set_input_text(DialogInput::Name, name);
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(!busy());
  ASSERT_TRUE(model->dialog());
  EXPECT_EQ(model->input_text(DialogInput::Name), name);
  EXPECT_TRUE(toasted(ToastKind::Error, "Já existe uma chave com esse nome"));
  EXPECT_EQ(created.count(), 1);
}

TEST_F(RedisDialogModelRedis, ClosedWhileBusyStillCompletes) {
  for (int i = 0; i < 7; ++i) run({"SET", prefix + std::to_string(i), "v"});
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back(prefix + std::to_string(i));
  QSignalSpy deleted(model.get(), &RedisDialogModel::keys_deleted);
  model->confirm_delete_keys(names);
  model->submit_redis_dialog();
  model->close_redis_dialog();
  model->open_rename_dialog(prefix + "other");  // opened meanwhile: stays open
  TAVOLN_WAIT_UNTIL(deleted.count() == 1);
  EXPECT_EQ(deleted[0][0].value<std::vector<std::string>>(), names);
  EXPECT_TRUE(toasted(ToastKind::Success, "7 chaves excluídas"));
  ASSERT_TRUE(model->dialog());
  EXPECT_TRUE(std::holds_alternative<redis_dialog::RenameKey>(*model->dialog()));
  EXPECT_EQ(db::reply_as_i64(run({"EXISTS", names[0], names[6]})), 0);
}

TEST_F(RedisDialogModelRedis, RenameOntoATakenNameAndOntoItself) {
  run({"SET", prefix + "a", "A"});
  run({"SET", prefix + "b", "B"});
  QSignalSpy renamed(model.get(), &RedisDialogModel::key_renamed);
  model->open_rename_dialog(prefix + "a");
  EXPECT_EQ(model->input_text(DialogInput::Name), prefix + "a");
  model->submit_redis_dialog();
  EXPECT_FALSE(model->dialog()) << "its own name closes the dialog without a command";
  model->open_rename_dialog(prefix + "a");
  model->set_input_text(DialogInput::Name, prefix + "b");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(!busy());
  EXPECT_TRUE(toasted(ToastKind::Error, "Já existe uma chave com esse nome"));
  model->set_input_text(DialogInput::Name, prefix + "c");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(renamed.count() == 1);
  EXPECT_EQ(renamed[0][1].value<std::string>(), prefix + "a");
  EXPECT_EQ(renamed[0][2].value<std::string>(), prefix + "c");
  EXPECT_TRUE(toasted(ToastKind::Success, "Chave renomeada"));
  EXPECT_EQ(db::reply_to_string(run({"GET", prefix + "b"})), "B");
}

// The key menu knows no TTL: the dialog reads it, so that Enter keeps the expiry instead of
// removing it; the value panel's TTL is prefilled at once.
TEST_F(RedisDialogModelRedis, TtlDialogStartsWithTheKnownTtl) {
  const std::string key = prefix + "k";
  run({"SET", key, "v", "EX", "3600"});
  QSignalSpy changed_ttl(model.get(), &RedisDialogModel::ttl_changed);
  model->open_ttl_dialog_reading(key);
  EXPECT_TRUE(busy());
  model->submit_redis_dialog();  // Enter before the TTL arrived: nothing
  TAVOLN_WAIT_UNTIL(!busy());
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "3600");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(changed_ttl.count() == 1);
  EXPECT_TRUE(toasted(ToastKind::Success, "Validade alterada"));
  EXPECT_GT(db::reply_as_i64(run({"TTL", key})).value_or(0), 3000);

  const auto pttl = db::reply_as_i64(run({"PTTL", key}));
  model->open_ttl_dialog(key, pttl);
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "3600");
  model->set_input_text(DialogInput::Ttl, "");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(changed_ttl.count() == 2);
  EXPECT_TRUE(toasted(ToastKind::Success, "A chave não expira mais"));
  EXPECT_EQ(db::reply_as_i64(run({"TTL", key})), -1);

  model->open_ttl_dialog_reading(key);
  TAVOLN_WAIT_UNTIL(!busy());
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "") << "a key without expiry opens empty";
}

TEST_F(RedisDialogModelRedis, ItemWrittenToTheOpenKey) {
  const std::string key = prefix + "s";
  run({"SADD", key, "m"});
  QSignalSpy written(model.get(), &RedisDialogModel::item_written);
  model->set_open_key(key);
  model->open_add_item_dialog({Kind::Set, {}}, db::CollectionMember{"m"});
  EXPECT_EQ(model->input_text(DialogInput::First), "m");
  model->submit_redis_dialog();  // unchanged member: nothing sent, still a reload
  TAVOLN_WAIT_UNTIL(written.count() == 1);
  model->open_add_item_dialog({Kind::Set, {}}, std::nullopt);
  model->set_input_text(DialogInput::First, "n");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(written.count() == 2);
  EXPECT_EQ(written[1][0].value<std::string>(), key);
  EXPECT_EQ(db::reply_as_i64(run({"SCARD", key})), 2);
}

// Changing a list element from the item dialog: applied while the list is as loaded, refused
// once another client pushed to it (the element at the index is no longer the one shown), the
// dialog then kept open with its text and the list as the other client left it.
TEST_F(RedisDialogModelRedis, ListElementEditIsRefusedOnceTheListChanged) {
  struct Case {
    const char* name;
    bool other_push;  // a second connection pushes to the head after the load
    std::vector<std::string> after;
    const char* toast;  // the error toast; none when written
  } cases[] = {
      {"unchanged list", false, {"v0", "v1", "edited", "dup", "v4"}, nullptr},
      {"after a change", true, {"new", "v0", "v1", "v2", "dup", "v4"}, db::kListChangedReloadText},
  };
  QSignalSpy written(model.get(), &RedisDialogModel::item_written);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = prefix + "l" + std::to_string(n++);
    run({"RPUSH", key, "v0", "v1", "v2", "dup", "v4"});
    written.clear();
    test::shell().pending_toasts.clear();
    model->set_open_key(key);
    model->open_add_item_dialog({Kind::List, {}}, db::CollectionIndexed{2, "v2"});
    EXPECT_EQ(model->input_text(DialogInput::First), "v2");
    if (c.other_push) run({"LPUSH", key, "new"});
    model->set_input_text(DialogInput::First, "edited");
    model->submit_redis_dialog();
    TAVOLN_WAIT_UNTIL(!busy() && (written.count() == 1 || !test::shell().pending_toasts.empty()));
    std::vector<std::string> now;
    for (const db::RespValue& v : db::reply_into_list(run({"LRANGE", key, "0", "-1"})))
      now.push_back(db::reply_bytes(v).value_or(""));
    EXPECT_EQ(now, c.after);
    if (c.toast) {
      EXPECT_TRUE(toasted(ToastKind::Error, c.toast));
      EXPECT_EQ(written.count(), 0);
      ASSERT_TRUE(model->dialog()) << "a refused edit keeps the dialog";
      EXPECT_EQ(model->input_text(DialogInput::First), "edited");
      model->close_redis_dialog();
    } else {
      EXPECT_EQ(written.count(), 1);
      EXPECT_EQ(written[0][0].value<std::string>(), key);
      EXPECT_FALSE(model->dialog());
    }
  }
}

// A hash deleted by another client while its panel was open: the item dialog's write does not
// make it anew with one field, nor a list renamed away with one element, and a TTL change on a key
// replaced by another type is refused; the screen is told to drop the one and reload the other.
TEST_F(RedisDialogModelRedis, WritesToTheOpenKeyChangedUnderItAreRefused) {
  const std::string hash = prefix + "h", other = prefix + "o";
  run({"HSET", hash, "f", "v"});
  run({"HSET", other, "f", "v"});
  QSignalSpy gone(model.get(), &RedisDialogModel::key_gone);
  QSignalSpy retyped(model.get(), &RedisDialogModel::key_retyped);
  model->set_open_key(hash);
  model->open_add_item_dialog({Kind::Hash, {}}, db::CollectionField{"f", "v"});
  run({"DEL", hash});
  model->set_input_text(DialogInput::Second, "v2");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(gone.count() == 1);
  EXPECT_EQ(gone[0][0].value<std::string>(), hash);
  EXPECT_TRUE(toasted(ToastKind::Error, "A chave não existe mais"));
  EXPECT_FALSE(model->dialog());
  EXPECT_EQ(db::reply_as_i64(run({"EXISTS", hash})), 0);

  // A list renamed away: its element is not written under the old name.
  const std::string list = prefix + "l";
  run({"RPUSH", list, "x"});
  model->set_open_key(list);
  model->open_add_item_dialog({Kind::List, {}}, db::CollectionIndexed{0, "x"});
  run({"RENAME", list, list + "2"});
  model->set_input_text(DialogInput::First, "y");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(gone.count() == 2);
  EXPECT_EQ(gone[1][0].value<std::string>(), list);
  EXPECT_FALSE(model->dialog());
  EXPECT_EQ(db::reply_as_i64(run({"EXISTS", list})), 0);
  EXPECT_EQ(db::reply_bytes(run({"LINDEX", list + "2", "0"})), "x");

  model->open_ttl_dialog(other, std::nullopt, db::RedisKeyType{Kind::Hash, {}});
  run({"DEL", other});
  run({"SET", other, "theirs"});
  model->set_input_text(DialogInput::Ttl, "60");
  model->submit_redis_dialog();
  TAVOLN_WAIT_UNTIL(retyped.count() == 1);
  EXPECT_EQ(retyped[0][0].value<std::string>(), other);
  EXPECT_EQ(db::reply_as_i64(run({"TTL", other})), -1);
  EXPECT_EQ(gone.count(), 2);
}

}  // namespace
}  // namespace tavoln::ui
