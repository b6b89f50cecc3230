// The connection form with its commands, as the home screen's views drive it: Save, Test,
// Connect, Cancel, Duplicate and loading a saved or recent connection. Keyring calls run
// through run_job, the Test and the connect through run_db_job; results come back on the UI
// thread only while the model lives, and only for the Test or connect still running (a
// cancelled or replaced one is closed). The connection store is the caller's (the process-wide
// one in the program); the model saves it and says so through `store_changed`, so that the
// view can tell the store's observers. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "components/toast/toast_stack.h"
#include "screens/home/connect_worker.h"
#include "screens/home/connection_form.h"
#include "screens/home/form_actions.h"

namespace tavoln::ui {

class ConnectionFormModel : public QObject {
  Q_OBJECT
 public:
  explicit ConnectionFormModel(ConnectionStore& store, QObject* parent = nullptr);

  ConnectionForm form;
  bool testing = false;
  bool connecting = false;
  // The target of the connect running now, or of the last one.
  std::optional<DbTarget> last_connect;

  // After the view changed any text or choice of `form`: refreshes the name placeholder.
  void form_changed();
  // Picking an engine card.
  void choose_kind(FormKind kind);
  // The "new-connection" button.
  void new_connection();

  // The form's buttons and shortcuts.
  void save_connection_click();
  void test_connection_click();
  void connect_click();
  // Connect on a target of the form's own making (a new SQLite file): saves like Connect.
  void connect_target(const DbTarget& target, bool create);
  void duplicate_click(std::uint64_t saved_id);

  // Opens `request` in the background. The rows of the saved and recent lists call this
  // with no typed passwords; a connect already running is replaced (its late result is
  // closed), so the last click wins.
  void start_connect(const ConnectRequest& request);
  // The form's Cancel while a Test or connect runs: the form is free at once, and the late
  // result is dropped (a connection it opened is closed).
  void cancel_click();

  // Moves the keyring entries older versions kept under the bare connection key (once per
  // store; the store's flag says it is done).
  void move_old_secrets();

  // Loads a saved connection (or a recent target) for editing, once its secrets are read.
  void load_saved(const SavedConnection& saved);
  // `password`, when given, replaces the stored one (a Docker container's).
  void load_recent(const DbTarget& target,
                   const std::optional<std::string>& password = std::nullopt);

  // Whether keyring work of earlier commands is still queued or running.
  bool secrets_pending() const { return secrets_running_ || !queued_secrets_.empty(); }

  // Removes a saved connection or a recent entry, and their secrets nothing else uses.
  void remove_saved(std::uint64_t id);
  void remove_recent(const RecentConnection& entry);

 signals:
  void changed();  // form, testing or connecting
  // A saved or recent connection was loaded into the form (its name takes the focus).
  void form_loaded();
  // A connect failed for want of a password: the form shows it, its password takes the focus.
  void password_wanted();
  void store_changed();
  void toast(tavoln::ui::ToastKind kind, const std::string& text);
  // The home screen's event: a connection was opened.
  // `saved_id`: the saved connection it was opened from, none for an unsaved one.
  void connection_opened(std::shared_ptr<tavoln::db::OpenedConnection> connection,
                         std::optional<std::uint64_t> saved_id);

 private:
  struct QueuedSecrets {
    SecretsPlan plan;
    bool moves_old = false;  // move_old_secrets' plan: sets the store's flag when done
  };
  void notify_form();
  void save_store();
  void run_secrets(SecretsPlan plan, bool moves_old = false);
  // Runs `read` once the queued keyring plans are done, so a read never sees the keyring
  // before a write an earlier command made (a duplicate right after a save).
  void after_secrets(std::function<void()> read);
  void mark_secrets_moved();
  // load_saved with the secrets of another saved connection (a copy's, being written).
  void load_saved_with(const SavedConnection& saved, std::uint64_t secrets_of);
  void apply_connect_result(const ConnectRequest& request, ConnectOutcome outcome);
  // Before a saved (`saved_id`) or recent connection is loaded into the form: counts as the
  // user leaving the form unless it is the row being connected.
  void loading(const DbTarget& target, std::optional<std::uint64_t> saved_id);

  ConnectionStore& store_;
  // Keyring plans run one after another, in the order the commands made them, so that a
  // later save of the same connection is never overtaken by an earlier one.
  std::vector<QueuedSecrets> queued_secrets_;
  bool secrets_running_ = false;
  std::vector<std::function<void()>> waiting_reads_;
  // Which Test and connect results are still wanted: each start and each cancel moves on.
  std::uint64_t test_ticket_ = 0;
  std::uint64_t connect_ticket_ = 0;
  // Edits of the form and loads of other connections, and their count when the running
  // connect started: a row's failed connect takes the form back only while they are equal.
  std::uint64_t form_edits_ = 0;
  std::uint64_t connect_edits_ = 0;
  std::optional<std::uint64_t> connect_saved_id_;
  // The running connect's passwords of an unsaved connection, kept once it opens.
  SecretsPlan on_connect_;
};

}  // namespace tavoln::ui
