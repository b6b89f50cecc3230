// Shared set-up of the update tests: a loopback HTTPS server whose replies a test scripts
// by path, trusted through a CA of the test's own, and the agent profiles pointed at it with
// short limits. Header of the widget test executable; servers answer on their own threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/updates/check.h"
#include "platform/sha256.h"
#include "support/https_server.h"
#include "support/output.h"

namespace tavoln::ui::test {

inline std::string sha256_hex(std::string_view bytes) {
  platform::Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

// Replies by path; an unknown path answers 404.
class UpdateServer {
 public:
  explicit UpdateServer(const std::string& name)
      : dir_(tavoln::test::fresh_temp_dir(name)),
        ca_(dir_),
        server_(ca_, [this](const tavoln::test::HttpRequest& r, tavoln::test::HttpConn& c) {
          tavoln::test::HttpHandler h;
          {
            std::lock_guard lock(mutex_);
            auto it = routes_.find(r.path);
            if (it != routes_.end()) h = it->second;
          }
          if (h) h(r, c);
          else c.reply(404, "nada aqui");
        }) {}

  void on(const std::string& path, tavoln::test::HttpHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
  }
  void serve(const std::string& path, std::string body, int status = 200) {
    on(path, [body = std::move(body), status](const auto&, tavoln::test::HttpConn& c) {
      c.reply(status, body);
    });
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
  std::string url(const std::string& path) const { return base() + path; }
  const std::string& ca_file() const { return ca_.ca_file(); }
  int requests() const { return server_.requests(); }
  tavoln::test::HttpRequest last_request() const { return server_.last_request(); }
  const std::filesystem::path& dir() const { return dir_; }

  // The program's profiles with this server's CA and limits short enough for a test.
  platform::HttpProfile check_profile() const {
    auto p = update_agent(false, ca_.ca_file());
    p.connect_limit = std::chrono::milliseconds(2000);
    p.whole_limit = std::chrono::milliseconds(3000);
    return p;
  }
  platform::HttpProfile download_profile() const {
    auto p = update_agent(true, ca_.ca_file());
    p.connect_limit = std::chrono::milliseconds(2000);
    p.stall_limit = std::chrono::seconds(1);
    return p;
  }

 private:
  std::filesystem::path dir_;
  tavoln::test::TestCa ca_;
  std::mutex mutex_;
  std::map<std::string, tavoln::test::HttpHandler> routes_;
  tavoln::test::HttpsServer server_;  // last: it stops before the routes go
};

}  // namespace tavoln::ui::test
