// The verified download against a real HTTPS server on loopback: the published size and
// digest decide, an endless or stalled body ends, a size past the bound is never asked for,
// nothing but a verified file ever takes the final name, a link at the file's name is
// refused, the package lands in the private folder and a portable copy swaps its executable
// in place.
#include "app/updates/download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/updates/update_server.h"
#include "db/base/ascii.h"
#include "support/labels.h"
#include "support/poll.h"
#include "support/read_file.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

using test::sha256_hex;
using test::UpdateServer;

// The stream is a temporary that is closed when the statement ends, so the whole text is on disk
// before the caller's next line. An existing file is truncated, which is what the tests that
// overwrite one rely on.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Keeps the permission bits together with setuid, setgid and sticky, so a comparison with 0600
// also fails if one of those is set. If stat() fails, the zeroed struct gives mode 0, which equals
// none of the modes expected below.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Directory iteration has no defined order, so the names are sorted to compare with a literal
// list. A folder that does not exist makes the iterator throw: comparing with an empty list
// therefore also shows that the folder is there.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// Works on its own copy because the helper changes its argument in place; the caller's digest
// stays as it was for the other rows.
std::string upper(std::string s) {
  db::ascii_upper_in_place(s);
  return s;
}

// The same message stands for a wrong digest, a malformed digest, a wrong size and a body that
// runs past the published size, so the rows below share it.
constexpr const char* kMismatch = "o arquivo baixado veio diferente do publicado";

TAVOLN_TEST_LABELS(VerifiedDownload, threads);

// One server and one target name serve the whole table. Apart from the first row, each row changes
// the bytes, the published digest, the published size or the server's behaviour, and names the
// exact error text or none.
TEST(VerifiedDownload, OnlyThePublishedFileIsKept) {
  UpdateServer server("download-verified");
  const std::string file(200000, 'p');
  const std::string digest = sha256_hex(file);
  std::string flipped = file;
  // Turns one 'p' (0x70) into 'q' (0x71) in the middle of the file. The length stays 200000, so
  // the size check passes and the digest alone can tell the two apart.
  flipped[123456] ^= 0x01;
  server.serve("/file", file);
  server.serve("/flipped", flipped);
  server.serve("/empty", "");
  server.serve("/missing", "x", 404);
  server.serve("/broken", "erro interno", 500);
  // The head carries no Content-Length, so the client cannot learn from it where the body ends.
  // The loop stops only when a send fails, which means the client itself has to give up and hang
  // up.
  server.on("/endless", [](const auto&, tavoln::test::HttpConn& c) {
    if (!c.send(tavoln::test::HttpConn::head(200) + "\r\n")) return;
    const std::string chunk(65536, 'e');
    while (c.send(chunk)) {
    }
  });
  // Promises 200000 bytes, sends 1000 and then keeps the connection open. No end of stream tells
  // the client that something is wrong, so the stall limit of one second in download_profile() has
  // to end the wait.
  server.on("/stalls", [&](const auto&, tavoln::test::HttpConn& c) {
    c.send(tavoln::test::HttpConn::head(200) + "Content-Length: " + std::to_string(file.size()) +
           "\r\n\r\n" + file.substr(0, 1000));
    c.wait_closed();
  });
  // This server would hand out the right bytes, so size and digest would both pass if the redirect
  // were followed. The zero request count at the end of the test shows that the client stopped
  // before asking.
  tavoln::test::PlainHttpServer plain(
      [&](const tavoln::test::HttpRequest&, tavoln::test::HttpConn& c) { c.reply(200, file); });
  server.on("/to-http", [&](const auto&, tavoln::test::HttpConn& c) {
    c.reply(302, "", "Location: " + plain.url("/file") + "\r\n");
  });

  // The digest and size are what the release claims, while the path decides what really arrives; a
  // row is refused when the two disagree or the transfer itself fails.
  struct Case {
    const char* what;
    std::string path;
    std::string digest;
    std::uint64_t size;
    std::optional<std::string> error;  // none: accepted
    bool file_stays;
  } cases[] = {
      {"the published file", "/file", digest, file.size(), std::nullopt, true},
      {"digest in upper case", "/file", upper(digest), file.size(), std::nullopt, true},
      {"one bit changed", "/flipped", digest, file.size(), kMismatch, false},
      {"published size one byte larger", "/file", digest, file.size() + 1, kMismatch, false},
      {"published size one byte smaller", "/file", digest, file.size() - 1, kMismatch, false},
      {"digest of 63 digits", "/file", digest.substr(1), file.size(), kMismatch, false},
      {"digest of our first 63 digits", "/file", digest.substr(0, 63), file.size(), kMismatch,
       false},
      {"digest of our first digit", "/file", digest.substr(0, 1), file.size(), kMismatch, false},
      {"no digest", "/file", "", file.size(), kMismatch, false},
      {"digest of 65 digits", "/file", digest + "0", file.size(), kMismatch, false},
      {"digest with spaces", "/file", " " + digest + " ", file.size(), kMismatch, false},
      {"empty file of size 0", "/empty", sha256_hex(""), 0, std::nullopt, true},
      {"endless body", "/endless", digest, file.size(), kMismatch, false},
      {"body stops coming", "/stalls", digest, file.size(), "o download foi interrompido", false},
      {"status 404", "/missing", digest, 1, "o servidor respondeu com erro (HTTP 404)", false},
      {"status 500", "/broken", digest, 1, "o servidor respondeu com erro (HTTP 500)", false},
      {"redirect to http", "/to-http", digest, file.size(),
       "o servidor mandou para um endereço sem HTTPS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = server.dir() / "baixado.bin";
    std::error_code ec;
    // Each row starts without a file at the name, so file_stays speaks of this row's download and
    // not of what an accepted row left behind.
    fs::remove(target, ec);
    // A new counter per row. After an accepted download it must equal the published size; after a
    // refused one it may hold less but not more, for example at most 200000 for the endless body
    // although that arrives in chunks of 65536.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto got = download_verified(server.url(c.path), c.digest, c.size, target, progress,
                                 server.download_profile());
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(tavoln::test::read_file(target), c.path == "/empty" ? "" : file);
      EXPECT_EQ(progress->load(), c.size);
      EXPECT_EQ(mode_of(target), 0600u);
    }
    // Asked after both outcomes: a refused download must leave nothing at the final name, and the
    // partial name must be empty even after success.
    EXPECT_EQ(fs::exists(target), c.file_stays);
    EXPECT_FALSE(fs::exists(partial_download_path(target)));
    // Never more than the published size is taken in.
    EXPECT_LE(progress->load(), c.size);
  }
  EXPECT_EQ(plain.requests(), 0);
}

