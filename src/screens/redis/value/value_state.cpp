// Texts of the value panel: sizes, validity, string forms and item rows.
#include "screens/redis/value/value_state.h"

#include <fmt/format.h>

#include "components/syntax/syntax.h"
#include "db/base/json_scan.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/redis/resp_text.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

// The key table's validity wording, rounded up to whole seconds.
std::string ttl_duration_text(std::int64_t ms) {
  // Integer division after adding 999 rounds up, so a key with 1 ms left shows "1 s" rather than
  // "0 s". 59001 ms becomes 60 s and so prints "1 min 00 s". The smaller unit of each form is cut,
  // not rounded: 3725 s gives "1 h 02 min".
  const std::int64_t s = (ms + 999) / 1000;
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
  if (s < 86400) return fmt::format("{} h {:02} min", s / 3600, (s % 3600) / 60);
  return fmt::format("{} d {:02} h", s / 86400, (s % 86400) / 3600);
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string byte_size_text(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n <= 1048575) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576);
}

// length is a byte count for a string and an item count for the other kinds.
std::string value_size_text(const db::RedisKeyType& type, std::uint64_t length) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point at
  // this switch when a Kind is added.
  switch (type.kind) {
    case Kind::String: return byte_size_text(length);
    case Kind::Hash: return fmt::format("{} campo{}", length, length == 1 ? "" : "s");
    case Kind::Stream: return fmt::format("{} entrada{}", length, length == 1 ? "" : "s");
    case Kind::List:
    case Kind::Set:
    case Kind::ZSet:
    case Kind::Other: break;
  }
  // The Portuguese plural changes the ending, hence the bare stem: "1 item", "2 itens".
  return fmt::format("{} ite{}", length, length == 1 ? "m" : "ns");
}

// Absent facts and an absent ttl_ms are different answers: the first gives the dash, the second
// says the key has no expiry.
std::string value_ttl_text(const std::optional<db::RedisValueMeta>& meta) {
  if (!meta) return "—";
  if (meta->ttl_ms) return "expira em " + ttl_duration_text(*meta->ttl_ms);
  return "sem validade";
}

bool needs_escaped_text(std::string_view bytes) {
  if (!db::is_valid_utf8(bytes)) return true;
  // The bytes must be read as unsigned: with a signed char, the bytes of accented letters (0x80
  // and up) would be negative, pass the < 32 test and force the escaped form.
  for (unsigned char c : bytes)
    if (c < 32 && c != '\t' && c != '\n' && c != '\r') return true;
  return false;
}

std::string text_form(std::string_view raw, bool escaped) {
  return escaped ? db::escape_bytes(raw) : db::utf8_lossy(raw);
}

std::optional<std::string> pretty_json(std::string_view text) {
  // check_json returns the fault, so a result here means the text is not valid.
  // reindent_valid_json is thus reached only by text that passed the check.
  if (db::check_json(text)) return std::nullopt;
  return reindent_valid_json(text, true);
}

std::optional<std::string> json_fault_text(std::string_view text) {
  const auto fault = db::check_json(text);
  if (!fault) return std::nullopt;
  return fmt::format("JSON inválido na linha {} coluna {}: {}", fault->at.line, fault->at.column,
                     db::json_error_text_pt(fault->kind, "o texto"));
}

std::vector<std::size_t> text_row_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  // An empty result means the text is not drawn as rows. Text of exactly kTextEditorLimit bytes
  // still counts as small.
  if (text.size() <= kTextEditorLimit) return starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    // Looked for within the row's reach only: a long line would be read to its end per row.
    const std::size_t lf = text.substr(at, kTextRowBytes + 1).find('\n');
    // The search window is one byte longer than a row so that a line of exactly 256 bytes still
    // finds its LF and stays one row. With no LF in reach, end lies 257 bytes on, which sends the
    // line to the cut below, or at the end of the text.
    const std::size_t end =
        lf == std::string_view::npos ? std::min(text.size(), at + kTextRowBytes + 1) : at + lf;
    if (end - at <= kTextRowBytes) {
      // Steps over the LF. After a last line without one, this passes text.size() and ends the
      // loop.
      at = end + 1;
      continue;
    }
    // More than kTextRowBytes remain here, so text[cut] is inside the text. Bytes of the form
    // 10xxxxxx continue a UTF-8 character: if a two-byte character sits at offsets 255 and 256,
    // the cut moves back to 255. The at + 1 floor keeps each row at least one byte long, so the
    // loop always advances.
    std::size_t cut = at + kTextRowBytes;
    while (cut > at + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    at = cut;
  }
  // A final LF opens one more, empty line. The loop stops at text.size() without recording it.
  if (!text.empty() && text.back() == '\n') starts.push_back(text.size());
  return starts;
}

// The result is a view into text, which must outlive it and be the same text that starts was
// computed from. A row past the end gives an empty view.
std::string_view text_row(std::string_view text, const std::vector<std::size_t>& starts,
                          std::size_t row) {
  if (row >= starts.size()) return {};
  const std::size_t start = starts[row];
  std::size_t end = row + 1 < starts.size() ? starts[row + 1] : text.size();
  // Only a row that ends its line has an LF to drop; a row cut from a longer line keeps all its
  // bytes.
  if (end > start && text[end - 1] == '\n') --end;
  return text.substr(start, end - start);
}

