// Part of the PostgreSQL values module (values.h): cells decoded without a string per value
// for the common built-in types, and whole rows into CellValues.
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/values.h"
#include "db/postgres/values_parts.h"
#include "platform/try.h"

namespace tavoln::db {

using pg_values::append_date;
using pg_values::append_numeric;
using pg_values::append_time;
using pg_values::append_timestamp;
using pg_values::append_uuid;
using pg_values::be16;
using pg_values::be32;
using pg_values::be64;

// Decodes binary result cells and gathers them into rows. pg_decode_cell handles common base types
// directly and passes everything else to pg_decode_value. PgRowDecoder looks the column types up
// once, then runs each cell through it and hands the outcome to a sink, which fills either a Row
// or a RowBatch. One scratch buffer serves all columns, so a sink must take a cell's text before
// the next cell is decoded. Views into the result also need that result to stay alive.
std::expected<PgCell, std::string> pg_decode_cell(const PgTypeCache& types, const PgTypeInfo* t,
                                                  std::uint32_t oid, std::string_view b,
                                                  std::string& scratch, PgServerTexts* server) {
  using K = PgCell::Kind;
  auto text = [](std::string_view v) { return PgCell{K::Text, 0, 0, v}; };
  // Built-in types with a fixed form: written straight into the scratch buffer. A size that
  // does not fit goes to pg_decode_value, which reports it.
  if (t && t->kind == PgTypeKind::Base) {
    const char* p = b.data();
    switch (t->oid) {
      case 16:
        if (b.size() == 1) return text(p[0] ? "true" : "false");
        break;
      case 21:
        // The signed cast comes before widening, so the bytes FF FF give -1 and not 65535.
        if (b.size() == 2) return PgCell{K::Int, static_cast<std::int16_t>(be16(p)), 0, {}};
        break;
      case 23:
        if (b.size() == 4) return PgCell{K::Int, static_cast<std::int32_t>(be32(p)), 0, {}};
        break;
      case 20:
        if (b.size() == 8) return PgCell{K::Int, static_cast<std::int64_t>(be64(p)), 0, {}};
        break;
      case 26:
        // Stays unsigned, unlike case 23: four FF bytes give 4294967295.
        if (b.size() == 4) return PgCell{K::Int, static_cast<std::int64_t>(be32(p)), 0, {}};
        break;
      case 701:
        if (b.size() == 8) {
          std::uint64_t u = be64(p);
          double d;
          // Copies the bit pattern; converting u as a number would give another value.
          std::memcpy(&d, &u, 8);
          return PgCell{K::Float, 0, d, {}};
        }
        break;
      case 1700:
        scratch.clear();
        // On false, the break leads to pg_decode_value, which decides the result.
        if (append_numeric(scratch, b)) return PgCell{K::Numeric, 0, 0, scratch};
        break;
      case 25:
      case 1043:
      case 1042:
      case 19:
      case 705:
        // The view points into the result without a copy. Text that is not valid UTF-8 takes the
        // slower path below.
        if (is_valid_utf8(b)) return text(b);
        break;
      // Any length is accepted, including zero, and the bytes are not copied.
      case 17: return PgCell{K::Bytes, 0, 0, b};
      case 1082:
        if (b.size() == 4) {
          const auto d = static_cast<std::int32_t>(be32(p));
          // The two extreme counts stand for infinity and must be caught before append_date, which
          // would format them as ordinary dates.
          if (d == INT32_MAX) return text("infinity");
          if (d == INT32_MIN) return text("-infinity");
          scratch.clear();
          bool bc = false;
          append_date(scratch, d, bc);
          if (bc) scratch += " BC";
          return text(scratch);
        }
        break;
      case 1083:
        if (b.size() == 8) {
          scratch.clear();
          append_time(scratch, be64(p));
          return text(scratch);
        }
        break;
      case 1114:
      case 1184:
        if (b.size() == 8) {
          scratch.clear();
          // Both types hold the same microsecond count; only 1184 gets the "+00" suffix.
          append_timestamp(scratch, static_cast<std::int64_t>(be64(p)), t->oid == 1184);
          return text(scratch);
        }
        break;
      case 2950:
        if (b.size() == 16) {
          scratch.clear();
          append_uuid(scratch, p);
          return text(scratch);
        }
        break;
      default: break;
    }
  }
  // Reached with a null type, a type outside the switch, or bytes that its case did not accept.
  TAVOLN_TRY(auto v, pg_decode_value(types, t, oid, b, server));
  return std::visit(
      [&](auto& x) -> PgCell {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PgInt>) return PgCell{K::Int, x.v, 0, {}};
        else if constexpr (std::is_same_v<T, PgFloat>) return PgCell{K::Float, 0, x.v, {}};
        else if constexpr (std::is_same_v<T, PgBytes>) return PgCell{K::Bytes, 0, 0, x.bytes};
        else {
          // x.text dies with v on return, so the string moves into scratch first and the view is
          // taken from there.
          scratch = std::move(x.text);
          return PgCell{std::is_same_v<T, PgNumeric> ? K::Numeric : K::Text, 0, 0, scratch};
        }
      },
      v);
}

