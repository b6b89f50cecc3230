// Key dialog state, prefills, texts and the submit check.
#include "screens/redis/dialogs/redis_dialog.h"

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/redis/resp_text.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

// One message for every refused TTL, including 0. Empty text is not an error and does not get
// here.
constexpr std::string_view kTtlError =
    "A validade é um número inteiro de segundos (ex.: 3600), ou vazio para nunca expirar";
constexpr std::string_view kFieldMissing = "Informe o nome do campo";

// The reverse of shown(). The flag must be the one the input was filled with: unescaping plain
// text would alter backslashes the user meant literally, and skipping it would store the escape
// sequences themselves.
std::string typed_bytes(const std::string& text, bool escaped) {
  return escaped ? db::unescape_input(text) : text;
}

// The text an input shows for bytes, and whether it is escaped.
std::string shown(std::string_view bytes, bool escaped) {
  return escaped ? db::escape_bytes(bytes) : std::string(bytes);
}

}  // namespace

// Every alternative carries its own busy flag, so a new dialog kind has to be added here and in
// set_dialog_busy before either compiles.
bool dialog_busy(const RedisDialog& dialog) {
  return std::visit(db::Overloaded{[](const redis_dialog::CreateKey& d) { return d.busy; },
                                   [](const redis_dialog::RenameKey& d) { return d.busy; },
                                   [](const redis_dialog::SetTtl& d) { return d.busy; },
                                   [](const redis_dialog::WriteItem& d) { return d.busy; },
                                   [](const redis_dialog::DeleteKeys& d) { return d.busy; }},
                    dialog);
}

void set_dialog_busy(RedisDialog& dialog, bool busy) {
  std::visit(db::Overloaded{[busy](redis_dialog::CreateKey& d) { d.busy = busy; },
                            [busy](redis_dialog::RenameKey& d) { d.busy = busy; },
                            [busy](redis_dialog::SetTtl& d) { d.busy = busy; },
                            [busy](redis_dialog::WriteItem& d) { d.busy = busy; },
                            [busy](redis_dialog::DeleteKeys& d) { d.busy = busy; }},
             dialog);
}

// Three outcomes: an error, a value holding no seconds, and a value holding a count. Callers must
// test the outer result before looking at the inner optional.
std::expected<std::optional<std::uint64_t>, std::string> parse_ttl_seconds(std::string_view text) {
  std::string_view t = db::trim_unicode_whitespace(text);
  // Blank or whitespace-only text means no expiry; set_key_ttl turns that into PERSIST, and
  // create_key leaves the expiry out.
  if (t.empty()) return std::optional<std::uint64_t>();
  const auto fail = [] { return std::unexpected(std::string(kTtlError)); };
  // A leading plus is accepted, so "+60" reads as 60. Zero is refused because EXPIRE with 0
  // deletes the key at once.
  const auto n = db::parse_int<std::uint64_t>(t, db::PlusSign::Accepted);
  if (!n || *n == 0) return fail();
  return n;
}

// Compares the two renderings instead of scanning the bytes, so the answer follows whatever
// bytes_display_text chooses to escape.
bool needs_escaped_form(std::string_view bytes) {
  return db::bytes_display_text(bytes) != db::utf8_lossy(bytes);
}

