// The RESP reader over recorded wire bytes: every type byte, the framing and limit errors,
// attributes, nesting depth, and a stream that ends inside or between replies.
#include "db/redis/resp.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>

namespace tavoln::db {
namespace {

// Hands out the bytes in small pieces so lines and payloads cross buffer refills.
class Bytes : public RespByteSource {
 public:
  explicit Bytes(std::string data, std::size_t piece = 3) : data_(std::move(data)), piece_(piece) {}
  std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) override {
    const std::size_t take = std::min({n, piece_, data_.size() - at_});
    data_.copy(out, take, at_);
    at_ += take;
    return take;
  }
  std::size_t left() const { return data_.size() - at_; }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

std::expected<RespValue, RedisIoError> read(const std::string& wire) {
  Bytes b(wire);
  RespReader r(b);
  return read_resp_value(r);
}

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }
RespValue simple(std::string s) { return RespValue{RespSimple{std::move(s)}}; }

TEST(RespReader, ValuesOfEveryType) {
  struct Case {
    std::string wire;
    RespValue want;
  } cases[] = {
      {"$-1\r\n", RespValue{RespNil{}}},
      {"*-1\r\n", RespValue{RespNil{}}},
      {"_\r\n", RespValue{RespNil{}}},
      {"$0\r\n\r\n", bulk("")},
      {"*0\r\n", RespValue{RespArray{}}},
      {"=15\r\ntxt:Some string\r\n", bulk("Some string")},
      {"=3\r\nabc\r\n", bulk("abc")},
      {"!10\r\nERR failed\r\n", RespValue{RespError{"ERR failed"}}},
      {"-WRONGTYPE x\r\n", RespValue{RespError{"WRONGTYPE x"}}},
      {"(12345678901234567890\r\n", simple("12345678901234567890")},
      {"#t\r\n", RespValue{true}},
      {"#f\r\n", RespValue{false}},
      {"|1\r\n+key\r\n+val\r\n:7\r\n", RespValue{std::int64_t{7}}},
      {":-12\r\n", RespValue{std::int64_t{-12}}},
      {":-9223372036854775808\r\n", RespValue{INT64_MIN}},
      {"$4\r\na\r\nb\r\n", bulk("a\r\nb")},
      {"*2\r\n$1\r\nx\r\n>1\r\n~1\r\n:1\r\n",
       RespValue{RespArray{
           bulk("x"), RespValue{RespArray{RespValue{RespArray{RespValue{std::int64_t{1}}}}}}}}},
      {"%1\r\n+k\r\n:2\r\n", RespValue{RespMap{{simple("k"), RespValue{std::int64_t{2}}}}}},
      {"+ol\xff\r\n", simple("ol\xEF\xBF\xBD")},
  };
  for (const Case& c : cases) {
    auto v = read(c.wire);
    ASSERT_TRUE(v) << c.wire << ": " << v.error().text;
    EXPECT_EQ(*v, c.want) << c.wire;
  }
  auto inf = read(",inf\r\n");
  ASSERT_TRUE(inf);
  EXPECT_EQ(std::get<double>(inf->v), INFINITY);
  struct Double {
    std::string wire;
    double want;
  } doubles[] = {
      {",-inf\r\n", -INFINITY}, {",1.5\r\n", 1.5},   {",-2.5e3\r\n", -2500.0},
      {",3\r\n", 3.0},          {",1E-2\r\n", 0.01}, {",+0.25\r\n", 0.25},
  };
  for (const Double& c : doubles) {
    auto v = read(c.wire);
    ASSERT_TRUE(v) << c.wire << ": " << v.error().text;
    EXPECT_EQ(std::get<double>(v->v), c.want) << c.wire;
  }
  auto nan = read(",nan\r\n");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(std::get<double>(nan->v)));
}

