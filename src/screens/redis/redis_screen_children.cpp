// The Redis screen's children: the open key's value panel, the console and server panes and
// the key dialogs, made with the screen and wired to its model both ways. UI thread only.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/menu/menu.h"
#include "components/ui/modal.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_view.h"
#include "screens/redis/dialogs/redis_dialog_model.h"
#include "screens/redis/dialogs/redis_dialog_view.h"
#include "screens/redis/redis_screen.h"
#include "screens/redis/server/server_view.h"
#include "screens/redis/value/value_model.h"
#include "screens/redis/value/value_panel.h"

namespace tavoln::ui {

// Builds the console, the server pane, the dialogs and the value panel on the one client the model
// holds, and routes every signal between them. Requests from the screen model go down to a child;
// what the dialogs and the value model report comes back as calls on the screen model, which alone
// changes the key list and the open key. The value model's own rename, delete, TTL and item
// requests go straight to the dialogs, so the dialogs have to exist before those connections are
// made.
void RedisScreen::attach_children() {
  RedisScreenModel* m = model_.get();
  const std::shared_ptr<db::RedisClient>& client = m->client();

  console_ = new ConsoleView(client);
  // The third argument is the context object: Qt drops the connection when it is destroyed, so the
  // lambda cannot run for a console that is gone.
  connect(m, &RedisScreenModel::console_activated, console_, [this] {
    console_->model().open_connection();
    console_->focus_input();
  });
  // The menu's "Abrir no console" switches the pane first, so console_activated has already asked
  // for the connection when this text arrives. The line is only placed in the input; the user runs
  // it.
  connect(m, &RedisScreenModel::console_command_requested, console_,
          [this](const std::string& text) {
            console_->model().set_input_text(text);
            console_->focus_input();
          });
  connect(&console_->model(), &ConsoleModel::data_changed, m, [m] { m->console_data_changed(); });

  server_ = new ServerView(client);
  connect(m, &RedisScreenModel::server_shown_changed, server_,
          [this](bool shown) { server_->set_shown(shown); });

  dialogs_ = new RedisDialogModel(client, this);
  dialog_presenter_ = new RedisDialogPresenter(*dialogs_, this);
  // A name the list does not hold yields a default-made type. The lookup keeps a bare pointer to
  // the model, so the model must outlive its use.
  dialogs_->set_key_type_lookup([m](const std::string& name) {
    const KeyEntry* listed = m->browser().key_list().find(name);
    return listed ? listed->key_type : db::RedisKeyType{};
  });
  // The name is dereferenced without a check because open_key() returns before emitting when the
  // name is null.
  connect(m, &RedisScreenModel::key_opened, dialogs_,
          [this](const db::RedisKeyName& name) { dialogs_->set_open_key(*name); });
  connect(m, &RedisScreenModel::key_closed, dialogs_,
          [this] { dialogs_->set_open_key(std::nullopt); });
  connect(m, &RedisScreenModel::rename_requested, dialogs_,
          [this](const std::string& name) { dialogs_->open_rename_dialog(name); });
  connect(m, &RedisScreenModel::ttl_requested, this, &RedisScreen::open_ttl_dialog);
  connect(m, &RedisScreenModel::delete_requested, dialogs_,
          [this](const std::vector<std::string>& names) { dialogs_->confirm_delete_keys(names); });
  connect(m, &RedisScreenModel::new_key_requested, dialogs_, [this, m] {
    dialogs_->open_new_key_dialog(m->read_only(), m->browser().filter_input());
  });
  connect(dialogs_, &RedisDialogModel::key_created, m,
          [m](const db::RedisKeyType& type, const std::string& name) {
            m->add_key_and_open(type, name);
          });
  // The old entry goes first. With "a" open and renamed to "b", remove_keys() closes "a" and emits
  // key_closed, then key_opened follows for "b"; in the other order the close would hit the key
  // just opened.
  connect(
      dialogs_, &RedisDialogModel::key_renamed, m,
      [m](const db::RedisKeyType& type, const std::string& old_name, const std::string& new_name) {
        m->remove_keys({old_name});
        m->add_key_and_open(type, new_name);
      });
  connect(dialogs_, &RedisDialogModel::keys_deleted, m,
          [m](const std::vector<std::string>& names) { m->remove_keys(names); });
  value_ = new ValueModel(client, this);
  value_panel_ = new ValuePanel(*value_);
  connect(m, &RedisScreenModel::key_opened, value_,
          [this](const db::RedisKeyName& name) { value_->open_key(name); });
  connect(m, &RedisScreenModel::value_reload_requested, value_,
          [this](const db::RedisKeyName& name) { value_->load_key_value(name); });
  // A close can start on either side. When the value model closed first, value() is expected to be
  // empty and nothing is closed again; when the screen closed first, a closed signal coming back
  // finds no current key in close_key() and ends there.
  connect(m, &RedisScreenModel::key_closed, value_, [this] {
    if (value_->value()) value_->close();
  });
  connect(value_, &ValueModel::closed, m, [m] { m->close_key(); });
  connect(value_, &ValueModel::metadata_refresh_wanted, m,
          [m](const std::string& name, const std::optional<db::RedisKeyType>& type) {
            m->refresh_key_meta(name, type);
          });
  // Only the list entry is dropped and the key stays open, whereas key_gone below goes through
  // remove_keys(), which also closes the key if it is the open one.
  connect(value_, &ValueModel::key_missing, m,
          [m](const std::string& name) { m->drop_missing_key(name); });
  connect(value_, &ValueModel::key_gone, m,
          [m](const std::string& name) { m->remove_keys({name}); });
  connect(value_, &ValueModel::rename_requested, dialogs_,
          [this](const std::string& name) { dialogs_->open_rename_dialog(name); });
  connect(value_, &ValueModel::delete_requested, dialogs_,
          [this](const std::string& name) { dialogs_->confirm_delete_keys({name}); });
  connect(value_, &ValueModel::ttl_requested, this, &RedisScreen::open_ttl_dialog);
  // No item means a new one is added; the edit connection below opens the same dialog with the
  // item to change. The key's name is not passed on in either case.
  connect(value_, &ValueModel::add_item_requested, dialogs_,
          [this](const std::string&, const db::RedisKeyType& type) {
            dialogs_->open_add_item_dialog(type, std::nullopt);
          });
  connect(value_, &ValueModel::edit_item_requested, dialogs_,
          [this](const std::string&, const db::RedisKeyType& type, const db::CollectionItem& item) {
            dialogs_->open_add_item_dialog(type, item);
          });

  connect(dialogs_, &RedisDialogModel::ttl_changed, m,
          [m](const std::string& name) { m->key_written(name); });
  connect(dialogs_, &RedisDialogModel::item_written, m,
          [m](const std::string& name) { m->key_written(name); });
  connect(dialogs_, &RedisDialogModel::key_gone, m,
          [m](const std::string& name) { m->remove_keys({name}); });
  connect(dialogs_, &RedisDialogModel::key_retyped, m,
          [m](const std::string& name) { m->key_written(name); });
}

// Both the key menu and the value panel end here. It reads value_, so it may run only once
// attach_children() has created the value model.
void RedisScreen::open_ttl_dialog(const std::string& name, std::optional<std::int64_t> ttl_ms) {
  // Without a known TTL the dialog reads it first, so Enter never drops an expiry nobody saw.
  // The key the value panel shows changes its TTL only as loaded.
  std::optional<db::RedisKeyType> loaded;
  // The type is handed over only if the panel has metadata and shows this very key. For a TTL
  // request from the menu on "b" while "a" is shown, loaded stays empty.
  if (const auto& v = value_->value(); v && v->meta && v->key && *v->key == name)
    loaded = v->meta->key_type;
  if (ttl_ms) {
    dialogs_->open_ttl_dialog(name, ttl_ms, std::move(loaded));
  } else {
    dialogs_->open_ttl_dialog_reading(name, std::move(loaded));
  }
}

}  // namespace tavoln::ui
