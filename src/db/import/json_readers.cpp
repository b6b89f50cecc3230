// The JSON document and JSON Lines readers: rows built from the scanner's events, nested
// values kept as their compact JSON text, the wrong-shape errors worded as the scanner's.
#include "db/import/json_readers.h"

#include <charconv>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "db/base/json_scan.h"
#include "db/base/text_encoding.h"
#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

using Kind = JsonEvent::Kind;

constexpr std::string_view kDocumentShape =
    "um array de objetos, ou um objeto com um array por tabela";
constexpr std::string_view kRowShape = "um objeto { \"coluna\": valor }";

// The buffered file reader as the scanner's source; a read error ends the text and is kept.
class ReaderChunks final : public JsonChunkSource {
 public:
  explicit ReaderChunks(ImportBufReader& reader) : reader_(reader) {}
  bool append_to(std::string& window) override {
    auto buf = reader_.fill_buf();
    if (!buf) {
      error = buf.error();
      return false;
    }
    if (buf->empty()) return false;
    window.append(*buf);
    reader_.consume(buf->size());
    return true;
  }
  std::optional<std::string> error;

 private:
  ImportBufReader& reader_;
};

// A scan fault, or a value of the wrong kind (its text already worded).
struct Fault {
  std::optional<JsonScanError> scan;
  std::string wrong_type;
  std::string text() const { return scan ? json_error_message(*scan) : wrong_type; }
};

Fault wrong_type(const JsonEvent& e, std::string_view expected) {
  std::string found;
  switch (e.kind) {
    case Kind::True: found = "boolean `true`"; break;
    case Kind::False: found = "boolean `false`"; break;
    case Kind::Null: found = "null"; break;
    case Kind::Number:
      found = fmt::format("{} `{}`", e.integer ? "integer" : "floating point", e.text);
      break;
    case Kind::String: found = fmt::format("string {}", json_string_literal(e.text)); break;
    case Kind::BeginArray: found = "sequence"; break;
    case Kind::BeginObject: found = "map"; break;
    default: found = "value"; break;
  }
  return {std::nullopt, fmt::format("invalid type: {}, expected {} at line {} column {}", found,
                                    expected, e.last.line, e.last.column)};
}

std::optional<std::int64_t> integer_literal(std::string_view text) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

ImportValue number_value(const JsonEvent& e) {
  if (e.integer) {
    if (auto v = integer_literal(e.text)) return ImportValue::integer(*v);
  }
  return ImportValue::numeric(std::string(e.text));
}

// Appends the compact text of the array or object that `first` opened.
std::expected<void, Fault> append_compact(JsonScanner& scanner, const JsonEvent& first,
                                          std::string& out) {
  std::string need_comma;  // per open container: '1' once it holds an item
  auto item = [&] {
    if (!need_comma.empty()) {
      if (need_comma.back() == '1') out += ',';
      need_comma.back() = '1';
    }
  };
  out += first.kind == Kind::BeginObject ? '{' : '[';
  need_comma += '0';
  bool after_key = false;
  while (!need_comma.empty()) {
    auto e = scanner.next();
    if (!e) return std::unexpected(Fault{e.error(), {}});
    const bool value_after_key = after_key;
    after_key = false;
    if (!value_after_key && e->kind != Kind::EndObject && e->kind != Kind::EndArray) item();
    switch (e->kind) {
      case Kind::BeginObject:
      case Kind::BeginArray:
        out += e->kind == Kind::BeginObject ? '{' : '[';
        need_comma += '0';
        break;
      case Kind::EndObject:
      case Kind::EndArray:
        out += e->kind == Kind::EndObject ? '}' : ']';
        need_comma.pop_back();
        break;
      case Kind::Key:
        append_json_string(out, e->text);
        out += ':';
        after_key = true;
        break;
      case Kind::String: append_json_string(out, e->text); break;
      case Kind::Number: out += e->text; break;
      case Kind::True: out += "true"; break;
      case Kind::False: out += "false"; break;
      case Kind::Null: out += "null"; break;
      case Kind::End: break;
    }
  }
  return {};
}

// The value that event `e` starts.
std::expected<ImportValue, Fault> value_from(JsonScanner& scanner, const JsonEvent& e) {
  switch (e.kind) {
    case Kind::String: return ImportValue::of_text(std::string(e.text));
    case Kind::Number: return number_value(e);
    case Kind::True: return ImportValue::integer(1);
    case Kind::False: return ImportValue::integer(0);
    case Kind::Null: return ImportValue::null();
    case Kind::BeginArray:
    case Kind::BeginObject: {
      std::string text;
      if (auto ok = append_compact(scanner, e, text); !ok) return std::unexpected(ok.error());
      return ImportValue::of_text(std::move(text));
    }
    default: return ImportValue::null();  // the scanner never gives a value here otherwise
  }
}

// The members of the object just opened, in file order.
std::expected<void, Fault> read_row(JsonScanner& scanner, ImportRow& row) {
  row.clear();
  for (;;) {
    auto key = scanner.next();
    if (!key) return std::unexpected(Fault{key.error(), {}});
    if (key->kind == Kind::EndObject) return {};
    ImportField field;
    field.name = std::string(key->text);
    auto e = scanner.next();
    if (!e) return std::unexpected(Fault{e.error(), {}});
    auto value = value_from(scanner, *e);
    if (!value) return std::unexpected(value.error());
    field.value = std::move(*value);
    row.push_back(std::move(field));
  }
}

