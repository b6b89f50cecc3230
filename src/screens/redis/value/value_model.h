// The open key's value without widgets: opening and reloading a key (each load takes a new
// `value_generation`; results of older loads, or of another key, are dropped), the string
// editor's forms and save, collection pages, the two-click item removal (an item's edit is the
// item dialog's), the TTL countdown. Server work, and the forms of a large string, run on
// the database pool through ui::run_db_job and are applied on the UI thread; state changes on
// the UI thread only. Toasts go through host().
//
// What the screen connects (outgoing requests):
//   rename_requested(key)                 open the rename dialog for the key
//   delete_requested(key)                 confirm deleting this one key
//   ttl_requested(key, ttl_ms)            open the TTL dialog (none: no expiry)
//   add_item_requested(key, type)         open the add-item dialog for the collection
//   edit_item_requested(key, type, item)  open the item dialog in edit mode with a copy
//   key_missing(key)                      the server no longer has the key: drop it from
//                                         the list (the panel shows "A chave não existe mais")
//   key_gone(key)                         a write found the key gone since it was loaded:
//                                         drop it from the list; the panel then closes
//   metadata_refresh_wanted(key, type)    after every applied load: refresh the key table row
//                                         of this key (type none when the load failed or
//                                         the key is gone)
//   closed()                              the panel was closed ("key-back"): show the table
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QTimer;

#include "db/redis/value_io.h"
#include "db/redis_client.h"
#include "screens/redis/value/value_state.h"

namespace tavoln::ui {

class ValueModel : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ValueModel(std::shared_ptr<db::RedisClient> client, QObject* parent = nullptr);
  ~ValueModel() override;

  // --- state, read by the view ---
  const std::optional<ValueState>& value() const { return value_; }
  const db::RedisKeyName& current_key() const { return current_key_; }
  std::uint64_t value_generation() const { return value_generation_; }
  bool read_only() const;
  // A fetch, page or edit job runs (tests wait on it).
  bool busy() const { return jobs_ > 0; }
  // Grows whenever the content is replaced (a key opened or closed, a fetch applied), not
  // when a further page is appended; the lists start at the top again on a change.
  std::uint64_t content_revision() const { return content_revision_; }
  const StringValue* string_value() const;
  // The TTL counts down once a second while a key with a TTL is shown, and not otherwise.
  bool ttl_counting() const;
  const CollectionValue* collection() const;

  // The string editor: the text the model holds for it (the user's edits included), a counter
  // that grows whenever the model puts a new text there (load, form switch, discard), and
  // how it is shown.
  const std::string& editor_text() const { return editor_text_; }
  std::uint64_t editor_revision() const { return editor_revision_; }
  bool editor_read_only() const;
  bool editor_json() const;
  // The editor's text differs from the baseline: "alterado", "Descartar", "Salvar" enabled.
  bool editor_changed() const;
  // The hex form of a large value is drawn row by row (hex_line) instead of in the editor.
  bool hex_rows() const;
  std::size_t hex_line_count() const;
  std::string hex_line(std::size_t line) const;
  // A large text or JSON form is drawn as rows (text_row_starts) until show_whole_text.
  bool text_rows() const;
  void show_whole_text();
  // The rows drawn instead of the editor, hex or text.
  std::size_t row_count() const;
  std::string row_text(std::size_t row) const;

  // --- operations ---
  void open_key(const db::RedisKeyName& name);
  void load_key_value(const db::RedisKeyName& name);
  void reload();  // "key-reload": load_key_value of the open key
  void close();   // "key-back"
  // The result of the fetch started under `generation` for `key`.
  void apply_key_value(std::uint64_t generation, const db::RedisKeyName& key,
                       db::RedisFetchedValue result);

  // The editor's text as the user left it (the view reports every change).
  void edit_text(std::string text);
  void switch_format(ValueFormat format);
  void save();
  void discard();

  void load_more();
  void apply_more_items(std::uint64_t generation,
                        std::expected<db::CollectionPage, std::string> page);
  // First click arms the item, a second click on it removes it.
  void remove_item_clicked(std::size_t index);

  // Requests that leave for the screen (signals below), with what they need.
  void request_rename();
  void request_delete();
  void request_ttl();
  void request_add_item();
  void request_edit_item(std::size_t index);
  void copy_key_name();
  void copy_item(std::size_t index);

  // The countdown's clock (steady_clock unless a test drives it) and one step of it, which the
  // 1 s timer runs: the TTL shown is the time left; at zero the key is loaded again, and one
  // the server no longer has leaves the panel.
  void set_clock(Clock clock) { clock_ = std::move(clock); }
  void tick_ttl();

 signals:
  void changed();
  void rename_requested(std::string key);
  void delete_requested(std::string key);
  void ttl_requested(std::string key, std::optional<std::int64_t> ttl_ms);
  void add_item_requested(std::string key, db::RedisKeyType type);
  void edit_item_requested(std::string key, db::RedisKeyType type, db::CollectionItem item);
  void key_missing(std::string key);
  void key_gone(std::string key);
  void metadata_refresh_wanted(std::string key, std::optional<db::RedisKeyType> type);
  void closed();

 private:
  void apply_fetched(std::uint64_t generation, const db::RedisKeyName& key,
                     db::RedisFetchedValue result, std::optional<PreparedString> prepared,
                     bool json_laid_out);
  void fill_string_editor(PreparedString p);
  // A form built for the content of `revision`; dropped when the content changed since.
  void apply_form(std::uint64_t revision, ValueFormat format,
                  std::expected<std::string, std::string> text,
                  std::optional<std::vector<std::size_t>> rows = std::nullopt);
  // A write's failure: toasted; a key gone since it was loaded leaves the panel, another type
  // under its name is loaded as it is now.
  void write_failed(const std::string& error);
  void leave_gone_key();
  void count_ttl_from_meta();
  void stop_ttl();
  void put_editor_text(std::string text);
  bool same_key(const db::RedisKeyName& key) const;

  std::shared_ptr<db::RedisClient> client_;
  std::optional<ValueState> value_;
  db::RedisKeyName current_key_;
  std::uint64_t value_generation_ = 0;
  std::string editor_text_;
  std::uint64_t editor_revision_ = 0;
  std::uint64_t content_revision_ = 0;
  int jobs_ = 0;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  QTimer* ttl_timer_;
  std::optional<std::chrono::steady_clock::time_point> ttl_deadline_;
  bool expiring_ = false;  // the reload at the countdown's zero runs
};

}  // namespace tavoln::ui
