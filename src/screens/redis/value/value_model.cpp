// ValueModel: loads, forms, edits and pages of the open key.
#include "screens/redis/value/value_model.h"

#include <algorithm>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include "components/syntax/syntax.h"
#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/redis/errors.h"
#include "db/redis/item_edits.h"
#include "db/redis/resp_text.h"
#include "db/redis/value_io.h"
#include "db/redis_client.h"
#include "host/host.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;
using EditResult = std::expected<void, std::string>;

// Holds the state of the open Redis key and moves it between the server and the panel. open_key
// and reload start a background fetch whose result comes back through apply_fetched, which
// replaces content, editor text and expiry countdown together and then emits changed(). Three
// counters guard the asynchronous parts: value_generation_ rejects results of superseded fetches
// and pages, content_revision_ marks replaced content, and editor_revision_ marks text put into
// the editor by the model. Successful saves and removals don't patch the local state; they reload
// it.
void error_toast(std::string text) { host().show_toast(ToastKind::Error, std::move(text)); }

// The key a scan may repeat: a hash field's name, a set member.
const std::string* scan_key(const db::CollectionItem& item) {
  // Points into the item, so the key must be used before the item is moved. Null for other kinds
  // tells apply_more_items not to look for duplicates.
  if (const auto* f = std::get_if<db::CollectionField>(&item)) return &f->field;
  if (const auto* m = std::get_if<db::CollectionMember>(&item)) return &m->member;
  return nullptr;
}

}  // namespace

ValueModel::ValueModel(std::shared_ptr<db::RedisClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)), ttl_timer_(new QTimer(this)) {
  ttl_timer_->setInterval(1000);
  connect(ttl_timer_, &QTimer::timeout, this, &ValueModel::tick_ttl);
}

ValueModel::~ValueModel() = default;

// Without a client this is false, so it speaks only of the connection's setting, not of whether a
// write is possible.
bool ValueModel::read_only() const { return client_ && client_->config().read_only; }

const StringValue* ValueModel::string_value() const {
  return value_ ? std::get_if<StringValue>(&value_->content) : nullptr;
}

const CollectionValue* ValueModel::collection() const {
  return value_ ? std::get_if<CollectionValue>(&value_->content) : nullptr;
}

bool ValueModel::ttl_counting() const { return ttl_timer_->isActive(); }

void ValueModel::count_ttl_from_meta() {
  // A key without an expiry also ends up here, which stops a countdown left from before an expiry
  // was removed.
  if (!value_ || !value_->meta || !value_->meta->ttl_ms) {
    stop_ttl();
    return;
  }
  // Stores a deadline instead of counting down, so late timer ticks don't add up to an error: from
  // 5000 ms, a tick arriving after 1003 ms shows 3997.
  ttl_deadline_ = clock_() + std::chrono::milliseconds(*value_->meta->ttl_ms);
  if (!ttl_timer_->isActive()) ttl_timer_->start();
}

void ValueModel::stop_ttl() {
  ttl_timer_->stop();
  ttl_deadline_.reset();
}

void ValueModel::tick_ttl() {
  if (!ttl_deadline_ || !value_ || !value_->meta || !value_->meta->ttl_ms) {
    stop_ttl();
    return;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*ttl_deadline_ - clock_()).count();
  // The shown time stops at 0 even if the tick arrives after the deadline.
  value_->meta->ttl_ms = std::max<std::int64_t>(0, left);
  if (left <= 0) {
    // The server's word decides: another client may have given the key more time.
    stop_ttl();
    // Marks the reload as caused by expiry: if it finds the key missing, apply_fetched leaves the
    // key instead of just showing it as missing. The timer is stopped first so that further ticks
    // don't start more reloads.
    expiring_ = true;
    reload();
  }
  emit changed();
}

bool ValueModel::editor_read_only() const {
  if (read_only()) return true;
  const StringValue* s = string_value();
  // Content that isn't a string, such as a JSON document or a collection, has no StringValue and
  // is therefore read-only here, as are oversized strings and the hex form.
  return !s || s->too_large || s->format == ValueFormat::Hex;
}

