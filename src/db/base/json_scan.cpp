// The strict JSON pull scanner, its error texts and the lenient lexer.
#include "db/base/json_scan.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

// The bytes that end a run of plain string bytes: controls, the quote, the backslash and
// every non-ASCII byte (checked as UTF-8).
constexpr auto kStringStop = [] {
  std::array<bool, 256> stop{};
  // Indexed by the unsigned byte value. A byte marked false can stand in a string as it is, so
  // string() skips it without another look.
  for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return stop;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_lexer_space(char c) { return is_json_space(c) || c == '\f'; }
bool is_punctuation(char c) {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}
bool is_number_char(char c) {
  // Only says where a run of number bytes may end, not that it is a number: "1-2e" passes whole.
  // number() checks the grammar itself, while the lenient lexer takes the run as it is.
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `cp` in the shortest UTF-8 form: U+00E9 goes out as 0xC3 0xA9. It checks nothing;
// string() has already refused lone surrogates and joined pairs, so the value is at most 0x10FFFF.
void put_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The power of ten of a valid number's magnitude: enough to tell a value past the double
// range from one too small for it, which from_chars both report as out of range.
std::int64_t decimal_magnitude(std::string_view literal) {
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  // Counts mantissa digits on both sides of the point. before_point and first_nonzero are
  // positions in that count, with -1 for not seen yet.
  std::int64_t digits = 0;
  std::int64_t before_point = -1;
  std::int64_t first_nonzero = -1;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      before_point = digits;
      continue;
    }
    if (first_nonzero < 0 && literal[i] != '0') first_nonzero = digits;
    ++digits;
  }
  // A mantissa of zeros is zero whatever its exponent, so it must never count as too large.
  if (first_nonzero < 0) return 0;
  if (before_point < 0) before_point = digits;
  std::int64_t exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
      negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      // Stops growing at a billion, so an exponent of any length can't overflow the 64-bit integer
      // and still dwarfs the double range.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // For "0.00123e5" the point stands after 1 digit and the first nonzero digit is at position 3,
  // so 1 - 3 - 1 + 5 = 2: the value is 123, in the hundreds.
  return before_point - first_nonzero - 1 + exponent;
}

}  // namespace

JsonLineColumn json_line_column(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  JsonLineColumn at;
  std::size_t line_start = 0;
  // Walks from the start of the text on each call, so the cost grows with the offset. The scanner
  // keeps its own line count instead.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  at.column = static_cast<std::uint32_t>(offset - line_start + (offset < text.size() ? 1 : 0));
  return at;
}

std::string_view json_error_text(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::EofWhileValue: return "EOF while parsing a value";
    case JsonErrorKind::EofWhileString: return "EOF while parsing a string";
    case JsonErrorKind::EofWhileList: return "EOF while parsing a list";
    case JsonErrorKind::EofWhileObject: return "EOF while parsing an object";
    case JsonErrorKind::ExpectedValue: return "expected value";
    case JsonErrorKind::ExpectedIdent: return "expected ident";
    case JsonErrorKind::ExpectedColon: return "expected `:`";
    case JsonErrorKind::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case JsonErrorKind::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case JsonErrorKind::KeyMustBeString: return "key must be a string";
    case JsonErrorKind::TrailingComma: return "trailing comma";
    case JsonErrorKind::TrailingCharacters: return "trailing characters";
    case JsonErrorKind::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonErrorKind::InvalidEscape: return "invalid escape";
    case JsonErrorKind::LoneSurrogate: return "lone leading surrogate in hex escape";
    case JsonErrorKind::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonErrorKind::InvalidUtf8: return "invalid unicode code point";
    case JsonErrorKind::InvalidNumber: return "invalid number";
    case JsonErrorKind::NumberOutOfRange: return "number out of range";
    case JsonErrorKind::RecursionLimit: return "recursion limit exceeded";
  }
  // Reached only by a value that is none of the enumerators. With no default case above, compilers
  // can warn when a new kind lacks its text.
  return "invalid JSON";
}

