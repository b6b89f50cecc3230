// Stored connection targets: the tagged and older forms, defaults, rejections and writing.
#include "store/target.h"

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// The member list holds pointers into the parsed value, which therefore has to stay alive until
// the target is read. Repeated names are passed on as separate members, so the target reader is
// the one to reject them.
std::expected<DbTarget, std::string> read(std::string_view json) {
  auto v = parse_json(json);
  if (!v) return std::unexpected(v.error());
  JsonMembers members;
  for (const JsonMember& m : v->members) members.push_back(&m);
  return read_target_file(members, v->end);
}

// Skips the fallback for older files, so a test sees the tagged reader's own result. The text has
// to be valid JSON, because the parse result is used without a check.
std::expected<DbTarget, std::string> read_tagged(std::string_view json) {
  auto v = parse_json(json);
  JsonMembers members;
  for (const JsonMember& m : v->members) members.push_back(&m);
  return read_tagged_target(members, v->end);
}

// write_target_json adds members to an object that is already open, so the braces are written
// here.
std::string write(const DbTarget& t) {
  JsonWriter w(JsonWriter::Style::Compact);
  w.begin_object();
  write_target_json(w, t);
  w.end_object();
  return std::move(w).finish().value();
}

// Compared as a prefix, so that the check does not depend on what follows it in the message.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum TargetFile";

// The default TLS mode depends on the kind: Disable for redis, Prefer for mysql and postgres.
TEST(TargetRead, AbsentMembersTakeEachRecordsDefaults) {
  auto redis = read(R"({"kind": "redis", "host": "h", "port": 6379})");
  ASSERT_TRUE(redis.has_value()) << redis.error();
  EXPECT_EQ(std::get<RedisConfig>(*redis),
            (RedisConfig{"h", 6379, "", 0, SslMode::Disable, {}, {}, false}));

  auto mysql = read(R"({"kind": "mysql", "host": "h", "port": 3306, "user": "u"})");
  ASSERT_TRUE(mysql.has_value()) << mysql.error();
  EXPECT_EQ(std::get<MysqlConfig>(*mysql).database, "");
  EXPECT_EQ(std::get<MysqlConfig>(*mysql).ssl, SslMode::Prefer);

  auto pg =
      read(R"({"kind": "postgres", "host": "h", "port": 5432, "user": "u", "database": "d"})");
  ASSERT_TRUE(pg.has_value());
  EXPECT_EQ(std::get<PgConfig>(*pg).ssl, SslMode::Prefer);

  // The kind need not come first, and a member that its record does not know, here the host, is
  // ignored.
  auto sqlite = read(R"({"host": "ignored", "kind": "sqlite", "path": "/a.db"})");
  ASSERT_TRUE(sqlite.has_value());
  EXPECT_EQ(std::get<SqliteTarget>(*sqlite), (SqliteTarget{"/a.db", false}));
}

