// The update state's steps: check outcome, notices, download, progress, restart and quit.
#include "app/updates/updates.h"

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QUrl>

#include "app/shell/globals.h"
#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "platform/background.h"
#include "platform/child_process.h"
#include "platform/data_dir.h"
#include "platform/reveal_file.h"

#ifndef TAVOLN_UPDATE_BASE_URL
#define TAVOLN_UPDATE_BASE_URL ""
#endif

namespace tavoln::ui {
namespace fs = std::filesystem;

namespace {

Updates* g_current = nullptr;

// The pointer looks into `release` and is good only while that object lives unchanged. Null means
// this copy cannot update itself: its kind is unknown or the release carries no file for it.
const Asset* asset_for(const Release& release, platform::InstallKind kind) {
  switch (kind) {
    case platform::InstallKind::Installed: return release.installer ? &*release.installer : nullptr;
    case platform::InstallKind::Portable: return release.portable ? &*release.portable : nullptr;
    case platform::InstallKind::Unknown: return nullptr;
  }
  return nullptr;
}

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. d'arc becomes 'd'\''arc'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::string link_not_opened_text(std::string_view url) {
  return "Nenhum programa deste computador abriu o endereço " + std::string(url) +
         ". Copie-o e abra no navegador.";
}

void show_link_not_opened(const std::string& url) {
  // The address is captured by value because the toast's button may be pressed long after this
  // call has returned.
  ToastAction copy{"Copiar endereço", [url](QWidget*) {
                     QApplication::clipboard()->setText(QString::fromStdString(url));
                   }};
  app_globals().toasts.push(ToastKind::Error, link_not_opened_text(url), std::move(copy),
                            app_globals().toast_window());
}

UpdateSetup UpdateSetup::for_this_copy() {
  UpdateSetup s;
  const QByteArray base = qgetenv("TAVOLN_UPDATE_BASE_URL");
  // An unset variable and an empty one both read as empty, so setting it to nothing does not
  // switch off the build's address.
  s.base_url = base.isEmpty() ? std::string(TAVOLN_UPDATE_BASE_URL) : base.toStdString();
  s.data_dir = platform::data_dir();
  s.open_url = [](const std::string& url) {
    // Started on the pool: xdg-open may block for a moment. When nothing here opens the page
    // the user is told, with its address at hand.
    const std::string encoded = QUrl(QString::fromStdString(url)).toEncoded().toStdString();
    QObject* app = QCoreApplication::instance();
    platform::spawn_background([encoded, app] {
      if (platform::open_with_desktop(encoded)) return;
      ui::post_to_ui(app, [encoded] { show_link_not_opened(encoded); });
    });
    // Returned before the desktop has answered: true means only that the attempt was queued, and a
    // failure reaches the user through the toast instead.
    return true;
  };
  s.start = [](const std::string& program, const std::vector<std::string>& args) {
    platform::ChildProcessRequest request;
    request.program = program;
    request.args = args;
    request.detached = true;  // the new copy outlives this one
    return platform::run_child_process(request).has_value();
  };
  s.quit = [] { app_globals().actions.trigger(QApplication::focusWidget(), "app::Quit"); };
  return s;
}

// The instance before this one is remembered ahead of the takeover, so that a short-lived second
// instance can hand current() back when it ends.
Updates::Updates(UpdateSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), previous_(g_current) {
  g_current = this;
  progress_timer_.setInterval(kProgressMs);
  // Each tick redraws the bars from the counter; the timer ends with the download.
  connect(&progress_timer_, &QTimer::timeout, this, [this] {
    if (!std::holds_alternative<Downloading>(state_)) progress_timer_.stop();
    emit changed();
  });
}

Updates::~Updates() {
  // When a newer instance has already taken over, g_current is left pointing at it.
  if (g_current == this) g_current = previous_;
}

Updates* Updates::current() { return g_current; }

// One overload for each state and no catch-all, so a state added to the variant does not compile
// until its notice is written here.
UpdateNotice Updates::notice() const {
  return std::visit(
      db::Overloaded{
          [](const Idle&) { return UpdateNotice{}; },
          [](const Available& a) {
            return UpdateNotice{UpdateNotice::Kind::Available, a.release.version, 0, 0, false};
          },
          [](const Downloading& d) {
            // Relaxed is enough: the counter is only a number to draw, and no other data is read
            // on the strength of it.
            return UpdateNotice{UpdateNotice::Kind::Downloading, d.version,
                                d.progress ? d.progress->load(std::memory_order_relaxed) : 0,
                                d.total, false};
          },
          [](const Ready& r) {
            return UpdateNotice{UpdateNotice::Kind::Ready, r.version, 0, 0,
                                r.kind == DownloadedUpdate::Kind::Installer};
          },
      },
      state_);
}

// The one place state_ is replaced, which keeps the timer running only while downloading. Pointers
// got from std::get_if on state_ dangle after this call. The signal comes last so that a listener
// calling notice() sees the new state.
void Updates::set_state(State state) {
  state_ = std::move(state);
  if (std::holds_alternative<Downloading>(state_)) {
    progress_timer_.start();
  } else {
    progress_timer_.stop();
  }
  emit changed();
}

void Updates::show_notice(std::string text, std::string label, std::function<void()> handler) {
  // Toasts live in the application's globals and may outlast this object, while the handlers hold
  // a bare `this`; the guard turns a late click into nothing.
  QPointer<Updates> self(this);
  ToastAction action{std::move(label), [self, handler = std::move(handler)](QWidget*) {
                       if (self) handler();
                     }};
  app_globals().toasts.push(ToastKind::Notice, std::move(text), std::move(action),
                            app_globals().toast_window());
}

void Updates::start_check() {
  // No address configured: there is no service to ask, and nothing leaves the machine.
  if (setup_.base_url.empty()) return;
  // The background part works on copies of the address and profile and touches no member; only the
  // outcome handler uses `this`.
  run_job(
      this,
      [base = setup_.base_url, profile = setup_.check_profile] {
        return check_for_update(base, profile);
      },
      [this](const std::optional<Release>& release) { after_check(release); });
}

void Updates::after_check(const std::optional<Release>& release) {
  if (!release || !is_newer_version(release->version, TAVOLN_VERSION)) return;
  std::string text =
      "Há uma versão nova do Tavoln: " + release->version + " (você está na " TAVOLN_VERSION ").";
  // Available is entered only when there is a file for this copy. Otherwise the state stays as it
  // is and the notice leads to the download page, since start_update would have nothing to fetch.
  if (asset_for(*release, setup_.install_kind())) {
    set_state(Available{*release});
    show_notice(std::move(text), "Atualizar", [this] { start_update(); });
  } else {
    show_notice(std::move(text), "Baixar", [this] { open_download_page(); });
  }
}

void Updates::start_update() {
  const auto* available = std::get_if<Available>(&state_);
  if (!available) return;
  const platform::InstallKind kind = setup_.install_kind();
  const Asset* asset = asset_for(available->release, kind);
  if (!asset) return;
  // Copied because set_state below destroys the Available that `available` and `asset` point into;
  // the copy also lets after_download go back to Available if the download fails.
  Release release = available->release;
  DownloadJob job{*asset, release.version, std::make_shared<std::atomic<std::uint64_t>>(0),
                  kind == platform::InstallKind::Portable};
  DownloadPlaces places;
  if (job.portable) {
    auto exe = setup_.executable();
    places.executable = exe ? *exe : fs::path();
  }
  places.installer_dir = update_download_dir(setup_.data_dir);
  places.marker = setup_.data_dir / "update.txt";
  places.profile = setup_.download_profile;
  // Must come before the job is moved into the lambda, as it takes a share of the job's counter.
  // asset->size is read while the argument is built, before the old state goes; `asset` must not
  // be used afterwards.
  set_state(Downloading{release.version, job.progress, asset->size});
  run_job(
      this,
      [job = std::move(job), places = std::move(places)] {
        return download_installer(job, places);
      },
      [this,
       release = std::move(release)](const std::expected<DownloadedUpdate, std::string>& outcome) {
        after_download(release, outcome);
      });
}

void Updates::after_download(const Release& release,
                             const std::expected<DownloadedUpdate, std::string>& outcome) {
  if (!outcome) {
    // Back to Available rather than Idle, so that start_update can be tried again without a new
    // check.
    set_state(Available{release});
    show_notice("Não deu para atualizar sozinho: " + outcome.error() +
                    ". Você pode baixar a versão nova pelo site.",
                "Baixar", [this] { open_download_page(); });
    return;
  }
  // The state is set first because show_ready_notice reads the kind, path and version from it.
  set_state(Ready{outcome->kind, outcome->path, release.version});
  show_ready_notice();
}

// apt treats an argument with a slash in it as a local file, not as the name of a package to look
// up, so the whole path is given.
std::string Updates::apt_install_line(const fs::path& package) {
  return "sudo apt install " + shell_quoted(package.string());
}

void Updates::show_ready_notice() {
  const auto* ready = std::get_if<Ready>(&state_);
  if (!ready) return;
  if (ready->kind == DownloadedUpdate::Kind::Portable) {
    show_notice("A versão " + ready->version +
                    " foi baixada. Reinicie o Tavoln para usá-la (ou ela entra na próxima vez que "
                    "você abrir).",
                "Reiniciar", [this] { restart_to_update(); });
    return;
  }
  show_notice("A versão " + ready->version +
                  " foi baixada. Abra o pacote para instalá-la, ou rode no terminal:\n" +
                  apt_install_line(ready->path),
              "Instalar", [this] { install_package(); });
}

void Updates::restart_to_update() {
  const auto* ready = std::get_if<Ready>(&state_);
  // A package is put in by the desktop's installer: quitting would install nothing.
  if (!ready || ready->kind != DownloadedUpdate::Kind::Portable) return;
  // Tells a requested restart from an ordinary quit; it is set before quitting because
  // run_update_on_quit reads it during the shutdown.
  restart_after_update_ = true;
  if (setup_.quit) setup_.quit();
}

void Updates::install_package() {
  const auto* ready = std::get_if<Ready>(&state_);
  if (!ready || ready->kind != DownloadedUpdate::Kind::Installer) return;
  // The notice comes back so the terminal line stays at hand.
  show_ready_notice();
  if (setup_.open_url)
    setup_.open_url(
        QUrl::fromLocalFile(QString::fromStdString(ready->path.string())).toString().toStdString());
}

void Updates::open_download_page() {
  // A hook left unset is skipped here and in the other steps, since calling an empty std::function
  // throws.
  if (setup_.open_url) setup_.open_url(download_page_url(setup_.base_url, setup_.install_kind()));
}

void Updates::open_installer_page() {
  // Takes no install kind, unlike open_download_page: a portable copy is led to the package's page
  // too.
  if (setup_.open_url) setup_.open_url(installer_page_url(setup_.base_url));
}

void Updates::run_update_on_quit() {
  const auto* ready = std::get_if<Ready>(&state_);
  // A portable update that is ready without a requested restart needs no work here: the executable
  // is already in place and the next ordinary start runs it. A package is left to the desktop's
  // installer.
  if (!ready || ready->kind != DownloadedUpdate::Kind::Portable || !restart_after_update_) return;
  // The new process waits for this one to end before it starts.
  if (setup_.start)
    setup_.start(ready->path.string(), {"--after-update", std::to_string(::getpid())});
}

}  // namespace tavoln::ui