// Reads the dialog without changing it and stops at the first failed check, so a refused dialog
// keeps its typed texts. Scores are not checked here; normalize_score does that when the job runs.
std::expected<DialogRequest, std::string> validate_dialog(const RedisDialog& dialog,
                                                          const KeyTypeLookup& key_type_of) {
  using Result = std::expected<DialogRequest, std::string>;
  const auto fail = [](std::string_view message) -> Result {
    return std::unexpected(std::string(message));
  };
  return std::visit(
      db::Overloaded{
          [&](const redis_dialog::CreateKey& d) -> Result {
            if (d.name.empty()) return fail("Dê um nome à chave");
            // Parsed before the field check, so with both wrong the TTL message is the one
            // returned.
            auto seconds = parse_ttl_seconds(d.ttl);
            if (!seconds) return std::unexpected(seconds.error());
            // Only a field name is required. An empty string value, list item or set member is
            // valid in Redis and passes.
            if (first_input_is_field(d.key_type) && d.first.empty()) return fail(kFieldMissing);
            // Name, first and second are neighbouring strings, so swapping two of them would still
            // compile; the order has to match RedisNewKey.
            return dialog_request::CreateKey{d.name, d.first, d.second, d.key_type, *seconds};
          },
          [&](const redis_dialog::RenameKey& d) -> Result {
            // This dialog stores no escaped flag, so the test is repeated on the original key, the
            // same bytes make_rename_dialog rendered. The typed name is unescaped only if that key
            // needed it; otherwise a backslash stays a backslash.
            std::string name = needs_escaped_form(d.key) ? db::unescape_input(d.name) : d.name;
            if (name.empty()) return fail("O nome não pode ficar vazio");
            // Compared as bytes after unescaping, so submitting an untouched escaped name also
            // counts as unchanged.
            if (name == d.key) return dialog_request::Unchanged{};
            // An empty std::function throws when called, so without a lookup the default key type
            // is used.
            db::RedisKeyType type = key_type_of ? key_type_of(d.key) : db::RedisKeyType{};
            return dialog_request::RenameKey{d.key, std::move(name), std::move(type)};
          },
          [&](const redis_dialog::SetTtl& d) -> Result {
            auto seconds = parse_ttl_seconds(d.ttl);
            if (!seconds) return std::unexpected(seconds.error());
            return dialog_request::SetTtl{d.key, *seconds, d.loaded};
          },
          [&](const redis_dialog::WriteItem& d) -> Result {
            // One flag covers both inputs, matching the prefill, which escapes both or neither.
            std::string first = typed_bytes(d.first, d.escaped);
            std::string second = typed_bytes(d.second, d.escaped);
            // Checked on the resulting bytes, not on the text as typed.
            if (first_input_is_field(d.key_type) && first.empty()) return fail(kFieldMissing);
            // The loaded item goes along untouched: the job takes the old field, index or member
            // from it, and its absence means an addition.
            return dialog_request::WriteItem{
                d.edited_item, std::move(first), std::move(second), d.key_type, d.key, d.at_head};
          },
          [&](const redis_dialog::DeleteKeys& d) -> Result {
            return dialog_request::DeleteKeys{d.keys_to_delete};
          }},
      dialog);
}

std::string new_key_name_prefill(std::string_view key_filter) {
  // " user:* " becomes "user:". For "user:*:x*" only the last star is stripped, the inner one is
  // still a wildcard, and the prefill is empty.
  std::string_view t = db::trim_unicode_whitespace(key_filter);
  while (!t.empty() && t.back() == '*') t.remove_suffix(1);
  if (t.find_first_of("*?[") != std::string_view::npos) return {};
  return std::string(t);
}

// Negative values are treated as no TTL; Redis itself uses -1 for a key without expiry and -2 for
// a missing key.
std::string ttl_prefill(std::optional<std::int64_t> ttl_ms) {
  if (!ttl_ms || *ttl_ms < 0) return {};
  // Adding 999 rounds up: 1500 ms gives 2499 / 1000 = 2, and 2000 ms stays 2. Rounding down would
  // turn 400 ms into 0, which parse_ttl_seconds refuses.
  return std::to_string((*ttl_ms + 999) / 1000);
}

redis_dialog::CreateKey make_create_key_dialog(std::string_view key_filter) {
  redis_dialog::CreateKey d;
  d.name = new_key_name_prefill(key_filter);
  return d;
}

redis_dialog::RenameKey make_rename_dialog(std::string key) {
  redis_dialog::RenameKey d;
  // Rendered before the move on the next line, which leaves key without its contents.
  d.name = db::bytes_display_text(key);
  d.key = std::move(key);
  return d;
}

