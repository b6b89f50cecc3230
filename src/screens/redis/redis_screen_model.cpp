// The Redis screen's state and operations.
#include "screens/redis/redis_screen_model.h"

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/open.h"
#include "db/redis/key_commands.h"
#include "db/redis/key_meta.h"
#include "db/redis/resp_text.h"
#include "db/redis_client.h"
#include "host/host.h"
#include "store/identity.h"
#include "store/saved_lookup.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

// Plain text the console's tokenizer takes as one word as it stands.
bool plain_console_word(std::string_view name) {
  // An empty name would vanish from the command line, so it is refused here and the caller writes
  // it as "" in quotes.
  if (name.empty() || !db::is_valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = db::decode_utf8(name, i, cp);
    // A decode length of zero would leave i where it is and the loop would never end.
    if (n == 0) return false;
    // Blanks would split the name into two words, and quotes or a backslash would be read as
    // quoting. The ranges are the ASCII controls, DEL and the C1 controls. So user:1 passes, while
    // "my key" does not.
    if (db::is_unicode_whitespace(cp) || cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == '"' ||
        cp == '\'' || cp == '\\')
      return false;
    i += n;
  }
  return true;
}

// Only exactly one is singular; zero takes the "s" as well.
std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// TYPE is the fallback for kinds without a reading command of their own. A list named "a b" gives
// LRANGE "a b" 0 -1: the key sits between the command and its range.
std::string console_command_for_key(const db::RedisKeyType& type, std::string_view name) {
  std::string word = "TYPE", suffix;
  switch (type.kind) {
    case Kind::String: word = "GET"; break;
    case Kind::Hash: word = "HGETALL"; break;
    case Kind::List: word = "LRANGE", suffix = " 0 -1"; break;
    case Kind::Set: word = "SMEMBERS"; break;
    case Kind::ZSet: word = "ZRANGE", suffix = " 0 -1"; break;
    // Streams are cut at the first 100 entries, unlike the list and sorted set ranges, which ask
    // for everything.
    case Kind::Stream: word = "XRANGE", suffix = " - + COUNT 100"; break;
    case Kind::Other: break;
  }
  const std::string key =
      plain_console_word(name) ? std::string(name) : "\"" + db::escape_bytes(name) + "\"";
  return word + " " + key + suffix;
}

// Only the path is escaped, so that its own glob characters match literally while the final star
// stays a wildcard: path a*b with separator ":" gives a\*b:*.
std::string folder_pattern(std::string_view path, std::string_view separator) {
  std::string out;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.append(separator);
  out.push_back('*');
  return out;
}

// Matching uses the display text, the form a folder's path is in, but the result carries the raw
// names, which the delete request needs. The separator belongs to the prefix, so folder "user"
// takes "user:1" and leaves "users:1".
std::vector<std::string> folder_keys(const std::vector<KeyEntry>& keys, std::string_view path,
                                     std::string_view separator) {
  const std::string prefix = std::string(path) + std::string(separator);
  std::vector<std::string> out;
  for (const KeyEntry& k : keys)
    if (db::bytes_display_text(*k.name).starts_with(prefix)) out.push_back(*k.name);
  return out;
}

std::vector<KeyMenuEntry> key_menu_entries(const KeyMenuTarget& target, bool read_only,
                                           std::size_t folder_key_count) {
  using C = KeyMenuCommand;
  // The position of an entry is the index run_menu_entry() takes, and the empty entries count too,
  // though they have no command. On a read-only connection the writing entries stay in place,
  // disabled, so the indexes do not shift.
  return std::visit(
      db::Overloaded{
          [&](const KeyMenuTarget::Key&) {
            return std::vector<KeyMenuEntry>{
                {"Abrir", Icon::Eye, C::Open},
                {"Copiar o nome", Icon::Copy, C::CopyName},
                {"Abrir no console", Icon::Code, C::OpenInConsole},
                {},
                {"Renomear…", Icon::Pencil, C::Rename, read_only},
                {"Validade (TTL)…", Icon::Clock, C::Ttl, read_only},
                {"Excluir…", Icon::Trash, C::Delete, read_only, true},
            };
          },
          [&](const KeyMenuTarget::Folder&) {
            // The count covers loaded keys only, as the label says; with none loaded the delete
            // entry is disabled.
            return std::vector<KeyMenuEntry>{
                {"Copiar o padrão", Icon::Copy, C::CopyPattern},
                {"Filtrar por esta pasta", Icon::Filter, C::FilterFolder},
                {},
                {"Excluir as " + std::to_string(folder_key_count) + " chaves carregadas…",
                 Icon::Trash, C::DeleteFolderKeys, read_only || folder_key_count == 0, true},
            };
          },
      },
      target.v);
}

