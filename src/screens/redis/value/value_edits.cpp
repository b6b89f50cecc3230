// Fetch, removal, list edit and save on the Redis client.
#include "screens/redis/value/value_edits.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "db/base/overloaded.h"
#include "platform/try.h"

namespace tavoln::ui {

// Runs the value panel's Redis commands and turns the replies into typed results or an error text.
// fetch_key_value reads the key's facts first, then passes the parsed type to fetch_body, which
// picks the commands for the value itself. List edits share a guard: watch_list_element leaves the
// key watched when the element still matches, and watched_transaction must follow on the same
// client, so that EXEC notices a change made in between. Hash, set, sorted set and stream removals
// name their item directly and go without that guard.
const char* const kListChangedText =
    "A lista mudou desde que foi carregada: atualize e tente de novo";

namespace {

using Kind = db::RedisKeyType::Kind;

// An error reply or a reply that isn't an integer gives no count, so the caller can tell "unknown"
// from zero. A negative number is raised to 0 before the cast, since -1 would otherwise turn into
// a huge unsigned value.
std::optional<std::uint64_t> count_of(const db::RespValue& v) {
  if (std::holds_alternative<db::RespError>(v.v)) return std::nullopt;
  if (!std::holds_alternative<std::int64_t>(v.v)) return std::nullopt;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::get<std::int64_t>(v.v)));
}

// Accepts bulk and simple strings; other replies give nothing, which watch_list_element relies on
// to notice that LINDEX found no element.
std::optional<std::string> string_of(const db::RespValue& v) {
  if (const auto* b = std::get_if<db::RespBulk>(&v.v)) return b->bytes;
  if (const auto* s = std::get_if<db::RespSimple>(&v.v)) return s->text;
  return std::nullopt;
}

// The size check comes first because std::equal reads as many characters of `b` as `a` has. The
// casts to unsigned char matter too: std::tolower is undefined for negative char values.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A null result means the kind has no length command, and fetch_key_value then leaves the length
// unset.
const char* length_command(Kind kind) {
  switch (kind) {
    case Kind::String: return "STRLEN";
    case Kind::Hash: return "HLEN";
    case Kind::List: return "LLEN";
    case Kind::Set: return "SCARD";
    case Kind::ZSet: return "ZCARD";
    case Kind::Stream: return "XLEN";
    case Kind::Other: break;
  }
  return nullptr;
}

std::expected<FetchedBody, std::string> fetch_body(db::RedisClient& client, const std::string& key,
                                                   const db::RedisKeyType& type) {
  switch (type.kind) {
    case Kind::String: {
      // STRLEN goes first so that a large string is never requested whole: its answer decides
      // between GET and GETRANGE.
      TAVOLN_TRY(auto strlen, db::redis_exec_command(client, {"STRLEN", key}));
      const std::uint64_t total = count_of(strlen).value_or(0);
      FetchedString s;
      s.total_len = total;
      s.truncated = total > kStringReadLimit;
      // GETRANGE includes its end offset, hence the minus one: with a limit of 4 bytes, a 10-byte
      // string is read as offsets 0 to 3 and marked truncated, while total_len still says 10.
      db::RedisCommand get =
          s.truncated ? db::RedisCommand{"GETRANGE", key, "0", std::to_string(kStringReadLimit - 1)}
                      : db::RedisCommand{"GET", key};
      TAVOLN_TRY(auto body, db::redis_exec_command(client, std::move(get)));
      s.bytes = string_of(body).value_or("");
      return s;
    }
    case Kind::Hash:
    case Kind::List:
    case Kind::Set:
    case Kind::ZSet:
    case Kind::Stream: {
      // A default PageStart asks for the first page; later pages start from the position that the
      // previous one returned.
      TAVOLN_TRY(auto page, db::load_collection_page(client, key, type, db::PageStart{}));
      return page;
    }
    case Kind::Other: break;
  }
  // Module types arrive as Kind::Other with their name in type.other. The RedisJSON name is
  // matched without regard to case; another name is returned as it is, with no body read.
  if (ascii_iequal(type.other, "rejson-rl")) {
    TAVOLN_TRY(auto doc, db::redis_exec_command(client, {"JSON.GET", key}));
    return FetchedJson{db::reply_to_string(doc).value_or("")};
  }
  return FetchedOther{type.other};
}