bool ValueModel::editor_json() const {
  if (const StringValue* s = string_value()) return s->format == ValueFormat::Json;
  return value_ && std::holds_alternative<JsonDocument>(value_->content);
}

bool ValueModel::editor_changed() const {
  const StringValue* s = string_value();
  // Compares with the text of the current form, not the raw bytes, so a freshly laid out JSON
  // doesn't count as an edit. Large hex dumps are excluded because the editor holds none of their
  // text.
  return s && !hex_rows() && editor_text_ != s->baseline;
}

bool ValueModel::hex_rows() const {
  const StringValue* s = string_value();
  // Above the limit, the dump is produced line by line from the raw bytes; at or below it, the
  // whole dump sits in the editor.
  return s && s->format == ValueFormat::Hex && s->raw.size() > kHexEditorLimit;
}

std::size_t ValueModel::hex_line_count() const {
  const StringValue* s = string_value();
  return s ? ui::hex_line_count(s->raw.size()) : 0;
}

std::string ValueModel::hex_line(std::size_t line) const {
  const StringValue* s = string_value();
  return s ? hex_dump_line(s->raw, line) : std::string();
}

bool ValueModel::text_rows() const {
  const StringValue* s = string_value();
  // Non-empty row offsets are themselves the flag for the row view of a long text; show_whole_text
  // leaves that view by clearing them.
  return s && s->format != ValueFormat::Hex && !s->text_rows.empty();
}

void ValueModel::show_whole_text() {
  if (!text_rows()) return;
  auto& s = std::get<StringValue>(value_->content);
  // Clearing keeps the vector's capacity, so shrink_to_fit is asked to release the memory of the
  // offsets too.
  s.text_rows.clear();
  s.text_rows.shrink_to_fit();
  emit changed();
}

std::size_t ValueModel::row_count() const {
  if (hex_rows()) return hex_line_count();
  return text_rows() ? string_value()->text_rows.size() : 0;
}

std::string ValueModel::row_text(std::size_t row) const {
  if (hex_rows()) return hex_line(row);
  if (!text_rows()) return {};
  // The offsets in text_rows index into editor_text_, so the two have to be replaced together, as
  // apply_form does.
  return std::string(text_row(editor_text_, string_value()->text_rows, row));
}

bool ValueModel::same_key(const db::RedisKeyName& key) const {
  // Compares the names, not the pointers, so another shared pointer to an equal name matches.
  return current_key_ && key && *current_key_ == *key;
}

void ValueModel::put_editor_text(std::string text) {
  // A move from a short string would keep the old text's buffer; a swap lets it go with `text`.
  editor_text_.swap(text);
  ++editor_revision_;
}

void ValueModel::open_key(const db::RedisKeyName& name) {
  if (!name) return;
  stop_ttl();
  expiring_ = false;
  current_key_ = name;
  // Starts from an empty state, so nothing of the previous key, such as an armed removal or an
  // error, shows while the new one loads.
  value_ = ValueState{};
  value_->key = name;
  ++content_revision_;
  put_editor_text({});
  load_key_value(name);
  emit changed();
}

void ValueModel::load_key_value(const db::RedisKeyName& name) {
  if (!name) return;
  // Raising the generation turns earlier fetches and pending pages stale, so when two loads
  // overlap only the later one is applied, whichever finishes first.
  const std::uint64_t generation = ++value_generation_;
  ++jobs_;
  struct Fetched {
    db::RedisFetchedValue result;
    std::optional<PreparedString> prepared;
    bool json_laid_out = false;
  };
  run_db_job(
      this,
      [client = client_, name] {
        Fetched f{db::fetch_key_value(*client, *name), std::nullopt};
        // The forms of a string (escapes, JSON layout, rows) are built here, not on the UI
        // thread: megabytes of them took seconds there.
        if (auto* l = std::get_if<db::redis_fetched::Loaded>(&f.result)) {
          if (auto* s = std::get_if<db::redis_fetched::String>(&l->body)) {
            f.prepared = prepare_string(std::move(s->bytes), s->total_len, s->truncated);
          } else if (auto* j = std::get_if<db::redis_fetched::Json>(&l->body)) {
            // Text that can't be laid out stays as received. The flag is set in both cases, so
            // apply_fetched doesn't try again on the UI thread.
            if (auto pretty = pretty_json(j->text)) j->text = std::move(*pretty);
            f.json_laid_out = true;
          }
        }
        return f;
      },
      [this, generation, name](Fetched f) {
        // Counted down before the result is examined, so stale results that apply_fetched drops
        // still balance the counter.
        --jobs_;
        apply_fetched(generation, name, std::move(f.result), std::move(f.prepared),
                      f.json_laid_out);
      });
}

