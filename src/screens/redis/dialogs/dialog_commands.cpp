// The key dialogs' server commands.
#include "screens/redis/dialogs/dialog_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "platform/try.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;
using db::RedisCommand;
using db::RespValue;

// Two paths of rename_field end in this text: HEXISTS finding the name, and EXEC coming back nil.
constexpr const char* kFieldTaken = "Já existe um campo com esse nome";
constexpr const char* kNotCollection = "Esta chave não é uma coleção";
constexpr const char* kKeyGone = "A chave não existe mais (recarregue a lista)";
// Covers both a mismatch found by LINDEX and a change that lands between that read and EXEC.
constexpr const char* kListChanged =
    "A lista mudou desde que foi carregada: recarregue o valor e tente de novo";

// The reply is dropped because callers are already returning an error of their own. WATCH belongs
// to the connection, so one left behind could abort an unrelated later transaction on it.
void unwatch(db::RedisClient& client) { (void)db::redis_run_command(client, {"UNWATCH"}); }

// WATCH `key` and run `probe` in one exchange on the connection the transaction then uses.
// While a dialog job runs nothing else of the screen sends MULTI, EXEC or UNWATCH.
std::expected<RespValue, std::string> watch_and_read(db::RedisClient& client,
                                                     const std::string& key, RedisCommand probe) {
  // WATCH goes ahead of the probe, so a change made after the probe's answer makes EXEC return
  // nil. In the other order a change between the two would go unnoticed.
  TAVOLN_TRY(auto replies, db::redis_run_pipeline(client, {{"WATCH", key}, std::move(probe)}));
  // Both replies are checked. The probe can fail after WATCH succeeded, for example HEXISTS on a
  // key that is now a string, so the watch is released before the error returns.
  for (const RespValue& r : replies) {
    if (const auto* e = std::get_if<db::RespError>(&r.v)) {
      unwatch(client);
      return std::unexpected(db::redis_error_text(e->text));
    }
  }
  // The last reply is the probe's; the one to WATCH has served its purpose once it is known not to
  // be an error.
  return std::move(replies.back());
}

// The transaction after watch_and_read; a nil EXEC (the watched key changed) fails with
// `changed`.
std::expected<std::vector<RespValue>, std::string> watched_transaction(
    db::RedisClient& client, std::vector<RedisCommand> batch, const char* changed) {
  // The result has three outcomes: an error, an empty value for a nil EXEC, or the replies in
  // batch order.
  auto results = db::redis_exec_transaction(client, std::move(batch));
  if (!results) {
    unwatch(client);  // refused by the guard before EXEC: the WATCH is still set
    return std::unexpected(results.error());
  }
  // No UNWATCH is needed here, since EXEC clears the watch whether it ran the batch or gave up.
  if (!*results) return std::unexpected(std::string(changed));
  return std::move(**results);
}

// EXISTS and HEXISTS answer 1 or 0. A reply that does not convert to an integer counts as 0, that
// is, as not found.
bool positive(const RespValue& reply) { return db::reply_as_i64(reply).value_or(0) > 0; }

// Keeps only success or failure. A count of 0, such as SADD gives for a member already in the set,
// is still success, so callers that need the count must read the reply themselves.
std::expected<void, std::string> exec_one(db::RedisClient& client, RedisCommand command) {
  TAVOLN_CHECK(db::redis_exec_command(client, std::move(command)));
  return {};
}

// Nothing is probed first: HSET on an existing field replaces its value, and ZADD on an existing
// member moves its score.
std::expected<void, std::string> add_item(db::RedisClient& client,
                                          const dialog_request::WriteItem& r) {
  switch (r.key_type.kind) {
    case Kind::Hash: return exec_one(client, {"HSET", r.key, r.first, r.second});
    case Kind::List: return exec_one(client, {r.at_head ? "LPUSH" : "RPUSH", r.key, r.first});
    case Kind::Set: return exec_one(client, {"SADD", r.key, r.first});
    case Kind::ZSet: {
      // The score is checked before a command is sent. ZADD takes the score ahead of the member,
      // hence second before first, the reverse of the input order.
      TAVOLN_TRY(auto score, normalize_score(r.second));
      return exec_one(client, {"ZADD", r.key, score, r.first});
    }
    // With "*" the server picks the entry ID, so the new entry goes at the end of the stream.
    case Kind::Stream: return exec_one(client, {"XADD", r.key, "*", r.first, r.second});
    case Kind::String:
    case Kind::Other: break;
  }
  return std::unexpected(std::string(kNotCollection));
}