std::string json_error_text_pt(JsonErrorKind kind, std::string_view subject) {
  // Only the four early-end texts use `subject`; the others are fixed and ignore it.
  switch (kind) {
    case JsonErrorKind::EofWhileValue: return fmt::format("{} acaba no meio de um valor", subject);
    case JsonErrorKind::EofWhileString:
      return fmt::format("{} acaba no meio de um texto entre aspas", subject);
    case JsonErrorKind::EofWhileList:
      return fmt::format("{} acaba antes de fechar uma lista (\"]\")", subject);
    case JsonErrorKind::EofWhileObject:
      // The doubled brace is fmt's escape for a single one. The texts below that don't pass
      // through fmt::format write it once.
      return fmt::format("{} acaba antes de fechar um objeto (\"}}\")", subject);
    case JsonErrorKind::ExpectedValue: return "esperava-se um valor";
    case JsonErrorKind::ExpectedIdent:
      return "palavra desconhecida (esperava-se true, false ou null)";
    case JsonErrorKind::ExpectedColon: return "esperava-se \":\" depois do nome do campo";
    case JsonErrorKind::ExpectedCommaOrBracket: return "esperava-se \",\" ou \"]\"";
    case JsonErrorKind::ExpectedCommaOrBrace: return "esperava-se \",\" ou \"}\"";
    case JsonErrorKind::KeyMustBeString: return "o nome de um campo deve vir entre aspas";
    case JsonErrorKind::TrailingComma: return "vírgula sobrando antes do fechamento";
    case JsonErrorKind::TrailingCharacters: return "há mais texto depois do fim do JSON";
    case JsonErrorKind::ControlCharacter:
      return "caractere de controle (U+0000 a U+001F) dentro de um texto entre aspas";
    case JsonErrorKind::InvalidEscape: return "sequência de escape inválida";
    case JsonErrorKind::LoneSurrogate: return "escape \\u com metade de um par substituto";
    case JsonErrorKind::UnexpectedEndOfHexEscape:
      return "escape \\u incompleto (faltou a segunda metade do par)";
    case JsonErrorKind::InvalidUtf8: return "bytes que não formam UTF-8 válido";
    case JsonErrorKind::InvalidNumber: return "número inválido";
    case JsonErrorKind::NumberOutOfRange: return "número fora do intervalo";
    case JsonErrorKind::RecursionLimit:
      // The number is spelled out here, so it has to change together with kJsonMaxDepth.
      return "listas e objetos aninhados fundo demais (mais de 128 níveis)";
  }
  return "JSON inválido";
}

std::string json_error_message(const JsonScanError& error) {
  return fmt::format("{} at line {} column {}", json_error_text(error.kind), error.at.line,
                     error.at.column);
}

std::string json_error_message_pt(const JsonScanError& error, std::string_view subject) {
  return fmt::format("{} (linha {}, coluna {})", json_error_text_pt(error.kind, subject),
                     error.at.line, error.at.column);
}

std::optional<double> json_number_value(std::string_view literal) {
  double value = 0;
  const char* end = literal.data() + literal.size();
  auto r = std::from_chars(literal.data(), end, value);
  // The whole literal must be used up; from_chars reports the end of the number even when its
  // value is out of range.
  if (r.ptr != end) return std::nullopt;
  if (r.ec == std::errc()) return value;
  // Out of range covers both ends: "1e999" has magnitude 999 and gives nothing, while "-1e-999"
  // has -999 and falls through to a negative zero.
  if (r.ec != std::errc::result_out_of_range || decimal_magnitude(literal) > 0) return std::nullopt;
  return literal.starts_with('-') ? -0.0 : 0.0;
}

// --- JsonScanner -----------------------------------------------------------------------

void JsonScanner::skip_whitespace() {
  // Locals, since the text's chars could alias the members and keep them in memory.
  const char* s = text_.data();
  std::size_t i = pos_;
  const std::size_t n = text_.size();
  while (i < n && is_json_space(s[i])) {
    if (s[i] == '\n') {
      ++line_;
      // Kept as an offset from the start of the text, not of the window, so it stays right when
      // refill() drops bytes.
      line_start_ = base_ + i + 1;
    }
    ++i;
  }
  pos_ = i;
}