// Keeps a reference to the cache, which must outlive the decoder. Load the result's types before
// constructing: a type unknown now keeps its null entry in infos_ even if the cache learns it
// later.
PgRowDecoder::PgRowDecoder(const PgTypeCache& types, const pg_result* shape) : types_(types) {
  const int n = libpq().PQnfields(shape);
  oids_.reserve(n);
  infos_.reserve(n);
  for (int c = 0; c < n; ++c) {
    oids_.push_back(libpq().PQftype(shape, c));
    infos_.push_back(types.find(oids_.back()));
  }
}

// Out is PgRowOut or PgBatchOut, which offer the same calls. On an error the cells before the
// failing column are already in the sink, so the caller has to discard them.
template <class Out>
std::expected<void, std::string> PgRowDecoder::decode(const pg_result* result, int row,
                                                      PgServerTexts* server, Out& out) {
  const int n = static_cast<int>(oids_.size());
  for (int c = 0; c < n; ++c) {
    // Tested first because libpq returns an empty value for NULL, which would look like an empty
    // text.
    if (libpq().PQgetisnull(result, row, c)) {
      out.null();
      continue;
    }
    // The explicit length matters: binary values may contain zero bytes.
    std::string_view b(libpq().PQgetvalue(result, row, c), libpq().PQgetlength(result, row, c));
    auto v = pg_decode_cell(types_, infos_[c], oids_[c], b, scratch_, server);
    if (!v) return std::unexpected(fmt::format("error deserializing column {}: {}", c, v.error()));
    switch (v->kind) {
      case PgCell::Kind::Int: out.integer(v->i); break;
      case PgCell::Kind::Float: out.real(v->d); break;
      case PgCell::Kind::Numeric: out.numeric(v->text); break;
      case PgCell::Kind::Text: out.text(v->text); break;
      // Only the size of the bytes is passed on, not their content.
      case PgCell::Kind::Bytes: out.blob(v->text.size()); break;
    }
  }
  return {};
}

namespace {

// Texts are handed to the arena because the views may point into scratch_, which the next cell
// overwrites.
struct PgRowOut {
  Row& row;
  TextArena& arena;
  void null() { row.push_back(CellValue::null()); }
  void integer(std::int64_t i) { row.push_back(CellValue::integer(i)); }
  void real(double d) { row.push_back(CellValue::real(d)); }
  void numeric(std::string_view t) { row.push_back(CellValue::numeric_in(arena, t)); }
  void text(std::string_view t) { row.push_back(CellValue::text_in(arena, t)); }
  void blob(std::uint64_t n) { row.push_back(CellValue::blob(n)); }
};

// Adds cells straight to the batch, with no Row in between. Ending or abandoning the row is left
// to add_row.
struct PgBatchOut {
  RowBatch& batch;
  void null() { batch.add_null(); }
  void integer(std::int64_t i) { batch.add_integer(i); }
  void real(double d) { batch.add_real(d); }
  void numeric(std::string_view t) { batch.add_numeric(t); }
  void text(std::string_view t) { batch.add_text(t); }
  void blob(std::uint64_t n) { batch.add_blob(n); }
};

}  // namespace

// On an error the partly filled Row is dropped with the local variable.
std::expected<Row, std::string> PgRowDecoder::row(const pg_result* result, int row,
                                                  PgServerTexts* server) {
  Row out;
  out.reserve(oids_.size());
  // The arena belongs to the decoder, so successive rows share it.
  PgRowOut sink{out, arena_};
  TAVOLN_CHECK(decode(result, row, server, sink));
  return out;
}

std::expected<void, std::string> PgRowDecoder::add_row(RowBatch& out, const pg_result* result,
                                                       int row, PgServerTexts* server) {
  PgBatchOut sink{out};
  auto done = decode(result, row, server, sink);
  if (!done) {
    // Cells before the failing column are already in the batch; without this they would be left in
    // front of the next row.
    out.abandon_row();
    return done;
  }
  // Closes the row only after every column has been added.
  out.end_row();
  return {};
}

}  // namespace tavoln::db
