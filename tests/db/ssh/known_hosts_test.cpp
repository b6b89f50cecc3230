// Known-hosts matching, recording and the host-key check, with keys made by ssh-keygen.
#include "db/ssh/known_hosts.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/labels.h"
#include "support/output.h"
#include "support/poll.h"
#include "support/read_file.h"

namespace tavoln::db {
namespace {
namespace fs = std::filesystem;

// Makes real key pairs with ssh-keygen, writes known_hosts texts around them and checks the
// host-key code in three layers: looking a key up in a text or file, appending a record, and
// check_host_key, which draws on the user's file, the program's file and a question to the user.
// The KnownHosts fixture gives each test two ed25519 keys and one ecdsa key, so a host can show
// the right key, a different key of the same type, or a key of another type. Responder plays the
// user on its own thread, and a test hands its sender to check_host_key through HostKeyCheckSetup.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  // The exit status is dropped, so a failed command shows only through missing output or files.
  return out;
}

// Replaces what the file held. Binary mode keeps bytes and line ends as given, and the temporary
// stream closes at the end of the statement, so the text can be read right after.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Generates a key pair with ssh-keygen and returns the public key.
SshHostKey make_key(const fs::path& dir, const std::string& name, const std::string& type) {
  fs::path file = dir / name;
  // The empty passphrase and the input from /dev/null keep ssh-keygen from waiting for an answer.
  run("ssh-keygen -q -t " + type + " -N '' -f " + file.string() + " </dev/null >/dev/null 2>&1");
  std::istringstream pub(test::read_file(file.string() + ".pub"));
  std::string t, b64;
  pub >> t >> b64;
  // If ssh-keygen failed, both fields are empty and so is the key; the error does not show here.
  return {t, base64_decode(b64).value_or("")};
}

// The host text goes in as given, so callers write "[srv]:2222" or a pattern themselves. The line
// end is left out so that cases can choose "\n", "\r\n" or none.
std::string line_for(const std::string& host_text, const SshHostKey& k) {
  return host_text + " " + k.type + " " + base64_encode(k.blob);
}

class KnownHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::fresh_temp_dir("known-hosts");
    ed = make_key(dir, "ed", "ed25519");
    ed2 = make_key(dir, "ed2", "ed25519");
    ec = make_key(dir, "ec", "ecdsa");
  }
  fs::path dir;
  // ed2 shares its type with ed and stands for a changed key; ec tests what happens when only the
  // type differs.
  SshHostKey ed, ed2, ec;
};

TEST(KnownHostsText, BracketsEveryPortButTwentyTwo) {
  EXPECT_EQ(known_hosts_host_text("db.example", 22), "db.example");
  EXPECT_EQ(known_hosts_host_text("db.example", 2222), "[db.example]:2222");
  EXPECT_EQ(known_hosts_host_text("::1", 22), "::1");
}

TEST(KnownHostsText, Base64RoundTripsAndRejectsGarbage) {
  // Lengths 0 to 4 pass through each padding length: none, two, one, none, then two again. The
  // last string has a NUL byte, so its length is given explicitly.
  for (const std::string& s :
       std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), s);
  }
  // Line ends between groups are skipped: "YWJj" is "abc" and "ZA==" is "d".
  EXPECT_EQ(base64_decode("YWJj\r\nZA=="), "abcd");
  // Refused in turn: a group of three without padding, a character outside the alphabet, and data
  // after the padding.
  EXPECT_FALSE(base64_decode("YWJ"));
  EXPECT_FALSE(base64_decode("YW*j"));
  EXPECT_FALSE(base64_decode("YQ==YQ=="));
}

TAVOLN_TEST_LABELS(KnownHosts, threads);