// LSET at the loaded index only while that position still holds the loaded value: a list
// that another client pushed to or trimmed since would get the wrong element overwritten.
std::expected<void, std::string> set_list_item(db::RedisClient& client, const std::string& key,
                                               const db::CollectionIndexed& item,
                                               const std::string& value) {
  // The same index text goes to LINDEX and LSET, so the position compared is the position written.
  const std::string index = std::to_string(item.index);
  TAVOLN_TRY(auto current, watch_and_read(client, key, {"LINDEX", key, index}));
  // A nil reply means the index is now past the end, and is treated like a different value.
  // Example: in a, b, c the item b at index 1 is edited; another client's LPUSH of x puts a at
  // index 1, a differs from b, and nothing is written.
  const auto* bulk = std::get_if<db::RespBulk>(&current.v);
  if (!bulk || bulk->bytes != item.value) {
    unwatch(client);
    return std::unexpected(std::string(kListChanged));
  }
  TAVOLN_CHECK(watched_transaction(client, {{"LSET", key, index, value}}, kListChanged));
  return {};
}

// Under WATCH: a field of the new name that another client makes meanwhile is not overwritten.
std::expected<void, std::string> rename_field(db::RedisClient& client, const std::string& key,
                                              const std::string& old_field,
                                              const std::string& new_field,
                                              const std::string& value) {
  TAVOLN_TRY(auto exists, watch_and_read(client, key, {"HEXISTS", key, new_field}));
  if (positive(exists)) {
    unwatch(client);
    return std::unexpected(std::string(kFieldTaken));
  }
  // Both commands run inside one EXEC, so other clients never see the hash with the old field gone
  // and the new one not yet there. The value written is the one from the dialog, which may have
  // been edited along with the name.
  TAVOLN_CHECK(watched_transaction(
      client, {{"HDEL", key, old_field}, {"HSET", key, new_field, value}}, kFieldTaken));
  return {};
}

// The alternative held by the loaded item picks the command, not r.key_type. The item supplies the
// old name, index or member, while r.first and r.second hold what the user submitted.
std::expected<void, std::string> change_item(db::RedisClient& client,
                                             const dialog_request::WriteItem& r,
                                             const db::CollectionItem& edited) {
  return std::visit(
      db::Overloaded{[&](const db::CollectionField& f) -> std::expected<void, std::string> {
                       // With the name unchanged there is no other field to collide with, so HSET
                       // simply replaces the value.
                       if (r.first == f.field)
                         return exec_one(client, {"HSET", r.key, f.field, r.second});
                       return rename_field(client, r.key, f.field, r.first, r.second);
                     },
                     [&](const db::CollectionIndexed& i) -> std::expected<void, std::string> {
                       // The whole loaded item is passed, because set_list_item needs its old
                       // value for the comparison as well as its index.
                       return set_list_item(client, r.key, i, r.first);
                     },
                     [&](const db::CollectionMember& m) -> std::expected<void, std::string> {
                       // An unchanged member is a success that sends nothing.
                       if (r.first == m.member) return {};
                       // A set member cannot be edited in place, so the old one is removed and the
                       // new one added. If the new text is already a member, the two merge and the
                       // set ends up one smaller.
                       return db::redis_exec_pipeline(
                           client, {{"SREM", r.key, m.member}, {"SADD", r.key, r.first}});
                     },
                     [&](const db::CollectionScored& s) -> std::expected<void, std::string> {
                       // Normalized before either branch, so a bad number fails while the old
                       // member is still in place.
                       TAVOLN_TRY(auto score, normalize_score(r.second));
                       // ZADD on an existing member only moves its score, so nothing has to be
                       // removed.
                       if (r.first == s.member)
                         return exec_one(client, {"ZADD", r.key, score, s.member});
                       return db::redis_exec_pipeline(
                           client, {{"ZREM", r.key, s.member}, {"ZADD", r.key, score, r.first}});
                     },
                     [&](const db::CollectionEntry&) -> std::expected<void, std::string> {
                       return std::unexpected(std::string(
                           "As entradas de um stream não mudam: apague e acrescente outra"));
                     }},
      edited);
}

}  // namespace

std::expected<void, std::string> create_key(db::RedisClient& client,
                                            const dialog_request::CreateKey& r) {
  const std::string& name = r.name;
  // The batch is built before WATCH is sent, so a bad score or an unsupported type can return
  // early with no watch to release.
  std::vector<RedisCommand> batch;
  switch (r.key_type.kind) {
    case Kind::String: {
      // One atomic command: an EXPIRE of its own could reach a key another client made.
      RedisCommand set{"SET", name, r.first, "NX"};
      // The expiry travels inside the SET: 3600 seconds gives SET name value NX EX 3600.
      if (r.seconds) set.insert(set.end(), {"EX", std::to_string(*r.seconds)});
      batch.push_back(std::move(set));
      break;
    }
    case Kind::Hash: batch.push_back({"HSET", name, r.first, r.second}); break;
    case Kind::List: batch.push_back({"RPUSH", name, r.first}); break;
    case Kind::Set: batch.push_back({"SADD", name, r.first}); break;
    case Kind::ZSet: {
      TAVOLN_TRY(auto score, normalize_score(r.second));
      batch.push_back({"ZADD", name, score, r.first});
      break;
    }
    case Kind::Stream: batch.push_back({"XADD", name, "*", r.first, r.second}); break;
    case Kind::Other:
      return std::unexpected(
          fmt::format("Não dá para criar chaves do tipo {}", db::key_type_name(r.key_type)));
  }
  // The other types' first commands cannot carry an expiry, so EXPIRE follows in the same
  // transaction and the key is never visible without its TTL. Strings are skipped because their
  // SET already has EX.
  if (r.seconds && r.key_type.kind != Kind::String)
    batch.push_back({"EXPIRE", name, std::to_string(*r.seconds)});

  TAVOLN_TRY(auto exists, watch_and_read(client, name, {"EXISTS", name}));
  if (positive(exists)) {
    unwatch(client);
    return std::unexpected(std::string(kKeyTaken));
  }
  TAVOLN_TRY(auto results, watched_transaction(client, std::move(batch), kKeyTaken));
  // Only the first reply matters, as SET is the sole command of a string's batch. The first
  // commands of the other types answer with a count or an entry ID, so they do not trip this test.
  if (!results.empty() && std::holds_alternative<db::RespNil>(results.front().v))
    return std::unexpected(std::string(kKeyTaken));  // SET … NX found the name taken
  return {};
}