redis_dialog::SetTtl make_ttl_dialog(std::string key, std::optional<std::int64_t> ttl_ms,
                                     std::optional<db::RedisKeyType> loaded) {
  // The values follow the member order of SetTtl; the false is its busy flag.
  return {std::move(key), ttl_prefill(ttl_ms), false, std::move(loaded)};
}

// Without an item the inputs stay empty and unescaped, and the dialog adds instead of editing.
redis_dialog::WriteItem make_write_item_dialog(std::string key, db::RedisKeyType type,
                                               std::optional<db::CollectionItem> item) {
  redis_dialog::WriteItem d;
  d.key = std::move(key);
  d.key_type = std::move(type);
  if (item) {
    std::visit(db::Overloaded{[&](const db::CollectionField& f) {
                                // If either part needs escaping, both are shown escaped, because
                                // validate_dialog unescapes both by this one flag. A plain field
                                // beside a binary value is therefore escaped too.
                                d.escaped =
                                    needs_escaped_form(f.field) || needs_escaped_form(f.value);
                                d.first = shown(f.field, d.escaped);
                                d.second = shown(f.value, d.escaped);
                              },
                              [&](const db::CollectionIndexed& i) {
                                // The index is not shown in an input; it stays in edited_item,
                                // where set_list_item reads it.
                                d.escaped = needs_escaped_form(i.value);
                                d.first = shown(i.value, d.escaped);
                              },
                              [&](const db::CollectionMember& m) {
                                d.escaped = needs_escaped_form(m.member);
                                d.first = shown(m.member, d.escaped);
                              },
                              [&](const db::CollectionScored& s) {
                                // The member alone decides the flag; the score is copied to the
                                // second input as it was loaded.
                                d.escaped = needs_escaped_form(s.member);
                                d.first = shown(s.member, d.escaped);
                                d.second = s.score;
                              },
                              [&](const db::CollectionEntry&) {}},
               *item);
  }
  // Moved only after the visit, which still reads the item. The untouched copy is what the job
  // later compares with the submitted texts to see what changed.
  d.edited_item = std::move(item);
  return d;
}

redis_dialog::DeleteKeys make_delete_dialog(std::vector<std::string> names) {
  return {std::move(names), false};
}

// The kinds given a second text here must stay the ones has_second_input accepts: hash, sorted set
// and stream.
ItemInputTexts create_key_input_texts(const db::RedisKeyType& type) {
  switch (type.kind) {
    case Kind::Hash: return {"Primeiro campo", "Valor do campo"};
    case Kind::List: return {"Primeiro item", ""};
    case Kind::Set: return {"Primeiro membro", ""};
    case Kind::ZSet: return {"Primeiro membro", "Pontuação (número)"};
    case Kind::Stream: return {"Campo da primeira entrada", "Valor"};
    case Kind::String:
    case Kind::Other: break;
  }
  return {"Valor", ""};
}

// Lists use the general "Valor" here, while create_key_input_texts names them a first item. The
// second text is again empty for kinds with one input.
ItemInputTexts write_item_input_texts(const db::RedisKeyType& type) {
  switch (type.kind) {
    case Kind::Hash: return {"Campo", "Valor"};
    case Kind::Set: return {"Membro", ""};
    case Kind::ZSet: return {"Membro", "Pontuação (número)"};
    case Kind::Stream: return {"Campo", "Valor"};
    case Kind::String:
    case Kind::List:
    case Kind::Other: break;
  }
  return {"Valor", ""};
}

// validate_dialog relies on this to decide when an empty first input is an error, so a kind added
// here also becomes mandatory there.
bool first_input_is_field(const db::RedisKeyType& type) {
  return type.kind == Kind::Hash || type.kind == Kind::Stream;
}

