// The fetch of a key's value, the string save and the PTTL read.
#include "db/redis/value_io.h"

#include <algorithm>
#include <string_view>

#include "db/base/ascii.h"
#include "db/redis/errors.h"
#include "db/redis/exec.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using Kind = RedisKeyType::Kind;

// Gives no count for anything but an integer reply, so an error or nil stays distinct from a real
// 0. Negative integers are raised to 0 before the cast, which would otherwise turn -1 into a huge
// unsigned value.
std::optional<std::uint64_t> count_of(const RespValue& v) {
  if (!std::holds_alternative<std::int64_t>(v.v)) return std::nullopt;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::get<std::int64_t>(v.v)));
}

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
  // Null tells fetch_key_value to skip the length query, so the length stays unset for these
  // types.
  return nullptr;
}

std::expected<redis_fetched::Body, std::string> fetch_body(RedisClient& client,
                                                           const std::string& key,
                                                           const RedisKeyType& type) {
  switch (type.kind) {
    case Kind::String: {
      TAVOLN_TRY(auto strlen, redis_exec_command(client, {"STRLEN", key}));
      // The size is asked first because it decides between a full and a partial read. A reply
      // without a count is taken as 0, which leads to a plain GET.
      const std::uint64_t total = count_of(strlen).value_or(0);
      redis_fetched::String s;
      s.total_len = total;
      s.truncated = total > kRedisStringReadLimit;
      // GETRANGE includes its end offset, so limit - 1 yields exactly the limit in bytes. A value
      // of exactly the limit is not truncated and comes whole through GET; total_len keeps the
      // full size either way.
      RedisCommand get = s.truncated ? RedisCommand{"GETRANGE", key, "0",
                                                    std::to_string(kRedisStringReadLimit - 1)}
                                     : RedisCommand{"GET", key};
      TAVOLN_TRY(auto body, redis_exec_command(client, std::move(get)));
      s.bytes = reply_bytes(body).value_or("");
      return s;
    }
    case Kind::Hash:
    case Kind::List:
    case Kind::Set:
    case Kind::ZSet:
    case Kind::Stream: {
      // Only the first page is loaded here, from a default PageStart.
      TAVOLN_TRY(auto page, load_collection_page(client, key, type, PageStart{}));
      return page;
    }
    case Kind::Other: break;
  }
  // A JSON document is recognised by its type name, in any letter case. Other unknown types return
  // just their name, with no further command sent.
  if (ascii_iequals(type.other, "rejson-rl")) {
    TAVOLN_TRY(auto doc, redis_exec_command(client, {"JSON.GET", key}));
    return redis_fetched::Json{reply_to_string(doc).value_or("")};
  }
  return redis_fetched::Other{type.other};
}

}  // namespace

RedisFetchedValue fetch_key_value(RedisClient& client, const std::string& key) {
  // The replies are read by position below (0 type, 1 time to live, 2 memory, 3 encoding), so a
  // command added or moved here must be matched there.
  auto head = redis_run_pipeline(
      client,
      {{"TYPE", key}, {"PTTL", key}, {"MEMORY", "USAGE", key}, {"OBJECT", "ENCODING", key}});
  if (!head) return redis_fetched::Error{head.error()};
  if (head->size() < 4) return redis_fetched::Error{"Resposta inválida do servidor"};
  // An error reply to TYPE becomes an empty name, which is not "none", so the key is not reported
  // as missing on that ground.
  const std::string type_name = std::holds_alternative<RespError>((*head)[0].v)
                                    ? std::string()
                                    : reply_to_string((*head)[0]).value_or("");
  if (type_name == "none") return redis_fetched::Missing{};
  RedisValueMeta meta;
  meta.key_type = parse_key_type(type_name);
  if (const char* cmd = length_command(meta.key_type.kind)) {
    // A failed run ends the fetch, but an error reply inside a successful run only leaves the
    // length unset.
    auto length = redis_run_command(client, {cmd, key});
    if (!length) return redis_fetched::Error{length.error()};
    meta.length = count_of(*length);
  }
  // PTTL answers -1 for a key without expiry and -2 for a missing key; both leave ttl_ms unset,
  // while 0 is kept.
  if (auto ttl = reply_as_i64((*head)[1]);
      ttl && *ttl >= 0 && !std::holds_alternative<RespError>((*head)[1].v))
    meta.ttl_ms = *ttl;
  // Memory and encoding are optional: an error reply to either leaves its field unset and the
  // value still loads.
  meta.memory = count_of((*head)[2]);
  if (!std::holds_alternative<RespError>((*head)[3].v)) meta.encoding = reply_to_string((*head)[3]);
  auto body = fetch_body(client, key, meta.key_type);
  if (!body) return redis_fetched::Error{body.error()};
  return redis_fetched::Loaded{std::move(meta), std::move(*body)};
}

std::expected<void, std::string> save_string_value(RedisClient& client, const std::string& key,
                                                   const std::string& bytes) {
  const RedisKeyType string_type{Kind::String, {}};
  // A plain SET would drop the key's expiry, hence KEEPTTL.
  auto kept = redis_exec_on_loaded(client, key, string_type, {{"SET", key, bytes, "KEEPTTL"}});
  if (kept) return {};
  // Only an error that mentions_syntax accepts leads to the second attempt; other failures go back
  // to the caller unchanged.
  if (!mentions_syntax(kept.error())) return std::unexpected(kept.error());
  // A server older than KEEPTTL: the remaining time, then SET with it, under the same watch.
  TAVOLN_TRY(auto pttl, redis_watch_loaded(client, key, string_type, {{"PTTL", key}}));
  // An empty or non-numeric result counts as -1, the same as a key without expiry.
  const std::int64_t left = pttl.empty() ? -1 : reply_as_i64(pttl.front()).value_or(-1);
  RedisCommand set{"SET", key, bytes};
  // PX takes only a positive time. With 1500 ms left the command ends in PX 1500; with -1 it stays
  // a plain SET and the key keeps having no expiry.
  if (left > 0) {
    set.emplace_back("PX");
    set.push_back(std::to_string(left));
  }
  // Must come after redis_watch_loaded on the same client, since it relies on the watch taken
  // there together with the PTTL read.
  TAVOLN_CHECK(redis_exec_watched(client, {std::move(set)}, kRedisKeyBusyText));
  return {};
}

std::expected<std::int64_t, std::string> read_key_ttl_ms(RedisClient& client,
                                                         const std::string& key) {
  TAVOLN_TRY(auto reply, redis_exec_command(client, {"PTTL", key}));
  // Redis's own -1 (no expiry) and -2 (no such key) pass through. A reply that does not read as an
  // integer also gives -1, so callers cannot tell it from a key without expiry.
  return reply_as_i64(reply).value_or(-1);
}

}  // namespace tavoln::db
