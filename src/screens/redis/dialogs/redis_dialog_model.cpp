// The open key dialog: openers, typed texts, submit and outcome.
#include "screens/redis/dialogs/redis_dialog_model.h"

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/redis/errors.h"
#include "db/redis/item_edits.h"
#include "db/redis/key_commands.h"
#include "db/redis/value_io.h"
#include "db/redis_client.h"
#include "host/host.h"

namespace tavoln::ui {

namespace {

// The job of a request; Unchanged sends nothing.
std::expected<void, std::string> run_dialog_request(db::RedisClient& client,
                                                    const DialogRequest& request) {
  // Called inside the database job, so it works only from the client and the request, not from the
  // model or its dialog. There is no generic handler: a new DialogRequest alternative does not
  // compile until it gets a lambda here.
  return std::visit(
      db::Overloaded{
          [&](const dialog_request::CreateKey& r) { return db::create_key(client, r); },
          [&](const dialog_request::RenameKey& r) {
            return db::rename_key(client, r.current, r.new_name);
          },
          [&](const dialog_request::SetTtl& r) {
            return db::set_key_ttl(client, r.key, r.seconds, r.loaded);
          },
          [&](const dialog_request::WriteItem& r) { return db::write_collection_item(client, r); },
          [&](const dialog_request::DeleteKeys& r) { return db::delete_keys(client, r.names); },
          [](const dialog_request::Unchanged&) { return std::expected<void, std::string>(); }},
      request);
}

// The input's text in the dialog, or null when the dialog has no such input.
std::string* input_of(RedisDialog& dialog, DialogInput input) {
  // The pointer leads into the dialog itself, so set_input_text edits the dialog through it. It
  // dies with that dialog, so use it at once and don't keep it across an open or a close.
  return std::visit(
      db::Overloaded{[input](redis_dialog::CreateKey& d) -> std::string* {
                       switch (input) {
                         case DialogInput::Name: return &d.name;
                         case DialogInput::First: return &d.first;
                         case DialogInput::Second: return &d.second;
                         case DialogInput::Ttl: return &d.ttl;
                       }
                       return nullptr;
                     },
                     [input](redis_dialog::RenameKey& d) -> std::string* {
                       return input == DialogInput::Name ? &d.name : nullptr;
                     },
                     [input](redis_dialog::SetTtl& d) -> std::string* {
                       return input == DialogInput::Ttl ? &d.ttl : nullptr;
                     },
                     [input](redis_dialog::WriteItem& d) -> std::string* {
                       if (input == DialogInput::First) return &d.first;
                       if (input == DialogInput::Second) return &d.second;
                       return nullptr;
                     },
                     [](redis_dialog::DeleteKeys&) -> std::string* { return nullptr; }},
      dialog);
}

}  // namespace

RedisDialogModel::RedisDialogModel(std::shared_ptr<db::RedisClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {}

std::string RedisDialogModel::input_text(DialogInput input) const {
  if (!dialog_) return {};
  // The cast lets one lookup serve both reading and writing; nothing is written through the
  // pointer here.
  const std::string* text = input_of(const_cast<RedisDialog&>(*dialog_), input);
  return text ? *text : std::string();
}

// The openers end here. A dialog already open is replaced without a closed signal, and the new
// serial marks its pending results as stale. opened must come before changed: the presenter builds
// the new view on the first, and the second would otherwise sync the old view against the new
// dialog.
void RedisDialogModel::open(RedisDialog dialog) {
  dialog_ = std::move(dialog);
  ++serial_;
  emit opened();
  emit changed();
}

void RedisDialogModel::open_new_key_dialog(bool read_only, std::string_view key_filter) {
  if (read_only) return;
  open(make_create_key_dialog(key_filter));
}

void RedisDialogModel::open_rename_dialog(std::string name) {
  open(make_rename_dialog(std::move(name)));
}

void RedisDialogModel::open_ttl_dialog(std::string name, std::optional<std::int64_t> ttl_ms,
                                       std::optional<db::RedisKeyType> loaded) {
  open(make_ttl_dialog(std::move(name), ttl_ms, std::move(loaded)));
}

void RedisDialogModel::open_ttl_dialog_reading(std::string name,
                                               std::optional<db::RedisKeyType> loaded) {
  // The name is copied here because the job below still needs it.
  redis_dialog::SetTtl dialog = make_ttl_dialog(name, std::nullopt, std::move(loaded));
  dialog.busy = true;
  open(std::move(dialog));
  // Must be read after open(), which bumps the serial. With serial_ at 4, open() makes it 5 and 5
  // is kept; a number read earlier would make the result look stale.
  const std::uint64_t serial = serial_;
  // The job holds its own reference to the client and its own name, so it doesn't depend on the
  // dialog staying open. Only the second callback touches the model.
  run_db_job(
      this,
      [client = client_, name = std::move(name)]() -> std::expected<std::int64_t, std::string> {
        return db::read_key_ttl_ms(*client, name);
      },
      [this, serial](std::expected<std::int64_t, std::string> ttl) {
        // Both tests are needed: closing empties dialog_ but leaves serial_ alone, while opening
        // another dialog changes serial_.
        if (!dialog_ || serial != serial_) return;
        auto* d = std::get_if<redis_dialog::SetTtl>(&*dialog_);
        if (!d) return;
        d->busy = false;
        if (ttl) {
          // PTTL reports a key without expiry as -1, so a negative number is passed on as no TTL;
          // 0 and above goes on as milliseconds.
          d->ttl = ttl_prefill(*ttl >= 0 ? std::optional<std::int64_t>(*ttl) : std::nullopt);
        } else {
          host().show_toast(ToastKind::Error, ttl.error());
        }
        emit changed();
      });
}

void RedisDialogModel::open_add_item_dialog(db::RedisKeyType type,
                                            std::optional<db::CollectionItem> item) {
  if (!open_key_) return;
  open(make_write_item_dialog(*open_key_, std::move(type), std::move(item)));
}

void RedisDialogModel::confirm_delete_keys(std::vector<std::string> names) {
  if (names.empty()) return;
  open(make_delete_dialog(std::move(names)));
}

void RedisDialogModel::set_input_text(DialogInput input, std::string text) {
  if (!dialog_) return;
  std::string* field = input_of(*dialog_, input);
  // Equal text emits nothing, so text that sync() puts into a field and that comes back here
  // cannot start a loop of changed signals.
  if (!field || *field == text) return;
  *field = std::move(text);
  emit changed();
}

void RedisDialogModel::set_new_key_type(db::RedisKeyType type) {
  if (!dialog_) return;
  auto* create = std::get_if<redis_dialog::CreateKey>(&*dialog_);
  if (!create) return;
  // Only the type changes. The typed texts stay in the dialog, and the view fills its rebuilt
  // inputs from them.
  create->key_type = std::move(type);
  emit changed();
}

void RedisDialogModel::apply_ttl_preset(std::size_t index) {
  if (index >= ttl_presets().size()) return;
  // Going through set_input_text makes this a no-op for a dialog without a TTL input. A preset of
  // 3600 seconds becomes the text "3600".
  set_input_text(DialogInput::Ttl, std::to_string(ttl_presets()[index].seconds));
}

void RedisDialogModel::set_list_at_head(bool at_head) {
  if (!dialog_) return;
  auto* item = std::get_if<redis_dialog::WriteItem>(&*dialog_);
  if (!item || item->at_head == at_head) return;
  item->at_head = at_head;
  emit changed();
}

void RedisDialogModel::close_redis_dialog() {
  if (!dialog_) return;
  // Emptied before the signals, so slots see no dialog and a second call returns early. A job
  // already submitted is not cancelled; its outcome still reaches finish().
  dialog_.reset();
  emit closed();
  emit changed();
}

void RedisDialogModel::submit_redis_dialog() {
  if (!dialog_ || dialog_busy(*dialog_)) return;
  auto request = validate_dialog(*dialog_, key_type_of_);
  if (!request) {
    host().show_toast(ToastKind::Error, request.error());
    return;
  }
  if (std::holds_alternative<dialog_request::Unchanged>(*request)) {
    close_redis_dialog();
    return;
  }
  // From here the busy test above turns away a second Enter or click until finish() clears it.
  set_dialog_busy(*dialog_, true);
  emit changed();
  const std::uint64_t serial = serial_;
  // The job and the outcome callback both use the request, so they share ownership. Text typed
  // after this point doesn't alter what is sent.
  auto shared = std::make_shared<DialogRequest>(std::move(*request));
  run_db_job(
      this, [client = client_, shared] { return run_dialog_request(*client, *shared); },
      [this, serial, shared](std::expected<void, std::string> outcome) {
        finish(serial, *shared, std::move(outcome));
      });
}

// The outcome belongs to the dialog that was submitted: a dialog opened meanwhile stays as it
// is, while the toast and the completion still run.
void RedisDialogModel::finish(std::uint64_t serial, const DialogRequest& request,
                              std::expected<void, std::string> outcome) {
  // If serial 7 was submitted and another dialog opened as 8, this is false and the new dialog is
  // neither closed nor released from busy.
  const bool same = dialog_ && serial == serial_;
  if (!outcome) {
    if (same) {
      set_dialog_busy(*dialog_, false);
      emit changed();
    }
    host().show_toast(ToastKind::Error, outcome.error());
    // The open key's writes: the panel must not go on showing a key that changed under it.
    const std::string* key = nullptr;
    // A TTL write without a loaded type isn't tied to the value panel, so its failure ends with
    // the toast. The same goes for create, rename and delete.
    if (const auto* t = std::get_if<dialog_request::SetTtl>(&request); t && t->loaded)
      key = &t->key;
    if (const auto* w = std::get_if<dialog_request::WriteItem>(&request)) key = &w->key;
    // Matched on the whole text: an error with anything added to it would leave the dialog open
    // and send no signal.
    if (key && outcome.error() == db::kRedisKeyGoneText) {
      if (same) close_redis_dialog();
      emit key_gone(*key);
    } else if (key && outcome.error() == db::kRedisKeyRetypedText) {
      if (same) close_redis_dialog();
      emit key_retyped(*key);
    }
    return;
  }
  // Closing comes first because the presenter then gives the window the focus; done afterwards, it
  // would take away any focus set by a completion slot.
  if (same) close_redis_dialog();
  complete(request);
}

// Reads only the request, since the dialog may be closed or replaced by now. A written item gets a
// signal but no toast.
void RedisDialogModel::complete(const DialogRequest& request) {
  std::visit(
      db::Overloaded{[this](const dialog_request::CreateKey& r) {
                       host().show_toast(ToastKind::Success, "Chave criada");
                       emit key_created(r.key_type, r.name);
                     },
                     [this](const dialog_request::RenameKey& r) {
                       host().show_toast(ToastKind::Success, "Chave renomeada");
                       emit key_renamed(r.key_type, r.current, r.new_name);
                     },
                     [this](const dialog_request::SetTtl& r) {
                       host().show_toast(ToastKind::Success, r.seconds ? "Validade alterada"
                                                                       : "A chave não expira mais");
                       emit ttl_changed(r.key);
                     },
                     [this](const dialog_request::WriteItem& r) { emit item_written(r.key); },
                     [this](const dialog_request::DeleteKeys& r) {
                       // The count is of the names requested: one name gives the fixed singular
                       // text, three give "3 chaves excluídas".
                       host().show_toast(ToastKind::Success,
                                         r.names.size() == 1
                                             ? std::string("Chave excluída")
                                             : fmt::format("{} chaves excluídas", r.names.size()));
                       emit keys_deleted(r.names);
                     },
                     [](const dialog_request::Unchanged&) {}},
      request);
}

}  // namespace tavoln::ui
