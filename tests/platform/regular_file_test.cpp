// The regular-file check on what a user may name: files, links to them, folders, FIFOs,
// devices, sockets and names that lead nowhere. A FIFO is never opened, so the check returns
// even with no writer on the other end.
#include "platform/regular_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/output.h"

namespace tavoln::platform {
namespace {

namespace fs = std::filesystem;

// Plants one entry of each kind in a fresh folder, then puts every path in the table through
// check_regular_file twice, once per MissingFile value. The two modes should disagree only where
// the name leads nowhere; every other answer must be the same for reading and creating.
TEST(RegularFile, OnlyRegularFilesPassAndTheRefusalSaysWhatTheNameIs) {
  const fs::path d = test::fresh_temp_dir("regular-file");
  std::ofstream(d / "dados.csv") << "a\n";
  fs::create_directory(d / "pasta.csv");
  ASSERT_EQ(::mkfifo((d / "fila.csv").c_str(), 0600), 0);
  fs::create_symlink(d / "dados.csv", d / "link.csv");
  fs::create_symlink(d / "fila.csv", d / "link-fila.csv");
  // nada.csv is never created, so this link dangles. It must get the answer of a missing file:
  // refused for reading, accepted for creating.
  fs::create_symlink(d / "nada.csv", d / "quebrado.csv");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (d / "s.sock").string();
  // Strictly less, because the terminating NUL has to fit in the fixed sun_path array too. A very
  // long temporary folder stops the test here, before the copy.
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding is what creates the s.sock entry in the folder; nothing needs to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  struct Case {
    fs::path path;
    std::optional<std::string> refused;  // for a file to read; none: accepted
    std::optional<std::string> refused_new;  // for a file to create
  };
  // Expected in both modes: dados.csv is a file used as a folder, so x.csv could not be created
  // there either.
  const std::string no_dir = "Não foi possível ler \"x.csv\": uma parte do caminho não é uma pasta";
  const std::vector<Case> cases{
      {d / "dados.csv", std::nullopt, std::nullopt},
      {d / "link.csv", std::nullopt, std::nullopt},
      {d / "pasta.csv", "\"pasta.csv\" é uma pasta, não um arquivo",
       "\"pasta.csv\" é uma pasta, não um arquivo"},
      {d / "fila.csv", "\"fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum",
       "\"fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum"},
      {d / "link-fila.csv", "\"link-fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum",
       "\"link-fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum"},
      {"/dev/null", "\"null\" é um dispositivo, não um arquivo comum",
       "\"null\" é um dispositivo, não um arquivo comum"},
      {d / "s.sock", "\"s.sock\" é um socket, não um arquivo comum",
       "\"s.sock\" é um socket, não um arquivo comum"},
      {d / "nada.csv", "\"nada.csv\" não foi encontrado", std::nullopt},
      {d / "quebrado.csv", "\"quebrado.csv\" não foi encontrado", std::nullopt},
      {d / "dados.csv" / "x.csv", no_dir, no_dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto read = check_regular_file(c.path, MissingFile::Refused);
    // An accepted path becomes nullopt, so one comparison checks both the verdict and the exact
    // text.
    EXPECT_EQ(read ? std::nullopt : std::optional(read.error()), c.refused);
    const auto made = check_regular_file(c.path, MissingFile::Allowed);
    EXPECT_EQ(made ? std::nullopt : std::optional(made.error()), c.refused_new);
  }
  ::close(sock);
  // Closing a bound socket leaves its name behind, so s.sock is removed here with the rest.
  fs::remove_all(d);
}

}  // namespace
}  // namespace tavoln::platform
