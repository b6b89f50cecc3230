// Connection keys: plain for ordinary targets, and no target can spell another one's key.
#include "db/base/target.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavoln::db {
namespace {

// Takes user, host and port in the order a key spells them, while SshConfig wants the host first.
SshConfig tunnel(std::string user, std::string host, std::uint16_t port) {
  return SshConfig{std::move(host), port, std::move(user), SshPassword{}, std::nullopt, 60};
}

// The literal strings pin the key format, so a change to it shows here. An empty user still leaves
// its "@" in a PostgreSQL key but not in a Redis one, and a tunnel is added at the end as
// "?ssh=user@host:port", where the "@" stays even with no user.
TEST(ConnectionKey, OrdinaryTargetsKeepTheirPlainKeys) {
  struct Case {
    DbTarget target;
    std::string key;
  } cases[] = {
      {SqliteTarget{"/home/ana/notas.db", false}, "/home/ana/notas.db"},
      {PgConfig{"db", 5432, "ana", "vendas", SslMode::Prefer, {}, {}, false},
       "postgres://ana@db:5432/vendas"},
      {PgConfig{"h", 5432, "", "d", SslMode::Prefer, {}, {}, false}, "postgres://@h:5432/d"},
      {MysqlConfig{"10.0.0.5", 3306, "root", "", SslMode::Prefer, {}, {}, false},
       "mysql://root@10.0.0.5:3306/"},
      {RedisConfig{"h", 6379, "", 0, SslMode::Disable, {}, {}, false}, "redis://h:6379/0"},
      {RedisConfig{"h", 6379, "acl", 2, SslMode::Disable, {}, {}, false}, "redis://acl@h:6379/2"},
      {PgConfig{"db", 5432, "u", "d", SslMode::Prefer, {}, tunnel("ops", "gw", 22), false},
       "postgres://u@db:5432/d?ssh=ops@gw:22"},
      {RedisConfig{"h", 1, "", 0, SslMode::Disable, {}, tunnel("", "gw", 2222), false},
       "redis://h:1/0?ssh=@gw:2222"},
      // Azure-style user names, IPv6 hosts with a zone, and odd database names stay as they were.
      {PgConfig{"fe80::1%eth0", 5432, "ana@srv", "a:b/c@d", SslMode::Prefer, {}, {}, false},
       "postgres://ana@srv@fe80::1%eth0:5432/a:b/c@d"},
  };
  for (const Case& c : cases) EXPECT_EQ(connection_key(c.target), c.key);
}

TEST(ConnectionKey, NoDatabaseNameSpellsATunnelledTargetsKey) {
  DbTarget tunnelled =
      PgConfig{"h", 5432, "u", "x", SslMode::Prefer, {}, tunnel("u", "h", 22), false};
  DbTarget sneaky = PgConfig{"h", 5432, "u", "x?ssh=u@h:22", SslMode::Prefer, {}, {}, false};
  EXPECT_NE(connection_key(tunnelled), connection_key(sneaky));
  EXPECT_EQ(connection_key(sneaky), "postgres://u@h:5432/x%3Fssh=u@h:22");
  // Nor can an escape typed literally spell the escaped name.
  DbTarget literal = PgConfig{"h", 5432, "u", "x%3Fssh=u@h:22", SslMode::Prefer, {}, {}, false};
  // If "%" in the name were copied as it is, this target would give exactly the key expected for
  // sneaky above.
  EXPECT_NE(connection_key(literal), connection_key(sneaky));
}

// Each target here has a partner that simple joining would spell the same way. User "a@b" on host
// "c" and user "a" on host "b@c" would both read "a@b@c:1/d"; the third and fourth would both read
// "a@h:1/x@h2:2/d".
TEST(ConnectionKey, UserAndHostSeparatorsCannotBeShifted) {
  auto pg = [](std::string user, std::string host, std::uint16_t port, std::string db) {
    return DbTarget(PgConfig{
        std::move(host), port, std::move(user), std::move(db), SslMode::Prefer, {}, {}, false});
  };
  std::vector<DbTarget> distinct = {
      pg("a@b", "c", 1, "d"),      pg("a", "b@c", 1, "d"),         pg("a@h:1/x", "h2", 2, "d"),
      pg("a", "h", 1, "x@h2:2/d"), pg("u", "h", 1, "d?ssh=s@t:2"),
  };
  // The first tunnel pairs with the database name "d?ssh=s@t:2" above; the next two would both end
  // in "?ssh=s@t@x:2".
  distinct.push_back(PgConfig{"h", 1, "u", "d", SslMode::Prefer, {}, tunnel("s", "t", 2), false});
  distinct.push_back(PgConfig{"h", 1, "u", "d", SslMode::Prefer, {}, tunnel("s@t", "x", 2), false});
  distinct.push_back(PgConfig{"h", 1, "u", "d", SslMode::Prefer, {}, tunnel("s", "t@x", 2), false});
  // Compares each unordered pair once, 28 pairs for the 8 targets, so a clash between targets not
  // meant as partners is caught too.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = i + 1; j < distinct.size(); ++j) {
      EXPECT_NE(connection_key(distinct[i]), connection_key(distinct[j]))
          << connection_key(distinct[i]);
    }
  }
}

// TLS mode, CA file and the read-only flag may differ within one connection. A tunnel makes it
// another one, because the same host and port may then lead to a different server.
TEST(SameConnection, IgnoresPasswordlessDetailsButNotTheTunnel) {
  PgConfig a{"h", 5432, "u", "d", SslMode::Prefer, {}, {}, false};
  PgConfig b = a;
  b.ssl = SslMode::VerifyFull;
  b.read_only = true;
  b.ssl_files.ca = "/ca";
  EXPECT_TRUE(same_connection(a, b));
  PgConfig c = a;
  c.ssh = tunnel("u", "gw", 22);
  EXPECT_FALSE(same_connection(a, c));
  // Same host, port, user and database as a, so only the kind of target tells them apart.
  MysqlConfig m{"h", 5432, "u", "d", SslMode::Prefer, {}, {}, false};
  EXPECT_FALSE(same_connection(a, m));
}

}  // namespace
}  // namespace tavoln::db