PreparedString prepare_string(std::string bytes, std::uint64_t total_len, bool truncated) {
  PreparedString p;
  StringValue& v = p.value;
  v.total_len = total_len;
  v.too_large = truncated;
  v.escaped = needs_escaped_text(bytes);
  // On this early return baseline, text_rows and editor_text stay empty; only raw holds the value.
  if (v.escaped && bytes.size() > kHexEditorLimit) {
    // Megabytes of escapes on one line: a large binary value opens on its hex rows, and Texto
    // stays one click away.
    v.format = ValueFormat::Hex;
    v.raw = std::move(bytes);
    return p;
  }
  std::string text = text_form(bytes, v.escaped);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Only arrays and objects are laid out: a bare 42 is valid JSON but opens as text. Escaped
  // values are left out because their text is no longer the stored bytes.
  if (!v.escaped && first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
    if (auto pretty = pretty_json(text)) {
      text = std::move(*pretty);
      v.format = ValueFormat::Json;
    }
  }
  v.raw = std::move(bytes);
  // baseline equals editor_text, so a JSON value that was only laid out does not count as edited.
  // The rows are measured on this same text, whose indentation can push it over the limit when raw
  // is below it.
  v.baseline = text;
  v.text_rows = text_row_starts(text);
  p.editor_text = std::move(text);
  return p;
}

// Rounds up: 0 bytes give 0 lines, 16 give 1 and 17 give 2.
std::size_t hex_line_count(std::size_t bytes) { return (bytes + 15) / 16; }

std::string hex_dump_line(std::string_view raw, std::size_t line) {
  const std::size_t start = line * 16;
  if (start >= raw.size()) return {};
  const std::string_view row = raw.substr(start, 16);
  std::string out = fmt::format("{:08x}  ", start);
  // A full line is 10 columns of offset, two halves of 23 + 2, and 16 characters between two bars:
  // 10 + 50 + 18 = 78.
  out.reserve(78);
  for (std::size_t half = 0; half < 2; ++half) {
    std::size_t written = 0;
    for (std::size_t i = half * 8; i < half * 8 + 8 && i < row.size(); ++i) {
      if (written) out.push_back(' '), ++written;
      // A negative char would shift to a negative index into kHexDigits.
      const auto b = static_cast<unsigned char>(row[i]);
      out.push_back(kHexDigits[b >> 4]);
      out.push_back(kHexDigits[b & 15]);
      written += 2;
    }
    // Eight bytes take 16 digits and 7 spaces, 23 columns, so the subtraction cannot wrap. A last
    // row of 3 bytes writes 8 columns and pads 15, and its empty second half pads 23, which keeps
    // the character column aligned.
    out.append(23 - written, ' ');
    out += "  ";
  }
  out.push_back('|');
  for (char c : row) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 32 && b <= 126 ? c : '.');
  }
  out.push_back('|');
  return out;
}

std::string hex_dump(std::string_view raw) {
  if (raw.empty()) return "(vazio)";
  std::string out;
  const std::size_t lines = hex_line_count(raw.size());
  // 78 columns and the LF for each line.
  out.reserve(lines * 79);
  for (std::size_t i = 0; i < lines; ++i) {
    out += hex_dump_line(raw, i);
    out.push_back('\n');
  }
  return out;
}

std::string preview_text(std::string_view bytes) {
  // Cutting first keeps a huge value from being converted whole for one row. 1200 bytes are 300
  // characters at UTF-8's longest, four bytes each.
  std::string text = db::bytes_display_text(bytes.substr(0, 1200));
  const std::size_t cut = db::utf8_prefix_length(text, 300);
  if (cut >= text.size()) return text;
  return text.substr(0, cut) + "…";
}

ItemTexts item_texts(const db::CollectionItem& item) {
  // The columns get shortened previews, while the copy text is built from the whole value.
  return std::visit(db::Overloaded{
                        [](const db::CollectionField& f) {
                          return ItemTexts{preview_text(f.field), preview_text(f.value),
                                           db::bytes_display_text(f.value), false};
                        },
                        [](const db::CollectionIndexed& i) {
                          return ItemTexts{std::to_string(i.index), preview_text(i.value),
                                           db::bytes_display_text(i.value), true};
                        },
                        [](const db::CollectionMember& m) {
                          return ItemTexts{preview_text(m.member), std::nullopt,
                                           db::bytes_display_text(m.member), false};
                        },
                        [](const db::CollectionScored& s) {
                          return ItemTexts{preview_text(s.member), s.score,
                                           db::bytes_display_text(s.member), false};
                        },
                        [](const db::CollectionEntry& e) {
                          std::string shown, copied;
                          for (const auto& [name, value] : e.fields) {
                            // Both strings grow together and each pass adds at least "=", so
                            // testing shown serves for both. Fields a=1 and b=2 show as "a=1  b=2"
                            // and copy as two lines.
                            if (!shown.empty()) shown += "  ", copied += "\n";
                            shown += preview_text(name) + "=" + preview_text(value);
                            copied +=
                                db::bytes_display_text(name) + "=" + db::bytes_display_text(value);
                          }
                          return ItemTexts{e.id, std::move(shown), std::move(copied), true};
                        },
                    },
                    item);
}

ItemColumns item_columns(const db::RedisKeyType& type) {
  switch (type.kind) {
    case Kind::Hash: return {"CAMPO", "VALOR", 260};
    case Kind::List: return {"POSIÇÃO", "VALOR", 80};
    case Kind::Set: return {"MEMBRO", std::nullopt, 0};
    case Kind::ZSet: return {"MEMBRO", "PONTUAÇÃO", 260};
    case Kind::Stream: return {"ID", "CAMPOS", 170};
    case Kind::String:
    case Kind::Other: break;
  }
  return {"", std::nullopt, 0};
}

std::string add_item_label(const db::RedisKeyType& type) {
  switch (type.kind) {
    case Kind::Hash: return "Novo campo";
    case Kind::Set:
    case Kind::ZSet: return "Novo membro";
    case Kind::Stream: return "Nova entrada";
    case Kind::List:
    case Kind::String:
    case Kind::Other: break;
  }
  return "Novo item";
}

}  // namespace tavoln::ui
