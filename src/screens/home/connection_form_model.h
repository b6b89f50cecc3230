// The connection form with its commands, as the home screen's views drive it: Save, Test,
// Connect, Duplicate and loading a saved or recent connection. Keyring and open calls run
// through run_job; results come back on the UI thread only while the model lives. The
// connection store is the caller's (the process-wide one in the program); the model saves
// it and says so through `store_changed`, so that the view can tell the store's observers.
// UI thread only.
#pragma once

#include <cstdint>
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

  // Opens `request` in the background unless a connect already runs. The rows of the
  // saved and recent lists call this with no typed passwords.
  void start_connect(const ConnectRequest& request);

  // Loads a saved connection (or a recent target) for editing, once its secrets are read.
  void load_saved(const SavedConnection& saved);
  // `password`, when given, replaces the stored one (a Docker container's).
  void load_recent(const DbTarget& target,
                   const std::optional<std::string>& password = std::nullopt);

  // Whether keyring work of earlier commands is still queued or running.
  bool secrets_pending() const { return secrets_running_ || !queued_secrets_.empty(); }

  // Removes a saved connection or a recent entry, and their secrets nothing else uses.
  void remove_saved(std::uint64_t id);
  void remove_recent(const DbTarget& target);

 signals:
  void changed();  // form, testing or connecting
  // A saved or recent connection was loaded into the form (its name takes the focus).
  void form_loaded();
  void store_changed();
  void toast(tavoln::ui::ToastKind kind, const std::string& text);
  // The home screen's event: a connection was opened.
  void connection_opened(std::shared_ptr<tavoln::db::OpenedConnection> connection);

 private:
  void notify_form();
  void save_store();
  void run_secrets(SecretsPlan plan);
  void apply_connect_result(const ConnectRequest& request, ConnectOutcome outcome);

  ConnectionStore& store_;
  // Keyring plans run one after another, in the order the commands made them, so that a
  // later save of the same connection is never overtaken by an earlier one.
  std::vector<SecretsPlan> queued_secrets_;
  bool secrets_running_ = false;
};

}  // namespace tavoln::ui
