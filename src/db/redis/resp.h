// Redis replies: the RespValue every Redis screen receives, the buffered byte reader over a
// connection's stream, and read_resp_value, which reads one RESP2 or RESP3 reply from it.
// Pure parsing over a blocking byte source; one thread uses a reader at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavoln::db {

// Dropped: the connection was reset or aborted, or the pipe broke.
enum class RedisIoKind { InvalidData, UnexpectedEof, TimedOut, WriteZero, Dropped, Other };

// An I/O failure of a Redis connection: its kind and the text shown for it.
struct RedisIoError {
  RedisIoKind kind = RedisIoKind::Other;
  std::string text;
};

// "Resposta inválida do servidor: " + detail, of kind InvalidData.
RedisIoError invalid_reply_error(std::string_view detail);

struct RespValue;
struct RespNil {
  friend bool operator==(const RespNil&, const RespNil&) = default;
};
struct RespSimple {
  std::string text;
  friend bool operator==(const RespSimple&, const RespSimple&) = default;
};
struct RespError {
  std::string text;
  friend bool operator==(const RespError&, const RespError&) = default;
};
struct RespBulk {
  std::string bytes;  // any bytes
  friend bool operator==(const RespBulk&, const RespBulk&) = default;
};
using RespArray = std::vector<RespValue>;
// A key and its value. Not a std::pair: with concepts on, libstdc++'s pair asks whether
// RespValue is default-constructible while RespValue is still being defined, which clang
// (the fuzz build) refuses.
struct RespPair;
using RespMap = std::vector<RespPair>;

struct RespValue {
  std::variant<RespNil, RespSimple, RespError, std::int64_t, RespBulk, RespArray, double, bool,
               RespMap>
      v;
  friend bool operator==(const RespValue&, const RespValue&) = default;
};
struct RespPair {
  RespValue first;
  RespValue second;
  friend bool operator==(const RespPair&, const RespPair&) = default;
};

// Where the reader's bytes come from (a socket, a TLS stream, a test buffer).
class RespByteSource {
 public:
  virtual ~RespByteSource() = default;
  // Up to `n` bytes into `out`; 0 at the end of the stream.
  virtual std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) = 0;
};

// The longest reply line, CR LF included, for a type byte and a scalar (a number, a length).
// A status or error line carries text of any length and is bounded as a bulk is.
inline constexpr std::size_t kRespMaxLine = 64 * 1024;
inline constexpr unsigned kRespMaxDepth = 64;
inline constexpr std::int64_t kRespMaxBulk = 536870912;

// A 65536-byte read buffer over a source.
class RespReader {
 public:
  explicit RespReader(RespByteSource& source) : source_(&source), buffer_(65536) {}
  // Bytes up to and including the next LF; empty at the end of the stream. A line longer
  // than kRespMaxLine, or kRespMaxBulk + 3 for one that starts with '+' or '-', is invalid
  // data.
  std::expected<std::string, RedisIoError> read_line();
  // Exactly `n` bytes appended to `out`, or UnexpectedEof. `out` grows only as bytes
  // arrive, so an announced length alone allocates nothing.
  std::expected<void, RedisIoError> read_exact(std::string& out, std::size_t n);

 private:
  std::expected<bool, RedisIoError> fill();
  RespByteSource* source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

// One value at nesting depth `depth` (0 for a reply); consumes exactly its bytes. A RESP3
// push reads as an array here.
std::expected<RespValue, RedisIoError> read_resp_value(RespReader& reader, unsigned depth = 0);

// The next reply to a command: RESP3 pushes (">": invalidations after CLIENT TRACKING, pub/sub
// messages) come between replies at any time and answer no command, so they are skipped,
// each appended to `pushes` when given.
std::expected<RespValue, RedisIoError> read_resp_reply(RespReader& reader,
                                                       std::vector<RespValue>* pushes = nullptr);

// Simple and bulk strings as text (invalid UTF-8 replaced), integers in decimal, doubles in
// their shortest exact form without exponent ("3", "0.0000001", "NaN", "inf"); none for
// other kinds.
std::optional<std::string> reply_to_string(const RespValue& value);
// A simple or bulk string's bytes as they came; none for other kinds.
std::optional<std::string> reply_bytes(const RespValue& value);
// An array's items; a map's keys and values alternating; otherwise empty.
std::vector<RespValue> reply_into_list(RespValue value);
// An integer, a boolean as 1 or 0, or a simple or bulk string reading as a signed decimal
// integer.
std::optional<std::int64_t> reply_as_i64(const RespValue& value);
// The (field, value) pairs of an INFO text: blank and "#" lines skipped, split at the first ':'.
std::vector<std::pair<std::string, std::string>> parse_info(std::string_view text);

}  // namespace tavoln::db
