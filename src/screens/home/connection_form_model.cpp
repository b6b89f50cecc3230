#include "screens/home/connection_form_model.h"

#include <utility>

#include "components/ui/jobs.h"
#include "screens/home/form_validation.h"

namespace tavoln::ui {

ConnectionFormModel::ConnectionFormModel(ConnectionStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

void ConnectionFormModel::notify_form() {
  update_name_placeholder(form);
  emit changed();
}

void ConnectionFormModel::form_changed() { notify_form(); }

void ConnectionFormModel::choose_kind(FormKind kind) {
  choose_form_kind(form, kind);
  notify_form();
}

void ConnectionFormModel::new_connection() {
  clear_connection_form(form);
  notify_form();
}

void ConnectionFormModel::save_store() {
  save_connection_store(store_);
  emit store_changed();
}

void ConnectionFormModel::run_secrets(SecretsPlan plan) {
  if (!plan.empty()) queued_secrets_.push_back(std::move(plan));
  if (secrets_running_ || queued_secrets_.empty()) return;
  secrets_running_ = true;
  SecretsPlan next = std::move(queued_secrets_.front());
  queued_secrets_.erase(queued_secrets_.begin());
  run_job(
      this, [next = std::move(next)] { return apply_secrets_plan(next); },
      [this](std::expected<void, std::string> done) {
        secrets_running_ = false;
        if (!done) emit toast(ToastKind::Error, done.error());
        run_secrets({});
      });
}

void ConnectionFormModel::save_connection_click() {
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  SavedFromForm saved = save_connection_from_form(store_, form, *target);
  run_secrets(std::move(saved.secrets));
  save_store();
  emit toast(ToastKind::Success, "Conexão \"" + saved.name + "\" salva");
  notify_form();
}

void ConnectionFormModel::test_connection_click() {
  if (testing || connecting) return;
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  testing = true;
  emit changed();
  run_job(
      this,
      [passwords = form_passwords(form), target = *target] {
        return test_connection_worker(passwords, target);
      },
      [this](std::expected<TestReport, std::string> result) {
        testing = false;
        emit changed();
        emit toast(result ? ToastKind::Success : ToastKind::Error, test_result_text(result));
      });
}

void ConnectionFormModel::connect_click() {
  auto target = validate_connection_form(form);
  if (!target) {
    emit toast(ToastKind::Error, target.error());
    return;
  }
  connect_target(*target, false);
}

void ConnectionFormModel::connect_target(const DbTarget& target, bool create) {
  if (connecting) return;  // dropped before anything is saved
  ConnectFromForm prepared = connect_from_form(store_, form, target, create);
  run_secrets(std::move(prepared.secrets));
  if (prepared.saved) save_store();
  emit changed();
  start_connect(prepared.request);
}

void ConnectionFormModel::start_connect(const ConnectRequest& request) {
  if (connecting) return;
  connecting = true;
  last_connect = request.target;
  emit changed();
  run_job(
      this, [request] { return open_connection_worker(request); },
      [this, request](ConnectOutcome outcome) {
        apply_connect_result(request, std::move(outcome));
      });
}

void ConnectionFormModel::apply_connect_result(const ConnectRequest& request,
                                               ConnectOutcome outcome) {
  connecting = false;
  if (outcome.result) {
    run_secrets(record_connection_use(store_, request.target, now_seconds()));
    save_store();
    emit changed();
    emit connection_opened(std::make_shared<db::OpenedConnection>(std::move(*outcome.result)));
    return;
  }
  // A row's connect that failed is put in the form to be corrected; a form's stays as typed.
  if (!request.typed && !std::holds_alternative<db::SqliteTarget>(request.target)) {
    load_failed_connect_into_form(form, store_, request.target, outcome.stored);
  }
  emit toast(ToastKind::Error, outcome.result.error());
  notify_form();
}

void ConnectionFormModel::duplicate_click(std::uint64_t saved_id) {
  auto copy = duplicate_saved_connection(store_, saved_id);
  if (!copy) return;
  save_store();
  load_saved(*copy);
  emit toast(ToastKind::Success, "Conexão duplicada como \"" + copy->name + "\"");
}

void ConnectionFormModel::load_saved(const SavedConnection& saved) {
  run_job(
      this, [target = saved.target] { return load_form_secrets(target); },
      [this, saved](const StoredSecrets& secrets) {
        load_saved_into_form(form, saved, secrets);
        notify_form();
        emit form_loaded();
      });
}

void ConnectionFormModel::load_recent(const DbTarget& target,
                                      const std::optional<std::string>& password) {
  run_job(
      this, [target] { return load_form_secrets(target); },
      [this, target, password](const StoredSecrets& secrets) {
        load_recent_into_form(form, target, secrets);
        if (password) form.password_input = *password;
        notify_form();
        emit form_loaded();
      });
}

void ConnectionFormModel::remove_saved(std::uint64_t id) {
  run_secrets(remove_saved_connection(store_, id));
  save_store();
}

void ConnectionFormModel::remove_recent(const DbTarget& target) {
  run_secrets(remove_recent_connection(store_, target));
  save_store();
}

}  // namespace tavoln::ui