// Best effort: a WATCH left behind would make a later EXEC of this connection fail.
void unwatch(db::RedisClient& client) { (void)db::redis_run_command(client, {"UNWATCH"}); }

// WATCH of the key and LINDEX at the loaded index: nothing when it still holds the loaded
// value (the key then stays watched), else the refusal.
std::expected<void, std::string> watch_list_element(db::RedisClient& client, const std::string& key,
                                                    const db::CollectionIndexed& loaded) {
  // WATCH has to precede LINDEX: a change after the read then makes EXEC abort, whereas with the
  // order reversed a write between the two commands would go unnoticed.
  TAVOLN_TRY(auto replies,
             db::redis_run_pipeline(
                 client, {{"WATCH", key}, {"LINDEX", key, std::to_string(loaded.index)}}));
  // An error reply from either command ends the attempt, and the watch is dropped first because no
  // EXEC will follow to clear it.
  for (const db::RespValue& r : replies) {
    if (const auto* e = std::get_if<db::RespError>(&r.v)) {
      unwatch(client);
      return std::unexpected(db::redis_error_text(e->text));
    }
  }
  // A missing element, for instance when the list became shorter than the index, counts as changed
  // just like a different value.
  const std::optional<std::string> now = replies.size() == 2 ? string_of(replies[1]) : std::nullopt;
  if (!now || *now != loaded.value) {
    unwatch(client);
    return std::unexpected(std::string(kListChangedText));
  }
  return {};
}

std::expected<void, std::string> watched_transaction(db::RedisClient& client,
                                                     std::vector<db::RedisCommand> batch) {
  // EXEC clears the watches itself, whether it ran the batch or aborted, so only the failure
  // branch calls unwatch. A false result means that the watched key changed, and is reported with
  // the same text as a mismatch found before the transaction.
  auto done = db::redis_exec_transaction(client, std::move(batch));
  if (!done) {
    unwatch(client);
    return std::unexpected(done.error());
  }
  if (!*done) return std::unexpected(std::string(kListChangedText));
  return {};
}

}  // namespace

FetchedValue fetch_key_value(db::RedisClient& client, const std::string& key) {
  // These four replies are read by position further down, so the order of the commands must match
  // the indexes 0 to 3.
  auto head = db::redis_run_pipeline(
      client,
      {{"TYPE", key}, {"PTTL", key}, {"MEMORY", "USAGE", key}, {"OBJECT", "ENCODING", key}});
  if (!head) return FetchedError{head.error()};
  if (head->size() < 4) return FetchedError{"Resposta inválida do servidor"};
  const std::string type_name = std::holds_alternative<db::RespError>((*head)[0].v)
                                    ? std::string()
                                    : db::reply_to_string((*head)[0]).value_or("");
  // TYPE answers "none" for a key that doesn't exist, so the remaining replies are not looked at.
  if (type_name == "none") return FetchedMissing{};
  ValueMeta meta;
  meta.key_type = db::parse_key_type(type_name);
  // The length needs its own round trip because its command depends on the type just read. A
  // failed call ends the fetch, while an error reply merely leaves the length empty.
  if (const char* cmd = length_command(meta.key_type.kind)) {
    auto length = db::redis_run_command(client, {cmd, key});
    if (!length) return FetchedError{length.error()};
    meta.length = count_of(*length);
  }
  // PTTL answers -1 for a key without expiry and -2 for a missing one, so only values from 0 up
  // are stored as a remaining time.
  if (auto ttl = db::reply_as_i64((*head)[1]);
      ttl && *ttl >= 0 && !std::holds_alternative<db::RespError>((*head)[1].v))
    meta.ttl_ms = *ttl;
  // Memory and encoding are optional facts: an error reply to either leaves its field unset and
  // the fetch goes on.
  meta.memory = count_of((*head)[2]);
  if (!std::holds_alternative<db::RespError>((*head)[3].v))
    meta.encoding = db::reply_to_string((*head)[3]);
  auto body = fetch_body(client, key, meta.key_type);
  if (!body) return FetchedError{body.error()};
  return FetchedLoaded{std::move(meta), std::move(*body)};
}

