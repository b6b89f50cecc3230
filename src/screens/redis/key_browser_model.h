// The Redis screen's key browser without widgets: the listing in load steps (load_keys,
// apply_key_page), reloads that drop older steps by `keys_generation`, the key list and its
// folder tree, the key table rows and their metadata, and the upkeep after deletes, renames
// and new keys. Server work runs on the database pool; state changes on the UI thread only.
// The key table view reports its rows on screen by show_key_table_rows: only those rows'
// metadata is fetched (the first rows until it does). Each applied step starts the next one
// before it is merged, so the merge overlaps the server's work; that step's result waits,
// briefly, for load_keys and is dropped by a reload and by any change to the keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QObject>

#include "db/redis/key_meta.h"
#include "db/redis/key_scan.h"
#include "db/redis_client.h"
#include "screens/redis/key_list.h"
#include "screens/redis/key_table.h"

namespace tavoln::ui {

struct DbSelector {
  std::vector<std::string> options;
  std::optional<std::size_t> selected;
};

// The database selector's labels: "db{i}", or "db{i} · {n} chave(s)" where a count is known;
// at most 256.
std::vector<std::string> database_labels(
    std::uint32_t databases, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& counts);

// The rows of metadata a listing fetches before its table reports its own rows in view.
inline constexpr std::size_t kKeyTableRowsShown = 100;

using KeyMetaResult =
    std::expected<std::vector<std::pair<std::shared_ptr<const std::string>, db::RedisKeyMeta>>,
                  std::string>;

class KeyBrowserModel : public QObject {
  Q_OBJECT

 public:
  explicit KeyBrowserModel(std::shared_ptr<db::RedisClient> client, QObject* parent = nullptr);

  // --- state, read by the view ---
  const KeyList& key_list() const { return list_; }
  const std::vector<KeyEntry>& keys() const { return list_.keys(); }
  const KeyOrder& key_order() const { return list_.key_order(); }
  std::uint64_t keys_generation() const { return keys_generation_; }
  bool keys_loading() const { return keys_loading_; }
  bool scan_started() const { return scan_started_; }
  std::uint64_t scan_cursor() const { return scan_cursor_; }
  // More keys wait on the server: "Procurar mais" / "Carregar mais" applies.
  bool more_keys() const { return scan_started_ && (scan_cursor_ != 0 || scan_ahead_); }
  const std::optional<std::string>& keys_error() const { return keys_error_; }
  const std::optional<std::uint64_t>& total_keys() const { return total_keys_; }
  const DbSelector& db_selector() const { return db_selector_; }
  bool server_reachable() const { return server_reachable_; }
  const std::string& filter_input() const { return filter_input_; }
  const std::optional<db::RedisKeyType>& type_filter() const { return type_filter_; }
  const db::RedisKeyMeta* key_meta(std::string_view name) const;
  std::size_t key_meta_count() const { return key_meta_.size(); }

  // The key table: one row per listed key, in key_order.
  std::size_t key_table_row_count() const { return list_.key_order().size(); }
  KeyTableRow key_table_row(std::size_t row) const;

  // --- operations ---
  // The filter text as typed; the screen's debounce or Enter then calls reload_keys.
  void set_filter_input(std::string text) { filter_input_ = std::move(text); }
  // Reloads when the type differs.
  void set_type_filter(std::optional<db::RedisKeyType> type);
  void reload_keys();
  void load_keys();
  // The result of the step started under `generation`.
  void apply_key_page(std::uint64_t generation, std::expected<db::RedisKeyPage, std::string> page);
  // The key table rows in view (from `first`, `count` of them): the ones without metadata get
  // it now, and again after each step and change that moves other keys into them.
  void show_key_table_rows(std::size_t first, std::size_t count);
  // The rows in view read their metadata again (something may have changed them).
  void reload_shown_key_meta();
  void load_key_table_meta(std::vector<KeyEntry> entries);
  void apply_key_table_meta(std::uint64_t generation, KeyMetaResult result);
  // After keys were deleted (or renamed away from these names).
  void remove_keys_from_list(const std::vector<std::string>& names);
  // After a key was created (or renamed to this name): listed once, its folders opened, its
  // metadata fetched. Opening its value is the screen's.
  void add_key(db::RedisKeyType type, const std::string& name);
  // After the key was read as `type` (another client may have retyped it): its badge and
  // metadata follow.
  void key_read_as(const std::string& name, const db::RedisKeyType& type);
  void toggle_folder(const std::string& path);
  void set_grouped(bool grouped);
  // After a database switch every folder starts closed.
  void clear_expanded_folders();
  // The selector's choice (none when the database has no option).
  void set_selected_database(std::uint32_t database);
  // The connection check: PING, then server_reachable.
  void check_server();
  // The step's limits; tests shorten them or give a clock of their own.
  void set_scan_limits(db::RedisScanLimits limits) { limits_ = std::move(limits); }
  // Forgets the step started ahead (another database is being selected, keys changed): the
  // next load_keys asks the server again.
  void drop_next_step();
  // A step started ahead is running or waits for load_keys; it has answered (tests).
  bool next_step_pending() const { return next_.has_value(); }
  bool next_step_ready() const { return next_ && next_->page; }

 signals:
  void changed();

 private:
  void build_key_tree();
  // The current database's count in the selector moved by `delta` keys (deletes, new keys).
  void shift_database_count(std::int64_t delta);
  // Fetches the metadata of the rows in view that have none and none on its way.
  void load_shown_key_meta();
  // The rows in view whose metadata is not on its way (and, unless `again`, not loaded).
  std::vector<KeyEntry> shown_keys_wanting_meta(bool again) const;
  // Starts the step after the page being applied, from its cursor and names sent ahead.
  void start_next_step(std::uint64_t cursor, std::optional<std::vector<std::string>> ahead);
  void next_step_done(std::uint64_t id, std::expected<db::RedisKeyPage, std::string> page);
  // Applies a page on the next turn of the event loop, not inside load_keys's caller.
  void post_key_page(std::expected<db::RedisKeyPage, std::string> page);

  std::shared_ptr<db::RedisClient> client_;
  db::RedisScanLimits limits_;
  KeyList list_;
  std::unordered_map<std::string_view, db::RedisKeyMeta> key_meta_;  // views into list_'s names
  std::unordered_set<std::string> meta_requested_;  // on its way, this generation
  std::size_t shown_first_ = 0;
  std::size_t shown_count_ = kKeyTableRowsShown;
  std::uint64_t keys_generation_ = 0;
  std::uint64_t scan_cursor_ = 0;  // after scan_ahead_
  // The names of the SCAN the last step sent ahead, typed and listed by the next step.
  std::optional<std::vector<std::string>> scan_ahead_;
  // The step started ahead of load_keys.
  struct NextStep {
    std::uint64_t id = 0;
    bool wanted = false;  // load_keys asked while it ran
    std::optional<std::expected<db::RedisKeyPage, std::string>> page;  // once it is done
    std::chrono::steady_clock::time_point done_at;
  };
  std::optional<NextStep> next_;
  std::uint64_t next_step_ids_ = 0;
  bool scan_started_ = false;
  bool keys_loading_ = false;
  std::optional<std::string> keys_error_;
  std::optional<std::uint64_t> total_keys_;
  DbSelector db_selector_;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> keyspace_;  // the selector's counts
  bool server_reachable_ = true;
  std::string filter_input_;
  std::optional<db::RedisKeyType> type_filter_;
};

}  // namespace tavoln::ui
