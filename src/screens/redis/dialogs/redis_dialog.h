// The Redis key dialogs without widgets: RedisDialog with its typed texts, the openers'
// prefills, each kind's labels, and the submit check that yields the job's request.
// Used by RedisDialogModel and its view; pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/redis/item_edits.h"
#include "db/redis/key_commands.h"
#include "db/redis_client.h"

namespace tavoln::ui {

namespace redis_dialog {
// A key together with its first item and an optional expiry.
struct CreateKey {
  db::RedisKeyType key_type;
  std::string name;    // name_input
  std::string first;   // first_input
  std::string second;  // second_input
  std::string ttl;     // ttl_input
  bool busy = false;
};
struct RenameKey {
  std::string key;   // the current name, bytes
  std::string name;  // name_input: the display text of the name
  bool busy = false;
};
struct SetTtl {
  std::string key;
  std::string ttl;  // ttl_input
  bool busy = false;
  std::optional<db::RedisKeyType> loaded;  // the type the value panel shows of the key
};
// Adds an item to the open collection (no edited_item) or changes one.
struct WriteItem {
  std::optional<db::CollectionItem> edited_item;
  db::RedisKeyType key_type;
  std::string key;
  std::string first;
  std::string second;
  bool at_head = false;  // a new list item goes to the head
  bool escaped = false;  // the inputs hold escaped bytes
  bool busy = false;
};
struct DeleteKeys {
  std::vector<std::string> keys_to_delete;  // at least one
  bool busy = false;
};
}  // namespace redis_dialog

using RedisDialog =
    std::variant<redis_dialog::CreateKey, redis_dialog::RenameKey, redis_dialog::SetTtl,
                 redis_dialog::WriteItem, redis_dialog::DeleteKeys>;

bool dialog_busy(const RedisDialog& dialog);
void set_dialog_busy(RedisDialog& dialog, bool busy);

// --- what the jobs receive --------------------------------------------------------------

namespace dialog_request {
using CreateKey = db::RedisNewKey;
struct RenameKey {
  std::string current;
  std::string new_name;
  db::RedisKeyType key_type;
};
struct SetTtl {
  std::string key;
  std::optional<std::uint64_t> seconds;
  std::optional<db::RedisKeyType> loaded;  // given: only on the key as loaded
};
using WriteItem = db::RedisItemWrite;
struct DeleteKeys {
  std::vector<std::string> names;
};
// A rename onto the same name: the dialog closes and nothing is sent.
struct Unchanged {};
}  // namespace dialog_request

using DialogRequest =
    std::variant<dialog_request::CreateKey, dialog_request::RenameKey, dialog_request::SetTtl,
                 dialog_request::WriteItem, dialog_request::DeleteKeys, dialog_request::Unchanged>;

// --- validation -------------------------------------------------------------------------

// Seconds of a typed TTL; none (empty text) means no expiry.
std::expected<std::optional<std::uint64_t>, std::string> parse_ttl_seconds(std::string_view text);
// True when the inputs show `bytes` escaped (not UTF-8, or control characters).
bool needs_escaped_form(std::string_view bytes);

// The key type of a name as the key list knows it (string when it is not listed).
using KeyTypeLookup = std::function<db::RedisKeyType(const std::string& name)>;

// The request of a submitted dialog, or the message the error toast shows.
std::expected<DialogRequest, std::string> validate_dialog(const RedisDialog& dialog,
                                                          const KeyTypeLookup& key_type_of);

// --- openers ----------------------------------------------------------------------------

// The new key's name from the key filter: trimmed, trailing '*' removed, empty when a
// wildcard is left.
std::string new_key_name_prefill(std::string_view key_filter);
// Whole seconds rounded up; empty without a TTL (or a negative one).
std::string ttl_prefill(std::optional<std::int64_t> ttl_ms);

redis_dialog::CreateKey make_create_key_dialog(std::string_view key_filter);
redis_dialog::RenameKey make_rename_dialog(std::string key);
redis_dialog::SetTtl make_ttl_dialog(std::string key, std::optional<std::int64_t> ttl_ms,
                                     std::optional<db::RedisKeyType> loaded = {});
redis_dialog::WriteItem make_write_item_dialog(std::string key, db::RedisKeyType type,
                                               std::optional<db::CollectionItem> item);
redis_dialog::DeleteKeys make_delete_dialog(std::vector<std::string> names);

// --- what the views show ----------------------------------------------------------------

// Label (and placeholder) of the first and second inputs; an empty second means the second
// input is not shown.
struct ItemInputTexts {
  std::string first;
  std::string second;
};
ItemInputTexts create_key_input_texts(const db::RedisKeyType& type);
ItemInputTexts write_item_input_texts(const db::RedisKeyType& type);
// Hash and stream name a field first (one line, no box).
bool first_input_is_field(const db::RedisKeyType& type);
bool has_second_input(const db::RedisKeyType& type);

// The six types the new key dialog offers, in chip order.
std::vector<db::RedisKeyType> new_key_types();

struct TtlPreset {
  std::string label;
  std::uint32_t seconds;
};
const std::vector<TtlPreset>& ttl_presets();

std::string dialog_title(const RedisDialog& dialog);
std::string dialog_ok_label(const RedisDialog& dialog);
int dialog_panel_width(const RedisDialog& dialog);

// The delete confirmation's lines: the first five names (display text) and, for more,
// "… e mais {}".
inline constexpr std::size_t kDeleteNamesShown = 5;
std::vector<std::string> delete_name_lines(const std::vector<std::string>& names);
std::optional<std::string> delete_more_line(const std::vector<std::string>& names);

}  // namespace tavoln::ui