void JsonScanner::refill() {
  // A held value's bytes stay in the window.
  const std::size_t drop = hold_ ? std::min(pos_, *hold_ - base_) : pos_;
  if (drop > 0) {
    // Dropping bytes moves base_ up and pos_ down by the same amount, so base_ + pos_ still names
    // the same byte of the text. Offsets in events and errors rely on that sum.
    window_.erase(0, drop);
    base_ += drop;
    pos_ -= drop;
  }
  // At least double what is kept, so a token larger than one read is scanned again only a
  // logarithmic number of times.
  const std::size_t kept = window_.size();
  // With 100 bytes kept this aims for 65636, with 100000 kept for 200000.
  const std::size_t want = kept + std::max<std::size_t>(kept, 65536);
  while (window_.size() < want) {
    if (!source_->append_to(window_)) {
      // From here on no token asks for more bytes, since each such request is made only while eof_
      // is false. The source is therefore not called again after it returned false.
      eof_ = true;
      break;
    }
  }
  // The erase and the appends may have moved the buffer, so the view must be taken anew. Views
  // handed out with earlier events are no longer valid after this.
  text_ = window_;
}

std::string_view JsonScanner::held_text(std::size_t end) const {
  // Gives an empty view without a hold, or when `end` lies before it, which also keeps the
  // subtraction below from wrapping.
  if (!hold_ || end < *hold_) return {};
  return text_.substr(*hold_ - base_, end - *hold_);
}

// Tokens never span lines (a line feed inside a string is refused), so the current line
// holds the token.
JsonEvent JsonScanner::event(JsonEvent::Kind kind, std::size_t begin, std::size_t end) const {
  JsonEvent e;
  e.kind = kind;
  e.begin = base_ + begin;
  e.end = base_ + end;
  e.last = {line_, static_cast<std::uint32_t>(base_ + end - line_start_)};
  return e;
}

std::unexpected<JsonScanError> JsonScanner::fail(JsonErrorKind kind, std::size_t offset) {
  // Every fault lies on the current line, at or after the scanner's position.
  std::uint32_t column =
      static_cast<std::uint32_t>(base_ + offset - line_start_ + (offset < text_.size() ? 1 : 0));
  // Kept in the scanner, since every later next() must return this same error.
  error_ = {kind, base_ + offset, {line_, column}};
  state_ = State::Failed;
  return std::unexpected(error_);
}

std::expected<JsonEvent, JsonScanError> JsonScanner::next() {
  for (;;) {
    auto e = next_in_window();
    // An error result means two things here. With need_more_ set it is only a request for bytes
    // and its contents are meaningless; otherwise it is a real fault. After a refill the token is
    // scanned again from pos_, so a token method must not move pos_ or change state_ or open_
    // before it returns more().
    if (e || !need_more_) return e;
    need_more_ = false;
    refill();
  }
}

std::expected<JsonEvent, JsonScanError> JsonScanner::next_in_window() {
  // Commas, colons and the step to Finished produce no event; they change the state and go round
  // again.
  for (;;) {
    if (state_ == State::Failed) return std::unexpected(error_);
    if (state_ == State::Finished) return event(JsonEvent::Kind::End, text_.size(), text_.size());
    skip_whitespace();
    // Worked out on each pass. It tells whether a comma leads to a key or an item, and which
    // bracket may close.
    const bool in_object = !open_.empty() && open_.back() == '{';
    if (pos_ >= text_.size()) {
      if (!eof_) return more();
      switch (state_) {
        // The value is complete and only white space followed, so the next pass hands out End.
        case State::Done: state_ = State::Finished; continue;
        case State::Value:
        case State::Item: return fail(JsonErrorKind::EofWhileValue, pos_);
        case State::FirstItem: return fail(JsonErrorKind::EofWhileList, pos_);
        case State::AfterValue:
          return fail(in_object ? JsonErrorKind::EofWhileObject : JsonErrorKind::EofWhileList,
                      pos_);
        // FirstKey, Key and Colon are left, and all three occur only inside an object.
        default: return fail(JsonErrorKind::EofWhileObject, pos_);
      }
    }
    const char c = text_[pos_];
    switch (state_) {
      case State::Value: return value();
      case State::FirstItem:
        // A closing bracket is accepted here because no comma has been read: "[]" is valid. After
        // a comma the state is Item, and "[1,]" fails at the bracket, column 4.
        if (c == ']') return close(JsonEvent::Kind::EndArray);
        return value();
      case State::Item:
        if (c == ']') return fail(JsonErrorKind::TrailingComma, pos_);
        return value();
      case State::FirstKey:
        if (c == '}') return close(JsonEvent::Kind::EndObject);
        if (c == '"') return string(JsonEvent::Kind::Key);
        return fail(JsonErrorKind::KeyMustBeString, pos_);
      case State::Key:
        if (c == '}') return fail(JsonErrorKind::TrailingComma, pos_);
        if (c == '"') return string(JsonEvent::Kind::Key);
        return fail(JsonErrorKind::KeyMustBeString, pos_);
      case State::Colon:
        if (c != ':') return fail(JsonErrorKind::ExpectedColon, pos_);
        ++pos_;
        state_ = State::Value;
        continue;
      case State::AfterValue:
        if (c == ',') {
          ++pos_;
          state_ = in_object ? State::Key : State::Item;
          continue;
        }
        // The bracket must match the innermost container, so "[1}" ends in the error below.
        // close() can then pop open_ without checking.
        if (in_object && c == '}') return close(JsonEvent::Kind::EndObject);
        if (!in_object && c == ']') return close(JsonEvent::Kind::EndArray);
        return fail(
            in_object ? JsonErrorKind::ExpectedCommaOrBrace : JsonErrorKind::ExpectedCommaOrBracket,
            pos_);
      // Only white space may follow the top-level value: "1 2" fails at the 2.
      case State::Done: return fail(JsonErrorKind::TrailingCharacters, pos_);
      case State::Finished:
      case State::Failed: break;  // handled above
    }
  }
}

