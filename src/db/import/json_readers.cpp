// The JSON document and JSON Lines readers: rows built from the scanner's events, nested
// values kept as the bytes the file wrote, the wrong-shape errors worded as the scanner's.
#include "db/import/json_readers.h"

#include <algorithm>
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

// Slack over twice the field limit before the stream guard fires: a read or two.
constexpr std::size_t kGuardSlack = std::size_t{1} << 20;

// The buffered file reader as the scanner's source; a read error ends the text and is kept.
// The scanner keeps the current token unread and asks for as much again: a window past twice
// the field limit holds a token over it, which ends the text with the field's error.
class ReaderChunks final : public JsonChunkSource {
 public:
  ReaderChunks(ImportBufReader& reader, const ImportLimits& limits)
      : reader_(reader), limits_(limits) {}
  bool append_to(std::string& window) override {
    if (window.size() > 2 * limits_.field + kGuardSlack) {
      const auto in_window = static_cast<std::uint64_t>(std::ranges::count(window, '\n'));
      error = import_field_too_big(lines_ - in_window + 1, limits_.field);
      return false;
    }
    auto buf = reader_.fill_buf();
    if (!buf) {
      error = buf.error();
      return false;
    }
    if (buf->empty()) return false;
    window.append(*buf);
    lines_ += static_cast<std::uint64_t>(std::ranges::count(*buf, '\n'));
    reader_.consume(buf->size());
    return true;
  }
  std::optional<std::string> error;

 private:
  ImportBufReader& reader_;
  const ImportLimits& limits_;
  std::uint64_t lines_ = 0;  // line feeds handed over
};

// A scan fault, a value of the wrong kind (worded, with its place), or a limit passed (the
// whole message).
struct Fault {
  std::optional<JsonScanError> scan;
  std::string wrong_type;
  JsonLineColumn at;
  std::optional<std::string> whole;
};

std::unexpected<Fault> whole_fault(std::string message) {
  return std::unexpected(Fault{std::nullopt, {}, {}, std::move(message)});
}

// "JSON inválido na linha 3 coluna 7: …"; within one JSON Lines line, its column only.
std::string fault_text(const Fault& fault, bool one_line) {
  if (fault.whole) return *fault.whole;
  const JsonLineColumn at = fault.scan ? fault.scan->at : fault.at;
  const std::string what =
      fault.scan ? std::string(json_error_text_pt(fault.scan->kind)) : fault.wrong_type;
  if (one_line) return fmt::format("JSON inválido na coluna {}: {}", at.column, what);
  return fmt::format("JSON inválido na linha {} coluna {}: {}", at.line, at.column, what);
}

Fault wrong_type(const JsonEvent& e, std::string_view expected) {
  std::string found;
  switch (e.kind) {
    case Kind::True: found = "o booleano true"; break;
    case Kind::False: found = "o booleano false"; break;
    case Kind::Null: found = "null"; break;
    case Kind::Number:
      found = fmt::format("{} {}", e.integer ? "o número inteiro" : "o número", e.text);
      break;
    case Kind::String: found = fmt::format("o texto {}", json_string_literal(e.text)); break;
    case Kind::BeginArray: found = "uma lista"; break;
    case Kind::BeginObject: found = "um objeto"; break;
    default: found = "um valor"; break;
  }
  return {std::nullopt, fmt::format("veio {}, esperava-se {}", found, expected), e.last,
          std::nullopt};
}

