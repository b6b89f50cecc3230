// read_resp_value and the buffered reader under it: strict CR LF framing and scalars, a
// 64 KB limit on scalar lines and 512 MB on status and error lines, a nesting limit, a
// 512 MB bulk limit that is never reserved up front,
// RESP3 types folded into the RESP2 shapes, attributes dropped.
#include "db/redis/resp.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/base/utf8.h"
#include "platform/try.h"

namespace tavoln::db {

RedisIoError invalid_reply_error(std::string_view detail) {
  return RedisIoError{RedisIoKind::InvalidData,
                      "Resposta inválida do servidor: " + std::string(detail)};
}

std::expected<bool, RedisIoError> RespReader::fill() {
  begin_ = 0;
  end_ = 0;
  TAVOLN_TRY(auto n, source_->read_some(buffer_.data(), buffer_.size()));
  end_ = n;
  return n > 0;
}

std::expected<std::string, RedisIoError> RespReader::read_line() {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      TAVOLN_TRY(auto more, fill());
      if (!more) return line;
    }
    const char* start = buffer_.data() + begin_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take = lf ? static_cast<std::size_t>(lf + 1 - start) : end_ - begin_;
    // Without a limit a peer that never sends LF would grow the line until memory runs out.
    // A status or error line is text a script may make as long as a bulk (redis-cli prints
    // it whole); any other line holds a number.
    const char first = line.empty() ? *start : line[0];
    const bool text = first == '+' || first == '-';
    const std::size_t limit = text ? static_cast<std::size_t>(kRespMaxBulk) + 3 : kRespMaxLine;
    if (line.size() + take > limit)
      return std::unexpected(
          invalid_reply_error(text ? "linha maior que 512 MB" : "linha maior que 64 KB"));
    line.append(start, take);
    begin_ += take;
    if (lf) return line;
  }
}

std::expected<void, RedisIoError> RespReader::read_exact(std::string& out, std::size_t n) {
  while (n > 0) {
    if (begin_ == end_) {
      TAVOLN_TRY(auto more, fill());
      if (!more)
        return std::unexpected(RedisIoError{RedisIoKind::UnexpectedEof,
                                            "o servidor fechou a conexão no meio de um valor"});
    }
    const std::size_t take = std::min(n, end_ - begin_);
    out.append(buffer_.data() + begin_, take);
    begin_ += take;
    n -= take;
  }
  return {};
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional '-' and one or more decimal digits, nothing around them: the only form a
// server writes, so anything else means the stream is not what we think it is.
bool is_integer_text(std::string_view t) {
  if (!t.empty() && t[0] == '-') t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), is_digit);
}

std::expected<std::int64_t, RedisIoError> parse_number(std::string_view payload) {
  if (!is_integer_text(payload)) return std::unexpected(invalid_reply_error("número inválido"));
  const bool negative = payload[0] == '-';
  if (negative) payload.remove_prefix(1);
  // Accumulated as a negative number so the smallest 64-bit value fits.
  std::int64_t value = 0;
  for (char c : payload) {
    const int d = c - '0';
    if (value < (INT64_MIN + d) / 10)
      return std::unexpected(invalid_reply_error("número inválido"));
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::unexpected(invalid_reply_error("número inválido"));
    value = -value;
  }
  return value;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// A RESP3 double: a decimal with optional fraction and exponent, or inf / nan with an
// optional sign. Hex, trailing bytes and blanks are refused (strtod would take them).
std::expected<double, RedisIoError> parse_double(std::string_view payload) {
  auto invalid = [] { return std::unexpected(invalid_reply_error("número inválido")); };
  std::string_view t = payload;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  if (ascii_iequal(t, "inf")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (ascii_iequal(t, "nan")) return std::nan("");
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return invalid();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return invalid();
  }
  if (i != t.size()) return invalid();
  double d = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || end != t.data() + t.size()) return invalid();
  return negative ? -d : d;
}

std::expected<std::string, RedisIoError> read_bulk(RespReader& reader, std::int64_t n) {
  if (n > kRespMaxBulk) return std::unexpected(invalid_reply_error("valor maior que 512 MB"));
  // Only a small reservation up front: the length is the server's word, the bytes are not
  // here yet, and a 12-byte line must not cost half a gigabyte.
  const std::size_t want = static_cast<std::size_t>(n) + 2;
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(want, 64 * 1024));
  TAVOLN_CHECK(reader.read_exact(bytes, want));
  if (bytes[bytes.size() - 2] != '\r' || bytes.back() != '\n')
    return std::unexpected(invalid_reply_error("valor sem \\r\\n no fim"));
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// A length or count: -1 is the RESP2 nil (none here); any other negative value is a framing
// fault, and taking it as nil would pair the bytes after it with the next command.
std::expected<std::optional<std::int64_t>, RedisIoError> parse_length(std::string_view payload) {
  TAVOLN_TRY(auto n, parse_number(payload));
  if (n == -1) return std::optional<std::int64_t>();
  if (n < 0) return std::unexpected(invalid_reply_error("tamanho inválido"));
  return std::optional<std::int64_t>(n);
}

std::string shown_type_byte(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("'\\x{:02x}'", c);
}

}  // namespace

namespace {

std::expected<RespValue, RedisIoError> read_value(RespReader& reader, unsigned depth, bool* push);

}  // namespace

std::expected<RespValue, RedisIoError> read_resp_value(RespReader& reader, unsigned depth) {
  return read_value(reader, depth, nullptr);
}

std::expected<RespValue, RedisIoError> read_resp_reply(RespReader& reader,
                                                       std::vector<RespValue>* pushes) {
  for (;;) {
    bool push = false;
    TAVOLN_TRY(auto v, read_value(reader, 0, &push));
    if (!push) return v;
    if (pushes) pushes->push_back(std::move(v));
  }
}

