// Updates: the process-wide update state (Idle, Available, Downloading, Ready) and every step
// on it: the outcome of the check, the notices, the download started from "Atualizar", the
// progress redrawn every 250 ms, the restart on request and the work at quit. A model without
// widgets: main windows' title bars draw notice() on changed(). Start-up makes the one
// instance; Updates::current() reaches it. UI thread only; the download itself runs on the
// background executor and shares only its progress counter.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/updates/check.h"
#include "app/updates/download.h"
#include "app/updates/release.h"
#include "app/updates/update_notice.h"
#include "platform/install_kind.h"

namespace tavoln::ui {

// The service's address and what the state does outside itself; the defaults are this
// copy's (for_this_copy), tests give their own server and hooks.
struct UpdateSetup {
  std::string base_url;  // update_base_url
  platform::HttpProfile check_profile = update_agent(false);
  platform::HttpProfile download_profile = update_agent(true);
  std::function<platform::InstallKind()> install_kind = [] { return platform::install_kind(); };
  std::function<std::optional<std::filesystem::path>()> executable =
      []() -> std::optional<std::filesystem::path> {
    auto exe = platform::running_executable_path();
    if (!exe) return std::nullopt;
    return *exe;
  };
  std::filesystem::path data_dir;
  // Opens a page or a file with the desktop's program for it.
  std::function<bool(const std::string& url)> open_url;
  // Starts a program without waiting for it.
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> start;
  // Ends the application as the menu's quit does.
  std::function<void()> quit;

  // The build's update_base_url ($TAVOLN_UPDATE_BASE_URL in its place when set), the data
  // folder and the desktop's own hooks.
  static UpdateSetup for_this_copy();
};

// "Nenhum programa deste computador abriu o endereço {url}. Copie-o e abra no navegador.",
// and its error toast with a "Copiar endereço" action: what the user reads when the desktop
// has no program for a page the program tried to open. UI thread only.
std::string link_not_opened_text(std::string_view url);
void show_link_not_opened(const std::string& url);

class Updates : public QObject {
  Q_OBJECT
 public:
  struct Idle {};
  struct Available {
    Release release;
  };
  struct Downloading {
    std::string version;
    DownloadProgress progress;
    std::uint64_t total = 0;
  };
  struct Ready {
    DownloadedUpdate::Kind kind = DownloadedUpdate::Kind::Installer;
    std::filesystem::path path;
    std::string version;
  };
  using State = std::variant<Idle, Available, Downloading, Ready>;

  static constexpr int kProgressMs = 250;

  explicit Updates(UpdateSetup setup, QObject* parent = nullptr);
  ~Updates() override;
  // The instance start-up made; null before it (and in tests that make none).
  static Updates* current();

  const State& state() const { return state_; }
  UpdateNotice notice() const;
  // Whether an update service's address is configured (the default build has none).
  bool has_address() const { return !setup_.base_url.empty(); }
  bool restart_requested() const { return restart_after_update_; }
  bool progress_timer_running() const { return progress_timer_.isActive(); }

  // Spawns the check; its outcome goes to after_check on the UI thread. Without an address
  // (the default build) nothing is asked.
  void start_check();
  void after_check(const std::optional<Release>& release);
  // "Atualizar": from Available only, so a second click starts nothing.
  void start_update();
  void after_download(const Release& release,
                      const std::expected<DownloadedUpdate, std::string>& outcome);
  // "Reiniciar": a ready portable copy quits and starts its new executable.
  void restart_to_update();
  // "Instalar": a ready package opens in the desktop's installer and its notice shows again.
  void install_package();
  // "Baixar": the download page of this copy's file in the browser.
  void open_download_page();
  // The installed package's download page in the browser (the settings of a portable copy).
  void open_installer_page();
  // Run when the application quits.
  void run_update_on_quit();

  // The package's terminal line, its path quoted for the shell.
  static std::string apt_install_line(const std::filesystem::path& package);

 signals:
  void changed();

 private:
  void set_state(State state);
  void show_notice(std::string text, std::string label, std::function<void()> handler);
  void show_ready_notice();

  UpdateSetup setup_;
  State state_;
  bool restart_after_update_ = false;
  QTimer progress_timer_;
  Updates* previous_ = nullptr;
};

}  // namespace tavoln::ui