TEST_F(KnownHosts, FingerprintIsWhatSshKeygenPrints) {
  std::string printed = run("ssh-keygen -lf " + (dir / "ed.pub").string());
  std::string fp = ssh_key_fingerprint(ed.blob);
  // "SHA256:" is 7 characters. The 32-byte digest takes 44 in base64, and dropping its single "="
  // leaves 43.
  EXPECT_EQ(fp.size(), 7u + 43u);
  // The spaces around it make the whole printed field match, not just a part of it.
  EXPECT_NE(printed.find(" " + fp + " "), std::string::npos) << printed << " vs " << fp;
}

TEST_F(KnownHosts, LookupRules) {
  struct Case {
    const char* what;
    std::string content;
    std::string host;
    std::uint16_t port;
    KnownHostsVerdict expected;
  };
  const std::string b64 = base64_encode(ed.blob);
  const std::string other = base64_encode(ed2.blob);
  // ed is the key offered in each case. Ordinary host names match literally, without patterns or
  // case folding, and the fields must be separated by spaces. One matching line with a different
  // key of the same type gives Changed, whether it comes before or after the right one. A @revoked
  // line for the offered key wins over both, and there "*" does count as a pattern. Lines that
  // cannot be read are skipped without ending the search, which is why the ed2 line after them
  // still gives Changed.
  const Case cases[] = {
      {"plain name", line_for("srv", ed) + "\n", "srv", 22, KnownHostsVerdict::Trusted},
      {"in a list", "a,srv,b ssh-ed25519 " + b64 + " c\n", "srv", 22, KnownHostsVerdict::Trusted},
      {"bracketed port", line_for("[srv]:2222", ed) + "\n", "srv", 2222,
       KnownHostsVerdict::Trusted},
      {"bare name is not port 2222", line_for("srv", ed) + "\n", "srv", 2222,
       KnownHostsVerdict::NoDecision},
      {"tab separated", "srv\tssh-ed25519\t" + b64 + "\n", "srv", 22,
       KnownHostsVerdict::NoDecision},
      {"wildcard", line_for("s*", ed) + "\n", "srv", 22, KnownHostsVerdict::NoDecision},
      {"letter case", line_for("SRV", ed) + "\n", "srv", 22, KnownHostsVerdict::NoDecision},
      {"comment", "# " + line_for("srv", ed) + "\n", "srv", 22, KnownHostsVerdict::NoDecision},
      {"no final newline", line_for("x", ed2) + "\n" + line_for("srv", ed), "srv", 22,
       KnownHostsVerdict::Trusted},
      {"crlf", line_for("srv", ed) + "\r\n", "srv", 22, KnownHostsVerdict::Trusted},
      {"other key", line_for("srv", ed2) + "\n", "srv", 22, KnownHostsVerdict::Changed},
      {"right and wrong key", line_for("srv", ed) + "\n" + line_for("srv", ed2) + "\n", "srv", 22,
       KnownHostsVerdict::Changed},
      {"wrong then right key", line_for("srv", ed2) + "\n" + line_for("srv", ed) + "\n", "srv", 22,
       KnownHostsVerdict::Changed},
      {"cert-authority never matches", "@cert-authority " + line_for("srv", ed) + "\n", "srv", 22,
       KnownHostsVerdict::NoDecision},
      {"revoked key refused", line_for("srv", ed) + "\n@revoked * ssh-ed25519 " + b64 + "\n", "srv",
       22, KnownHostsVerdict::Revoked},
      {"revoked wins over changed", line_for("srv", ed2) + "\n@revoked * ssh-ed25519 " + b64 + "\n",
       "srv", 22, KnownHostsVerdict::Revoked},
      {"revoked other key is fine", "@revoked * ssh-ed25519 " + other + "\n" + line_for("srv", ed),
       "srv", 22, KnownHostsVerdict::Trusted},
      {"bad utf-8 line skipped", "\xff\xfe bad\n" + line_for("srv", ed2) + "\n", "srv", 22,
       KnownHostsVerdict::Changed},
      {"undecodable key skipped", "srv ssh-ed25519 !!!!\n" + line_for("srv", ed2) + "\n", "srv", 22,
       KnownHostsVerdict::Changed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(known_hosts_lookup_text(c.content, c.host, c.port, ed).verdict, c.expected) << c.what;
  }
}

TEST_F(KnownHosts, KeyOfAnotherTypeIsReportedAsKnownType) {
  KnownHostsLookup r = known_hosts_lookup_text(line_for("srv", ec) + "\n", "srv", 22, ed);
  // A key of another type is not a change by itself, but known_types tells the caller that the
  // host is already known. CheckAsksOnceThenTrustsAndRefusesAChange expects check_host_key to
  // refuse such a key instead of asking.
  EXPECT_EQ(r.verdict, KnownHostsVerdict::NoDecision);
  EXPECT_EQ(r.known_types, std::vector<std::string>{ec.type});
}

TEST_F(KnownHosts, HashedEntriesFromSshKeygenMatch) {
  fs::path file = dir / "hashed";
  spit(file, line_for("srv", ed) + "\n" + line_for("[srv]:2222", ed2) + "\n");
  // -H rewrites the file in place, hashing each host field with a salt of its own.
  run("ssh-keygen -q -H -f " + file.string() + " >/dev/null 2>&1");
  std::string hashed = test::read_file(file);
  // Each host field is "|1|salt|hash" (20 bytes each, base64): the names are gone. A search for
  // "srv" in the whole text would also find it inside the random base64 now and then.
  std::istringstream lines(hashed);
  std::string line;
  int hashed_lines = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string host;
    fields >> host;
    ASSERT_EQ(host.rfind("|1|", 0), 0u) << hashed;
    // The search starts after "|1|", so it finds the bar between salt and hash.
    const std::size_t bar = host.find('|', 3);
    ASSERT_NE(bar, std::string::npos) << host;
    EXPECT_EQ(base64_decode(host.substr(3, bar - 3)).value_or("").size(), 20u) << host;
    EXPECT_EQ(base64_decode(host.substr(bar + 1)).value_or("").size(), 20u) << host;
    ++hashed_lines;
  }
  ASSERT_EQ(hashed_lines, 2) << hashed;
  EXPECT_EQ(known_hosts_lookup(file, "srv", 22, ed).verdict, KnownHostsVerdict::Trusted);
  EXPECT_EQ(known_hosts_lookup(file, "srv", 2222, ed2).verdict, KnownHostsVerdict::Trusted);
  // The port is part of the hashed name: ed is right for port 22, but port 2222 is recorded with
  // ed2.
  EXPECT_EQ(known_hosts_lookup(file, "srv", 2222, ed).verdict, KnownHostsVerdict::Changed);
  EXPECT_EQ(known_hosts_lookup(file, "other", 22, ed).verdict, KnownHostsVerdict::NoDecision);
  // A file that does not exist counts as one without entries, not as an error.
  EXPECT_EQ(known_hosts_lookup(dir / "missing", "srv", 22, ed).verdict,
            KnownHostsVerdict::NoDecision);
}