namespace {

std::expected<RespValue, RedisIoError> read_value(RespReader& reader, unsigned depth, bool* push) {
  if (depth > kRespMaxDepth)
    return std::unexpected(invalid_reply_error("resposta com listas aninhadas demais"));
  for (;;) {
    TAVOLN_TRY(auto line, reader.read_line());
    if (line.empty())
      return std::unexpected(
          RedisIoError{RedisIoKind::UnexpectedEof, "o servidor fechou a conexão"});
    if (line.size() < 2 || line[line.size() - 2] != '\r' || line.back() != '\n')
      return std::unexpected(invalid_reply_error("linha sem \\r\\n"));
    if (line.size() == 2) return std::unexpected(invalid_reply_error("linha vazia"));
    const unsigned char type = static_cast<unsigned char>(line[0]);
    const std::string_view payload(line.data() + 1, line.size() - 3);
    switch (type) {
      case '+': return RespValue{RespSimple{utf8_lossy(payload)}};
      case '(':
        if (!is_integer_text(payload))
          return std::unexpected(invalid_reply_error("número inválido"));
        return RespValue{RespSimple{std::string(payload)}};
      case '-': return RespValue{RespError{utf8_lossy(payload)}};
      case ':': {
        TAVOLN_TRY(auto n, parse_number(payload));
        return RespValue{n};
      }
      case ',': {
        TAVOLN_TRY(auto d, parse_double(payload));
        return RespValue{d};
      }
      case '#':
        if (payload != "t" && payload != "f")
          return std::unexpected(invalid_reply_error("booleano inválido"));
        return RespValue{payload == "t"};
      case '_':
        if (!payload.empty()) return std::unexpected(invalid_reply_error("nulo inválido"));
        return RespValue{RespNil{}};
      case '$':
      case '!':
      case '=': {
        TAVOLN_TRY(auto n, parse_length(payload));
        if (!n) return RespValue{RespNil{}};
        TAVOLN_TRY(auto bytes, read_bulk(reader, *n));
        if (type == '!') return RespValue{RespError{utf8_lossy(bytes)}};
        if (type == '=' && bytes.size() >= 4 && bytes[3] == ':') bytes.erase(0, 4);
        return RespValue{RespBulk{std::move(bytes)}};
      }
      case '*':
      case '>':
      case '~': {
        TAVOLN_TRY(auto n, parse_length(payload));
        if (push) *push = type == '>';
        if (!n) return RespValue{RespNil{}};
        RespArray items;
        items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*n, 4096)));
        for (std::int64_t i = 0; i < *n; ++i) {
          TAVOLN_TRY(auto item, read_resp_value(reader, depth + 1));
          items.push_back(std::move(item));
        }
        return RespValue{std::move(items)};
      }
      case '%':
      case '|': {
        TAVOLN_TRY(auto n, parse_length(payload));
        // No map or attribute is nil: -1 here is a stream out of step, as any other negative.
        if (!n) return std::unexpected(invalid_reply_error("tamanho inválido"));
        const std::int64_t count = *n;
        RespMap pairs;
        pairs.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 4096)));
        for (std::int64_t i = 0; i < count; ++i) {
          TAVOLN_TRY(auto key, read_resp_value(reader, depth + 1));
          TAVOLN_TRY(auto value, read_resp_value(reader, depth + 1));
          pairs.emplace_back(std::move(key), std::move(value));
        }
        if (type == '%') return RespValue{std::move(pairs)};
        continue;  // an attribute: the value it describes follows at the same depth
      }
      default:
        return std::unexpected(
            invalid_reply_error("tipo de resposta desconhecido: " + shown_type_byte(type)));
    }
  }
}

}  // namespace

std::optional<std::string> reply_bytes(const RespValue& value) {
  if (const auto* b = std::get_if<RespBulk>(&value.v)) return b->bytes;
  if (const auto* s = std::get_if<RespSimple>(&value.v)) return s->text;
  return std::nullopt;
}

std::optional<std::string> reply_to_string(const RespValue& value) {
  if (const auto* s = std::get_if<RespSimple>(&value.v)) return s->text;
  if (const auto* b = std::get_if<RespBulk>(&value.v)) return utf8_lossy(b->bytes);
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value.v)) {
    if (std::isnan(*d)) return "NaN";
    if (std::isinf(*d)) return *d < 0 ? "-inf" : "inf";
    return round_trip_double_text(*d);
  }
  return std::nullopt;
}

std::vector<RespValue> reply_into_list(RespValue value) {
  if (auto* a = std::get_if<RespArray>(&value.v)) return std::move(*a);
  std::vector<RespValue> out;
  if (auto* m = std::get_if<RespMap>(&value.v)) {
    for (auto& [k, v] : *m) {
      out.push_back(std::move(k));
      out.push_back(std::move(v));
    }
  }
  return out;
}

std::optional<std::int64_t> reply_as_i64(const RespValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return *i;
  if (const auto* b = std::get_if<bool>(&value.v)) return *b ? 1 : 0;
  std::string_view text;
  if (const auto* s = std::get_if<RespSimple>(&value.v)) text = s->text;
  else if (const auto* b = std::get_if<RespBulk>(&value.v)) text = b->bytes;
  else return std::nullopt;
  if (text.starts_with('+')) {  // a stored "+5" reads as 5; the wire form never has it
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  auto n = parse_number(text);
  return n ? std::optional(*n) : std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parse_info(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = trim_unicode_whitespace(line);  // the CR of CR LF lines too
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }
  return out;
}

}  // namespace tavoln::db