bool has_second_input(const db::RedisKeyType& type) {
  return type.kind == Kind::Hash || type.kind == Kind::ZSet || type.kind == Kind::Stream;
}

// Kind::Other is left out because create_key refuses it.
std::vector<db::RedisKeyType> new_key_types() {
  return {{Kind::String, {}}, {Kind::Hash, {}}, {Kind::List, {}},
          {Kind::Set, {}},    {Kind::ZSet, {}}, {Kind::Stream, {}}};
}

const std::vector<TtlPreset>& ttl_presets() {
  // Built once on first use, which C++ makes thread-safe, so the returned reference stays valid
  // for later callers.
  static const std::vector<TtlPreset> presets = {
      {"1 min", 60}, {"1 h", 3600}, {"1 dia", 86400}, {"7 dias", 604800}};
  return presets;
}

std::string dialog_title(const RedisDialog& dialog) {
  return std::visit(
      db::Overloaded{[](const redis_dialog::CreateKey&) { return std::string("Nova chave"); },
                     [](const redis_dialog::RenameKey&) { return std::string("Renomear a chave"); },
                     [](const redis_dialog::SetTtl&) { return std::string("Validade (TTL)"); },
                     [](const redis_dialog::WriteItem& d) {
                       // Tested before the type, so an edit has the same title for every kind; the
                       // type only varies the title of an addition.
                       if (d.edited_item) return std::string("Editar item");
                       if (d.key_type.kind == Kind::Hash) return std::string("Novo campo");
                       if (d.key_type.kind == Kind::Stream) return std::string("Nova entrada");
                       return std::string("Novo item");
                     },
                     [](const redis_dialog::DeleteKeys& d) {
                       // Exactly one key gets the singular title; any other count goes through the
                       // plural format.
                       if (d.keys_to_delete.size() == 1) return std::string("Excluir a chave?");
                       return fmt::format("Excluir {} chaves?", d.keys_to_delete.size());
                     }},
      dialog);
}

std::string dialog_ok_label(const RedisDialog& dialog) {
  return std::visit(
      db::Overloaded{[](const redis_dialog::CreateKey&) { return std::string("Criar"); },
                     [](const redis_dialog::RenameKey&) { return std::string("Renomear"); },
                     [](const redis_dialog::SetTtl&) { return std::string("Aplicar"); },
                     [](const redis_dialog::WriteItem& d) {
                       // Uses the same edited_item test as the title, so button and title agree on
                       // editing or adding.
                       return std::string(d.edited_item ? "Salvar" : "Acrescentar");
                     },
                     [](const redis_dialog::DeleteKeys&) { return std::string("Excluir"); }},
      dialog);
}

// Depends on the dialog kind alone, so typing or switching the key type does not change the width.
int dialog_panel_width(const RedisDialog& dialog) {
  return std::visit(db::Overloaded{[](const redis_dialog::CreateKey&) { return 520; },
                                   [](const redis_dialog::RenameKey&) { return 460; },
                                   [](const redis_dialog::SetTtl&) { return 420; },
                                   [](const redis_dialog::WriteItem&) { return 520; },
                                   [](const redis_dialog::DeleteKeys&) { return 440; }},
                    dialog);
}

std::vector<std::string> delete_name_lines(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  // Stops at the shorter of the list and the limit. Names are raw bytes, so each is rendered as
  // display text first.
  for (std::size_t i = 0; i < names.size() && i < kDeleteNamesShown; ++i)
    lines.push_back(db::bytes_display_text(names[i]));
  return lines;
}

std::optional<std::string> delete_more_line(const std::vector<std::string>& names) {
  // Five names or fewer need no extra line. With 8 names, delete_name_lines shows 5 and this gives
  // "… e mais 3", so the two together account for the whole list.
  if (names.size() <= kDeleteNamesShown) return std::nullopt;
  return fmt::format("… e mais {}", names.size() - kDeleteNamesShown);
}

}  // namespace tavoln::ui
