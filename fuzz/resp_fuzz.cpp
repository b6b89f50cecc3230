// Fuzzes the RESP reader over any byte stream: no crash and no allocation beyond what the
// bytes can hold (an announced length allocates nothing until its bytes come); the stream
// read in small pieces gives the same replies and the same error as read in one; and every
// reply it reads, written back in RESP, reads back as itself, each reply taking exactly its
// own bytes from a stream of several, also with a RESP3 push before each, read as replies.
// Every bulk's escaped form reads back as its bytes, and every reply renders as text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/redis/resp.h"
#include "db/redis/resp_text.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

// Hands out the bytes in pieces of the given sizes, in turn.
class Source : public RespByteSource {
 public:
  Source(std::string_view bytes, std::vector<std::size_t> pieces)
      : bytes_(bytes), pieces_(std::move(pieces)) {}
  std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) override {
    std::size_t take =
        std::min({n, bytes_.size(), pieces_.empty() ? n : pieces_[turn_++ % pieces_.size()]});
    std::memcpy(out, bytes_.data(), take);
    bytes_.remove_prefix(take);
    return take;
  }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t turn_ = 0;
};

std::string write(const RespValue& v) {
  std::string out;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, RespNil>) out = "_\r\n";
        else if constexpr (std::is_same_v<T, RespSimple>) out = "+" + x.text + "\r\n";
        else if constexpr (std::is_same_v<T, RespError>)
          out = "!" + std::to_string(x.text.size()) + "\r\n" + x.text + "\r\n";
        else if constexpr (std::is_same_v<T, std::int64_t>) out = ":" + std::to_string(x) + "\r\n";
        else if constexpr (std::is_same_v<T, RespBulk>)
          out = "$" + std::to_string(x.bytes.size()) + "\r\n" + x.bytes + "\r\n";
        else if constexpr (std::is_same_v<T, RespArray>) {
          out = "*" + std::to_string(x.size()) + "\r\n";
          for (const RespValue& item : x) out += write(item);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(x)) {
            out = ",nan\r\n";
          } else {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, x);
            out = "," + std::string(buf, r.ptr) + "\r\n";
          }
        } else if constexpr (std::is_same_v<T, bool>) out = x ? "#t\r\n" : "#f\r\n";
        else {
          out = "%" + std::to_string(x.size()) + "\r\n";
          for (const auto& [k, val] : x) out += write(k) + write(val);
        }
      },
      v.v);
  return out;
}

struct Outcome {
  std::vector<std::string> replies;  // as written back
  std::optional<RedisIoError> error;
};

Outcome read_all(std::string_view bytes, std::vector<std::size_t> pieces) {
  Source source(bytes, std::move(pieces));
  RespReader reader(source);
  Outcome out;
  for (;;) {
    auto v = read_resp_value(reader);
    if (!v) {
      out.error = v.error();
      return out;
    }
    out.replies.push_back(write(*v));
    if (const auto* b = std::get_if<RespBulk>(&v->v)) {
      check(unescape_input(escape_bytes(b->bytes)) == b->bytes, "escapes read back as the bytes");
      (void)bytes_display_text(b->bytes);
    }
    std::string shown;
    resp_to_text(*v, 0, shown);
    check(!shown.empty() && shown.back() == '\n', "a rendered reply ends its line");
    // What the screens do with a reply.
    if (auto text = reply_to_string(*v)) (void)parse_info(*text);
    (void)reply_as_i64(*v);
    (void)reply_into_list(std::move(*v));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  std::vector<std::size_t> pieces;
  for (std::uint8_t n = in.byte() % 4; n > 0; --n) pieces.push_back(1 + in.byte() % 16);
  const std::string_view bytes = in.rest();

  const Outcome whole = read_all(bytes, {});
  const Outcome split = read_all(bytes, pieces.empty() ? std::vector<std::size_t>{1} : pieces);
  check(whole.replies == split.replies, "pieces give the same replies");
  check(whole.error && split.error && whole.error->kind == split.error->kind &&
            whole.error->text == split.error->text,
        "pieces give the same error");
  check(whole.replies.empty() || whole.error->kind == RedisIoKind::UnexpectedEof ||
            whole.error->kind == RedisIoKind::InvalidData,
        "a stream ends at its end or at bad data");

  std::string again;
  for (const std::string& r : whole.replies) again += r;
  const Outcome back = read_all(again, pieces);
  check(back.replies == whole.replies, "written replies read back as themselves");
  check(back.error && back.error->kind == RedisIoKind::UnexpectedEof,
        "written replies end where they end");

  // A push before every reply, as a server with client tracking sends them: read as replies,
  // the pushes are passed over and each reply still comes in its place.
  std::string pushed;
  for (const std::string& r : whole.replies) pushed += ">2\r\n$10\r\ninvalidate\r\n*0\r\n" + r;
  Source source(pushed, pieces);
  RespReader reader(source);
  std::vector<RespValue> pushes;
  for (const std::string& r : whole.replies) {
    auto v = read_resp_reply(reader, &pushes);
    check(v && write(*v) == r, "pushes pass over, replies keep their place");
  }
  check(pushes.size() == whole.replies.size(), "each push is seen once");
  return 0;
}