std::expected<JsonEvent, JsonScanError> JsonScanner::close(JsonEvent::Kind kind) {
  // Popped before after_value(), which reads open_ to choose between Done and AfterValue. depth()
  // therefore no longer counts the closed container once its end event is out.
  open_.pop_back();
  JsonEvent e = event(kind, pos_, pos_ + 1);
  ++pos_;
  after_value();
  return e;
}

std::expected<JsonEvent, JsonScanError> JsonScanner::value() {
  const char c = text_[pos_];
  switch (c) {
    case '{':
    case '[': {
      // Tested before the push, so 128 containers can be open at once and the 129th fails at its
      // opening bracket.
      if (open_.size() >= kJsonMaxDepth) return fail(JsonErrorKind::RecursionLimit, pos_);
      open_ += c;
      JsonEvent e = event(c == '{' ? JsonEvent::Kind::BeginObject : JsonEvent::Kind::BeginArray,
                          pos_, pos_ + 1);
      ++pos_;
      state_ = c == '{' ? State::FirstKey : State::FirstItem;
      return e;
    }
    case '"': return string(JsonEvent::Kind::String);
    case 't': return literal("true", JsonEvent::Kind::True);
    case 'f': return literal("false", JsonEvent::Kind::False);
    case 'n': return literal("null", JsonEvent::Kind::Null);
    default:
      // A leading plus sign or point doesn't start a JSON number, so "+1" and ".5" get
      // ExpectedValue.
      if (c == '-' || is_digit(c)) return number();
      return fail(JsonErrorKind::ExpectedValue, pos_);
  }
}

std::expected<JsonEvent, JsonScanError> JsonScanner::literal(std::string_view word,
                                                             JsonEvent::Kind kind) {
  // Waits until the whole word can be at hand, so running out of bytes in the loop below means the
  // text has ended.
  if (!eof_ && pos_ + word.size() > text_.size()) return more();
  for (std::size_t k = 0; k < word.size(); ++k) {
    std::size_t i = pos_ + k;
    if (i >= text_.size()) return fail(JsonErrorKind::EofWhileValue, i);
    // The error points at the first wrong byte: "trux" fails at its x, while a text ending in "tr"
    // gets EofWhileValue.
    if (text_[i] != word[k]) return fail(JsonErrorKind::ExpectedIdent, i);
  }
  // The byte after the word isn't looked at. In "truex" the True event comes first, and the next
  // call refuses the x.
  JsonEvent e = event(kind, pos_, pos_ + word.size());
  e.text = text_.substr(pos_, word.size());
  pos_ += word.size();
  after_value();
  return e;
}

