// Fuzzes connection_key: every server target's key reads back, through a reader of the
// key's grammar, to the very parts it was made from (so no target spells another one's
// key), and keys of targets without "?", "%", "/" or "@" in their parts keep their plain,
// unescaped text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/base/target.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

// Returns the digit's value, 0 to 15, in either letter case, or -1 for any other character;
// unescape relies on the -1 to tell a real escape from a lone "%".
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" is a byte; any other "%" is itself.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The length test comes first so that both digit reads stay inside the view: "%2F" at the very
    // end still decodes to "/", while a trailing "%2" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      // Skips the two digits; the loop's own step passes the "%". Decoded bytes are not scanned
      // again, so "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What a key should read back to. Ports are kept as text, so the defaulted comparison also tells
// "022" from "22". The three ssh fields are set together, or stay empty when there is no tunnel.
struct Parts {
  std::string scheme, user, host, port, database;
  std::optional<std::string> ssh_user, ssh_host, ssh_port;
  bool operator==(const Parts&) const = default;
};

// user@host:port, where the host never holds an escaped "@" and the port follows the
// last ":".
bool split_account(std::string_view s, bool user_optional, std::string& user, std::string& host,
                   std::string& port) {
  std::size_t at = s.rfind('@');
  // When the user is optional and there is no "@", `user` is left as the caller passed it.
  if (at == std::string_view::npos && !user_optional) return false;
  std::string_view hp = at == std::string_view::npos ? s : s.substr(at + 1);
  if (at != std::string_view::npos) user = unescape(s.substr(0, at));
  // Searching from the end lets a host hold colons: "::1:5432" splits into "::1" and "5432".
  std::size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = unescape(hp.substr(0, colon));
  port = std::string(hp.substr(colon + 1));
  return true;
}

std::optional<Parts> read_key(std::string_view key) {
  Parts p;
  std::size_t sep = key.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  p.scheme = std::string(key.substr(0, sep));
  key.remove_prefix(sep + 3);
  // Neither the user nor the host holds a raw "/", and nothing before the tunnel a "?".
  std::size_t q = key.find('?');
  std::string_view main = key.substr(0, q);
  if (q != std::string_view::npos) {
    std::string_view tunnel = key.substr(q);
    if (!tunnel.starts_with("?ssh=")) return std::nullopt;
    std::string u, h, port;
    if (!split_account(tunnel.substr(5), false, u, h, port)) return std::nullopt;
    p.ssh_user = u;
    p.ssh_host = h;
    p.ssh_port = port;
  }
  // The first slash ends the account, so any later raw slash belongs to the database.
  std::size_t slash = main.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  p.database = unescape(main.substr(slash + 1));
  // Only a redis key may omit "user@"; p.user then stays empty, matching a target without a user.
  if (!split_account(main.substr(0, slash), p.scheme == "redis", p.user, p.host, p.port))
    return std::nullopt;
  return p;
}

bool plain(std::string_view s) { return s.find_first_of("?%/@") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  // 0 makes a Postgres target, 1 MySQL and 2 Redis.
  const unsigned kind = in.byte() % 3;
  const bool tunnel = in.byte() & 1;
  const std::uint16_t port = in.u16();
  const std::uint16_t ssh_port = in.u16();
  const std::uint32_t redis_db = in.u32();
  std::string user(in.piece()), host(in.piece()), database(in.piece());
  std::optional<SshConfig> ssh;
  if (tunnel) {
    ssh = SshConfig{};
    ssh->user = std::string(in.piece());
    ssh->host = std::string(in.piece());
    ssh->port = ssh_port;
  }

  DbTarget target;
  Parts want{
      .scheme = "", .user = user, .host = host, .port = std::to_string(port), .database = database};
  if (kind == 2) {
    RedisConfig c;
    c.host = host;
    c.port = port;
    c.user = user;
    c.database = redis_db;
    c.ssh = ssh;
    target = c;
    want.scheme = "redis";
    // Redis databases are numbered, so the expected text comes from the integer and replaces the
    // fuzzed name.
    want.database = std::to_string(redis_db);
  } else {
    ServerConfig c;
    c.host = host;
    c.port = port;
    c.user = user;
    c.database = database;
    c.ssh = ssh;
    if (kind == 0) target = PgConfig{c};
    else target = MysqlConfig{c};
    want.scheme = kind == 0 ? "postgres" : "mysql";
  }
  if (ssh) {
    want.ssh_user = ssh->user;
    want.ssh_host = ssh->host;
    want.ssh_port = std::to_string(ssh->port);
  }

  const std::string key = connection_key(target);
  auto got = read_key(key);
  check(got.has_value(), "a key reads back");
  check(*got == want, "a key reads back to its parts");

  if (plain(user) && plain(host) && plain(database) &&
      (!ssh || (plain(ssh->user) && plain(ssh->host)))) {
    std::string account = kind == 2 && user.empty() ? host : user + "@" + host;
    std::string expect = fmt::format("{}://{}:{}/{}", want.scheme, account, port, want.database);
    if (ssh) expect += fmt::format("?ssh={}@{}:{}", ssh->user, ssh->host, ssh->port);
    check(key == expect, "plain parts stay unescaped");
  }
  return 0;
}