void ValueModel::reload() {
  // Keeps the old content on screen until the answer arrives; only open_key blanks it first.
  if (current_key_) load_key_value(current_key_);
}

void ValueModel::close() {
  stop_ttl();
  expiring_ = false;
  current_key_.reset();
  value_.reset();
  // Makes a fetch still under way stale, so its result can't bring the closed key back.
  ++value_generation_;
  ++content_revision_;
  put_editor_text({});
  emit closed();
  emit changed();
}

void ValueModel::apply_key_value(std::uint64_t generation, const db::RedisKeyName& key,
                                 db::RedisFetchedValue result) {
  // Passes no prepared form, so apply_fetched builds the string or JSON layout on the calling
  // thread.
  apply_fetched(generation, key, std::move(result), std::nullopt, false);
}

void ValueModel::apply_fetched(std::uint64_t generation, const db::RedisKeyName& key,
                               db::RedisFetchedValue result, std::optional<PreparedString> prepared,
                               bool json_laid_out) {
  // Both tests are made before any state is touched, so a late result changes nothing, not even
  // expiring_.
  if (generation != value_generation_ || !same_key(key)) return;
  // Reads and clears the flag in one step: it belongs to this result, and a later ordinary reload
  // must not inherit it.
  const bool expiring = std::exchange(expiring_, false);
  // The signals go out before the result is stored, because a receiver may close the key, and the
  // code below must then not write to it.
  std::visit(db::Overloaded{
                 [&](const db::redis_fetched::Error&) {},
                 [&](const db::redis_fetched::Missing&) {
                   emit metadata_refresh_wanted(*key, std::nullopt);
                   emit key_missing(*key);
                 },
                 [&](const db::redis_fetched::Loaded& l) {
                   emit metadata_refresh_wanted(*key, l.meta.key_type);
                 },
             },
             result);
  // A connected slot may have closed the key.
  if (!value_ || !same_key(key)) {
    emit changed();
    return;
  }
  value_->saving = false;
  // The armed index refers to the old items and could name a different one after the reload, so a
  // removal has to be armed again.
  value_->pending_remove.reset();
  std::visit(
      db::Overloaded{
          [&](db::redis_fetched::Error& e) { value_->error = std::move(e.text); },
          [&](db::redis_fetched::Missing&) {
            ++content_revision_;
            value_->meta.reset();
            value_->content = ValueMissing{};
            put_editor_text({});
            stop_ttl();
          },
          [&](db::redis_fetched::Loaded& l) {
            ++content_revision_;
            value_->error.reset();
            std::visit(
                db::Overloaded{
                    [&](db::redis_fetched::String& s) {
                      fill_string_editor(
                          prepared ? std::move(*prepared)
                                   : prepare_string(std::move(s.bytes), s.total_len, s.truncated));
                    },
                    [&](db::redis_fetched::Json& j) {
                      // When nothing was laid out beforehand, the layout is made here, with the
                      // received text as the fallback if it doesn't parse.
                      std::string text =
                          json_laid_out ? std::move(j.text) : pretty_json(j.text).value_or(j.text);
                      value_->content = JsonDocument{text};
                      put_editor_text(std::move(text));
                    },
                    [&](db::redis_fetched::Other& o) {
                      value_->content = OtherType{std::move(o.type_name)};
                      put_editor_text({});
                    },
                    [&](db::CollectionPage& p) {
                      value_->content = CollectionValue{std::move(p.items), std::move(p.next),
                                                        l.meta.key_type, false};
                      put_editor_text({});
                    },
                },
                l.body);
            // Moved only after the body has been handled, since the collection branch still reads
            // l.meta.key_type. The countdown then starts from the new metadata.
            value_->meta = std::move(l.meta);
            count_ttl_from_meta();
          },
      },
      result);
  emit changed();
  // Runs last, because leaving the key may reset value_ and current_key_, which the steps above
  // still use. Moving from the result doesn't change which alternative it holds.
  if (expiring && std::holds_alternative<db::redis_fetched::Missing>(result)) {
    error_toast(db::kRedisKeyGoneText);
    leave_gone_key();
  }
}