std::expected<JsonEvent, JsonScanError> JsonScanner::number() {
  std::size_t i = pos_;
  if (!eof_) {  // the whole run of number characters must be at hand
    std::size_t k = pos_;
    while (k < text_.size() && is_number_char(text_[k])) ++k;
    // A run touching the window's end may go on in the next read: "12" could be the start of "123"
    // or "12.5". At the text's end the run is complete as it stands.
    if (k >= text_.size()) return more();
  }
  // Includes the bounds check, so a number cut off by the text's end, such as "-" or "1e", is
  // InvalidNumber and not an early end.
  auto digit_at = [&](std::size_t k) { return k < text_.size() && is_digit(text_[k]); };
  bool integer = true;
  if (text_[i] == '-') ++i;
  if (!digit_at(i)) return fail(JsonErrorKind::InvalidNumber, i);
  if (text_[i] == '0') {
    ++i;
    if (digit_at(i)) return fail(JsonErrorKind::InvalidNumber, i);  // no leading zeros
  } else {
    while (digit_at(i)) ++i;
  }
  if (i < text_.size() && text_[i] == '.') {
    integer = false;
    ++i;
    if (!digit_at(i)) return fail(JsonErrorKind::InvalidNumber, i);
    while (digit_at(i)) ++i;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    integer = false;
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!digit_at(i)) return fail(JsonErrorKind::InvalidNumber, i);
    while (digit_at(i)) ++i;
  }
  // The grammar may stop before the run of number characters does. For "1-2" the literal is "1",
  // and the minus sign is refused by the next call.
  std::string_view literal = text_.substr(pos_, i - pos_);
  // Integers of any length are kept as text; only a fraction or exponent must fit a double.
  if (!integer && !any_range_ && !json_number_value(literal))
    return fail(JsonErrorKind::NumberOutOfRange, i - 1);
  JsonEvent e = event(JsonEvent::Kind::Number, pos_, i);
  e.text = literal;
  e.integer = integer;
  pos_ = i;
  after_value();
  return e;
}

