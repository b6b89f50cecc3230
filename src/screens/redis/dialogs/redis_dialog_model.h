// The Redis screen's one open key dialog without widgets: openers, typed texts, the submit
// that runs its job on the database pool, and the outcome. The screen owns one beside a
// RedisDialogPresenter and acts on its signals. UI thread only.
//
// Outgoing events (the screen connects them):
//   key_created(type, name)          add the key to the list and open it
//   key_renamed(type, old, new)      drop the old name from the list, add the new one, open it
//   keys_deleted(names)              drop the names from the list (closing the open value)
//   ttl_changed(name)                reload the open key's value (its TTL changed)
//   item_written(name)               reload the open key's value
//   key_gone(name)                   a TTL or item write found the key gone since it was
//                                    loaded: drop it from the list, leave its value
//   key_retyped(name)                ... found another type under the name: reload it
//   opened() / closed()              a dialog was opened (replacing any) / none is open now
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "screens/redis/dialogs/redis_dialog.h"

namespace tavoln::ui {

enum class DialogInput : std::uint8_t { Name, First, Second, Ttl };

class RedisDialogModel : public QObject {
  Q_OBJECT

 public:
  explicit RedisDialogModel(std::shared_ptr<db::RedisClient> client, QObject* parent = nullptr);

  const std::optional<RedisDialog>& dialog() const { return dialog_; }
  // Bumped by every opener: the view rebuilds when it changes.
  std::uint64_t dialog_serial() const { return serial_; }
  // The text of one input of the open dialog (empty when it has none).
  std::string input_text(DialogInput input) const;

  // --- what the screen tells the model ---
  // The key the value panel shows; the item dialog writes to it.
  void set_open_key(std::optional<std::string> key) { open_key_ = std::move(key); }
  // How a renamed key's type is found in the key list.
  void set_key_type_lookup(KeyTypeLookup lookup) { key_type_of_ = std::move(lookup); }

  // --- openers ---
  // Nothing on a read-only connection; the name starts from the key filter.
  void open_new_key_dialog(bool read_only, std::string_view key_filter = {});
  void open_rename_dialog(std::string name);
  // `ttl_ms`: the key's remaining TTL when known (prefilled in whole seconds).
  // `loaded`: the type the value panel shows of the key; the TTL then changes only on it.
  void open_ttl_dialog(std::string name, std::optional<std::int64_t> ttl_ms,
                       std::optional<db::RedisKeyType> loaded = {});
  // For a caller that does not know the TTL (the key menu): opens busy, reads PTTL and
  // prefills it, so that Enter cannot remove an expiry nobody saw.
  void open_ttl_dialog_reading(std::string name, std::optional<db::RedisKeyType> loaded = {});
  // For the open key; nothing when none is open.
  void open_add_item_dialog(db::RedisKeyType type, std::optional<db::CollectionItem> item);
  // Nothing for an empty list.
  void confirm_delete_keys(std::vector<std::string> names);

  // --- the open dialog's controls ---
  void set_input_text(DialogInput input, std::string text);
  // A type chip of the new key dialog.
  void set_new_key_type(db::RedisKeyType type);
  void apply_ttl_preset(std::size_t index);
  void set_list_at_head(bool at_head);
  void close_redis_dialog();
  void submit_redis_dialog();

 signals:
  void changed();
  void opened();
  void closed();
  void key_created(tavoln::db::RedisKeyType type, std::string name);
  void key_renamed(tavoln::db::RedisKeyType type, std::string old_name, std::string new_name);
  void keys_deleted(std::vector<std::string> names);
  void ttl_changed(std::string name);
  void item_written(std::string name);
  void key_gone(std::string name);
  void key_retyped(std::string name);

 private:
  void open(RedisDialog dialog);
  void finish(std::uint64_t serial, const DialogRequest& request,
              std::expected<void, std::string> outcome);
  void complete(const DialogRequest& request);

  std::shared_ptr<db::RedisClient> client_;
  std::optional<RedisDialog> dialog_;
  std::uint64_t serial_ = 0;
  std::optional<std::string> open_key_;
  KeyTypeLookup key_type_of_;
};

}  // namespace tavoln::ui