void ValueModel::fill_string_editor(PreparedString p) {
  value_->content = std::move(p.value);
  put_editor_text(std::move(p.editor_text));
}

void ValueModel::edit_text(std::string text) {
  // Unchanged text returns early, so no needless changed() goes out. An edit leaves
  // editor_revision_ alone, in contrast to put_editor_text.
  if (text == editor_text_) return;
  editor_text_ = std::move(text);
  emit changed();
}

namespace {

// The editor text of a string's form, or the refusal to show it so.
std::expected<std::string, std::string> form_text(std::string_view raw, bool escaped,
                                                  ValueFormat format) {
  switch (format) {
    case ValueFormat::Text: return text_form(raw, escaped);
    case ValueFormat::Json: {
      // Invalid UTF-8 is replaced before parsing because the raw bytes may be arbitrary.
      auto pretty = pretty_json(db::utf8_lossy(raw));
      if (!pretty) return std::unexpected(std::string("O valor não é um JSON válido"));
      return std::move(*pretty);
    }
    case ValueFormat::Hex:
      // A large value's dump is drawn row by row; the editor then holds nothing.
      return raw.size() <= kHexEditorLimit ? hex_dump(raw) : std::string();
  }
  return std::string();
}

}  // namespace

void ValueModel::switch_format(ValueFormat format) {
  // Changing the form replaces the editor text, so an unsaved edit would be lost; the user has to
  // save or discard it first.
  if (editor_changed()) {
    error_toast("Salve ou descarte a edição antes de trocar o formato");
    return;
  }
  if (!value_) return;
  auto* s = std::get_if<StringValue>(&value_->content);
  if (!s) return;
  // Hex is cheap enough for the UI thread at any size: above kHexEditorLimit, form_text returns an
  // empty string and the lines are made when drawn.
  if (s->raw.size() <= kTextEditorLimit || format == ValueFormat::Hex) {
    apply_form(content_revision_, format, form_text(s->raw, s->escaped, format));
    return;
  }
  // Megabytes of escapes or JSON layout are built off the UI thread, as on loading.
  struct Form {
    std::expected<std::string, std::string> text;
    std::vector<std::size_t> rows;
  };
  ++jobs_;
  run_db_job(
      this,
      [raw = s->raw, escaped = s->escaped, format] {
        // Works on copies of the raw bytes and captures no model state, as the value can be
        // replaced on the UI thread meanwhile. The row offsets are computed here too, but only if
        // the form succeeded.
        Form f{form_text(raw, escaped, format), {}};
        if (f.text) f.rows = text_row_starts(*f.text);
        return f;
      },
      [this, revision = content_revision_, format](Form f) {
        --jobs_;
        apply_form(revision, format, std::move(f.text), std::move(f.rows));
      });
}