// A published size past the bound is refused before anything is asked or written.
TEST(VerifiedDownload, SizePastTheBoundIsNeverAskedFor) {
  UpdateServer server("download-too-large");
  server.serve("/file", "x");
  const fs::path data = server.dir() / "dados";
  const fs::path dir = update_download_dir(data);
  DownloadPlaces places{{}, dir, data / "update.txt", server.download_profile()};
  // The first size is 10 GiB; the 64-bit type is needed because 10 << 30 does not fit an int. The
  // second is the smallest size past the bound, which catches a comparison that is off by one.
  for (std::uint64_t size : {std::uint64_t{10} << 30, kMaxUpdateBytes + 1}) {
    SCOPED_TRACE(size);
    const fs::path target = server.dir() / "baixado.bin";
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto got = download_verified(server.url("/file"), sha256_hex("x"), size, target, progress,
                                 server.download_profile());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "o servidor publicou um arquivo grande demais (mais de 2 GiB)");
    // The same size is tried through the outer entry point too, which must pass on the same error.
    // The last field picks the kind of update: false for a package, true for a portable copy.
    DownloadJob job{{server.url("/file"), sha256_hex("x"), size}, "0.2.0", progress, false};
    auto package = download_installer(job, places);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), got.error());
    EXPECT_EQ(progress->load(), 0u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(partial_download_path(target)));
    // Whether the folder gets created is left open; what counts is that no file was put in it.
    EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
  }
  EXPECT_EQ(server.requests(), 0);
}