// What stops a document's reading: a fault, the sink's error, or the sink's stop.
struct Halt {
  std::optional<std::string> error;  // none: stopped by the sink
};

// The elements of the array just opened, each an object delivered as a row.
std::expected<void, std::variant<Fault, Halt>> read_array_rows(JsonScanner& scanner,
                                                               std::optional<std::string_view> table,
                                                               ImportSink& sink, std::uint64_t& n) {
  ImportRow row;
  for (;;) {
    auto e = scanner.next();
    if (!e) return std::unexpected(Fault{e.error(), {}});
    if (e->kind == Kind::EndArray) return {};
    if (e->kind != Kind::BeginObject) return std::unexpected(wrong_type(*e, kRowShape));
    if (auto ok = read_row(scanner, row); !ok) return std::unexpected(ok.error());
    auto flow = sink.push_row(table, row, ++n);
    if (!flow) return std::unexpected(Halt{flow.error()});
    if (*flow == ImportFlow::Stop) return std::unexpected(Halt{});
  }
}

std::string_view trim_json_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<void, std::string> read_json_rows(ImportBufReader& reader, ImportSink& sink) {
  ReaderChunks chunks(reader);
  JsonScanner scanner(chunks);
  auto invalid = [&](const Fault& fault) -> std::unexpected<std::string> {
    if (chunks.error) return std::unexpected(*chunks.error);
    return std::unexpected("JSON inválido: " + fault.text());
  };
  // A byte-order mark before the document is skipped as the other formats skip it.
  if (auto head = reader.fill_at_least(3); !head) {
    return std::unexpected(head.error());
  } else if (head->starts_with("\xEF\xBB\xBF")) {
    reader.consume(3);
  }
  std::uint64_t n = 0;
  auto halted = [&](const std::variant<Fault, Halt>& why) -> std::expected<void, std::string> {
    if (const Fault* f = std::get_if<Fault>(&why)) return invalid(*f);
    const Halt& h = std::get<Halt>(why);
    if (h.error) return std::unexpected(*h.error);
    return {};
  };
  auto first = scanner.next();
  if (!first) return invalid(Fault{first.error(), {}});
  if (first->kind == Kind::BeginArray) {
    if (auto ok = read_array_rows(scanner, std::nullopt, sink, n); !ok) return halted(ok.error());
  } else if (first->kind == Kind::BeginObject) {
    for (;;) {
      auto key = scanner.next();
      if (!key) return invalid(Fault{key.error(), {}});
      if (key->kind == Kind::EndObject) break;
      std::string table(key->text);
      auto e = scanner.next();
      if (!e) return invalid(Fault{e.error(), {}});
      if (e->kind != Kind::BeginArray) {
        return invalid(wrong_type(*e, fmt::format("uma lista de objetos em \"{}\"", table)));
      }
      if (auto ok = read_array_rows(scanner, table, sink, n); !ok) return halted(ok.error());
    }
  } else {
    return invalid(wrong_type(*first, kDocumentShape));
  }
  auto end = scanner.next();
  if (!end) return invalid(Fault{end.error(), {}});
  if (chunks.error) return std::unexpected(*chunks.error);
  return {};
}

std::expected<void, std::string> read_json_lines(ImportBufReader& reader, ImportSink& sink) {
  std::string line;
  ImportRow row;
  std::uint64_t number = 0;
  for (;;) {
    line.clear();
    auto n = reader.read_line(line);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    ++number;
    std::string text = decode_auto(std::move(line));
    std::string_view body = trim_unicode_whitespace(text);
    while (body.starts_with("\xEF\xBB\xBF")) body = trim_unicode_whitespace(body.substr(3));
    if (!body.empty()) {
      JsonScanner scanner(body);
      auto parsed = [&]() -> std::expected<void, Fault> {
        auto e = scanner.next();
        if (!e) return std::unexpected(Fault{e.error(), {}});
        if (e->kind != Kind::BeginObject) return std::unexpected(wrong_type(*e, kRowShape));
        if (auto ok = read_row(scanner, row); !ok) return ok;
        auto end = scanner.next();
        if (!end) return std::unexpected(Fault{end.error(), {}});
        return {};
      }();
      if (!parsed) {
        return std::unexpected(
            fmt::format("Linha {}: JSON inválido: {}", number, parsed.error().text()));
      }
      std::optional<std::string> table;
      for (auto it = row.begin(); it != row.end(); ++it) {
        if (it->name != "_table") continue;
        if (it->value.kind == ImportValue::Kind::Text) table = std::move(it->value.text);
        row.erase(it);
        break;
      }
      auto flow = sink.push_row(table ? std::optional<std::string_view>(*table) : std::nullopt, row,
                                number);
      if (!flow) return std::unexpected(flow.error());
      if (*flow == ImportFlow::Stop) return {};
    }
    line = std::move(text);  // keep the buffer
  }
}

ImportValue import_value_from_json(std::string_view raw) {
  const std::string_view text = trim_json_space(raw);
  if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    const bool plain =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (plain) {
      if (auto v = integer_literal(text)) return ImportValue::integer(*v);
    }
    return ImportValue::numeric(std::string(text));
  }
  JsonScanner scanner(text);
  auto e = scanner.next();
  if (e) {
    auto value = value_from(scanner, *e);
    if (value) {
      auto end = scanner.next();
      if (end && end->kind == Kind::End) return std::move(*value);
    }
  }
  return ImportValue::of_text(std::string(text));
}

}  // namespace tavoln::db