void ValueModel::apply_form(std::uint64_t revision, ValueFormat format,
                            std::expected<std::string, std::string> text,
                            std::optional<std::vector<std::size_t>> rows) {
  // Another key, a reload or an edit since: this form no longer belongs to what is shown.
  if (revision != content_revision_ || editor_changed()) return;
  auto* s = value_ ? std::get_if<StringValue>(&value_->content) : nullptr;
  if (!s) return;
  if (!text) {
    error_toast(text.error());
    return;
  }
  s->format = format;
  s->baseline = *text;
  // The offsets are taken from the text before it is moved into the editor below. Hex gets none,
  // since its lines are derived from the raw bytes; rows found in the background are used as they
  // are.
  s->text_rows = format == ValueFormat::Hex ? std::vector<std::size_t>()
                 : rows                     ? std::move(*rows)
                                            : text_row_starts(*text);
  put_editor_text(std::move(*text));
  emit changed();
}

void ValueModel::discard() {
  const StringValue* s = string_value();
  if (!s) return;
  // The baseline is the text of the current form, so the format stays the same and nothing is
  // fetched.
  put_editor_text(s->baseline);
  emit changed();
}

void ValueModel::save() {
  // The flag blocks a second save while one is running. After a success it stays set until the
  // reload's result clears it in apply_fetched.
  if (!value_ || value_->saving) return;
  const StringValue* s = string_value();
  if (!s || s->too_large) return;
  std::string bytes;
  switch (s->format) {
    case ValueFormat::Hex:
      error_toast("O hexadecimal é só para ver: troque para Texto para editar");
      return;
    case ValueFormat::Text:
      // The editor shows escape sequences in place of bytes when the value is escaped, so they are
      // turned back first; otherwise the sequences themselves would be stored.
      bytes = s->escaped ? db::unescape_input(editor_text_) : editor_text_;
      break;
    case ValueFormat::Json:
      // Faulty JSON is refused before anything is sent, and the edit stays in the editor.
      if (auto e = json_fault_text(editor_text_)) {
        error_toast(*e);
        return;
      }
      // A value stored over several lines keeps the user's layout; a one-line value goes
      // back on one line, its tokens copied as typed.
      bytes = s->raw.find('\n') != std::string::npos ? editor_text_
                                                     : reindent_json(editor_text_, false);
      break;
  }
  value_->saving = true;
  emit changed();
  ++jobs_;
  run_db_job(
      this,
      [client = client_, key = value_->key, bytes = std::move(bytes)] {
        return db::save_string_value(*client, *key, bytes);
      },
      [this](EditResult r) {
        --jobs_;
        if (!r) {
          if (value_) value_->saving = false;
          emit changed();
          write_failed(r.error());
          return;
        }
        host().show_toast(ToastKind::Success, "Valor salvo");
        reload();
      });
}

void ValueModel::load_more() {
  const CollectionValue* c = collection();
  // loading_more keeps repeated scrolling from requesting the same page twice; an empty next_page
  // means that the end was reached.
  if (!c || !c->next_page || c->loading_more) return;
  auto& coll = std::get<CollectionValue>(value_->content);
  coll.loading_more = true;
  // Captured without raising it: a page belongs to the load in progress, and a reload in the
  // meantime makes it stale.
  const std::uint64_t generation = value_generation_;
  ++jobs_;
  run_db_job(
      this,
      [client = client_, key = value_->key, type = coll.key_type, from = *coll.next_page] {
        return db::load_collection_page(*client, *key, type, from);
      },
      [this, generation](std::expected<db::CollectionPage, std::string> page) {
        --jobs_;
        apply_more_items(generation, std::move(page));
      });
  emit changed();
}

void ValueModel::apply_more_items(std::uint64_t generation,
                                  std::expected<db::CollectionPage, std::string> page) {
  if (generation != value_generation_ || !value_) return;
  auto* c = std::get_if<CollectionValue>(&value_->content);
  if (!c) return;
  // Cleared before the error test, so a failed page can be requested again; next_page is still the
  // old position then.
  c->loading_more = false;
  if (!page) {
    error_toast(page.error());
    emit changed();
    return;
  }
  if (c->key_type.kind == Kind::Hash || c->key_type.kind == Kind::Set) {
    // A scan may return an element again on a later page.
    if (c->scanned.empty()) {
      c->scanned.reserve(c->items.size() + page->items.size());
      for (const db::CollectionItem& i : c->items)
        if (const std::string* k = scan_key(i)) c->scanned.insert(*k);
    }
    // No reserve to the exact size: that would move every item on each page.
    for (db::CollectionItem& i : page->items) {
      const std::string* k = scan_key(i);
      // The insert comes before the move because `k` points into the item. Items without a scan
      // key are appended unconditionally.
      if (!k || c->scanned.insert(*k).second) c->items.push_back(std::move(i));
    }
  } else {
    // Lists, sorted sets and streams are appended as received, so equal list elements all stay
    // visible.
    for (db::CollectionItem& i : page->items) c->items.push_back(std::move(i));
  }
  c->next_page = std::move(page->next);
  emit changed();
}

