// The Redis screen without widgets: the key browser it owns, the pane shown, the open key, the
// key menu with its entries, the filter debounce, the connection check, the database switch
// and the texts of the header, footer and status bar. RedisScreen draws it. UI thread only;
// server work runs as jobs on the database pool.
//
// Outgoing requests (the screen's children and the root view connect them):
//   key_opened(name)                  the value panel shows and loads this key
//   key_closed()                      the value panel goes; the key table shows again
//   value_reload_requested(name)      the open key's value is loaded again
//   rename_requested(name)            the rename dialog for this key
//   ttl_requested(name, ttl_ms)       the TTL dialog, starting from the key's known TTL
//   delete_requested(names)           the delete confirmation for these keys
//   new_key_requested()               the new key dialog (never on a read-only connection)
//   console_command_requested(text)   put this line into the console's input, focused, unrun
//   console_activated()               the console pane was chosen: open its connection, focus
//   server_shown_changed(shown)       the server pane became shown (refresh now) or hidden
//   title_changed()                   the window title changed (database switch)
//   go_home_requested()               "Fechar conexão"
// Incoming events from the children: add_key_and_open (created or renamed key),
// remove_keys (deleted or renamed away), console_data_changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QPoint>

#include "components/ui/icons.h"
#include "screens/redis/key_browser_model.h"
#include "store/connections.h"

class QTimer;

namespace tavoln::ui {

enum class RedisPane : std::uint8_t { Keys = 0, Console = 1, Server = 2 };

// What the key menu was opened on.
struct KeyMenuTarget {
  struct Folder {
    std::string path;
  };
  struct Key {
    db::RedisKeyType type;
    db::RedisKeyName name;
  };
  std::variant<Folder, Key> v;
};

struct KeyMenu {
  QPoint position;  // in the screen's coordinates
  KeyMenuTarget target;
};

enum class KeyMenuCommand : std::uint8_t {
  Open,
  CopyName,
  OpenInConsole,
  Rename,
  Ttl,
  Delete,
  CopyPattern,
  FilterFolder,
  DeleteFolderKeys,
};

// One row of the key menu; no command: a separator.
struct KeyMenuEntry {
  std::string label;
  std::optional<Icon> icon;
  std::optional<KeyMenuCommand> command;
  bool disabled = false;
  bool danger = false;
  friend bool operator==(const KeyMenuEntry&, const KeyMenuEntry&) = default;
};

// The console line that shows a key of this type: GET, HGETALL, LRANGE … 0 -1, …; the name
// quoted and escaped unless it is plain text without blanks, controls, quotes or backslashes.
std::string console_command_for_key(const db::RedisKeyType& type, std::string_view name);
// The SCAN pattern of every key below a folder: glob characters escaped, then sep and "*".
std::string folder_pattern(std::string_view path, std::string_view separator);
// The loaded keys whose display name lies below the folder, in load order.
std::vector<std::string> folder_keys(const std::vector<KeyEntry>& keys, std::string_view path,
                                     std::string_view separator);
// The entries of a menu on this target.
std::vector<KeyMenuEntry> key_menu_entries(const KeyMenuTarget& target, bool read_only,
                                           std::size_t folder_key_count);

// "{} chave{} no db{}", or "db{}" before the count is known.
std::string status_key_count_text(const std::optional<std::uint64_t>& total, std::uint32_t db);

class RedisScreenModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFilterDebounceMs = 300;
  static constexpr int kWatchIntervalMs = 15000;

  // `saved_id`: the saved connection the client was opened from, when known.
  RedisScreenModel(std::shared_ptr<db::RedisClient> client, std::optional<std::uint64_t> saved_id,
                   QObject* parent = nullptr);
  ~RedisScreenModel() override;

  KeyBrowserModel& browser() { return *browser_; }
  const KeyBrowserModel& browser() const { return *browser_; }
  const std::shared_ptr<db::RedisClient>& client() const { return client_; }

  // --- connection facts and texts ---
  bool read_only() const;
  std::uint32_t database() const;
  // The saved connection's name, else the target's short name.
  const std::string& display_name() const { return display_name_; }
  // "cache · db3".
  std::string title() const;
  // "Redis 7.2.4", after the category and "Somente leitura" when they apply.
  std::string subtitle() const;
  ConnectionColor connection_color() const { return color_; }
  std::string describe() const;
  // The status bar's right text: the target, the server kind and version.
  std::string server_text() const;
  bool cluster() const;
  bool connected() const { return browser_->server_reachable(); }
  // TLS was preferred and the server did not take it; the first time it is seen, a notice.
  bool without_tls() const;
  std::string status_key_text() const;
  // The key list's footer and empty texts.
  std::string counter_text() const;
  std::string more_label() const;
  // Empty while nothing is to be said.
  std::string empty_message() const;
  bool filter_active() const;
  // The key table's empty state (title and line), while it has no rows.
  std::pair<std::string, std::string> table_empty_texts() const;