// REQUIRES: text_[pos_] == '"'.
std::expected<JsonEvent, JsonScanError> JsonScanner::string(JsonEvent::Kind kind) {
  const std::size_t begin = pos_;
  std::size_t i = pos_ + 1;
  std::size_t run = i;  // start of the bytes not yet copied to decoded_
  bool escaped = false;
  // Reads four hex digits at `i` and moves it past them. On failure `i` stays on the offending
  // byte, or at the end, which is where the callers report the fault.
  auto hex4 = [&](std::uint32_t& out) -> std::optional<JsonErrorKind> {
    out = 0;
    for (int k = 0; k < 4; ++k, ++i) {
      if (i >= text_.size()) return JsonErrorKind::EofWhileString;
      int d = hex_digit(text_[i]);
      if (d < 0) return JsonErrorKind::InvalidEscape;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return std::nullopt;
  };
  const char* s = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    // Plain ASCII first, a run at a time.
    while (i < size && !kStringStop[static_cast<unsigned char>(s[i])]) ++i;
    if (i >= size) {
      if (!eof_) return more();
      return fail(JsonErrorKind::EofWhileString, size);
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') break;
    if (c < 0x20) return fail(JsonErrorKind::ControlCharacter, i);
    if (c >= 0x80) {
      std::uint32_t cp;
      std::size_t n = decode_utf8(text_, i, cp);
      if (n == 0) {
        // A UTF-8 character takes at most four bytes. With fewer than four left in the window it
        // may just be incomplete; with four at hand the bytes are really invalid.
        if (!eof_ && i + 4 > size) return more();  // a character cut by the read
        return fail(JsonErrorKind::InvalidUtf8, i);
      }
      // The character isn't copied here; it stays part of the current run, like plain ASCII.
      i += n;
      continue;
    }
    // Cleared at the first escape of each scan, which also discards what a scan cut short by
    // more() had left. A string without escapes never touches the buffer.
    if (!escaped) decoded_.clear();
    escaped = true;
    // Copies the plain bytes before the backslash. For a\tb this adds "a", the switch adds a tab,
    // and "b" follows as the last run after the loop.
    decoded_.append(text_.substr(run, i - run));
    ++i;
    if (!eof_ && i + 12 > size) return more();  // the longest escape: a surrogate pair
    if (i >= text_.size()) return fail(JsonErrorKind::EofWhileString, text_.size());
    const char e = text_[i++];
    switch (e) {
      case '"': decoded_ += '"'; break;
      case '\\': decoded_ += '\\'; break;
      case '/': decoded_ += '/'; break;
      case 'b': decoded_ += '\b'; break;
      case 'f': decoded_ += '\f'; break;
      case 'n': decoded_ += '\n'; break;
      case 'r': decoded_ += '\r'; break;
      case 't': decoded_ += '\t'; break;
      case 'u': {
        std::uint32_t cp;
        if (auto bad = hex4(cp)) return fail(*bad, i);
        // A low half can't come first. As `i` is already past the four digits, the error points at
        // the last of them.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(JsonErrorKind::LoneSurrogate, i - 1);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i >= text_.size()) return fail(JsonErrorKind::EofWhileString, i);
          if (text_.substr(i, 2) != "\\u") return fail(JsonErrorKind::UnexpectedEndOfHexEscape, i);
          i += 2;
          std::uint32_t low;
          if (auto bad = hex4(low)) return fail(*bad, i);
          if (low < 0xDC00 || low > 0xDFFF) return fail(JsonErrorKind::LoneSurrogate, i - 1);
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(decoded_, cp);
        break;
      }
      default: return fail(JsonErrorKind::InvalidEscape, i - 1);
    }
    // The next run starts after the escape, so its raw bytes never reach decoded_.
    run = i;
  }
  JsonEvent ev = event(kind, begin, i + 1);
  // Without escapes the text is a view of the scanned bytes between the quotes, with no copy. With
  // them it points into decoded_, which a later string may overwrite. The event's offsets include
  // the quotes in both cases.
  if (escaped) {
    decoded_.append(text_.substr(run, i - run));
    ev.text = decoded_;
  } else {
    ev.text = text_.substr(begin + 1, i - begin - 1);
  }
  pos_ = i + 1;
  // A key must be followed by its colon, so it skips after_value(), which would expect a comma or
  // a closing bracket.
  if (kind == JsonEvent::Kind::Key) state_ = State::Colon;
  else after_value();
  return ev;
}

std::optional<JsonScanError> check_json(std::string_view text) {
  JsonScanner scanner(text);
  for (;;) {
    auto e = scanner.next();
    if (!e) return e.error();
    // Reading on to End, and not just to the end of the value, is what catches trailing
    // characters.
    if (e->kind == JsonEvent::Kind::End) return std::nullopt;
  }
}

// --- lenient lexer ---------------------------------------------------------------------

JsonToken lex_json_token(std::string_view t, std::size_t at) {
  std::size_t p = at;
  const char c = t[p];
  if (is_lexer_space(c)) {
    while (p < t.size() && is_lexer_space(t[p])) ++p;
    return {JsonTokenKind::Whitespace, at, p};
  }
  if (is_punctuation(c)) return {JsonTokenKind::Punctuation, at, at + 1};
  if (c == '"') {
    ++p;
    while (p < t.size() && t[p] != '"') p += t[p] == '\\' ? 2 : 1;
    // Without a closing quote `p` stops at the end, or one past it when the last byte is a
    // backslash. The clamp keeps the token inside the text: for an opening quote and "ab", p + 1
    // is 4 and the token ends at 3.
    return {JsonTokenKind::String, at, std::min(t.size(), p + 1)};
  }
  if (c == '-' || is_digit(c)) {
    ++p;
    while (p < t.size() && is_number_char(t[p])) ++p;
    return {JsonTokenKind::Number, at, p};
  }
  while (p < t.size() && !is_lexer_space(t[p]) && !is_punctuation(t[p]) && t[p] != '"') ++p;
  // The first byte is no space, punctuation or quote, so the loop takes at least that one and the
  // word is never empty.
  return {JsonTokenKind::Word, at, p};
}

std::vector<JsonToken> lex_json(std::string_view text) {
  std::vector<JsonToken> out;
  // Each token starts where the last one ended, which leaves no gaps. The loop ends because no
  // token is empty; for an empty text the body never runs, so out.back() isn't called on an empty
  // vector.
  for (std::size_t p = 0; p < text.size(); p = out.back().end)
    out.push_back(lex_json_token(text, p));
  return out;
}

}  // namespace tavoln::db