void ValueModel::remove_item_clicked(std::size_t index) {
  if (!value_) return;
  // The first click arms the row, the second on the same row removes it. With row 3 armed, a click
  // on row 5 only moves the arming to 5; an empty pending_remove also differs from any index.
  if (value_->pending_remove != index) {
    value_->pending_remove = index;
    emit changed();
    return;
  }
  value_->pending_remove.reset();
  emit changed();
  const CollectionValue* c = collection();
  if (!c || index >= c->items.size()) return;
  ++jobs_;
  run_db_job(
      this,
      [client = client_, key = value_->key, item = c->items[index]] {
        return db::remove_collection_item(*client, *key, item);
      },
      [this](EditResult r) {
        --jobs_;
        if (!r) {
          write_failed(r.error());
          return;
        }
        reload();
      });
}

// Recognizes the cases by comparing the whole error text, so writes must pass those two constants
// on unchanged. A key that is gone is left, one whose type changed is loaded again, and for other
// errors the toast is enough.
void ValueModel::write_failed(const std::string& error) {
  error_toast(error);
  if (error == db::kRedisKeyGoneText) {
    leave_gone_key();
  } else if (error == db::kRedisKeyRetypedText) {
    reload();
  }
}

void ValueModel::leave_gone_key() {
  if (!current_key_) return;
  // Copied because a receiver of key_gone may close the key and reset current_key_, while the name
  // is still needed for the comparison below.
  const std::string key = *current_key_;
  emit key_gone(key);
  // The screen closes the key when it drops it; without a screen the panel closes itself.
  if (same_key(std::make_shared<const std::string>(key))) close();
}

void ValueModel::request_rename() {
  if (value_ && !read_only()) emit rename_requested(*value_->key);
}

void ValueModel::request_delete() {
  if (value_ && !read_only()) emit delete_requested(*value_->key);
}

void ValueModel::request_ttl() {
  // Waits for the metadata, as the request carries the remaining time; an empty one stands for a
  // key without expiry.
  if (value_ && value_->meta && !read_only())
    emit ttl_requested(*value_->key, value_->meta->ttl_ms);
}

void ValueModel::request_add_item() {
  const CollectionValue* c = collection();
  if (c && !read_only()) emit add_item_requested(*value_->key, c->key_type);
}

void ValueModel::request_edit_item(std::size_t index) {
  const CollectionValue* c = collection();
  if (!c || read_only() || index >= c->items.size()) return;
  // Stream entries can't be changed in place in Redis, so no edit is offered for them.
  if (std::holds_alternative<db::CollectionEntry>(c->items[index])) return;
  emit edit_item_requested(*value_->key, c->key_type, c->items[index]);
}

void ValueModel::copy_key_name() {
  if (!value_) return;
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(db::bytes_display_text(*value_->key)));
  host().show_toast(ToastKind::Brief, "Nome copiado");
}

void ValueModel::copy_item(std::size_t index) {
  const CollectionValue* c = collection();
  if (!c || index >= c->items.size()) return;
  // Uses the separate `copy` text of the item, not the row texts that the list elides to fit.
  QGuiApplication::clipboard()->setText(QString::fromStdString(item_texts(c->items[index]).copy));
  host().show_toast(ToastKind::Brief, "Valor copiado");
}

}  // namespace tavoln::ui