std::expected<void, std::string> rename_key(db::RedisClient& client, const std::string& current,
                                            const std::string& new_name) {
  // RENAMENX tests the target and renames in one server step, which is why no WATCH is needed. It
  // answers 0 when the new name exists, and then both keys stay as they were.
  TAVOLN_TRY(auto reply, db::redis_exec_command(client, {"RENAMENX", current, new_name}));
  if (db::reply_as_i64(reply) == 0) return std::unexpected(std::string(kKeyTaken));
  return {};
}

std::expected<void, std::string> set_key_ttl(db::RedisClient& client, const std::string& key,
                                             std::optional<std::uint64_t> seconds) {
  // PERSIST answers 0 when there is no TTL to remove. exec_one ignores that, so clearing an expiry
  // that is already absent succeeds.
  if (!seconds) return exec_one(client, {"PERSIST", key});
  TAVOLN_TRY(auto reply, db::redis_exec_command(client, {"EXPIRE", key, std::to_string(*seconds)}));
  // 0: the key is gone; saying the TTL changed would be false.
  if (db::reply_as_i64(reply) == 0) return std::unexpected(std::string(kKeyGone));
  return {};
}

std::expected<void, std::string> write_collection_item(db::RedisClient& client,
                                                       const dialog_request::WriteItem& request) {
  // A present edited_item is the only thing that tells a change from an addition.
  if (request.edited_item) return change_item(client, request, *request.edited_item);
  return add_item(client, request);
}

std::vector<RedisCommand> delete_batches(const std::vector<std::string>& names) {
  std::vector<RedisCommand> batches;
  // 1200 names give batches of 500, 500 and 200. An empty list gives no batch, so delete_keys then
  // succeeds without sending anything.
  for (std::size_t at = 0; at < names.size(); at += kDeleteBatch) {
    const std::size_t end = std::min(names.size(), at + kDeleteBatch);
    RedisCommand unlink{"UNLINK"};
    unlink.insert(unlink.end(), names.begin() + static_cast<std::ptrdiff_t>(at),
                  names.begin() + static_cast<std::ptrdiff_t>(end));
    batches.push_back(std::move(unlink));
  }
  return batches;
}

// Batches already deleted stay deleted when a later one fails.
std::expected<void, std::string> delete_keys(db::RedisClient& client,
                                             const std::vector<std::string>& names) {
  // Taken by mutable reference because the fallback below rewrites the command in place.
  for (RedisCommand& unlink : delete_batches(names)) {
    // Passed without a move, since the names are needed again if the batch has to be repeated as
    // DEL. The count in the reply is not read, so names that are already gone do not fail the job.
    auto done = db::redis_exec_command(client, unlink);
    if (done) continue;
    // A server without UNLINK (before 4.0) gets DEL for this batch; the next tries UNLINK.
    if (done.error().find("desconhecido") == std::string::npos)
      return std::unexpected(done.error());
    // Only the command word changes; the names behind it stay. Reaching this line depends on the
    // error text containing "desconhecido", so rewording that message would disable the fallback.
    unlink.front() = "DEL";
    TAVOLN_CHECK(exec_one(client, std::move(unlink)));
  }
  return {};
}

std::expected<void, std::string> run_dialog_request(db::RedisClient& client,
                                                    const DialogRequest& request) {
  // There is no catch-all handler, so a new request kind fails to compile until it gets one here.
  // All handlers must return the same type for the visit to be valid.
  return std::visit(
      db::Overloaded{
          [&](const dialog_request::CreateKey& r) { return create_key(client, r); },
          [&](const dialog_request::RenameKey& r) {
            return rename_key(client, r.current, r.new_name);
          },
          [&](const dialog_request::SetTtl& r) { return set_key_ttl(client, r.key, r.seconds); },
          [&](const dialog_request::WriteItem& r) { return write_collection_item(client, r); },
          [&](const dialog_request::DeleteKeys& r) { return delete_keys(client, r.names); },
          [](const dialog_request::Unchanged&) { return std::expected<void, std::string>(); }},
      request);
}

}  // namespace tavoln::ui
