// The first-run walk-through's state and operations: the four pages and the moves between
// them, the file-association, menu-entry and Docker choices, the theme cards' choice, and the
// Docker probe's outcome with the status line it gives. Owned by OnboardingScreen; tests drive
// it alone. UI thread only; the probe and the desktop writes run on the background pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "components/ui/palette.h"
#include "platform/background.h"

namespace tavoln::ui {

enum class OnboardingStep : std::uint8_t { Welcome = 0, Look = 1, Files = 2, Docker = 3 };

// What the Docker probe found, counted by engine.
struct DockerProbeOutcome {
  enum class Kind : std::uint8_t { NotInstalled, Failed, Found };
  Kind kind = Kind::Found;
  std::string message;  // Failed
  int postgres = 0;
  int mysql = 0;  // MySQL and MariaDB together
  int redis = 0;
  bool operator==(const DockerProbeOutcome&) const = default;
};

// The Docker page's status line; none means the probe still runs.
std::string docker_status_text(const std::optional<DockerProbeOutcome>& probe);

// "Arquivos .db, .sqlite, .sqlite3, .db3" and "Arquivos .sql".
std::string association_subtitle(bool database);

class OnboardingModel : public QObject {
  Q_OBJECT
 public:
  // Blocking; runs once on the background pool.
  using DockerProbe = std::function<DockerProbeOutcome()>;

  explicit OnboardingModel(DockerProbe probe, QObject* parent = nullptr);

  const std::vector<OnboardingStep>& steps() const { return steps_; }
  std::size_t step_index() const { return step_; }
  OnboardingStep step() const { return steps_[step_]; }

  bool assoc_db() const { return assoc_db_; }
  bool assoc_sql() const { return assoc_sql_; }
  // Known once the first look at this computer is back; false until then.
  bool portable() const { return portable_; }
  bool portable_shortcut() const { return portable_shortcut_; }
  bool docker() const { return docker_; }
  bool docker_touched() const { return docker_touched_; }
  const std::optional<DockerProbeOutcome>& docker_probe() const { return docker_probe_; }
  std::string docker_status() const { return docker_status_text(docker_probe_); }
  // The theme in force, read at every call.
  ThemeMode theme_mode() const;
  // Desktop writes posted and not yet done.
  int files_pending() const { return files_pending_; }

  // "Começar" and "Continuar": applies the page's choices and moves on, or finishes.
  void next();
  // "Voltar": one page back; choices are kept.
  void back();
  void toggle_assoc_db();
  void toggle_assoc_sql();
  void toggle_portable_shortcut();
  void toggle_docker();
  void choose_theme(ThemeMode mode);

 signals:
  void changed();
  // The last page was left: the window goes home.
  void finished();
  // A pass over the Files page has been written (its failures shown).
  void files_applied();

 private:
  void apply_files();
  void probe_done(DockerProbeOutcome outcome);

  std::optional<DockerProbeOutcome> docker_probe_;
  std::vector<OnboardingStep> steps_ = {OnboardingStep::Welcome, OnboardingStep::Look,
                                        OnboardingStep::Files, OnboardingStep::Docker};
  std::size_t step_ = 0;
  bool assoc_db_ = true;
  bool assoc_sql_ = true;
  bool portable_ = false;
  bool portable_shortcut_ = false;
  bool docker_ = false;
  bool docker_touched_ = false;
  int files_pending_ = 0;
  // Passes over the Files page write one after another, never side by side.
  platform::SerialQueue desktop_queue_;
};

}  // namespace tavoln::ui
