// The open key's value as the value panel shows it (ValueState and its content variants, filled
// from what db/redis/value_io fetches), and the pure texts drawn from them: sizes, validity,
// the string forms (escaped text, JSON layout, hex dump lines) and row previews.
// Used by ValueModel and the value panel; plain values and pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "db/redis/value_io.h"
#include "db/redis_client.h"

namespace tavoln::ui {

enum class ValueFormat : std::uint8_t { Text = 0, Json = 1, Hex = 2 };

// Above this many bytes the hex form is built row by row for the rows on screen only.
inline constexpr std::size_t kHexEditorLimit = 64 * 1024;
// Above this many bytes of text the text and JSON forms are drawn as rows too (the editor lays
// out its whole text, seconds for megabytes) until the user asks for the editor.
inline constexpr std::size_t kTextEditorLimit = 256 * 1024;
// A row of the text form holds one line, or this many bytes of a longer one.
inline constexpr std::size_t kTextRowBytes = 256;

struct ValueLoading {};
struct ValueMissing {};  // TYPE said "none": expired or deleted
struct StringValue {
  std::string raw;  // as read: all of it, or its first db::kRedisStringReadLimit bytes
  std::uint64_t total_len = 0;
  bool too_large = false;  // total_len over kRedisStringReadLimit: read-only
  std::string baseline;    // the editor text as last put there; the edit counts from it
  bool escaped = false;    // the text form shows escapes (not UTF-8, or control bytes)
  ValueFormat format = ValueFormat::Text;
  // The text form's row starts while it is drawn as rows; empty once the editor shows it.
  std::vector<std::size_t> text_rows{};
};
struct CollectionValue {
  std::vector<db::CollectionItem> items;
  std::optional<db::PageMarker> next_page;  // none: read to the end
  db::RedisKeyType key_type;
  bool loading_more = false;
  // The hash fields or set members in `items`, kept from the second page on so that each
  // page is checked against the items before it without going over all of them again.
  std::unordered_set<std::string> scanned{};
};
struct JsonDocument {  // a RedisJSON document, read-only here
  std::string text;
};
struct OtherType {  // a type without a view (a module's), or an unreadable TYPE
  std::string type_name;
};
using ValueContent =
    std::variant<ValueLoading, ValueMissing, StringValue, CollectionValue, JsonDocument, OtherType>;

struct ValueState {
  std::optional<std::size_t> pending_remove;  // item armed by a first click on its remove
  std::optional<db::RedisValueMeta> meta;  // none until a value arrives, and when missing
  std::optional<std::string> error;  // why the last fetch failed
  ValueContent content = ValueLoading{};
  db::RedisKeyName key;
  bool saving = false;
};

// --- texts ------------------------------------------------------------------------

// "{} B" below 1024, "{:.1} KB" up to 1048575, else "{:.1} MB".
std::string byte_size_text(std::uint64_t n);
// "3 campos", "1 item", "2 entradas", or the byte size of a string.
std::string value_size_text(const db::RedisKeyType& type, std::uint64_t length);
// "—" without facts, "expira em …" or "sem validade".
std::string value_ttl_text(const std::optional<db::RedisValueMeta>& meta);

// The escaped text form is used for bytes that are not UTF-8 or hold a control byte other
// than tab, LF and CR.
bool needs_escaped_text(std::string_view bytes);
// The editor text of the text form.
std::string text_form(std::string_view raw, bool escaped);
// One valid JSON value laid out over lines (strings and numbers copied as written), or none.
std::optional<std::string> pretty_json(std::string_view text);
// Why the text is not one JSON value, in Portuguese with its line and column
// ("JSON inválido na linha 1 coluna 7: esperava-se um valor"); none when it is one.
std::optional<std::string> json_fault_text(std::string_view text);

// Where the rows of `text` start: one per line, a longer line every kTextRowBytes (at a
// character's start); none when the text is small enough for the editor.
std::vector<std::size_t> text_row_starts(std::string_view text);
// Row `row` of `text` (starts from text_row_starts), without its LF.
std::string_view text_row(std::string_view text, const std::vector<std::size_t>& starts,
                          std::size_t row);

// A fetched string in the forms the panel opens it with, built off the UI thread: the value
// with its format, baseline and rows, and the editor's text.
struct PreparedString {
  StringValue value;
  std::string editor_text;
};
PreparedString prepare_string(std::string bytes, std::uint64_t total_len, bool truncated);

// The hex dump: one line per 16 bytes, each ended by LF; "(vazio)" for no bytes.
std::size_t hex_line_count(std::size_t bytes);
std::string hex_dump_line(std::string_view raw, std::size_t line);  // without its LF
std::string hex_dump(std::string_view raw);

// One line of at most 300 characters (then "…") from the first 1200 bytes.
std::string preview_text(std::string_view bytes);

// The two column texts of an item row and the text its copy button copies.
struct ItemTexts {
  std::string first;
  std::optional<std::string> second;
  std::string copy;
  bool faint_first = false;  // positions and stream ids
};
ItemTexts item_texts(const db::CollectionItem& item);

// "CAMPO"/"VALOR", ... by the collection's type; the first column's width when a second exists.
struct ItemColumns {
  std::string first;
  std::optional<std::string> second;
  int first_width = 0;
};
ItemColumns item_columns(const db::RedisKeyType& type);
// "Novo campo", "Novo item", "Novo membro", "Nova entrada".
std::string add_item_label(const db::RedisKeyType& type);

}  // namespace tavoln::ui