  // --- panes and the open key ---
  RedisPane pane() const { return pane_; }
  void set_pane(RedisPane pane);
  bool server_shown() const { return server_shown_; }
  const db::RedisKeyName& current_key() const { return current_key_; }
  std::uint64_t value_generation() const { return value_generation_; }
  void open_key(const db::RedisKeyName& name);
  void close_key();

  // --- the key list ---
  bool grouped() const { return browser_->key_list().grouped(); }
  void toggle_grouped();
  // A row of the key list was clicked: a folder opens or closes, a key opens.
  void activate_row(std::size_t row);
  void activate_table_row(std::size_t row);
  // The type chip k: 0 "Todos", 1 to 6 the types.
  static const std::vector<std::optional<db::RedisKeyType>>& chip_types();
  void choose_chip(std::size_t chip);
  std::size_t selected_chip() const;

  // --- filter ---
  // Each change starts the 300 ms debounce again; Enter reloads at once.
  void set_filter_text(std::string text);
  void submit_filter();
  bool filter_debounce_pending() const;
  QTimer* filter_timer() const { return filter_timer_; }

  // --- header and footer ---
  void refresh();
  void request_new_key();
  void load_more();
  void close_connection() { emit go_home_requested(); }

  // --- key menu ---
  const std::optional<KeyMenu>& key_menu() const { return key_menu_; }
  void open_row_menu(std::size_t row, QPoint position);
  void open_key_menu(KeyMenuTarget target, QPoint position);
  // True when a menu was open.
  bool close_key_menu();
  std::vector<KeyMenuEntry> menu_entries() const;
  // Runs entry `index` of the open menu, then closes it; a disabled one does nothing.
  void run_menu_entry(std::size_t index);
  // Runs a menu command on the target it was drawn for (the menu may be closed by then).
  void run_menu_command(const KeyMenuTarget& target, KeyMenuCommand command);
  // Grows with every opening, so a view tells a new menu from the one it shows.
  std::uint64_t menu_serial() const { return menu_serial_; }

  // --- database ---
  void select_database(std::size_t index);
  // The connection check; the watch timer runs it every 15 s.
  void check_server();
  QTimer* watch_timer() const { return watch_timer_; }

  // --- events of the children ---
  void add_key_and_open(db::RedisKeyType type, const std::string& name);
  void remove_keys(const std::vector<std::string>& names);
  // A key the value panel found gone on loading: out of the list and the counts, while the
  // panel goes on saying so.
  void drop_missing_key(const std::string& name);
  void console_data_changed();
  // A dialog changed the key's TTL or items: its value and its key table row are read again.
  void key_written(const std::string& name);
  // The key's table row reads its metadata again (after its value was loaded, or found gone);
  // `read_as`, the type the value was loaded as, replaces the listed one.
  void refresh_key_meta(const std::string& name,
                        const std::optional<db::RedisKeyType>& read_as = std::nullopt);

 signals:
  void changed();
  void key_opened(tavoln::db::RedisKeyName name);
  void key_closed();
  void value_reload_requested(tavoln::db::RedisKeyName name);
  void rename_requested(std::string name);
  void ttl_requested(std::string name, std::optional<std::int64_t> ttl_ms);
  void delete_requested(std::vector<std::string> names);
  void new_key_requested();
  void console_command_requested(std::string text);
  void console_activated();
  void server_shown_changed(bool shown);
  // The filter's text was set from the menu; the view puts it into its field.
  void filter_text_set(std::string text);
  // A failed switch: the selector shows the current database again.
  void database_selection_reset();
  void title_changed();
  void go_home_requested();

 private:
  void note_plain_session();
  void run_key_command(KeyMenuCommand command, const KeyMenuTarget::Key& key);
  void run_folder_command(KeyMenuCommand command, const KeyMenuTarget::Folder& folder);
  void apply_database_switch(std::uint32_t database, std::optional<std::string> error);

  std::shared_ptr<db::RedisClient> client_;
  KeyBrowserModel* browser_;
  db::DbTarget target_;
  std::string display_name_;
  std::string category_;
  ConnectionColor color_ = ConnectionColor::Default;
  RedisPane pane_ = RedisPane::Keys;
  bool server_shown_ = false;
  bool tls_notice_shown_ = false;
  db::RedisKeyName current_key_;
  std::uint64_t value_generation_ = 0;
  std::optional<KeyMenu> key_menu_;
  std::uint64_t menu_serial_ = 0;
  QTimer* filter_timer_;
  QTimer* watch_timer_;
};

}  // namespace tavoln::ui