// A hash cut short (or left empty) would match if only its own bytes were compared.
TEST_F(KnownHosts, HashedEntryWithAShortOrEmptyHashNeverMatches) {
  fs::path file = dir / "hashed";
  spit(file, line_for("srv", ed) + "\n");
  run("ssh-keygen -q -H -f " + file.string() + " >/dev/null 2>&1");
  std::istringstream line(test::read_file(file));
  std::string host_field;
  line >> host_field;
  ASSERT_EQ(host_field.rfind("|1|", 0), 0u) << host_field;
  // Base64 has no bar in its alphabet, so the last one is where the hash begins.
  const std::size_t bar = host_field.rfind('|');
  const std::string salted = host_field.substr(0, bar + 1);  // "|1|" salt "|"
  const std::string hash = base64_decode(host_field.substr(bar + 1)).value_or("");
  ASSERT_EQ(hash.size(), 20u);
  // The untouched line must match first; otherwise the refusals below could have another cause
  // than the altered hash.
  ASSERT_EQ(known_hosts_lookup_text(host_field + " ssh-ed25519 " + base64_encode(ed.blob) + "\n",
                                    "srv", 22, ed)
                .verdict,
            KnownHostsVerdict::Trusted);
  // Hashes of 0, 1, 19 and 21 bytes. The last holds all twenty right bytes plus one, so comparing
  // only the first twenty would accept it.
  const std::string hashes[] = {"", hash.substr(0, 1), hash.substr(0, 19), hash + "x"};
  for (const std::string& h : hashes) {
    const std::string content =
        salted + base64_encode(h) + " ssh-ed25519 " + base64_encode(ed.blob) + "\n";
    EXPECT_EQ(known_hosts_lookup_text(content, "srv", 22, ed).verdict, KnownHostsVerdict::NoDecision)
        << content;
  }
}