TEST(RespReader, ProtocolViolationsAreInvalidData) {
  const std::string p = "Resposta inválida do servidor: ";
  struct Case {
    std::string wire;
    std::string text;
  } cases[] = {
      {":5x\r\n", p + "número inválido"},
      {":9223372036854775808\r\n", p + "número inválido"},
      {":\r\n", p + "número inválido"},
      {"$-\r\n", p + "número inválido"},
      {"$536870913\r\n", p + "valor maior que 512 MB"},
      {"$3\r\nabcXY", p + "valor sem \\r\\n no fim"},
      {"$3\r\nabcX\n", p + "valor sem \\r\\n no fim"},
      {"$3\r\nabc\rX", p + "valor sem \\r\\n no fim"},
      {"+ok\n", p + "linha sem \\r\\n"},
      {"+ok", p + "linha sem \\r\\n"},
      {"\r\n", p + "linha vazia"},
      {"xyz\r\n", p + "tipo de resposta desconhecido: 'x'"},
      {"\x01\r\n", p + "tipo de resposta desconhecido: '\\x01'"},
      // Only -1 is nil; another negative length would leave its bytes for the next reply.
      {"$-100\r\nabc\r\n", p + "tamanho inválido"},
      {"$-2\r\n", p + "tamanho inválido"},
      {"*-5\r\n:1\r\n", p + "tamanho inválido"},
      {"!-3\r\n", p + "tamanho inválido"},
      {"%-2\r\n", p + "tamanho inválido"},
      // Scalars are read exactly as servers write them.
      {":+5\r\n", p + "número inválido"},
      {": 5 \r\n", p + "número inválido"},
      {":-\r\n", p + "número inválido"},
      {"$ 3\r\nabc\r\n", p + "número inválido"},
      {",1.5abc\r\n", p + "número inválido"},
      {",0x10\r\n", p + "número inválido"},
      {",abc\r\n", p + "número inválido"},
      {", 1.5 \r\n", p + "número inválido"},
      {",1e\r\n", p + "número inválido"},
      {",.\r\n", p + "número inválido"},
      {",\r\n", p + "número inválido"},
      {"(12a\r\n", p + "número inválido"},
      {"#x\r\n", p + "booleano inválido"},
      {"#tt\r\n", p + "booleano inválido"},
      {"#\r\n", p + "booleano inválido"},
      {"_x\r\n", p + "nulo inválido"},
      // A scalar line that never ends stops at 64 KB instead of growing with the stream.
      {":" + std::string(70000, '1'), p + "linha maior que 64 KB"},
      {"$" + std::string(kRespMaxLine - 2, '1') + "\r\n", p + "linha maior que 64 KB"},
      {"*" + std::string(70000, '1'), p + "linha maior que 64 KB"},
      // No map or attribute is nil.
      {"%-1\r\n", p + "tamanho inválido"},
      {"|-1\r\n:1\r\n", p + "tamanho inválido"},
  };
  for (const Case& c : cases) {
    auto v = read(c.wire);
    ASSERT_FALSE(v) << c.wire;
    EXPECT_EQ(v.error().kind, RedisIoKind::InvalidData) << c.wire;
    EXPECT_EQ(v.error().text, c.text) << c.wire;
  }
}

// Counters and lengths come back as integers, or as strings a user or a module stored.
TEST(RespReplies, AsI64TakesAnIntegerOrASignedDecimalText) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"5", 5},
      {"-5", -5},
      {"+5", 5},  // a stored "+5"
      {"0", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      // One sign only: "+-5" is not a number.
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_as_i64(simple(c.text)), c.want) << "simple " << c.text;
    EXPECT_EQ(reply_as_i64(bulk(c.text)), c.want) << "bulk " << c.text;
  }
  EXPECT_EQ(reply_as_i64(RespValue{std::int64_t(-7)}), -7);
  EXPECT_EQ(reply_as_i64(RespValue{RespError{"5"}}), std::nullopt);
  EXPECT_EQ(reply_as_i64(RespValue{5.0}), std::nullopt);
  EXPECT_EQ(reply_as_i64(RespValue{RespNil{}}), std::nullopt);
}

TEST(RespReader, LongestScalarLineStillReads) {
  auto v = read(":" + std::string(kRespMaxLine - 3, '0') + "\r\n");
  ASSERT_TRUE(v) << v.error().text;
  EXPECT_EQ(std::get<std::int64_t>(v->v), 0);
}

// A status or error line is bounded as a bulk is, not as a scalar line: a script's reply of
// a megabyte reads whole.
TEST(RespReader, StatusAndErrorLinesOfAnyLengthRead) {
  for (const std::size_t n :
       {kRespMaxLine - 3, kRespMaxLine, std::size_t{70000}, std::size_t{1} << 20}) {
    auto status = read("+" + std::string(n, 'a') + "\r\n");
    ASSERT_TRUE(status) << n << ": " << status.error().text;
    EXPECT_EQ(std::get<RespSimple>(status->v).text, std::string(n, 'a'));
    auto error = read("-" + std::string(n, 'e') + "\r\n");
    ASSERT_TRUE(error) << n << ": " << error.error().text;
    EXPECT_EQ(std::get<RespError>(error->v).text, std::string(n, 'e'));
  }
}

