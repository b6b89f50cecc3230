// The update check against a real HTTPS server on loopback: the replies the Release reader
// accepts and rejects, version comparison, and every failure leaving nothing to report.
#include "app/updates/check.h"

#include <gtest/gtest.h>

#include "app/updates/download.h"
#include "app/updates/update_server.h"
#include "support/labels.h"
#include "support/loopback.h"

namespace tavoln::ui {
namespace {

using test::UpdateServer;

// Serves prepared replies to check_for_update() from a local HTTPS server and checks that it gives
// either a whole Release or nothing. Other tests call the helpers for versions, file names and
// page addresses directly, without a server. Most are tables of cases, so a new rule usually means
// a new row. The asset text below is shared by the reply bodies and must match the Asset that the
// first test compares with.
const char* const kAsset = R"({"url": "https://x/a", "sha256": "ab", "size": 3})";

TAVOLN_TEST_LABELS(UpdateCheck, threads);

TEST(UpdateCheck, ReadsTheReleaseRepliesItShould) {
  UpdateServer server("update-check-replies");
  const std::string asset = kAsset;
  // The last two flags count only for a body that is read. The array form gives its fields by
  // position: in ["0.2.0", 7, null, [...]] the null is the installer and the inner array the
  // portable asset. One bad asset rejects the whole reply, even when the other one is complete.
  struct Case {
    const char* what;
    std::string body;
    bool read;
    bool installer = false;
    bool portable = false;
  } cases[] = {
      {"version and time only", R"({"version": "0.2.0", "released_at": 1700000000})", true},
      {"null assets",
       R"({"version": "0.2.0", "released_at": 1, "installer": null, "portable": null})", true},
      {"both assets",
       R"({"version": "0.2.0", "released_at": 1, "installer": )" + asset + R"(, "portable": )" +
           asset + "}",
       true, true, true},
      {"extra field", R"({"version": "0.2.0", "notes": [1, {"a": 2}], "released_at": 1})", true},
      {"white space around",
       "\n  \r\n"
       R"({"version": "0.2.0", "released_at": 1})"
       " \n\n",
       true},
      {"array form", R"(["0.2.0", 7, null, ["https://x/a", "ab", 3]])", true, false, true},
      {"installer without size",
       R"({"version": "0.2.0", "released_at": 1, "installer": {"url": "https://x/a", "sha256": "ab"}, "portable": )" +
           asset + "}",
       false},
      {"version twice", R"({"version": "0.2.0", "version": "0.3.0", "released_at": 1})", false},
      {"asset size twice",
       R"({"version": "0.2.0", "released_at": 1, "portable": {"url": "u", "sha256": "s", "size": 1, "size": 2}})",
       false},
      {"trailing value", R"({"version": "0.2.0", "released_at": 1} {})", false},
      {"trailing character", R"({"version": "0.2.0", "released_at": 1}x)", false},
      {"released_at -1", R"({"version": "0.2.0", "released_at": -1})", false},
      {"released_at 1.5", R"({"version": "0.2.0", "released_at": 1.5})", false},
      {"size -1",
       R"({"version": "0.2.0", "released_at": 1, "portable": {"url": "u", "sha256": "s", "size": -1}})",
       false},
      {"version a number", R"({"version": 2, "released_at": 1})", false},
      {"missing released_at", R"({"version": "0.2.0"})", false},
      {"empty body", "", false},
      {"not text", std::string("{\"version\": \"\xff\", \"released_at\": 1}"), false},
      {"version holding a path", R"({"version": "1.2/../../x", "released_at": 1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same path is served anew for each case, so each check sees its own body.
    server.serve("/v1/version", c.body);
    auto release = check_for_update(server.base(), server.check_profile());
    // Has to stop the test on a mismatch: a reply read against expectation would otherwise be
    // judged by checks meant for good ones.
    ASSERT_EQ(release.has_value(), c.read);
    if (!release) continue;
    EXPECT_EQ(release->version, "0.2.0");
    EXPECT_EQ(release->installer.has_value(), c.installer);
    EXPECT_EQ(release->portable.has_value(), c.portable);
    if (release->portable) {
      // The extra parentheses keep the macro from splitting its arguments at the commas inside the
      // braces.
      EXPECT_EQ(*release->portable, (Asset{"https://x/a", "ab", 3}));
    }
  }
  // The last case is a rejected one, but its request was still sent and shows the headers used.
  EXPECT_EQ(server.last_request().header("User-Agent"), "Tavoln/" TAVOLN_VERSION);
  EXPECT_EQ(server.last_request().method, "GET");
}

TEST(UpdateCheck, VersionsAreComparedAsNumberTriples) {
  struct Case {
    const char* version;
    // Numbers are compared, not characters: 0.1.10 is newer than 0.1.3 because 10 > 3. A text that
    // is not three numbers is never newer, so 0.1.4-rc1 gives false. White space around it and
    // plus signs are accepted. Each part must fit 32 bits: 4294967295 does, and 4294967296 does
    // not.
    bool newer;  // than 0.1.3
  } cases[] = {
      {"0.1.4", true},          {"0.2.0", true},    {"1.0.0", true},   {"0.1.10", true},
      {"0.1.3", false},         {"0.1.2", false},   {"0.0.9", false},  {"0.1.4-rc1", false},
      {"0.1.4.1", false},       {"v0.1.4", false},  {"0.1", false},    {"0..4", false},
      {" 0.1.4 \n", true},      {"+0.+1.+4", true}, {"0.1.-4", false}, {"4294967296.0.0", false},
      {"4294967295.0.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer_version(c.version, "0.1.3"), c.newer) << c.version;
  }
  EXPECT_EQ(parse_version("01.2.3"), (VersionTriple{1, 2, 3}));
  // An unreadable running version gives false as well, so no update is offered on a guess.
  EXPECT_FALSE(is_newer_version("0.2.0", "nada"));
}

// Only a plain version text is taken from the service: it is shown and may name a file.
TEST(UpdateCheck, VersionTextMustBePlain) {
  // Wider than the number triple: "0.2.0-rc1" and "0.1" are plain although they cannot be
  // compared. Slashes, backslashes, inner spaces, control characters and empty parts between dots
  // are refused.
  struct Case {
    const char* version;
    bool plain;
  } cases[] = {
      {"0.2.0", true},    {"0.2.0-rc1", true},  {"1.0.0-beta.2", true}, {"+0.+1.+4", true},
      {" 0.2.0\n", true}, {"0.1", true},        {"1.2/../../x", false}, {"../../0.2.0", false},
      {"0..4", false},    {".0.2", false},      {"0.2.", false},        {"", false},
      {" ", false},       {"0.2.0 rc1", false}, {"0.2.0\\x", false},    {"0.2.0\x1b[2J", false},
      {"0.2.0_1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_version(c.version), c.plain) << c.version;
  // The length limit: 64 characters pass and 65 do not.
  EXPECT_TRUE(is_plain_version(std::string(64, '1')));
  EXPECT_FALSE(is_plain_version(std::string(65, '1')));
}

// The package's file name comes from the triple, never from the text as received.
TEST(UpdateCheck, FileNamesComeFromTheVersionTriple) {
  // Writing the name from the parsed numbers drops white space and leading zeros, so "01.002.3"
  // gives 1.2.3. A text with no triple gives no name at all.
  struct Case {
    const char* version;
    std::optional<std::string> name;
  } cases[] = {
      {"0.2.0", "Tavoln-Setup-0.2.0.deb"},    {"01.002.3", "Tavoln-Setup-1.2.3.deb"},
      {" 0.2.0\n", "Tavoln-Setup-0.2.0.deb"}, {"0.2.0/../../x", std::nullopt},
      {"../../0.2.0", std::nullopt},          {"0.2./0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(installer_file_name(c.version), c.name) << c.version;
}

TEST(UpdateCheck, FailuresLeaveNothingToReport) {
  UpdateServer server("update-check-failures");
  const std::string good = R"({"version": "0.2.0", "released_at": 1})";
  // A server that would answer a plain-HTTP request with a good Release.
  tavoln::test::PlainHttpServer plain(
      [&](const tavoln::test::HttpRequest&, tavoln::test::HttpConn& c) { c.reply(200, good); });
  // Accepts the connection and never says a word.
  tavoln::test::LoopbackServer silent([](int fd, int) {
    char b;
    // Ends when the client hangs up or the read fails, so the handler returns once the check has
    // given up.
    while (::recv(fd, &b, 1, 0) > 0) {
    }
  });
  server.serve("/ok/v1/version", good);
  // The address is put together when the request arrives, from the running server's own base.
  server.on("/to-ok/v1/version", [&](const auto&, tavoln::test::HttpConn& c) {
    c.reply(302, "", "Location: " + server.url("/ok/v1/version") + "\r\n");
  });
  server.on("/to-http/v1/version", [&](const auto&, tavoln::test::HttpConn& c) {
    c.reply(302, "", "Location: " + plain.url("/v1/version") + "\r\n");
  });
  server.on("/loop/v1/version", [&](const auto&, tavoln::test::HttpConn& c) {
    c.reply(302, "", "Location: " + server.url("/loop/v1/version") + "\r\n");
  });
  // Both replies carry a good body, so the status alone has to make them fail.
  server.serve("/404/v1/version", good, 404);
  server.serve("/503/v1/version", good, 503);
  // White space after the value is allowed, as the first test shows, so these spaces leave the
  // JSON valid. The body passes the limit by exactly the length of the good reply, and its size is
  // the one reason to refuse it.
  server.serve("/big/v1/version", good + std::string(kMaxReleaseBytes, ' '));
  // The redirect itself works: what follows is refused for its own reason.
  ASSERT_TRUE(check_for_update(server.base() + "/to-ok", server.check_profile()));

  auto silent_profile = server.check_profile();
  // Short limits for this case alone, so that waiting for a server that never answers costs about
  // 300 ms.
  silent_profile.connect_limit = std::chrono::milliseconds(300);
  silent_profile.whole_limit = std::chrono::milliseconds(300);
  struct Case {
    const char* what;
    // The check adds "/v1/version" to the base, so a base ending in "/404" asks for
    // "/404/v1/version". The two certificate cases use "/ok", where the reply itself would be
    // accepted.
    std::string base;
    platform::HttpProfile profile;
  } cases[] = {
      {"404", server.base() + "/404", server.check_profile()},
      {"503", server.base() + "/503", server.check_profile()},
      {"redirect to http", server.base() + "/to-http", server.check_profile()},
      {"plain http base", plain.url(""), server.check_profile()},
      {"endless redirects", server.base() + "/loop", server.check_profile()},
      {"body over 10 MiB", server.base() + "/big", server.check_profile()},
      {"silent server", "https://127.0.0.1:" + std::to_string(silent.port()), silent_profile},
      {"certificate of an unknown CA", server.base() + "/ok", update_agent(false)},
      // The same server through an address its certificate does not name (it names 127.0.0.1
      // and localhost).
      {"certificate for another host",
       "https://[::ffff:127.0.0.1]:" + server.base().substr(server.base().rfind(':') + 1) + "/ok",
       server.check_profile()},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(check_for_update(c.base, c.profile)) << c.what;
  }
  // Covers both the plain base and the redirect to http: they must be refused before a request is
  // sent, not after its reply.
  EXPECT_EQ(plain.requests(), 0) << "no request may leave over plain HTTP";
}

TEST(UpdateCheck, DownloadPagesFollowTheCopyKind) {
  using platform::InstallKind;
  EXPECT_EQ(download_page_url("https://u", InstallKind::Portable),
            "https://u/v1/download/portable");
  EXPECT_EQ(download_page_url("https://u", InstallKind::Installed),
            "https://u/v1/download/installer");
  // A copy of unknown kind is sent to the installer's page.
  EXPECT_EQ(download_page_url("https://u", InstallKind::Unknown),
            "https://u/v1/download/installer");
  EXPECT_EQ(installer_page_url("https://u"), "https://u/v1/download/installer");
  // The kind is judged from the program's path. "/opt/usr/tavoln" shows that a "usr" further down
  // the path does not count as installed, and an empty path leaves the kind unknown.
  EXPECT_EQ(platform::install_kind_of("/usr/bin/tavoln"), InstallKind::Installed);
  EXPECT_EQ(platform::install_kind_of("/home/ana/apps/tavoln"), InstallKind::Portable);
  EXPECT_EQ(platform::install_kind_of("/opt/usr/tavoln"), InstallKind::Portable);
  EXPECT_EQ(platform::install_kind_of(""), InstallKind::Unknown);
}

}  // namespace
}  // namespace tavoln::ui
