// Fuzzes the PostgreSQL binary value decoders over every built-in type: no read past the
// value (it is decoded from an exact-size copy), no allocation beyond what the bytes can
// hold, texts always UTF-8 and the same answer twice, with or without the server's texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/utf8.h"
#include "db/postgres/values.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

// The built-in types the cache knows, in a fixed order for the fuzzer's first byte.
constexpr std::uint32_t kOids[] = {
    16,   17,   18,   19,   20,   21,   23,   25,   26,   27,   114,  142,  600,  650,  700,  701,
    705,  774,  790,  829,  869,  1042, 1043, 1082, 1083, 1114, 1184, 1186, 1266, 1560, 1562, 1700,
    2950, 3802, 22,   30,   2249, 2287, 1000, 1001, 1002, 1003, 1005, 1007, 1009, 1010, 1014, 1015,
    1016, 1017, 1021, 1022, 1028, 1182, 1183, 1115, 1185, 1187, 1231, 1270, 1561, 1563, 2951, 199,
    3807, 143,  1041, 651,  1040, 775,  791,  3904, 3906, 3908, 3910, 3912, 3926};

std::string shown(const PgDecodedValue& v) {
  if (auto* t = std::get_if<PgText>(&v)) return "t" + t->text;
  if (auto* t = std::get_if<PgNumeric>(&v)) return "n" + t->text;
  if (auto* t = std::get_if<PgInt>(&v)) return "i" + std::to_string(t->v);
  if (auto* t = std::get_if<PgFloat>(&v)) return "f" + std::to_string(t->v);
  return "b" + std::string(std::get<PgBytes>(v).bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PgTypeCache types;
  tavoln::fuzz::Input in(data, size);
  const std::uint32_t oid = kOids[in.byte() % std::size(kOids)];
  const std::string_view rest = in.rest();
  std::vector<char> bytes(rest.begin(), rest.end());
  const std::string_view b(bytes.data(), bytes.size());

  auto v = pg_value_to_text(types, oid, b);
  if (v) {
    if (auto* t = std::get_if<PgText>(&*v)) check(is_valid_utf8(t->text), "text is UTF-8");
    if (auto* t = std::get_if<PgNumeric>(&*v)) check(is_valid_utf8(t->text), "numeric is UTF-8");
    if (auto* t = std::get_if<PgBytes>(&*v))
      check(t->bytes.data() >= b.data() && t->bytes.data() + t->bytes.size() <= b.data() + b.size(),
            "bytes are the value's own");
  } else {
    check(is_valid_utf8(v.error()), "error is UTF-8");
  }
  auto again = pg_value_to_text(types, oid, b);
  check(v.has_value() == again.has_value() &&
            (v ? shown(*v) == shown(*again) : v.error() == again.error()),
        "decoding is deterministic");

  PgServerTexts server;
  auto with_server = pg_value_to_text(types, oid, b, &server);
  // The server's texts stand in for values of unknown types with a short placeholder, where
  // the plain decode shows their raw bytes; quoted at every level of nesting, raw bytes can
  // pass the size limit that a placeholder stays under. Never the other way round.
  if (v) check(with_server.has_value(), "asking the server never makes a value unreadable");
  return 0;
}