// Until the whole file is in and verified, its final name holds nothing; a download cut off
// half-way or of other bytes leaves no file at all, a good one lands under the name.
TEST(VerifiedDownload, OnlyAVerifiedFileTakesTheName) {
  UpdateServer server("download-partial");
  const std::string file(300000, 'q');
  const std::string half = file.substr(0, file.size() / 2);
  std::string flipped = file;
  // Changes the last byte, so the first half equals that of the good file. The difference can show
  // only once the whole body is in, by which time 300000 bytes are already on disk.
  flipped.back() ^= 0x01;
  const fs::path data = server.dir() / "dados";
  const fs::path dir = update_download_dir(data);
  const fs::path target = dir / "Tavoln-Setup-0.2.0.deb";
  std::atomic<bool> named_early = false;
  std::atomic<bool> saw_half = false;
  // Sends half, waits until the client holds it on disk, looks at the final name, sends the
  // rest (or not).
  auto halves = [&](std::string body, bool finish) {
    // The handler runs long after halves() has returned, so it owns its body and finish flag by
    // value. The flags it sets live in the test and are atomic because the server answers on its
    // own threads.
    return [&, body = std::move(body), finish](const auto&, tavoln::test::HttpConn& c) {
      if (!c.send(tavoln::test::HttpConn::head(200) + "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, half.size())))
        return;
      // Looks at both names on purpose: if the bytes were written straight to the final name, the
      // wait would still end and the check after it would set named_early.
      auto on_disk = [&](const fs::path& p) {
        std::error_code ec;
        // On a missing file the error_code form returns the largest possible value, which would
        // pass the comparison; the test of ec is what rejects it.
        return fs::file_size(p, ec) >= half.size() && !ec;
      };
      if (tavoln::test::poll_until(
              [&] { return on_disk(target) || on_disk(partial_download_path(target)); },
              std::chrono::seconds(20)))
        saw_half = true;
      if (fs::exists(target)) named_early = true;
      // Without the rest, the client has 150000 of the 300000 bytes announced, which must be
      // reported as an interrupted download and not as a file that differs.
      if (finish) c.send_body(body.substr(half.size()));
    };
  };
  server.on("/cut", halves(file, false));
  server.on("/flipped", halves(flipped, true));
  server.on("/good", halves(file, true));

  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> error;  // none: lands
  } cases[] = {
      {"cut off half-way", "/cut", "o download foi interrompido"},
      {"other bytes", "/flipped", kMismatch},
      {"the published file", "/good", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saw_half = false;
    named_early = false;
    std::error_code ec;
    fs::remove(target, ec);
    DownloadJob job{{server.url(c.path), sha256_hex(file), file.size()},
                    "0.2.0",
                    std::make_shared<std::atomic<std::uint64_t>>(0),
                    false};
    DownloadPlaces places{{}, dir, data / "update.txt", server.download_profile()};
    auto got = download_installer(job, places);
    // Gives the next check its worth: without it, named_early could be false merely because
    // nothing had been written when the handler looked.
    EXPECT_TRUE(saw_half);
    EXPECT_FALSE(named_early);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_EQ(entries(dir), std::vector<std::string>{});
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->path, target);
      EXPECT_EQ(tavoln::test::read_file(target), file);
      EXPECT_EQ(mode_of(target), 0600u);
      EXPECT_EQ(entries(dir), std::vector<std::string>{target.filename().string()});
    }
  }
}

// A failed request says what happened: nobody listening, a certificate the agent does not
// trust. Both on loopback.
TEST(VerifiedDownload, FailedRequestsSayWhatHappened) {
  UpdateServer server("download-failures");
  server.serve("/file", "x");
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The port was left at zero in the bind, so the kernel chose a free one; this reads back which.
  // The port is known before the socket is closed, and the request is then sent to it.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int closed_port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening: nobody answers there
  const fs::path target = server.dir() / "baixado.bin";
  auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto nobody = download_verified("https://127.0.0.1:" + std::to_string(closed_port) + "/file",
                                  sha256_hex("x"), 1, target, progress, server.download_profile());
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "sem conexão com o servidor");
  // Same server, file, digest and size as a download that would succeed; only the trusted roots
  // differ, so the error can come from nothing but the certificate.
  platform::HttpProfile untrusting = server.download_profile();
  untrusting.ca_file.clear();  // the system's roots, which never signed the test server's
  auto untrusted =
      download_verified(server.url("/file"), sha256_hex("x"), 1, target, progress, untrusting);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(),
            "o certificado do servidor não foi aceito (não é confiável ou é de outro nome)");
  EXPECT_FALSE(fs::exists(target));
}

TEST(VerifiedDownload, LinkAtTheFileNameIsRefusedAndItsTargetKept) {
  UpdateServer server("download-link");
  const std::string file = "conteudo novo";
  server.serve("/file", file);
  const fs::path victim = server.dir() / "alheio.txt";
  write_file(victim, "não mexa");
  const fs::path target = server.dir() / "baixado.bin";
  // Writing through the link would overwrite alheio.txt, and renaming over it would replace the
  // link. The test accepts neither: both the link and the text behind it must survive.
  fs::create_symlink(victim, target);
  // The progress counter is optional; a null pointer stands for a download that nobody watches.
  auto got = download_verified(server.url("/file"), sha256_hex(file), file.size(), target, nullptr,
                               server.download_profile());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "não foi possível gravar " + target.string() + " (o arquivo já existe)");
  EXPECT_EQ(tavoln::test::read_file(victim), "não mexa");
  EXPECT_TRUE(fs::is_symlink(target));
  // A plain file left there by an earlier attempt is replaced.
  fs::remove(target);
  // The remove above took away the link and not the file behind it, so this creates an ordinary
  // file at the name.
  write_file(target, "resto de antes");
  ASSERT_TRUE(download_verified(server.url("/file"), sha256_hex(file), file.size(), target, nullptr,
                                server.download_profile()));
  EXPECT_EQ(tavoln::test::read_file(target), file);
}

