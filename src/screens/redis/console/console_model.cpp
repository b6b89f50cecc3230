// The console's state and its runs on the database pool.
#include "screens/redis/console/console_model.h"

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>

#include "components/ui/jobs.h"
#include "db/redis/read_only.h"
#include "db/redis/resp.h"
#include "db/redis/resp_text.h"
#include "db/redis_client.h"
#include "host/host.h"
#include "screens/redis/console/console_line.h"

namespace tavoln::ui {

namespace {

// Holds the console's input, history, entries and connection, and runs one command at a time on
// the database pool. submit takes the typed line through the local checks, then starts a job that
// works on copies and shared clients and hands back a RunResult; apply_run alone moves that result
// into the members. The console's own client comes either from open_connection or from the first
// run, and whichever arrives first is kept. resp3_ mirrors that client's protocol, because the
// refusal check for the next line depends on it.
constexpr std::string_view kKeptCutNote =
    "… (resposta cortada em 4 MiB: o console guarda só o começo de respostas maiores)";

// The protocol a HELLO reply names ("proto" in its map, or in the flat list of RESP2).
std::optional<std::int64_t> hello_protocol(const db::RespValue& reply) {
  // The key may arrive as a bulk or a simple string, so both are compared.
  auto is_proto = [](const db::RespValue& v) {
    if (const auto* b = std::get_if<db::RespBulk>(&v.v)) return b->bytes == "proto";
    if (const auto* s = std::get_if<db::RespSimple>(&v.v)) return s->text == "proto";
    return false;
  };
  if (const auto* map = std::get_if<db::RespMap>(&reply.v)) {
    for (const db::RespPair& p : *map)
      if (is_proto(p.first)) return db::reply_as_i64(p.second);
  } else if (const auto* list = std::get_if<db::RespArray>(&reply.v)) {
    // The flat list alternates keys and values, as in [..., "proto", 3, ...]. Stepping by two
    // tests keys only, so a value that happens to read "proto" is not taken for the key, and the
    // bound skips a last key without a value.
    for (std::size_t i = 0; i + 1 < list->size(); i += 2)
      if (is_proto((*list)[i])) return db::reply_as_i64((*list)[i + 1]);
  }
  return std::nullopt;
}

}  // namespace

// Everything a run reports back from the pool. The job fills it without touching the model, and
// apply_run reads it afterwards.
struct ConsoleModel::RunResult {
  std::shared_ptr<db::RedisClient> client;  // the client the command ran on, if any
  bool open_failed = false;
  // The database before the command ran, so the entry for a SELECT shows where it was typed and
  // not where it led.
  std::uint32_t db = 0;
  std::string output;
  bool output_cut = false;
  bool is_error = false;
  bool failed = false;  // no reply: the connection was dropped
  std::optional<std::int64_t> protocol;  // what a HELLO switched to
  bool reset = false;                    // RESET put the connection back to RESP2
  int client_protocol = 2;  // the client's after the run: a reconnect keeps RESP3 or fails
};

ConsoleModel::ConsoleModel(std::shared_ptr<db::RedisClient> screen_client, QObject* parent)
    : QObject(parent), screen_client_(std::move(screen_client)) {}

// The job holds its own reference to the client, so the client outlives the model until the job
// ends.
ConsoleModel::~ConsoleModel() {
  if (running_ && client_) db::cancel_running_command(*client_);
}

// Before the console has a client of its own, the prompt shows the screen's database, or 0 without
// a screen client.
std::uint32_t ConsoleModel::prompt_db() const {
  if (client_) return client_->database();
  return screen_client_ ? screen_client_->database() : 0;
}

// The note is added only on copying. The stored output stays without it, so it does not count
// towards the size limits. An index out of range gives an empty text.
std::string ConsoleModel::copy_text(std::size_t index) const {
  if (index >= entries_.size()) return {};
  const ConsoleEntry& e = entries_[index];
  if (!e.output_cut) return e.output;
  return e.output + "\n" + std::string(kKeptCutNote);
}

void ConsoleModel::open_connection() {
  // connecting_ stops a second open while one is under way. It is cleared on failure too, so a
  // later call can try again.
  if (client_ || connecting_ || !screen_client_) return;
  connecting_ = true;
  emit changed();
  std::shared_ptr<db::RedisClient> source = screen_client_;
  run_db_job(
      this, [source] { return db::open_redis_client(*source); },
      [this](std::expected<std::shared_ptr<db::RedisClient>, std::string> opened) {
        connecting_ = false;
        if (!opened) {
          host().show_toast(ToastKind::Error, "Console: " + opened.error());
        } else if (!client_) {  // else a command's run opened one first: this one is dropped
          client_ = std::move(*opened);
          resp3_ = false;
        }
        emit changed();
      });
}

// Takes text that came from the view, so it does not emit input_replaced; set_input_text does,
// because there the model is the one changing the text.
void ConsoleModel::edit_input(std::string text) {
  // Only a change disarms: the view reports the same text again with each Enter.
  if (text == input_) return;
  input_ = std::move(text);
  disarm();
}

void ConsoleModel::disarm() {
  if (!pending_confirm_) return;
  pending_confirm_.reset();
  emit changed();
}

void ConsoleModel::set_input_text(std::string text) {
  input_ = std::move(text);
  pending_confirm_.reset();
  emit input_replaced();
  emit changed();
}

void ConsoleModel::push_history(const std::string& line) {
  // The cursor is reset even when the line repeats the last one and is not stored, so the next
  // step back starts at the newest line. It also has to go because trimming the front shifts the
  // indexes.
  history_cursor_.reset();
  if (!history_.empty() && history_.back() == line) return;
  history_.push_back(line);
  if (history_.size() > kConsoleMaxHistory)
    history_.erase(history_.begin(),
                   history_.end() - static_cast<std::ptrdiff_t>(kConsoleMaxHistory));
}

void ConsoleModel::history_prev() {
  if (history_.empty()) return;
  // Without a cursor this starts at the newest line, and it stops at the oldest: with three lines,
  // repeated calls give 2, 1, 0, 0.
  history_cursor_ =
      !history_cursor_ ? history_.size() - 1 : (*history_cursor_ == 0 ? 0 : *history_cursor_ - 1);
  set_input_text(history_[*history_cursor_]);
}

void ConsoleModel::history_next() {
  if (!history_cursor_) return;
  // Stepping past the newest line leaves the history and empties the input.
  if (*history_cursor_ + 1 >= history_.size()) {
    history_cursor_.reset();
    set_input_text({});
    return;
  }
  ++*history_cursor_;
  set_input_text(history_[*history_cursor_]);
}

void ConsoleModel::submit() {
  if (running_) return;
  const std::string line = trim_console_line(input_);
  if (line.empty()) return;
  // Tested before tokenizing and handled without a connection. The entry ids go on counting after
  // the wipe.
  if (is_console_clear(line)) {
    entries_.clear();
    output_bytes_ = 0;
    push_history(line);
    input_.clear();
    emit input_replaced();
    emit changed();
    return;
  }
  auto parsed = tokenize_console_line(line);
  // The input is left as typed and nothing goes into the history, so the quote can be closed and
  // the line sent again. A refused command below is treated the same way.
  if (!parsed) {
    host().show_toast(ToastKind::Error, console_line_error_text(parsed.error()));
    return;
  }
  if (parsed->empty()) return;
  std::vector<std::string> args = console_arg_bytes(*parsed);
  if (auto refusal = console_refusal(args, resp3_)) {
    host().show_toast(ToastKind::Error, *refusal);
    return;
  }
  // The first Enter stores the line and keeps the input; the second passes because the stored line
  // is equal. An edit in between disarms it, so FLUSHDB changed to FLUSHALL has to be confirmed
  // anew.
  if (console_needs_confirmation(args) && pending_confirm_ != line) {
    pending_confirm_ = line;
    emit changed();
    return;
  }
  pending_confirm_.reset();
  // The history and the entry get the masked line, while args keeps the real bytes for the server.
  // A line recalled from the history therefore carries the mask, not the password.
  const std::string shown = mask_console_line(line, *parsed);
  push_history(shown);
  input_.clear();
  emit input_replaced();
  const std::string name = console_command_name(args.front());
  const bool may_write = console_may_write(name);
  // Taken before the job is queued, so the elapsed time includes waiting for the pool and opening
  // a connection.
  const auto started = std::chrono::steady_clock::now();
  running_ = true;
  emit changed();

  // Has to be worked out before args is moved into the job.
  const bool raw = console_raw_reply(args);
  run_db_job(
      this,
      [client = client_, source = screen_client_, args = std::move(args), name, raw]() mutable {
        RunResult r;
        if (!client) {
          auto opened = db::open_redis_client(*source);
          if (!opened) {
            r.open_failed = true;
            r.is_error = true;
            r.db = source->database();
            r.output = opened.error();
            return r;
          }
          client = std::move(*opened);
        }
        // Set before the command runs, so a newly opened client reaches apply_run and is kept even
        // when the command is refused or fails.
        r.client = client;
        r.db = client->database();
        // Has to come before the run, which takes args by move.
        if (auto allowed = db::check_read_only_command(*client, args); !allowed) {
          r.is_error = true;
          r.output = allowed.error();
          r.client_protocol = client->protocol();
          return r;
        }
        auto reply = db::redis_run_command(*client, std::move(args));
        r.client_protocol = client->protocol();
        if (!reply) {
          r.failed = true;
          r.is_error = true;
          r.output = reply.error();
          return r;
        }
        // An error reply is still a reply. It is shown as an error, and a HELLO or RESET answered
        // this way leaves the protocol state as it was.
        r.is_error = std::holds_alternative<db::RespError>(reply->v);
        if (!r.is_error && name == "hello") r.protocol = hello_protocol(*reply);
        if (!r.is_error && name == "reset") r.reset = true;
        // Rendered only a little past what the entry keeps, so the cut below still shows.
        const auto* report = std::get_if<db::RespBulk>(&reply->v);
        if (report && raw) {
          r.output = console_raw_text(
              std::string_view(report->bytes)
                  .substr(0, std::min(report->bytes.size(), kConsoleEntryBytes + 2)));
        } else {
          db::resp_to_text(*reply, 0, r.output, kConsoleEntryBytes + 1);
        }
        if (r.output.ends_with('\n')) r.output.pop_back();
        if (r.output.size() > kConsoleEntryBytes) {
          // The cut falls on a character boundary, so the kept text can be a few bytes below the
          // limit.
          r.output.resize(utf8_cut_length(r.output, kConsoleEntryBytes));
          r.output.shrink_to_fit();
          r.output_cut = true;
        }
        return r;
      },
      [this, may_write, line = shown, started](RunResult r) mutable {
        apply_run(std::move(r), may_write, std::move(line), started);
      });
}

void ConsoleModel::apply_run(RunResult r, bool may_write, std::string line,
                             std::chrono::steady_clock::time_point started) {
  running_ = false;
  // If open_connection finished while this run was using a client it had opened itself, client_ is
  // already set. The run's client is then dropped, and its protocol must not touch resp3_, which
  // describes client_.
  if (r.client && !client_) {
    client_ = r.client;
    resp3_ = false;
  }
  if (r.client && r.client == client_) {
    if (r.client_protocol < 3 || r.reset) resp3_ = false;
    // Comes last, so the protocol named in a HELLO reply decides: 3 turns resp3_ on and 2 turns it
    // off.
    if (r.protocol) resp3_ = *r.protocol >= 3;
  }
  ConsoleEntry e;
  e.command = std::move(line);
  e.output = std::move(r.output);
  e.output_cut = r.output_cut;
  e.elapsed = std::max(std::chrono::steady_clock::now() - started,
                       std::chrono::steady_clock::duration::zero());
  e.db = r.db;
  e.is_error = r.is_error;
  add_entry(std::move(e));
  // Error replies, commands stopped by the read-only check and runs without a reply do not
  // announce a change.
  if (may_write && !r.is_error) emit data_changed();
  emit entry_added();
  emit changed();
}

void ConsoleModel::add_entry(ConsoleEntry entry) {
  entry.id = next_entry_id_++;
  output_bytes_ += entry.output.size();
  entries_.push_back(std::move(entry));
  // Drops the oldest entries until both limits hold, but keeps the newest even if it exceeds the
  // total on its own. output_bytes_ has to stay the sum of the stored outputs, so it is lowered
  // before the entry is removed.
  while (entries_.size() > 1 &&
         (entries_.size() > kConsoleMaxEntries || output_bytes_ > kConsoleTotalBytes)) {
    output_bytes_ -= entries_.front().output.size();
    entries_.pop_front();
  }
}

void ConsoleModel::cancel() {
  if (client_ && running_) db::cancel_running_command(*client_);
  emit changed();
}

void ConsoleModel::copy_entry(std::size_t index) {
  if (index >= entries_.size()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(copy_text(index)));
  host().show_toast(ToastKind::Brief, "Resposta copiada");
}

}  // namespace tavoln::ui
