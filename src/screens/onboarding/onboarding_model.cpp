// The first-run walk-through's state and operations.
#include "screens/onboarding/onboarding_model.h"

#include <memory>

#include <QCoreApplication>
#include <QPointer>

#include "components/ui/jobs.h"
#include "host/host.h"
#include "screens/onboarding/onboarding_files.h"
#include "store/settings.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// Keeps the walk-through's choices in memory and carries them out when next() leaves their page;
// the theme alone goes to the host as soon as it is picked. The constructor starts two background
// reads, the Docker probe and the look at the desktop, whose results fill the fields and emit
// changed(). The desktop look and the later desktop writes share one serial queue, so that first
// look runs before any write.
std::string count_text(int n, const char* label) { return std::to_string(n) + label; }

}  // namespace

std::string docker_status_text(const std::optional<DockerProbeOutcome>& probe) {
  if (!probe) return "Procurando o Docker neste PC…";
  switch (probe->kind) {
    case DockerProbeOutcome::Kind::NotInstalled:
      return "O Docker não foi encontrado neste PC. Se instalar depois, é só ligar nas "
             "Configurações.";
    case DockerProbeOutcome::Kind::Failed:
      return "Docker encontrado, mas sem resposta agora: " + probe->message + ".";
    case DockerProbeOutcome::Kind::Found: break;
  }
  // Two PostgreSQL and one Redis give "Docker encontrado: 3 bancos (2 PostgreSQL, 1 Redis)."; add
  // skips engines with a count of zero.
  const int total = probe->postgres + probe->mysql + probe->redis;
  if (total == 0)
    return "Docker encontrado. Nenhum container de banco por enquanto: os que você criar "
           "aparecem sozinhos.";
  std::string groups;
  auto add = [&groups](int n, const char* label) {
    if (n <= 0) return;
    if (!groups.empty()) groups += ", ";
    groups += count_text(n, label);
  };
  add(probe->postgres, " PostgreSQL");
  add(probe->mysql, " MySQL/MariaDB");
  add(probe->redis, " Redis");
  return "Docker encontrado: " +
         (total == 1 ? std::string("1 banco") : count_text(total, " bancos")) + " (" + groups +
         ").";
}

std::string association_subtitle(bool database) {
  return database ? "Arquivos .db, .sqlite, .sqlite3, .db3" : "Arquivos .sql";
}

OnboardingModel::OnboardingModel(DockerProbe probe, QObject* parent)
    : QObject(parent), docker_(settings_values().docker()) {
  run_job(this, std::move(probe),
          [this](DockerProbeOutcome outcome) { probe_done(std::move(outcome)); });
  // Whether this copy is portable and has its menu entry decides what the Files page shows.
  QPointer<OnboardingModel> self(this);
  // desktop_snapshot() runs in the capture, so still on the calling UI thread, where the
  // environment may be read; only the file checks wait for the queue.
  desktop_queue_.post([self, desktop = desktop_snapshot()] {
    DesktopFacts facts = read_desktop_facts(desktop);
    ui::post_to_ui(QCoreApplication::instance(), [self, facts] {
      if (!self) return;
      self->portable_ = facts.portable;
      self->portable_shortcut_ = facts.shortcut_exists;
      emit self->changed();
    });
  });
}

ThemeMode OnboardingModel::theme_mode() const { return host().theme_mode(); }

// Once toggle_docker() has been used, the outcome changes only the status line and leaves the
// choice alone.
void OnboardingModel::probe_done(DockerProbeOutcome outcome) {
  // An installed Docker that does not answer now still counts as present.
  if (!docker_touched_) docker_ = outcome.kind != DockerProbeOutcome::Kind::NotInstalled;
  docker_probe_ = std::move(outcome);
  emit changed();
}

void OnboardingModel::next() {
  switch (step()) {
    case OnboardingStep::Files: apply_files(); break;
    case OnboardingStep::Docker: {
      const bool docker = docker_;
      host().update_settings([docker](Settings& s) { s.docker = docker; });
      break;
    }
    case OnboardingStep::Welcome:
    case OnboardingStep::Look: break;
  }
  // On the last of the four pages step_ is 3 and 4 < 4 fails, so step_ stays put and step() keeps
  // a valid index.
  if (step_ + 1 < steps_.size()) {
    ++step_;
    emit changed();
  } else {
    emit finished();
  }
}

void OnboardingModel::back() {
  if (step_ == 0) return;
  --step_;
  emit changed();
}

void OnboardingModel::apply_files() {
  FilesChoice choice{assoc_db_, assoc_sql_, std::nullopt};
  // Left unset when the copy is not known to be portable, which makes apply_files_choice() leave
  // the menu entry alone.
  if (portable_) choice.portable_shortcut = portable_shortcut_;
  // Raised here and lowered in the posted callback, both on the UI thread, so it needs no lock;
  // going back and leaving the page again can bring it to 2.
  ++files_pending_;
  // Failures reach the user even when the window has gone home meanwhile.
  QPointer<Host> shell(&host());
  QPointer<OnboardingModel> self(this);
  desktop_queue_.post([choice, shell, self, desktop = desktop_snapshot()] {
    std::vector<std::string> errors = apply_files_choice(desktop, choice);
    ui::post_to_ui(QCoreApplication::instance(), [shell, self, errors = std::move(errors)] {
      if (shell) {
        for (const std::string& e : errors) shell->show_toast(ToastKind::Error, e);
      }
      if (!self) return;
      --self->files_pending_;
      emit self->files_applied();
    });
  });
}

void OnboardingModel::toggle_assoc_db() {
  assoc_db_ = !assoc_db_;
  emit changed();
}

void OnboardingModel::toggle_assoc_sql() {
  assoc_sql_ = !assoc_sql_;
  emit changed();
}

void OnboardingModel::toggle_portable_shortcut() {
  portable_shortcut_ = !portable_shortcut_;
  emit changed();
}

void OnboardingModel::toggle_docker() {
  docker_ = !docker_;
  // Stays set even when a second toggle restores the old value, so a late probe can't override the
  // user.
  docker_touched_ = true;
  emit changed();
}

void OnboardingModel::choose_theme(ThemeMode mode) {
  host().set_theme_mode(mode);
  emit changed();
}

}  // namespace tavoln::ui