// A total of 1 on database 0 gives "1 chave no db0"; an unknown total gives just "db0", which
// keeps it apart from a known zero.
std::string status_key_count_text(const std::optional<std::uint64_t>& total, std::uint32_t db) {
  if (!total) return "db" + std::to_string(db);
  return std::to_string(*total) + " chave" + plural(*total) + " no db" + std::to_string(db);
}

// --- construction -------------------------------------------------------------------------

RedisScreenModel::RedisScreenModel(std::shared_ptr<db::RedisClient> client,
                                   std::optional<std::uint64_t> saved_id, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      browser_(new KeyBrowserModel(client_, this)),
      target_(db::connection_identity(*client_)),
      filter_timer_(new QTimer(this)),
      watch_timer_(new QTimer(this)) {
  // target_ was filled from the client in the initializer list, so the lookup has both the id and
  // the target. Without a match the category stays empty and subtitle() leaves it out.
  const SavedConnection* saved =
      find_saved_connection(host().connection_store(), saved_id, target_);
  display_name_ = saved ? saved->name : target_short_name(target_);
  if (saved) {
    category_ = saved->category;
    color_ = saved->color;
  }
  // The TLS state is looked at on every browser change, not just at the start, so a session that
  // turns out later to run without TLS is still announced.
  connect(browser_, &KeyBrowserModel::changed, this, [this] {
    note_plain_session();
    emit changed();
  });
  // Single shot, so that a pause in typing leads to one reload and not to a repeating one.
  filter_timer_->setSingleShot(true);
  filter_timer_->setInterval(kFilterDebounceMs);
  connect(filter_timer_, &QTimer::timeout, this, [this] { browser_->reload_keys(); });
  watch_timer_->setInterval(kWatchIntervalMs);
  connect(watch_timer_, &QTimer::timeout, this, [this] { check_server(); });
  // The first check comes one full interval after construction; the reload below is what contacts
  // the server at the start.
  watch_timer_->start();
  note_plain_session();
  // Signals sent during construction reach no outside listener yet, so a view has to read the
  // state once itself after connecting.
  browser_->reload_keys();
}

// The browser and both timers have this object as their parent, so Qt deletes them with it.
RedisScreenModel::~RedisScreenModel() = default;

// A man in the middle can make "prefer" fall back to plain text: the user hears it once.
void RedisScreenModel::note_plain_session() {
  // The flag is set only when the notice is shown, so the test goes on until a session without TLS
  // is seen and then stays silent for the life of this model.
  if (tls_notice_shown_ || !client_->without_tls()) return;
  tls_notice_shown_ = true;
  host().show_toast(ToastKind::Notice,
                    "Sem TLS: o servidor não aceitou TLS, e a sessão segue em texto aberto");
}

// --- facts and texts ----------------------------------------------------------------------

bool RedisScreenModel::read_only() const { return client_->config().read_only; }
// Asked of the client each time and not kept here, so after a failed switch it still names the
// database really in use.
std::uint32_t RedisScreenModel::database() const { return client_->database(); }
bool RedisScreenModel::cluster() const { return client_->server().cluster; }
bool RedisScreenModel::without_tls() const { return client_->without_tls(); }

std::string RedisScreenModel::title() const {
  return display_name_ + " · db" + std::to_string(database());
}

std::string RedisScreenModel::subtitle() const {
  // Indexed by the numeric value of the server kind, so the order must follow that enum, and a new
  // kind needs an entry here and in server_text(), or the read runs past the end.
  static constexpr const char* kKinds[] = {"Redis", "Valkey", "KeyDB", "Dragonfly"};
  std::string text = std::string(kKinds[static_cast<int>(client_->server().kind)]) + " " +
                     client_->server().version;
  // Each part is put in front of the text so far, so the read-only mark ends up first: "Somente
  // leitura · cache · Redis 7.2.4" for category "cache".
  if (!category_.empty()) text = category_ + " · " + text;
  if (read_only()) text = "Somente leitura · " + text;
  return text;
}

std::string RedisScreenModel::describe() const { return describe_target(target_); }

std::string RedisScreenModel::server_text() const {
  static constexpr const char* kKinds[] = {"Redis", "Valkey", "KeyDB", "Dragonfly"};
  return describe() + " · " + kKinds[static_cast<int>(client_->server().kind)] + " " +
         client_->server().version;
}

std::string RedisScreenModel::status_key_text() const {
  return status_key_count_text(browser_->total_keys(), database());
}

// A filter of blanks alone counts as none, so the texts then speak of an empty database and not of
// a filter without matches.
bool RedisScreenModel::filter_active() const {
  return !db::trim_unicode_whitespace(browser_->filter_input()).empty() ||
         browser_->type_filter().has_value();
}

// With 500 keys loaded of a known 12000 and more to come, the text is "500 carregadas de 12000".
// Once the scan has no more, the loaded number stands alone. More to come with no known total
// reads as still loading.
std::string RedisScreenModel::counter_text() const {
  const std::size_t n = browser_->keys().size();
  const bool more = browser_->more_keys();
  const auto& total = browser_->total_keys();
  if (total && more) return std::to_string(n) + " carregadas de " + std::to_string(*total);
  if (browser_->scan_started() && !more) return std::to_string(n) + " chave" + plural(n);
  return "Carregando…";
}

std::string RedisScreenModel::more_label() const {
  return filter_active() ? "Procurar mais" : "Carregar mais";
}

std::string RedisScreenModel::empty_message() const {
  const KeyBrowserModel& b = *browser_;
  // An error, visible rows or a scan not yet started each leave the message empty, so "empty" is
  // never claimed before the server has been asked.
  if (b.keys_error() || b.key_list().row_count() != 0 || !b.scan_started()) return {};
  if (!filter_active()) return "Este banco está vazio.";
  // Having no match is final only when the scan is through; until then the last text says that the
  // search can go on.
  if (!b.more_keys()) return "Nenhuma chave com esse filtro.";
  return "Nada encontrado nesta parte do banco. \"Procurar mais\" continua a busca.";
}

std::pair<std::string, std::string> RedisScreenModel::table_empty_texts() const {
  const KeyBrowserModel& b = *browser_;
  const bool text = !db::trim_unicode_whitespace(b.filter_input()).empty();
  // Tested first, because before the scan starts an empty table says nothing about the database or
  // the filter.
  if (!b.scan_started()) return {"Carregando…", "Buscando as chaves do banco."};
  if (text || b.type_filter())
    return {"Nenhuma chave com esse filtro",
            "Mude o filtro à esquerda (ou \"Procurar mais\", se o banco não foi todo varrido)."};
  return {"Este banco está vazio",
          read_only() ? "Escolha outro banco no seletor à esquerda."
                      : "Crie uma chave pelo + à esquerda (Ctrl+N), ou escolha outro banco."};
}

// --- panes and the open key ---------------------------------------------------------------

void RedisScreenModel::set_pane(RedisPane pane) {
  pane_ = pane;
  const bool shown = pane == RedisPane::Server;
  // Sent only on a real change, so choosing the server pane again does not announce it as newly
  // shown.
  if (shown != server_shown_) {
    server_shown_ = shown;
    emit server_shown_changed(shown);
  }
  emit changed();
  // Sent each time the console is chosen, even when it is already the pane, so the input gets the
  // focus again. It comes after changed(), when directly connected listeners have already seen the
  // new pane.
  if (pane == RedisPane::Console) emit console_activated();
}

void RedisScreenModel::open_key(const db::RedisKeyName& name) {
  // Listeners of key_opened dereference the name, so a null one must not get past here.
  if (!name) return;
  key_menu_.reset();
  // Opening a key shows the keys pane; the server view stops fetching.
  pane_ = RedisPane::Keys;
  // Done here and not through set_pane(), so that changed() is emitted once, after the key is set
  // as well.
  if (server_shown_) {
    server_shown_ = false;
    emit server_shown_changed(false);
  }
  current_key_ = name;
  // Also grows when the same key is opened again, so an equal name does not hide a new opening
  // from whoever compares generations.
  ++value_generation_;
  emit key_opened(name);
  emit changed();
}

void RedisScreenModel::close_key() {
  // Ends the round trip with the value model, whose closed signal calls back into this method.
  if (!current_key_) return;
  // Cleared before the signals, so a listener that asks for the current key already finds none.
  current_key_.reset();
  ++value_generation_;
  emit key_closed();
  emit changed();
}

// --- key list -----------------------------------------------------------------------------

void RedisScreenModel::toggle_grouped() { browser_->set_grouped(!grouped()); }

void RedisScreenModel::activate_row(std::size_t row) {
  const KeyList& list = browser_->key_list();
  // The index comes from a drawn row, and the list may have become shorter since; a stale one is
  // ignored.
  if (row >= list.row_count()) return;
  // A copy, so the path stays valid while toggle_folder() changes the rows.
  const KeyRow r = list.row(row);
  if (r.kind == KeyRow::Kind::Folder) {
    browser_->toggle_folder(r.path);
    return;
  }
  if (r.key_index < list.keys().size()) open_key(list.keys()[r.key_index].name);
}

void RedisScreenModel::activate_table_row(std::size_t row) {
  if (row >= browser_->key_table_row_count()) return;
  // The table has its own order: key_order() maps a table row to an index into keys(). With an
  // order of 2, 0, 1, table row 0 opens keys()[2].
  open_key(browser_->keys()[browser_->key_order()[row]].name);
}

const std::vector<std::optional<db::RedisKeyType>>& RedisScreenModel::chip_types() {
  // The position is the chip's number, so choose_chip() and selected_chip() both depend on this
  // order. The first entry, no type, lifts the filter; Kind::Other has no chip.
  static const std::vector<std::optional<db::RedisKeyType>> types = {
      std::nullopt,
      db::RedisKeyType{Kind::String, {}},
      db::RedisKeyType{Kind::Hash, {}},
      db::RedisKeyType{Kind::List, {}},
      db::RedisKeyType{Kind::Set, {}},
      db::RedisKeyType{Kind::ZSet, {}},
      db::RedisKeyType{Kind::Stream, {}},
  };
  return types;
}

void RedisScreenModel::choose_chip(std::size_t chip) {
  if (chip >= chip_types().size()) return;
  browser_->set_type_filter(chip_types()[chip]);
}

std::size_t RedisScreenModel::selected_chip() const {
  const auto& types = chip_types();
  const auto it = std::find(types.begin(), types.end(), browser_->type_filter());
  // A type filter that no chip stands for gives the list's size, here 7, which is no valid chip,
  // so none is marked as selected.
  return it == types.end() ? types.size() : static_cast<std::size_t>(it - types.begin());
}

// --- filter -------------------------------------------------------------------------------

void RedisScreenModel::set_filter_text(std::string text) {
  // The text is stored at once and only the reload waits, so filter_active() and the labels built
  // on it can run ahead of the keys listed.
  browser_->set_filter_input(std::move(text));
  filter_timer_->start();  // restarted: one reload after the last change
}

void RedisScreenModel::submit_filter() {
  // Without the stop, a pending debounce would reload the same filter a second time.
  filter_timer_->stop();
  browser_->reload_keys();
}

bool RedisScreenModel::filter_debounce_pending() const { return filter_timer_->isActive(); }

// --- header and footer --------------------------------------------------------------------

void RedisScreenModel::refresh() {
  browser_->reload_keys();
  if (current_key_) emit value_reload_requested(current_key_);
}

void RedisScreenModel::request_new_key() {
  // Checked here as well, so no caller can bring up the new key dialog on a read-only connection.
  if (read_only()) return;
  key_menu_.reset();
  emit new_key_requested();
  emit changed();
}

void RedisScreenModel::load_more() { browser_->load_keys(); }

// --- key menu -----------------------------------------------------------------------------

void RedisScreenModel::open_row_menu(std::size_t row, QPoint position) {
  const KeyList& list = browser_->key_list();
  if (row >= list.row_count()) return;
  const KeyRow r = list.row(row);
  if (r.kind == KeyRow::Kind::Folder) {
    open_key_menu({KeyMenuTarget::Folder{r.path}}, position);
    return;
  }
  if (r.key_index >= list.keys().size()) return;
  const KeyEntry& k = list.keys()[r.key_index];
  // The target holds its own type and name and no row number, so the menu still means the same key
  // after the list has been reloaded or reordered.
  open_key_menu({KeyMenuTarget::Key{k.key_type, k.name}}, position);
}

void RedisScreenModel::open_key_menu(KeyMenuTarget target, QPoint position) {
  key_menu_ = KeyMenu{position, std::move(target)};
  // A second opening on the same target and position still gets a new number.
  ++menu_serial_;
  emit changed();
}

bool RedisScreenModel::close_key_menu() {
  if (!key_menu_) return false;
  key_menu_.reset();
  emit changed();
  return true;
}

std::vector<KeyMenuEntry> RedisScreenModel::menu_entries() const {
  if (!key_menu_) return {};
  std::size_t count = 0;
  // Counted anew on every call, so the number in the delete label follows the keys loaded while
  // the menu is open.
  if (const auto* f = std::get_if<KeyMenuTarget::Folder>(&key_menu_->target.v))
    count = folder_keys(browser_->keys(), f->path, browser_->key_list().key_separator()).size();
  return key_menu_entries(key_menu_->target, read_only(), count);
}

void RedisScreenModel::run_menu_entry(std::size_t index) {
  if (!key_menu_) return;
  const std::vector<KeyMenuEntry> entries = menu_entries();
  // Entries are rebuilt from the current state before the test, so the index is checked against
  // what applies now. Separators have no command and end here too.
  if (index >= entries.size() || !entries[index].command || entries[index].disabled) return;
  // Copied out first: the target lives inside key_menu_, and the reset below destroys it.
  const KeyMenuTarget target = key_menu_->target;
  const KeyMenuCommand command = *entries[index].command;
  key_menu_.reset();
  run_menu_command(target, command);
}

void RedisScreenModel::run_menu_command(const KeyMenuTarget& target, KeyMenuCommand command) {
  // Needed for callers that come here directly with a target of their own; after run_menu_entry()
  // the menu is already closed.
  key_menu_.reset();
  std::visit(db::Overloaded{
                 [&](const KeyMenuTarget::Key& k) { run_key_command(command, k); },
                 [&](const KeyMenuTarget::Folder& f) { run_folder_command(command, f); },
             },
             target.v);
  emit changed();
}

void RedisScreenModel::run_key_command(KeyMenuCommand command, const KeyMenuTarget::Key& key) {
  const bool writes = command == KeyMenuCommand::Rename || command == KeyMenuCommand::Ttl ||
                      command == KeyMenuCommand::Delete;
  // The disabled flag only guards run_menu_entry(); a command given directly to run_menu_command()
  // is stopped here.
  if (writes && read_only()) return;
  switch (command) {
    case KeyMenuCommand::Open: open_key(key.name); break;
    case KeyMenuCommand::CopyName:
      QGuiApplication::clipboard()->setText(
          QString::fromStdString(db::bytes_display_text(*key.name)));
      host().show_toast(ToastKind::Brief, "Nome copiado");
      break;
    case KeyMenuCommand::OpenInConsole:
      // The pane is switched before the text is sent, since console_activated asks for the
      // console's connection and the line should arrive after that.
      set_pane(RedisPane::Console);
      emit console_command_requested(console_command_for_key(key.type, *key.name));
      break;
    case KeyMenuCommand::Rename: emit rename_requested(*key.name); break;
    case KeyMenuCommand::Ttl: {
      // The dialog starts from the key's known time to live.
      const db::RedisKeyMeta* meta = browser_->key_meta(*key.name);
      // Both missing metadata and metadata without a TTL value send nullopt, and the screen then
      // opens the dialog that reads the TTL first.
      emit ttl_requested(*key.name, meta ? meta->ttl_ms : std::nullopt);
      break;
    }
    // Nothing is deleted yet; the signal leads to the confirmation dialog, and the key leaves the
    // list when keys_deleted comes back through remove_keys().
    case KeyMenuCommand::Delete: emit delete_requested({*key.name}); break;
    case KeyMenuCommand::CopyPattern:
    case KeyMenuCommand::FilterFolder:
    case KeyMenuCommand::DeleteFolderKeys: break;
  }
}

void RedisScreenModel::run_folder_command(KeyMenuCommand command,
                                          const KeyMenuTarget::Folder& folder) {
  const std::string& sep = browser_->key_list().key_separator();
  switch (command) {
    case KeyMenuCommand::CopyPattern:
      QGuiApplication::clipboard()->setText(
          QString::fromStdString(folder_pattern(folder.path, sep)));
      host().show_toast(ToastKind::Brief, "Padrão copiado");
      break;
    case KeyMenuCommand::FilterFolder: {
      std::string pattern = folder_pattern(folder.path, sep);
      // The browser gets a copy because the signal after it takes the string by move. A view that
      // writes the text into its field may start the debounce through set_filter_text(), so the
      // timer has to be stopped after the signal, not before.
      browser_->set_filter_input(pattern);
      emit filter_text_set(std::move(pattern));
      // One reload: the text set here needs no delayed one.
      filter_timer_->stop();
      browser_->reload_keys();
      break;
    }
    case KeyMenuCommand::DeleteFolderKeys: {
      // Like the check in run_key_command(), this holds for commands that did not pass through a
      // menu entry.
      if (read_only()) break;
      // Collected when the command runs, so keys loaded or removed since the menu was opened are
      // taken into account. Keys on the server that are not loaded stay out.
      std::vector<std::string> names = folder_keys(browser_->keys(), folder.path, sep);
      if (!names.empty()) emit delete_requested(std::move(names));
      break;
    }
    case KeyMenuCommand::Open:
    case KeyMenuCommand::CopyName:
    case KeyMenuCommand::OpenInConsole:
    case KeyMenuCommand::Rename:
    case KeyMenuCommand::Ttl:
    case KeyMenuCommand::Delete: break;
  }
}

// --- database -----------------------------------------------------------------------------

void RedisScreenModel::select_database(std::size_t index) {
  // Choosing the current database again does nothing, which keeps the open key and the expanded
  // folders.
  if (index == database()) return;
  const auto db = static_cast<std::uint32_t>(index);
  // The step started ahead would scan whichever database the client is on when it runs.
  browser_->drop_next_step();
  // The work function captures its own share of the client and not the model, so the client lives
  // until the job is done and the model's state is left to the second function. An empty optional
  // stands for success.
  run_db_job(
      this,
      [client = client_, db]() -> std::optional<std::string> {
        auto selected = db::select_database(*client, db);
        if (!selected) return selected.error();
        return std::nullopt;
      },
      [this, db](std::optional<std::string> error) {
        apply_database_switch(db, std::move(error));
      });
}

void RedisScreenModel::apply_database_switch(std::uint32_t database,
                                             std::optional<std::string> error) {
  if (error) {
    host().show_toast(ToastKind::Error, *error);
    // On failure the browser goes back to the database the client is really on, and the signal
    // does the same for the selector. The open key, the menu and the expanded folders stay as they
    // were.
    browser_->set_selected_database(client_->database());
    emit database_selection_reset();
    emit changed();
    return;
  }
  key_menu_.reset();
  // The menu, the open key and the expanded folders belong to the old database; the same name in
  // the new one may be another key or none. They are cleared before the reload fills the list
  // again.
  close_key();
  browser_->clear_expanded_folders();
  // Has to come before the reload, so that the browser already has the new database selected when
  // its scan starts.
  browser_->set_selected_database(database);
  browser_->reload_keys();
  // title() contains the database number, so "cache · db0" has to become "cache · db3" after a
  // switch from 0 to 3.
  emit title_changed();
  emit changed();
}

void RedisScreenModel::check_server() { browser_->check_server(); }

// --- events of the children ---------------------------------------------------------------

void RedisScreenModel::add_key_and_open(db::RedisKeyType type, const std::string& name) {
  browser_->add_key(std::move(type), name);
  // The key is looked up again after being added, and the list's own name object is what gets
  // opened. If the list does not hold it, nothing opens.
  if (const KeyEntry* listed = browser_->key_list().find(name)) open_key(listed->name);
}

void RedisScreenModel::remove_keys(const std::vector<std::string>& names) {
  // The open key is closed before the entries go, so the value panel does not go on showing a
  // deleted key. Names are compared by content.
  if (current_key_ && std::find(names.begin(), names.end(), *current_key_) != names.end())
    close_key();
  browser_->remove_keys_from_list(names);
}

void RedisScreenModel::drop_missing_key(const std::string& name) {
  browser_->remove_keys_from_list({name});
}

void RedisScreenModel::console_data_changed() {
  // A console command may have changed any key, so the open value and the metadata of the shown
  // rows are both read again. No new key scan is asked for here.
  if (current_key_) emit value_reload_requested(current_key_);
  browser_->reload_shown_key_meta();
}

void RedisScreenModel::key_written(const std::string& name) {
  // Only the open key has a value on display to reload; the table row below is refreshed for any
  // key.
  if (current_key_ && *current_key_ == name) emit value_reload_requested(current_key_);
  refresh_key_meta(name);
}

void RedisScreenModel::refresh_key_meta(const std::string& name,
                                        const std::optional<db::RedisKeyType>& read_as) {
  // The type is corrected before the lookup, so the entry handed to the metadata load already
  // carries it. Without read_as the listed type stands.
  if (read_as) browser_->key_read_as(name, *read_as);
  // A key that is not in the list has no row to refresh, so nothing is loaded for it.
  if (const KeyEntry* listed = browser_->key_list().find(name))
    browser_->load_key_table_meta({*listed});
}

}  // namespace tavoln::ui