TEST(VerifiedDownload, PackageGoesToThePrivateFolder) {
  UpdateServer server("download-package");
  const std::string file(5000, 'd');
  server.serve("/pkg", file);
  const fs::path data = server.dir() / "dados";
  const fs::path dir = update_download_dir(data);
  fs::create_directories(dir);
  // The folder exists beforehand with an open mode, so the 0700 checked later shows that a folder
  // already there is tightened too, not just one newly created.
  fs::permissions(dir, fs::perms(0755));
  DownloadJob job{{server.url("/pkg"), sha256_hex(file), file.size()},
                  " 0.2.0\n",
                  std::make_shared<std::atomic<std::uint64_t>>(0),
                  false};
  DownloadPlaces places{{}, dir, data / "update.txt", server.download_profile()};
  auto got = download_installer(job, places);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->kind, DownloadedUpdate::Kind::Installer);
  EXPECT_EQ(got->path, dir / "Tavoln-Setup-0.2.0.deb");
  EXPECT_EQ(tavoln::test::read_file(got->path), file);
  EXPECT_EQ(mode_of(dir), 0700u);
  // Nothing runs the package at quit, so no note is left for the next start.
  EXPECT_FALSE(fs::exists(data / "update.txt"));
  // A version text that would name a path elsewhere names no file at all, and says so.
  job.version = "0.2.0/../../../x";
  // Nothing but the version changed since the download that succeeded, so the refusal is down to
  // that text. It begins with a valid number, which means a reading that stops at the first odd
  // character would not be enough.
  auto refused = download_installer(job, places);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "o servidor publicou um número de versão que não dá para ler");
  EXPECT_FALSE(fs::exists(server.dir() / "x"));
}

TEST(VerifiedDownload, PortableCopySwapsItsExecutable) {
  UpdateServer server("download-portable");
  const std::string fresh = "#!/bin/sh\necho nova\n";
  server.serve("/exe", fresh);
  const fs::path folder = server.dir() / "app";
  fs::create_directories(folder);
  const fs::path exe = folder / "Tavoln";
  write_file(exe, "#!/bin/sh\necho velha\n");
  fs::permissions(exe, fs::perms(0755));
  const fs::path marker = server.dir() / "update.txt";
  DownloadPlaces places{exe, server.dir() / "updates", marker, server.download_profile()};

  // A failed download leaves everything as it was.
  DownloadJob bad{{server.url("/exe"), sha256_hex("outra"), fresh.size()},
                  "0.2.0",
                  std::make_shared<std::atomic<std::uint64_t>>(0),
                  true};
  // The size is right and the digest belongs to another text, so the bytes can all arrive and
  // verification alone stands between them and the swap.
  auto failed = download_installer(bad, places);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kMismatch);
  EXPECT_EQ(tavoln::test::read_file(exe), "#!/bin/sh\necho velha\n");
  // The list covers the whole folder, so a partial download or an early "Tavoln.old" left beside
  // the executable would fail here.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"Tavoln"});
  EXPECT_FALSE(fs::exists(marker));

  DownloadJob job{{server.url("/exe"), sha256_hex(fresh), fresh.size()},
                  "0.2.0",
                  std::make_shared<std::atomic<std::uint64_t>>(0),
                  true};
  // A narrow umask must not take the executable's mode off the new copy.
  const mode_t old_umask = ::umask(077);
  auto got = download_installer(job, places);
  ::umask(old_umask);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->kind, DownloadedUpdate::Kind::Portable);
  EXPECT_EQ(got->path, exe);
  EXPECT_EQ(tavoln::test::read_file(exe), fresh);
  // The new copy takes the mode of the executable it replaces; the 0600 of a plain verified
  // download could not be started.
  EXPECT_EQ(mode_of(exe), 0755u);
  EXPECT_EQ(tavoln::test::read_file(folder / "Tavoln.old"), "#!/bin/sh\necho velha\n");
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"Tavoln", "Tavoln.old"}));
  // Unlike a package, a swapped executable leaves a note with the bare version, without a line
  // end.
  EXPECT_EQ(tavoln::test::read_file(marker), "0.2.0");
  EXPECT_EQ(old_exe_path(exe), folder / "Tavoln.old");
}

}  // namespace
}  // namespace tavoln::ui