// When the tagged form fails for whatever reason, a single text "path" still makes a writable
// SQLite target. This holds even for the postgres case, which lacks its database but has a path.
// Without a usable path the result is the untagged error, not the first reader's message.
TEST(TargetRead, FailedTaggedFormFallsBackToAPathOrTheUntaggedError) {
  struct Case {
    std::string json;
    std::optional<std::string> legacy_path;  // none: fails
  } cases[] = {
      {R"({"path": "/old.db"})", "/old.db"},
      {R"({"kind": "SQLite", "path": "/x.db"})", "/x.db"},
      {R"({"kind": "sqlite", "path": "/y.db", "read_only": "yes"})", "/y.db"},
      {R"({"kind": "postgres", "host": "h", "port": 5432, "user": "u", "path": "/p.db"})", "/p.db"},
      {R"({"kind": "sqlite", "kind": "sqlite", "path": "/z.db"})", "/z.db"},
      {R"({"kind": "postgres", "host": "h", "port": 5432, "user": "u"})", std::nullopt},
      {R"({"kind": "oracle"})", std::nullopt},
      {R"({"path": 5})", std::nullopt},
      {R"({"path": "/a", "path": "/b"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = read(c.json);
    if (c.legacy_path) {
      ASSERT_TRUE(t.has_value()) << c.json << ": " << t.error();
      // The fallback takes nothing but the path, so read_only is false even where the file had a
      // value for it.
      EXPECT_EQ(std::get<SqliteTarget>(*t), (SqliteTarget{*c.legacy_path, false})) << c.json;
    } else {
      ASSERT_FALSE(t.has_value()) << c.json;
      EXPECT_TRUE(t.error().starts_with(kUntagged)) << c.json << ": " << t.error();
    }
  }
}

// Positions tell which part was at fault: a missing field is reported at the closing brace (column
// 44 in the first case), an unknown kind at the end of its text. A number is taken as an index
// into the four kinds, so 9 is out of range.
TEST(TargetRead, TaggedFormAloneKeepsTheReadersOwnErrors) {
  EXPECT_EQ(read_tagged(R"({"kind": "postgres", "host": "h", "port": 1})").error(),
            "missing field `user` at line 1 column 44");
  EXPECT_EQ(
      read_tagged(R"({"kind": "Redis"})").error(),
      "unknown variant `Redis`, expected one of `sqlite`, `postgres`, `mysql`, `redis` at line 1 column 16");
  EXPECT_EQ(read_tagged(R"({"path": "/a"})").error(), "missing field `kind` at line 1 column 14");
  EXPECT_EQ(read_tagged(R"({"kind": 9})").error(),
            "invalid value: integer `9`, expected variant index 0 <= i < 4 at line 1 column 10");
}

// Uses the tagged reader, so the path fallback plays no part. The numbers lie just outside their
// types, such as 65536 for a port and 4294967296 for a 32-bit database number. The names differ
// from the accepted ones only in case or separator, as "verify_ca" does from "verify-ca". The
// nested records lack a required member.
TEST(TargetRead, ValuesOfTheWrongTypeOrRangeRejectTheTarget) {
  const char* bad[] = {
      R"({"kind": "redis", "host": "h", "port": 65536})",
      R"({"kind": "redis", "host": "h", "port": -1})",
      R"({"kind": "redis", "host": "h", "port": 5432.5})",
      R"({"kind": "redis", "host": "h", "port": 1, "database": 4294967296})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssl": "Require"})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssl": "verify_ca"})",
      R"({"kind": "redis", "host": "h", "port": 1, "read_only": 1})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": "x"})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 70000, "user": "u", "auth": {"method": "agent"}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 22, "user": "u", "auth": {"method": "key-file"}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 22, "user": "u", "auth": {"method": "keyfile", "path": "k"}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 22, "auth": {"method": "agent"}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 22, "user": "u", "auth": {"method": "agent"}, "bastion": {"host": "b"}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "ssh": {"host": "s", "port": 22, "user": "u", "auth": {"method": "agent"}, "bastion": {"host": "b", "port": 70000}}})",
      R"({"kind": "redis", "host": "h", "port": 1, "host": "i"})",
  };
  for (const char* json : bad) {
    EXPECT_FALSE(read_tagged(json).has_value()) << json;
  }
}

// Null reads like an absent member, and unknown members are skipped in nested records too,
// including a path given to the agent method. The keepalive falls back to 60 seconds and the
// bastion's user to an empty text.
TEST(TargetRead, TlsAndSshRecordsReadTheirDefaults) {
  auto t = read(R"({"kind": "postgres", "host": "h", "port": 5432, "user": "u", "database": "d",
      "ssl": "verify-ca", "ssl_files": {"ca": null, "cert": null, "key": "/k.pem", "other": 1},
      "ssh": {"host": "s", "port": 22, "user": "", "auth": {"method": "agent", "path": "x"}, "bastion": {"host": "b", "port": 2}}})");
  ASSERT_TRUE(t.has_value()) << t.error();
  const auto& pg = std::get<PgConfig>(*t);
  EXPECT_EQ(pg.ssl, SslMode::VerifyCa);
  EXPECT_EQ(pg.ssl_files, (SslFiles{std::nullopt, std::nullopt, "/k.pem"}));
  ASSERT_TRUE(pg.ssh.has_value());
  EXPECT_EQ(pg.ssh->auth, SshAuth(SshAgent{}));
  EXPECT_EQ(pg.ssh->keepalive_secs, 60u);
  EXPECT_EQ(pg.ssh->bastion, (SshBastion{"b", 2, ""}));

  auto none = read(
      R"({"kind": "mysql", "host": "h", "port": 1, "user": "u", "ssl_files": {}, "ssh": null})");
  ASSERT_TRUE(none.has_value());
  // Empty TLS files and a null ssh leave no trace: both members are omitted when the target is
  // written again.
  EXPECT_EQ(
      write(*none),
      R"({"kind":"mysql","host":"h","port":1,"user":"u","database":"","ssl":"prefer","read_only":false})");
}

