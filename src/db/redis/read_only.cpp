// The read-only guard's allowlist, command keys, COMMAND INFO verdicts and refusal text.
#include "db/redis/read_only.h"

#include <algorithm>

#include "db/base/ascii.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/redis/keys.h"
#include "platform/mutex.h"

namespace tavoln::db {

// Decides whether a command may run on a connection marked read-only. The command is reduced to a
// lower-case key, and the verdict for that key comes from the client's stored verdicts or, the
// first time, from the flags the server reports combined with this list. The list alone decides
// when there are no flags, and it also admits commands the server does not flag as read-only.
// Entries must have the form redis_command_key produces: lower case, with a bar before a
// subcommand.
const std::array<std::string_view, 117> kRedisReadAllowlist = {
    "get",
    "mget",
    "getrange",
    "strlen",
    "exists",
    "type",
    "ttl",
    "pttl",
    "expiretime",
    "pexpiretime",
    "keys",
    "scan",
    "dbsize",
    "randomkey",
    "hget",
    "hmget",
    "hgetall",
    "hkeys",
    "hvals",
    "hlen",
    "hexists",
    "hscan",
    "hstrlen",
    "hrandfield",
    "lrange",
    "lindex",
    "llen",
    "lpos",
    "smembers",
    "sismember",
    "smismember",
    "scard",
    "sscan",
    "srandmember",
    "sinter",
    "sunion",
    "sdiff",
    "sintercard",
    "zrange",
    "zrangebyscore",
    "zrangebylex",
    "zrevrange",
    "zrevrangebyscore",
    "zrevrangebylex",
    "zscore",
    "zmscore",
    "zrank",
    "zrevrank",
    "zcard",
    "zcount",
    "zlexcount",
    "zscan",
    "zrandmember",
    "zinter",
    "zunion",
    "zdiff",
    "xrange",
    "xrevrange",
    "xlen",
    "xread",
    "xinfo|stream",
    "xinfo|groups",
    "xinfo|consumers",
    "xpending",
    "getbit",
    "bitcount",
    "bitpos",
    "pfcount",
    "geopos",
    "geodist",
    "geohash",
    "geosearch",
    "georadius_ro",
    "georadiusbymember_ro",
    "info",
    "ping",
    "echo",
    "time",
    "select",
    "lastsave",
    "role",
    "memory|usage",
    "memory|stats",
    "memory|doctor",
    "object|encoding",
    "object|freq",
    "object|idletime",
    "object|refcount",
    "config|get",
    "client|list",
    "client|info",
    "client|getname",
    "client|id",
    "command|info",
    "command|count",
    "command|docs",
    "command|list",
    "slowlog|get",
    "slowlog|len",
    "dump",
    "touch",
    "json.get",
    "json.type",
    "json.strlen",
    "json.arrlen",
    "json.objkeys",
    "json.objlen",
    "json.mget",
    "hello",
    "auth",
    "quit",
    "readonly",
    "lcs",
    "sort_ro",
    "eval_ro",
    "evalsha_ro",
    "fcall_ro",
};

namespace {

// For these commands the first word says too little: "config|get" is on the allowlist and
// "config|set" is not. Some of them, such as acl and script, have no allowlist entry, so their
// subcommands depend on the server's flags.
constexpr std::array<std::string_view, 12> kContainers = {
    "acl",    "xinfo",   "config",  "client",  "memory",  "object",
    "script", "cluster", "command", "latency", "slowlog", "function",
};

bool allowlisted(std::string_view key) {
  return std::find(kRedisReadAllowlist.begin(), kRedisReadAllowlist.end(), key) !=
         kRedisReadAllowlist.end();
}

// The flags of the first COMMAND INFO entry (its third element), as texts.
std::vector<std::string> command_flags(RespValue reply) {
  std::vector<RespValue> entries = reply_into_list(std::move(reply));
  if (entries.empty()) return {};
  std::vector<RespValue> entry = reply_into_list(std::move(entries.front()));
  // An entry starts with name, arity and flags. A command the server does not know comes back as
  // nil, which ends up here as no flags.
  if (entry.size() < 3) return {};
  std::vector<std::string> flags;
  for (const RespValue& f : reply_into_list(std::move(entry[2])))
    if (auto text = reply_to_string(f)) flags.push_back(std::move(*text));
  return flags;
}

// The order of the tests sets the precedence. A write flag refuses even an allowlisted command,
// and an admin flag refuses unless the command is allowlisted.
bool refused_by_flags(std::string_view key, const std::vector<std::string>& flags) {
  auto has = [&](std::string_view f) {
    return std::find(flags.begin(), flags.end(), f) != flags.end();
  };
  // Without flags nothing is known from the server, so anything off the list is refused.
  if (flags.empty()) return !allowlisted(key);
  if (has("write")) return true;
  if (has("admin") && !allowlisted(key)) return true;
  // A command with neither the readonly flag nor a list entry is refused: PUBLISH writes no key,
  // yet it does not pass.
  return !(allowlisted(key) || has("readonly"));
}

std::string refusal_text(std::string key) {
  // Turns the key back into the form a user types: "config|set" appears as "CONFIG SET".
  std::replace(key.begin(), key.end(), '|', ' ');
  return "Conexão somente leitura: " + unicode_upper(key) +
         " altera dados (desligue \"Somente leitura\" na conexão para usar)";
}

}  // namespace

// {"GET", "k"} gives "get" and {"CONFIG", "Set", "x", "1"} gives "config|set". A container sent
// alone stays "config", which matches no allowlist entry. Lower-casing makes every spelling of a
// command share one verdict.
std::string redis_command_key(const RedisCommand& command) {
  if (command.empty()) return {};
  std::string name = ascii_lower(utf8_lossy(command[0]));
  if (command.size() >= 2 &&
      std::find(kContainers.begin(), kContainers.end(), name) != kContainers.end())
    return name + "|" + ascii_lower(utf8_lossy(command[1]));
  return name;
}

std::expected<void, std::string> check_read_only_command(RedisClient& client,
                                                         const RedisCommand& command) {
  // Connections that are not read-only leave here, with no lock taken and no question to the
  // server.
  if (command.empty() || !client.config().read_only) return {};
  const std::string key = redis_command_key(command);
  RedisCommandVerdicts& verdicts = *client.verdicts();
  // Empty means no verdict is stored yet, which differs from a stored false, meaning allowed.
  std::optional<bool> refused;
  {
    // The lock covers only the lookup and is released before the server is asked, so a slow reply
    // does not hold up other users of the verdicts. Two callers may then ask about the same key,
    // and the later one overwrites the entry.
    const platform::MutexLock lock(verdicts.mutex);
    if (auto it = verdicts.refused.find(key); it != verdicts.refused.end()) refused = it->second;
  }
  if (!refused) {
    // A failed exchange is treated as an empty flag list, leaving the decision to the allowlist.
    // So is a server that does not recognize a name written with a bar.
    auto reply = redis_run_command(client, {"COMMAND", "INFO", key});
    refused = refused_by_flags(
        key, reply ? command_flags(std::move(*reply)) : std::vector<std::string>());
    const platform::MutexLock lock(verdicts.mutex);
    // Stored by command key, without arguments, so a later call with other arguments needs no
    // COMMAND INFO.
    verdicts.refused[key] = *refused;
  }
  if (*refused) return std::unexpected(refusal_text(key));
  return {};
}

}  // namespace tavoln::db