// Heap bytes in use, small blocks and mapped ones alike.
std::size_t heap_in_use() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Sends its bytes at once and notes how much heap was in use each time it was asked for
// more, that is while the reader holds its buffer for the value.
class HeapWatch : public RespByteSource {
 public:
  explicit HeapWatch(std::string data) : data_(std::move(data)) {}
  std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) override {
    peak_ = std::max(peak_, heap_in_use());
    const std::size_t take = std::min(n, data_.size() - at_);
    data_.copy(out, take, at_);
    at_ += take;
    return take;
  }
  std::size_t peak() const { return peak_; }

 private:
  std::string data_;
  std::size_t at_ = 0;
  std::size_t peak_ = 0;
};

TEST(RespReader, AnnouncedLengthAllocatesOnlyWhatArrives) {
  // 512 MB announced, three bytes sent, then the stream ends.
  HeapWatch src("$536870912\r\nabc");
  RespReader r(src);
  const std::size_t before = heap_in_use();
  auto v = read_resp_value(r);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, RedisIoKind::UnexpectedEof);
  EXPECT_LT(src.peak() - std::min(src.peak(), before), std::size_t{16} << 20);
}

TEST(RespReader, NestingLimitIsSixtyFourArrays) {
  auto nested = [](int arrays, const std::string& inner) {
    std::string w;
    for (int i = 0; i < arrays; ++i) w += "*1\r\n";
    return w + inner;
  };
  EXPECT_TRUE(read(nested(64, ":1\r\n")));
  auto deep = read(nested(65, ":1\r\n"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text,
            "Resposta inválida do servidor: resposta com listas aninhadas demais");
  EXPECT_TRUE(read(nested(64, "*0\r\n")));  // the 65th array has no element to read
}

TEST(RespReader, EndOfStreamAndPipelines) {
  auto closed = read("");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, RedisIoKind::UnexpectedEof);
  EXPECT_EQ(closed.error().text, "o servidor fechou a conexão");
  auto partial = read("*2\r\n:1\r\n");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind, RedisIoKind::UnexpectedEof);
  auto in_bulk = read("$10\r\nabc");
  ASSERT_FALSE(in_bulk);
  EXPECT_EQ(in_bulk.error().kind, RedisIoKind::UnexpectedEof);
  // Each call consumes one reply exactly; a closed stream after them is reported as such.
  Bytes b("+OK\r\n$3\r\nabc\r\n:42\r\n", 1);
  RespReader r(b);
  EXPECT_EQ(*read_resp_value(r), simple("OK"));
  EXPECT_EQ(*read_resp_value(r), bulk("abc"));
  EXPECT_EQ(*read_resp_value(r), RespValue{std::int64_t{42}});
  EXPECT_EQ(b.left(), 0u);
  EXPECT_EQ(read_resp_value(r).error().text, "o servidor fechou a conexão");
}