std::expected<void, std::string> remove_collection_item(db::RedisClient& client,
                                                        const std::string& key,
                                                        const db::CollectionItem& item) {
  // Shared by the kinds whose removal is one command. It drops the reply, so removing an item that
  // is already gone counts as success.
  auto exec = [&](db::RedisCommand c) -> std::expected<void, std::string> {
    TAVOLN_CHECK(db::redis_exec_command(client, std::move(c)));
    return {};
  };
  return std::visit(
      db::Overloaded{
          [&](const db::CollectionField& f) {
            return exec({"HDEL", key, f.field});
          },
          [&](const db::CollectionMember& m) {
            return exec({"SREM", key, m.member});
          },
          [&](const db::CollectionScored& s) {
            return exec({"ZREM", key, s.member});
          },
          [&](const db::CollectionEntry& e) {
            return exec({"XDEL", key, e.id});
          },
          [&](const db::CollectionIndexed& i) -> std::expected<void, std::string> {
            // Redis has no removal by index, and LREM by value could take an equal element nearer
            // the head. For [a, b, a] and index 2, LSET gives [a, b, marker] and LREM of one
            // marker leaves [a, b]; LREM of one "a" would have removed index 0.
            TAVOLN_CHECK(watch_list_element(client, key, i));
            const std::string marker = "__tavoln_removido_" + std::to_string(::getpid()) + "__";
            return watched_transaction(client, {{"LSET", key, std::to_string(i.index), marker},
                                                {"LREM", key, "1", marker}});
          },
      },
      item);
}

std::expected<void, std::string> set_loaded_list_item(db::RedisClient& client,
                                                      const std::string& key,
                                                      const db::CollectionIndexed& loaded,
                                                      const std::string& value) {
  // The transaction must come straight after the check, while the watch is still in place.
  TAVOLN_CHECK(watch_list_element(client, key, loaded));
  return watched_transaction(client, {{"LSET", key, std::to_string(loaded.index), value}});
}

std::expected<void, std::string> save_string_value(db::RedisClient& client, const std::string& key,
                                                   const std::string& bytes) {
  // KEEPTTL matters because a plain SET would remove the key's expiry.
  auto kept = db::redis_exec_command(client, {"SET", key, bytes, "KEEPTTL"});
  if (kept) return {};
  std::string lower = kept.error();
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only a syntax error leads to the fallback; another failure is returned with its original text,
  // not the lowercased copy made for the search.
  if (lower.find("syntax") == std::string::npos) return std::unexpected(kept.error());
  // A server older than KEEPTTL: the remaining time, then SET with it.
  TAVOLN_TRY(auto pttl, db::redis_exec_command(client, {"PTTL", key}));
  const std::int64_t left = db::reply_as_i64(pttl).value_or(-1);
  db::RedisCommand set{"SET", key, bytes};
  // Redis refuses PX with 0 or less, and a negative PTTL means that there is no expiry to carry
  // over. With 4200 ms left the command becomes SET key bytes PX 4200.
  if (left > 0) {
    set.emplace_back("PX");
    set.push_back(std::to_string(left));
  }
  TAVOLN_CHECK(db::redis_exec_command(client, std::move(set)));
  return {};
}

}  // namespace tavoln::ui
