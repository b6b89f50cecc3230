// Stand-in client programs for the backup and restore tests: shell scripts in a folder of
// their own that record their arguments, environment and standard input, and connections
// built without a server. Test code only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::db::test_tools {

namespace fs = std::filesystem;

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// What one run of a fake recorded.
struct FakeRun {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string stdin_text;
  bool ran = false;
};

class FakeTools {
 public:
  explicit FakeTools(const std::string& name)
      : dir_(test::fresh_temp_dir("tools-" + name)), bin_(dir_ / "bin"), log_(dir_ / "log") {
    fs::create_directories(bin_);
    fs::create_directories(log_);
  }
  ~FakeTools() { fs::remove_all(dir_); }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // A fake `name` in `folder` (default: the bin folder) that records its run, prints
  // `version` for --version, and ends with `body` (default: exit 0).
  fs::path add(const std::string& name, const std::string& version = "",
               const std::string& body = "exit 0\n", const fs::path& folder = {}) {
    const fs::path where = folder.empty() ? bin_ : folder;
    fs::create_directories(where);
    const fs::path p = where / name;
    const std::string log = (log_ / name).string();
    std::ofstream(p) << "#!/bin/sh\n"
                     << "if [ \"$1\" = --version ]; then echo '" << version << "'; exit 0; fi\n"
                     << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << log << ".args'\n"
                     << "/usr/bin/env -0 > '" << log << ".env'\n"
                     << "/bin/cat > '" << log << ".stdin'\n"
                     << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  FakeRun run_of(const std::string& name) const {
    FakeRun r;
    const fs::path args = log_ / (name + ".args");
    if (!fs::exists(args)) return r;
    r.ran = true;
    r.args = split_nul(test::read_file(args));
    for (const std::string& kv : split_nul(test::read_file(log_ / (name + ".env")))) {
      const auto eq = kv.find('=');
      if (eq != std::string::npos) r.env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    r.stdin_text = test::read_file(log_ / (name + ".stdin"));
    return r;
  }

  void forget_runs() {
    fs::remove_all(log_);
    fs::create_directories(log_);
  }

  const fs::path& dir() const { return dir_; }
  const fs::path& bin() const { return bin_; }

 private:
  fs::path dir_, bin_, log_;
};

// The end of a fake dump program: it writes "dump" into the file its --file= or --result-file=
// argument names, as pg_dump and mariadb-dump do, and succeeds.
inline constexpr const char* kWritesItsOutput =
    "for a in \"$@\"; do case \"$a\" in\n"
    "  --file=*) printf dump > \"${a#--file=}\";;\n"
    "  --result-file=*) printf dump > \"${a#--result-file=}\";;\n"
    "esac; done\n"
    "exit 0\n";

// The arguments with the dump's temporary output, a private name beside `file`, put back as
// `file` itself; an output named anywhere else stays as it was, so the comparison fails.
inline std::vector<std::string> with_target_output(std::vector<std::string> args,
                                                   const fs::path& file) {
  for (std::string& a : args) {
    for (const std::string lead : {"--file=", "--result-file="}) {
      if (!a.starts_with(lead)) continue;
      const fs::path out = a.substr(lead.size());
      const std::string name = out.filename().string();
      if (out.parent_path() == file.parent_path() &&
          name.starts_with("." + file.filename().string() + ".") && name.ends_with(".tmp"))
        a = lead + file.string();
    }
  }
  return args;
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct FakePg {
  std::string host = "db.example.com";
  std::string hostaddr;
  std::uint16_t port = 5433;
  std::string user = "ana";
  std::string password = "s3gredo";
  std::string database = "vendas";
  std::string version = "15.4 (Debian 15.4-1)";
  std::shared_ptr<const TlsSetup> tls;
};

// A PostgreSQL connection that was never opened: what the tools read of it, nothing else.
inline Connection fake_pg(const FakePg& f) {
  auto shared = std::make_shared<PgShared>();
  auto settings = std::make_shared<PgConnectSettings>();
  settings->config.host = f.host;
  settings->config.hostaddr = f.hostaddr;
  settings->config.port = f.port;
  settings->config.user = f.user;
  settings->config.password = f.password;
  settings->config.dbname = f.database;
  settings->tls = f.tls;
  shared->settings = settings;
  shared->version = f.version;
  shared->database = f.database;
  return Connection(PostgresConnection{shared});
}

// The same for MySQL or MariaDB.
inline Connection fake_mysql(MysqlConnectOptions options, bool mariadb) {
  auto shared = std::make_shared<MysqlShared>();
  shared->options = std::make_shared<const MysqlConnectOptions>(std::move(options));
  MysqlConnection c;
  c.shared = shared;
  c.mariadb = mariadb;
  return Connection(c);
}

}  // namespace tavoln::db::test_tools