TEST_F(KnownHosts, RecordingAppendsOnItsOwnLine) {
  // The folder "sub" does not exist yet, so recording has to create it.
  fs::path fresh = dir / "sub" / "known_hosts";
  EXPECT_TRUE(record_host_key(fresh, "srv", 22, ed));
  EXPECT_TRUE(record_host_key(fresh, "srv", 2222, ed2));
  // A file that does not end in a newline gets one before the entry, and a new empty file counts
  // as such, hence the blank first line. The second entry finds a newline and adds none.
  EXPECT_EQ(test::read_file(fresh),
            "\n" + line_for("srv", ed) + "\n" + line_for("[srv]:2222", ed2) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::path unterminated = dir / "unterminated";
  // Without the added newline the new entry would be glued to this key and neither line could be
  // read.
  spit(unterminated, "x ssh-ed25519 AAAA");
  EXPECT_TRUE(record_host_key(unterminated, "srv", 22, ed));
  EXPECT_EQ(test::read_file(unterminated), "x ssh-ed25519 AAAA\n" + line_for("srv", ed) + "\n");
  EXPECT_EQ(known_hosts_lookup(unterminated, "srv", 22, ed).verdict, KnownHostsVerdict::Trusted);
}

TEST_F(KnownHosts, ProgramFileLivesInThePrivateDataFolder) {
  fs::path data = dir / "data";
  const char* old = std::getenv("TAVOLN_DATA_DIR");
  // Copied into a string because the pointer from getenv may not survive the setenv below. An
  // unset variable stays distinct from an empty one, so it can be put back as it was.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TAVOLN_DATA_DIR", data.c_str(), 1);
  ASSERT_EQ(known_hosts_path(), data / "known_hosts");
  EXPECT_TRUE(record_host_key(*known_hosts_path(), "srv", 22, ed));
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "known_hosts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (saved) ::setenv("TAVOLN_DATA_DIR", saved->c_str(), 1);
  else ::unsetenv("TAVOLN_DATA_DIR");
}

// Answers host-key questions from a channel with a fixed answer, counting them.
struct Responder {
  explicit Responder(std::optional<bool> reply) : reply(reply) {
    // The receiver moves into the thread, which is then the only reader of the channel.
    auto [tx, rx] = SshPromptChannel::make();
    sender.emplace(std::move(tx));
    thread = std::thread([this, rx = std::move(rx)]() mutable {
      while (auto req = rx.receive()) {
        if (auto* notice = std::get_if<SshNotice>(&*req)) {
          std::lock_guard lock(mutex);
          notices.push_back(notice->text);
          // A notice needs no answer and does not count as a question.
          continue;
        }
        auto* hk = std::get_if<HostKeyPrompt>(&*req);
        if (!hk) continue;
        // The count, algorithm and fingerprint are stored before the answer goes out, so a test
        // can read them once check_host_key has returned with that answer.
        ++asked;
        last_algorithm = hk->algorithm;
        last_fingerprint = hk->fingerprint;
        // Written this->reply because the constructor's parameter has the same name and is not
        // captured. With no reply set, the request is destroyed at the end of this turn of the
        // loop.
        if (this->reply) hk->answer.send(*this->reply);  // else: dropped unanswered
      }
    });
  }
  ~Responder() {
    // The sender must go before the join, as the loop ends only when receive() gives nothing more.
    // A setup declared after the Responder is destroyed earlier, along with its copy of the
    // sender.
    sender.reset();
    thread.join();
  }
  std::optional<bool> reply;
  std::optional<SshPromptSender> sender;
  // Started in the constructor's body, when the members declared below already exist for the loop
  // to use.
  std::thread thread;
  std::atomic<int> asked{0};
  std::string last_algorithm, last_fingerprint;
  std::mutex mutex;
  std::vector<std::string> notices;  // guarded by mutex
  // Returns a copy made under the lock, since a notice can still arrive while the test looks.
  std::vector<std::string> notices_now() {
    std::lock_guard lock(mutex);
    return notices;
  }
};

TEST_F(KnownHosts, CheckAsksOnceThenTrustsAndRefusesAChange) {
  Responder yes(true);
  HostKeyCheckSetup setup{dir / "user_kh", dir / "prog_kh", yes.sender};
  HostKeyPromptFlags flags;
  // Neither file exists, so the user is asked, and the accepted key goes into prog_kh. The same
  // call further down finds it there, and the count stays at one.
  EXPECT_EQ(check_host_key(setup, "srv", 2222, ed, flags), HostKeyDecision::Accept);
  EXPECT_EQ(yes.asked, 1);
  EXPECT_EQ(yes.last_algorithm, "ssh-ed25519");
  EXPECT_EQ(yes.last_fingerprint, ssh_key_fingerprint(ed.blob));
  EXPECT_FALSE(flags.refused);
  EXPECT_FALSE(flags.asking);
  EXPECT_EQ(check_host_key(setup, "srv", 2222, ed, flags), HostKeyDecision::Accept);
  EXPECT_EQ(yes.asked, 1);
  EXPECT_EQ(check_host_key(setup, "srv", 2222, ed2, flags), HostKeyDecision::RefuseChanged);
  // Another key type for a known host is not a first connection.
  EXPECT_EQ(check_host_key(setup, "srv", 2222, ec, flags), HostKeyDecision::RefuseChanged);
  EXPECT_EQ(yes.asked, 1);
  // A changed key is refused without a question; this flag is for refusals that come from asking.
  EXPECT_FALSE(flags.refused);
}

// A key the user trusted that cannot be written down still lets this connection through, and
// the user is told that the next connection will ask again.
TEST_F(KnownHosts, AKeyThatCannotBeSavedIsTrustedAndTheUserIsTold) {
  struct Case {
    const char* what;
    fs::path file;
    std::function<void()> plant;
  };
  // Both obstacles come from the kind of file in the way, not from permissions: a folder cannot be
  // opened for appending, and a folder cannot be made below a plain file.
  const Case cases[] = {
      {"a folder in its place", dir / "pasta_kh",
       [this] { fs::create_directory(dir / "pasta_kh"); }},
      {"its folder is a file", dir / "arquivo" / "known_hosts",
       [this] { spit(dir / "arquivo", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    Responder yes(true);
    HostKeyCheckSetup setup{std::nullopt, c.file, yes.sender};
    HostKeyPromptFlags flags;
    EXPECT_EQ(check_host_key(setup, "srv", 22, ed, flags), HostKeyDecision::Accept);
    EXPECT_EQ(yes.asked, 1);
    // The notice waits for no answer, so check_host_key may return before the Responder thread has
    // stored it.
    ASSERT_TRUE(test::poll_until([&] { return !yes.notices_now().empty(); },
                                 std::chrono::seconds(20), std::chrono::milliseconds(10)));
    const std::vector<std::string> notices = yes.notices_now();
    ASSERT_EQ(notices.size(), 1U);
    const std::string_view text = notices[0];
    constexpr std::string_view kStart =
        "Não foi possível salvar a chave do servidor em known_hosts: ";
    constexpr std::string_view kEnd = ". Ela será pedida de novo na próxima conexão.";
    EXPECT_TRUE(text.starts_with(kStart)) << text;
    EXPECT_TRUE(text.ends_with(kEnd)) << text;
    // Only the start and the end are fixed. A text longer than both together must have something
    // between them.
    EXPECT_GT(text.size(), kStart.size() + kEnd.size()) << "the reason is named";
    EXPECT_EQ(known_hosts_lookup(c.file, "srv", 22, ed).verdict, KnownHostsVerdict::NoDecision);
  }
}

TEST_F(KnownHosts, UserFileDecidesFirst) {
  spit(dir / "user_kh", line_for("srv", ed) + "\n");
  spit(dir / "prog_kh", line_for("srv", ed2) + "\n");
  // With no sender nobody can be asked, so each Accept below must come from the files alone.
  HostKeyCheckSetup setup{dir / "user_kh", dir / "prog_kh", std::nullopt};
  HostKeyPromptFlags flags;
  EXPECT_EQ(check_host_key(setup, "srv", 22, ed, flags), HostKeyDecision::Accept);
  // The program file does list ed2 for this host, but the user's file already has a different
  // ed25519 key and its verdict stands.
  EXPECT_EQ(check_host_key(setup, "srv", 22, ed2, flags), HostKeyDecision::RefuseChanged);
  // The user file lists another type only, the program file has this one.
  spit(dir / "user_kh", line_for("srv", ec) + "\n");
  // The ecdsa entry gives no decision on ed2, so the program file is consulted and its match is
  // accepted.
  EXPECT_EQ(check_host_key(setup, "srv", 22, ed2, flags), HostKeyDecision::Accept);
}

TEST_F(KnownHosts, RefusalsSetTheRefusedFlag) {
  struct Case {
    const char* what;
    std::optional<bool> reply;
    // False keeps the Responder's sender out of the setup, so there is no channel to ask through.
    bool channel;
  };
  const Case cases[] = {{"user says no", false, true},
                        {"question dropped", std::nullopt, true},
                        {"no way to ask", std::nullopt, false}};
  for (const Case& c : cases) {
    Responder r(c.reply);
    // Each case has its own program file, so nothing written by one could decide the next.
    HostKeyCheckSetup setup{dir / "none1", dir / ("prog_" + std::string(c.what)),
                            c.channel ? r.sender : std::nullopt};
    HostKeyPromptFlags flags;
    EXPECT_EQ(check_host_key(setup, "srv", 22, ed, flags), HostKeyDecision::RefuseByUser) << c.what;
    EXPECT_TRUE(flags.refused) << c.what;
    EXPECT_FALSE(flags.asking) << c.what;
    // A refused key must not be recorded, or the next connection would trust it without asking.
    EXPECT_FALSE(fs::exists(*setup.program_file)) << c.what;
  }
}

TEST(KnownHostsText, KnownTypesAcrossFiles) {
  fs::path dir = test::fresh_temp_dir("known-types");
  // Each blob is a four-byte big-endian length and the type name, with no key data: 4 + 7 = 11
  // bytes here and 4 + 11 = 15 for ssh-ed25519. The explicit size is needed because the text
  // begins with NUL bytes.
  spit(dir / "a", "srv ssh-rsa " + base64_encode(std::string("\0\0\0\x07ssh-rsa", 11)) + "\n");
  spit(dir / "b", "srv ssh-ed25519 " + base64_encode(std::string("\0\0\0\x0bssh-ed25519", 15)) +
                      "\nsrv ssh-rsa " + base64_encode(std::string("\0\0\0\x07ssh-rsa", 11)));
  // Types come in the order they are first met, across files and without repeats: ssh-rsa from "a"
  // is not listed again for "b". The missing file "c" adds nothing.
  EXPECT_EQ(known_host_key_types({dir / "a", dir / "b", dir / "c"}, "srv", 22),
            (std::vector<std::string>{"ssh-rsa", "ssh-ed25519"}));
}

}  // namespace
}  // namespace tavoln::db