// Optional parts are not all treated alike. Absent ssh and unset TLS files are left out, while an
// absent bastion inside ssh is written as null.
TEST(TargetWrite, MembersComeInTheStoredOrder) {
  SshConfig ssh{"s", 22, "ops", SshKeyFile{"/id"}, std::nullopt, 30};
  EXPECT_EQ(write(RedisConfig{"h", 6379, "", 2, SslMode::Require, {}, ssh, true}),
            R"({"kind":"redis","host":"h","port":6379,"user":"","database":2,"ssl":"require",)"
            R"("ssh":{"host":"s","port":22,"user":"ops","auth":{"method":"key-file","path":"/id"},)"
            R"("bastion":null,"keepalive_secs":30},"read_only":true})");
  EXPECT_EQ(
      write(PgConfig{
          "h", 1, "u", "d", SslMode::VerifyFull, {std::nullopt, "/c.pem", std::nullopt}, {}, false}),
      R"({"kind":"postgres","host":"h","port":1,"user":"u","database":"d","ssl":"verify-full",)"
      R"("ssl_files":{"cert":"/c.pem"},"read_only":false})");
  EXPECT_EQ(write(SqliteTarget{"/a b.db", true}),
            R"({"kind":"sqlite","path":"/a b.db","read_only":true})");
}

TEST(TargetWrite, EveryVariantAndEnumerationReadsBackEqual) {
  // Covers the limits as well as the variants: port 0, and 4294967295 for the keepalive and the
  // database number. The SQLite target is read-only on purpose, since the path fallback would read
  // it back as writable and the comparison would fail.
  std::vector<DbTarget> targets = {
      SqliteTarget{"/x.db", true},
      PgConfig{"h",
               5432,
               "u",
               "d",
               SslMode::Disable,
               {"/ca", "/c", "/k"},
               SshConfig{"s", 22, "u", SshPassword{}, SshBastion{"b", 2022, ""}, 0},
               true},
      MysqlConfig{"h",
                  3306,
                  "",
                  "",
                  SslMode::VerifyCa,
                  {},
                  SshConfig{"s", 1, "", SshAgent{}, {}, 4294967295u},
                  false},
      RedisConfig{"h", 0, "acl", 4294967295u, SslMode::VerifyFull, {}, {}, false},
  };
  // Goes through the TLS modes by number, so a mode numbered above 4 is not reached unless this
  // bound is raised.
  for (int mode = 0; mode < 5; ++mode) {
    targets.push_back(PgConfig{"h", 65535, "u", "d", SslMode(mode), {}, {}, false});
  }
  for (const DbTarget& t : targets) {
    // A target that fails its tagged form could only come back as a different one or as an error,
    // so equality shows that the written form is complete.
    auto back = read(write(t));
    ASSERT_TRUE(back.has_value()) << write(t) << ": " << back.error();
    EXPECT_EQ(*back, t) << write(t);
  }
}

// The byte 0xFE never occurs in UTF-8. write_target_json returns nothing to check, so the error is
// kept in the writer and comes out of finish(), even though the object was closed normally.
TEST(TargetWrite, NonUtf8PathsFail) {
  JsonWriter w;
  w.begin_object();
  write_target_json(w, PgConfig{"h", 1, "u", "d", SslMode::Prefer, {"/ca\xfe", {}, {}}, {}, false});
  w.end_object();
  EXPECT_EQ(std::move(w).finish().error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tavoln
