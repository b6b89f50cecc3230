// PostgreSQL binary values: the per-session type cache (pg_type, pg_range, pg_attribute), our
// decoders into display forms, whole-row decoding into CellValues, and cell values written
// back as query parameters. The cache is used only with the session's client lock held.
// Parts: values.cpp (the dispatch by type, base types, parameters), values_types.cpp (the
// type cache), values_server_texts.cpp, values_numeric.cpp, values_datetime.cpp,
// values_bytes.cpp, values_network.cpp, values_containers.cpp (arrays, ranges, records),
// values_rows.cpp (cells and rows); values_parts.h holds what they share.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/results.h"

struct pg_conn;
struct pg_result;

namespace tavoln::db {

enum class PgTypeKind : std::uint8_t { Base, Enum, Domain, Array, Range, Record, Other };

struct PgTypeInfo {
  std::uint32_t oid = 0;
  std::string name;  // catalogue name
  PgTypeKind kind = PgTypeKind::Base;
  std::uint32_t member = 0;            // array element, domain base or range subtype
  std::vector<std::uint32_t> fields;   // record field types, in order
};

// Types of one session by OID. Built-in types are known up front; others are read from the
// catalogue the first time a result names them.
class PgTypeCache {
 public:
  PgTypeCache();
  const PgTypeInfo* find(std::uint32_t oid) const;
  // Loads every type of `oids` (and their members) that is not known yet. A failed catalogue
  // query leaves them unknown; they then decode as unsupported.
  // Both return true when they asked the server (which replaces the unnamed statement).
  bool ensure(pg_conn* conn, const std::vector<std::uint32_t>& oids);
  bool ensure_result(pg_conn* conn, const pg_result* result);
  void forget_user_types();  // after DDL: enums, domains and records may have changed

 private:
  std::unordered_map<std::uint32_t, PgTypeInfo> types_;
};

// The server's own texts of values the decoders cannot read, by type and binary value. A decode
// given one records each such value it meets and shows a placeholder; fetch() then asks the
// server for their texts, and decoding again shows them.
class PgServerTexts {
 public:
  // The text of a value fetched before; none inside means the server could not give one.
  const std::optional<std::string>* find(std::uint32_t oid, std::string_view bytes) const;
  void want(std::uint32_t oid, std::string_view bytes);
  bool wants_any() const { return !wanted_.empty(); }
  std::size_t wanted_count() const { return wanted_.size(); }
  // Sends the wanted values back as binary parameters of their own types and reads them as
  // text. Replaces the unnamed statement; inside a transaction block it works under a
  // savepoint, so a failure leaves the transaction as it was.
  // REQUIRES: the client lock is held and no query is in progress.
  void fetch(pg_conn* conn);

 private:
  using Key = std::pair<std::uint32_t, std::string>;
  std::map<Key, std::optional<std::string>> known_;
  std::set<Key> wanted_;
};

struct PgInt {
  std::int64_t v;
};
struct PgFloat {
  double v;
};
struct PgNumeric {
  std::string text;
};
struct PgText {
  std::string text;
};
struct PgBytes {
  std::string_view bytes;
};
using PgDecodedValue = std::variant<PgInt, PgFloat, PgNumeric, PgText, PgBytes>;

// Without `server`, a value of a type the decoders cannot read shows as "‹type›".
std::expected<PgDecodedValue, std::string> pg_value_to_text(const PgTypeCache& types,
                                                            std::uint32_t oid,
                                                            std::string_view bytes,
                                                            PgServerTexts* server = nullptr);

// The same with the type already looked up (hot loops look each column up once).
std::expected<PgDecodedValue, std::string> pg_decode_value(const PgTypeCache& types,
                                                           const PgTypeInfo* type,
                                                           std::uint32_t oid,
                                                           std::string_view bytes,
                                                           PgServerTexts* server = nullptr);

bool pg_type_supported(const PgTypeCache& types, std::uint32_t oid);
std::string pg_type_display_name(const PgTypeCache& types, std::uint32_t oid);

// One decoded value, ready to store without a copy on the way: numbers by value; text and
// bytes as a view into the result's own bytes or into the caller's scratch buffer (valid
// until the next decode into that buffer).
struct PgCell {
  enum class Kind : std::uint8_t { Int, Float, Numeric, Text, Bytes };
  Kind kind = Kind::Text;
  std::int64_t i = 0;
  double d = 0;
  std::string_view text;
};

// pg_decode_value without building a string per value for the common built-in types.
std::expected<PgCell, std::string> pg_decode_cell(const PgTypeCache& types, const PgTypeInfo* type,
                                                  std::uint32_t oid, std::string_view bytes,
                                                  std::string& scratch,
                                                  PgServerTexts* server = nullptr);

// Decodes rows of binary results with the columns of `shape` (types looked up once), packing
// their texts into one arena (or into the batch they are added to).
class PgRowDecoder {
 public:
  PgRowDecoder(const PgTypeCache& types, const pg_result* shape);
  // Row `row` of `result` (same columns as the shape). The error names the 0-based column.
  std::expected<Row, std::string> row(const pg_result* result, int row,
                                      PgServerTexts* server = nullptr);
  // The same row added to the end of `out`; nothing is added on an error.
  std::expected<void, std::string> add_row(RowBatch& out, const pg_result* result, int row,
                                           PgServerTexts* server = nullptr);

 private:
  template <class Out>
  std::expected<void, std::string> decode(const pg_result* result, int row, PgServerTexts* server,
                                          Out& out);

  const PgTypeCache& types_;
  std::vector<std::uint32_t> oids_;
  std::vector<const PgTypeInfo*> infos_;
  TextArena arena_;
  std::string scratch_;
};

// The text a row edit sends for a cell; none is SQL NULL.
std::expected<std::optional<std::string>, std::string> pg_param_from_edit(const CellValue& value);

}  // namespace tavoln::db