std::optional<std::int64_t> integer_literal(std::string_view text) {
  // -0 stays Numeric, so a text column keeps it as the file wrote it.
  if (text == "-0") return std::nullopt;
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

// The bytes of the array or object that `first` opened, as the file wrote them: a json
// column takes them unchanged, a jsonb column normalises them itself.
std::expected<std::string, Fault> raw_container(JsonScanner& scanner, const JsonEvent& first,
                                                const ImportLimits& limits,
                                                std::uint64_t fixed_line) {
  auto too_big = [&](const JsonEvent& at) {
    return whole_fault(import_field_too_big(fixed_line ? fixed_line : at.last.line, limits.field));
  };
  scanner.hold_from(first.begin);
  std::size_t open = 1;
  while (open > 0) {
    auto e = scanner.next();
    if (!e) {
      scanner.release_hold();
      return std::unexpected(Fault{e.error(), {}, {}, std::nullopt});
    }
    if (e->end - first.begin > limits.field) {
      scanner.release_hold();
      return too_big(*e);
    }
    if (e->kind == Kind::BeginObject || e->kind == Kind::BeginArray) ++open;
    else if (e->kind == Kind::EndObject || e->kind == Kind::EndArray) --open;
    if (open == 0) {
      std::string text(scanner.held_text(e->end));
      scanner.release_hold();
      return text;
    }
  }
  return std::string();
}

// The value that event `e` starts.
std::expected<ImportValue, Fault> value_from(JsonScanner& scanner, const JsonEvent& e,
                                             const ImportLimits& limits, std::uint64_t fixed_line) {
  switch (e.kind) {
    case Kind::String:
    case Kind::Number:
      if (e.text.size() > limits.field)
        return whole_fault(
            import_field_too_big(fixed_line ? fixed_line : e.last.line, limits.field));
      if (e.kind == Kind::Number) return number_value(e);
      return ImportValue::of_text(std::string(e.text));
    case Kind::True: return ImportValue::json_boolean(true);
    case Kind::False: return ImportValue::json_boolean(false);
    case Kind::Null: return ImportValue::null();
    case Kind::BeginArray:
    case Kind::BeginObject: {
      auto text = raw_container(scanner, e, limits, fixed_line);
      if (!text) return std::unexpected(text.error());
      return ImportValue::of_text(std::move(*text));
    }
    default: return ImportValue::null();  // the scanner never gives a value here otherwise
  }
}

// The members of the object just opened, in file order. `fixed_line`: the line every fault
// is on (JSON Lines), 0 to take the scanner's.
std::expected<void, Fault> read_row(JsonScanner& scanner, ImportRow& row, ImportSink& sink,
                                    const ImportLimits& limits, std::uint64_t fixed_line) {
  row.clear();
  std::size_t record = 0;
  for (;;) {
    if (sink.cancelled()) return whole_fault(std::string(kImportCancelledText));
    auto key = scanner.next();
    if (!key) return std::unexpected(Fault{key.error(), {}, {}, std::nullopt});
    if (key->kind == Kind::EndObject) return {};
    const std::uint64_t line = fixed_line ? fixed_line : key->last.line;
    if (key->text.size() > limits.field)
      return whole_fault(import_field_too_big(line, limits.field));
    ImportField field;
    field.name = std::string(key->text);
    auto e = scanner.next();
    if (!e) return std::unexpected(Fault{e.error(), {}, {}, std::nullopt});
    auto value = value_from(scanner, *e, limits, fixed_line);
    if (!value) return std::unexpected(value.error());
    field.value = std::move(*value);
    // A field costs its texts and the field itself.
    record += field.name.size() + field.value.text.size() + sizeof(ImportField);
    if (record > limits.record) return whole_fault(import_record_too_big(line, limits.record));
    row.push_back(std::move(field));
  }
}

// What stops a document's reading: a fault, the sink's error, or the sink's stop.
struct Halt {
  std::optional<std::string> error;  // none: stopped by the sink
};

// The elements of the array just opened, each an object delivered as a row.
std::expected<void, std::variant<Fault, Halt>> read_array_rows(
    JsonScanner& scanner, std::optional<std::string_view> table, ImportSink& sink, std::uint64_t& n,
    const ImportLimits& limits) {
  ImportRow row;
  for (;;) {
    auto e = scanner.next();
    if (!e) return std::unexpected(Fault{e.error(), {}, {}, std::nullopt});
    if (e->kind == Kind::EndArray) return {};
    if (e->kind != Kind::BeginObject) return std::unexpected(wrong_type(*e, kRowShape));
    if (auto ok = read_row(scanner, row, sink, limits, 0); !ok) return std::unexpected(ok.error());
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

std::expected<void, std::string> read_json_rows(ImportBufReader& reader, ImportSink& sink,
                                                const ImportLimits& limits) {
  ReaderChunks chunks(reader, limits);
  JsonScanner scanner(chunks);
  scanner.allow_numbers_out_of_range();
  auto invalid = [&](const Fault& fault) -> std::unexpected<std::string> {
    if (chunks.error) return std::unexpected(*chunks.error);
    return std::unexpected(fault_text(fault, false));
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
  auto scan_fault = [](const JsonScanError& e) { return Fault{e, {}, {}, std::nullopt}; };
  auto first = scanner.next();
  if (!first) return invalid(scan_fault(first.error()));
  if (first->kind == Kind::BeginArray) {
    if (auto ok = read_array_rows(scanner, std::nullopt, sink, n, limits); !ok)
      return halted(ok.error());
  } else if (first->kind == Kind::BeginObject) {
    for (;;) {
      auto key = scanner.next();
      if (!key) return invalid(scan_fault(key.error()));
      if (key->kind == Kind::EndObject) break;
      if (key->text.size() > limits.field)
        return std::unexpected(import_field_too_big(key->last.line, limits.field));
      std::string table(key->text);
      auto e = scanner.next();
      if (!e) return invalid(scan_fault(e.error()));
      if (e->kind != Kind::BeginArray) {
        return invalid(wrong_type(*e, fmt::format("uma lista de objetos em \"{}\"", table)));
      }
      if (auto ok = read_array_rows(scanner, table, sink, n, limits); !ok)
        return halted(ok.error());
    }
  } else {
    return invalid(wrong_type(*first, kDocumentShape));
  }
  auto end = scanner.next();
  if (!end) return invalid(scan_fault(end.error()));
  if (chunks.error) return std::unexpected(*chunks.error);
  return {};
}

std::expected<void, std::string> read_json_lines(ImportBufReader& reader, ImportSink& sink,
                                                 const ImportLimits& limits) {
  std::string line;
  ImportRow row;
  std::uint64_t number = 0;
  for (;;) {
    line.clear();
    // One byte past the record's limit tells a line that is too long.
    const std::size_t limit =
        limits.record + (limits.record < static_cast<std::size_t>(-1) ? 1 : 0);
    auto n = read_line_watched(reader, line, limit, sink);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    ++number;
    if (*n > limits.record) return std::unexpected(import_record_too_big(number, limits.record));
    std::string text = decode_auto(std::move(line));
    std::string_view body = trim_unicode_whitespace(text);
    while (body.starts_with("\xEF\xBB\xBF")) body = trim_unicode_whitespace(body.substr(3));
    if (!body.empty()) {
      JsonScanner scanner(body);
      scanner.allow_numbers_out_of_range();
      auto parsed = [&]() -> std::expected<void, Fault> {
        auto e = scanner.next();
        if (!e) return std::unexpected(Fault{e.error(), {}, {}, std::nullopt});
        if (e->kind != Kind::BeginObject) return std::unexpected(wrong_type(*e, kRowShape));
        if (auto ok = read_row(scanner, row, sink, limits, number); !ok) return ok;
        auto end = scanner.next();
        if (!end) return std::unexpected(Fault{end.error(), {}, {}, std::nullopt});
        return {};
      }();
      if (!parsed) {
        const Fault& fault = parsed.error();
        if (fault.whole) return std::unexpected(*fault.whole);
        return std::unexpected(fmt::format("Linha {}: {}", number, fault_text(fault, true)));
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
    auto value = value_from(scanner, *e, ImportLimits{}, 0);
    if (value) {
      auto end = scanner.next();
      if (end && end->kind == Kind::End) return std::move(*value);
    }
  }
  return ImportValue::of_text(std::string(text));
}

}  // namespace tavoln::db