// What a stream of several frames gives, reply by reply: pushes answer no command and are
// passed over, attributes describe the value after them, and the limits hold in a pipeline.
TEST(RespReader, RepliesOfAStreamSkipPushesAndKeepTheirOrder) {
  const std::string p = "Resposta inválida do servidor: ";
  const std::string invalidate = ">2\r\n$10\r\ninvalidate\r\n*1\r\n$1\r\nk\r\n";
  auto nested = [](int arrays) {
    std::string w;
    for (int i = 0; i < arrays; ++i) w += "*1\r\n";
    return w + ":1\r\n";
  };
  RespValue in64 = RespValue{std::int64_t{1}};
  for (int i = 0; i < 64; ++i) in64 = RespValue{RespArray{in64}};
  struct Case {
    std::string wire;
    std::vector<RespValue> replies;  // read before the stream ends or fails
    std::size_t pushes;
    std::string error;  // the text after the replies; the end of the stream when empty
  } cases[] = {
      {"+OK\r\n" + invalidate + ":5\r\n", {simple("OK"), RespValue{std::int64_t{5}}}, 1, ""},
      {invalidate + invalidate + "$1\r\nv\r\n", {bulk("v")}, 2, ""},
      // A push after the last reply is read only when another reply is asked for.
      {":1\r\n" + invalidate, {RespValue{std::int64_t{1}}}, 1, ""},
      // An attribute in front of a push, and one in front of a reply.
      {"|1\r\n+a\r\n+b\r\n" + invalidate + "|1\r\n+c\r\n+d\r\n:2\r\n",
       {RespValue{std::int64_t{2}}},
       1,
       ""},
      // A push nested in a reply is the reply's element, not a push.
      {"*1\r\n>1\r\n:3\r\n",
       {RespValue{RespArray{RespValue{RespArray{RespValue{std::int64_t{3}}}}}}},
       0,
       ""},
      {nested(64) + "+next\r\n", {in64, simple("next")}, 0, ""},
      {"+a\r\n" + nested(65), {simple("a")}, 0, p + "resposta com listas aninhadas demais"},
      {"+a\r\n$536870913\r\n", {simple("a")}, 0, p + "valor maior que 512 MB"},
      {"+a\r\n" + invalidate + "+b\n", {simple("a")}, 1, p + "linha sem \\r\\n"},
      {"+a\r\n:" + std::string(kRespMaxLine, '1'), {simple("a")}, 0, p + "linha maior que 64 KB"},
      {"+a\r\n\r\n", {simple("a")}, 0, p + "linha vazia"},
      // Two thousand million elements announced: the reader fails at the end of the stream
      // after the one that came, having reserved room for a few thousand only.
      {"*2000000000\r\n:1\r\n", {}, 0, "o servidor fechou a conexão"},
  };
  for (const Case& c : cases) {
    Bytes b(c.wire, 7);
    RespReader r(b);
    std::vector<RespValue> pushes;
    std::vector<RespValue> got;
    std::optional<RedisIoError> error;
    for (;;) {
      auto v = read_resp_reply(r, &pushes);
      if (!v) {
        error = v.error();
        break;
      }
      got.push_back(std::move(*v));
    }
    EXPECT_EQ(got, c.replies) << c.wire.substr(0, 80);
    EXPECT_EQ(pushes.size(), c.pushes) << c.wire.substr(0, 80);
    EXPECT_EQ(error->text, c.error.empty() ? "o servidor fechou a conexão" : c.error)
        << c.wire.substr(0, 80);
  }
  // The pushes themselves are kept whole, as arrays.
  Bytes b(invalidate + ":1\r\n");
  RespReader r(b);
  std::vector<RespValue> pushes;
  ASSERT_TRUE(read_resp_reply(r, &pushes));
  ASSERT_EQ(pushes.size(), 1u);
  const RespValue want{RespArray{bulk("invalidate"), RespValue{RespArray{bulk("k")}}}};
  EXPECT_EQ(pushes[0], want);
}

TEST(RespReplies, TextsOfScalars) {
  struct Case {
    RespValue value;
    std::optional<std::string> want;
  } cases[] = {
      {RespValue{3.0}, "3"},
      {RespValue{1.5}, "1.5"},
      {RespValue{1e-7}, "0.0000001"},
      {RespValue{-2500.0}, "-2500"},
      {RespValue{std::nan("")}, "NaN"},
      {RespValue{HUGE_VAL}, "inf"},
      {RespValue{-HUGE_VAL}, "-inf"},
      {RespValue{std::int64_t{-12}}, "-12"},
      {bulk("a\xff"), "a\xEF\xBF\xBD"},
      {simple("ok"), "ok"},
      {RespValue{RespNil{}}, std::nullopt},
      {RespValue{RespError{"ERR x"}}, std::nullopt},
      {RespValue{true}, std::nullopt},
      {RespValue{RespArray{}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_to_string(c.value), c.want);
  EXPECT_EQ(reply_as_i64(RespValue{true}), 1);
  EXPECT_EQ(reply_as_i64(RespValue{false}), 0);
  EXPECT_EQ(reply_into_list(RespValue{RespMap{{simple("a"), RespValue{std::int64_t{1}}},
                                              {simple("b"), RespValue{std::int64_t{2}}}}}),
            (std::vector<RespValue>{simple("a"), RespValue{std::int64_t{1}}, simple("b"),
                                    RespValue{std::int64_t{2}}}));
  EXPECT_TRUE(reply_into_list(RespValue{RespNil{}}).empty());
}

}  // namespace
}  // namespace tavoln::db
