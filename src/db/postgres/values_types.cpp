// Part of the PostgreSQL values module (values.h): the session's type cache, the built-in
// types known up front, and which types the decoders read.
#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/base/parse_int.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "db/postgres/values.h"
#include "db/postgres/values_parts.h"

namespace tavoln::db {

namespace pg_values {

namespace {

// Keeps what the session knows about PostgreSQL types, keyed by OID, and decides from it which
// values can be decoded here. The cache starts from a constant table; ensure() adds unknown types
// from the catalog and then, round by round, the types they refer to. supported() and
// asks_server() follow those links in the cache alone and send no query, so ensure() has to run
// first for types outside the table. An OID the cache lacks counts as unsupported.
struct Builtin {
  std::uint32_t oid;
  const char* name;
  PgTypeKind kind;
  std::uint32_t member;
};

// The last column is the element type of an array or the subtype of a range: _int4 points to 23,
// int4. Each such member has its own row, so these types resolve without a query. A new array or
// range row needs its member listed too.
constexpr Builtin kBuiltins[] = {
    {16, "bool", PgTypeKind::Base, 0},
    {17, "bytea", PgTypeKind::Base, 0},
    {18, "char", PgTypeKind::Base, 0},
    {19, "name", PgTypeKind::Base, 0},
    {20, "int8", PgTypeKind::Base, 0},
    {21, "int2", PgTypeKind::Base, 0},
    {23, "int4", PgTypeKind::Base, 0},
    {25, "text", PgTypeKind::Base, 0},
    {26, "oid", PgTypeKind::Base, 0},
    {27, "tid", PgTypeKind::Base, 0},
    {114, "json", PgTypeKind::Base, 0},
    {142, "xml", PgTypeKind::Base, 0},
    {600, "point", PgTypeKind::Base, 0},
    {650, "cidr", PgTypeKind::Base, 0},
    {700, "float4", PgTypeKind::Base, 0},
    {701, "float8", PgTypeKind::Base, 0},
    {705, "unknown", PgTypeKind::Base, 0},
    {774, "macaddr8", PgTypeKind::Base, 0},
    {790, "money", PgTypeKind::Base, 0},
    {829, "macaddr", PgTypeKind::Base, 0},
    {869, "inet", PgTypeKind::Base, 0},
    {1042, "bpchar", PgTypeKind::Base, 0},
    {1043, "varchar", PgTypeKind::Base, 0},
    {1082, "date", PgTypeKind::Base, 0},
    {1083, "time", PgTypeKind::Base, 0},
    {1114, "timestamp", PgTypeKind::Base, 0},
    {1184, "timestamptz", PgTypeKind::Base, 0},
    {1186, "interval", PgTypeKind::Base, 0},
    {1266, "timetz", PgTypeKind::Base, 0},
    {1560, "bit", PgTypeKind::Base, 0},
    {1562, "varbit", PgTypeKind::Base, 0},
    {1700, "numeric", PgTypeKind::Base, 0},
    {2950, "uuid", PgTypeKind::Base, 0},
    {3802, "jsonb", PgTypeKind::Base, 0},
    // Array-shaped on the wire, but the server writes them space-separated ("1 2").
    {22, "int2vector", PgTypeKind::Other, 0},
    {30, "oidvector", PgTypeKind::Other, 0},
    {2249, "record", PgTypeKind::Record, 0},
    {2287, "_record", PgTypeKind::Array, 2249},
    {1000, "_bool", PgTypeKind::Array, 16},
    {1001, "_bytea", PgTypeKind::Array, 17},
    {1002, "_char", PgTypeKind::Array, 18},
    {1003, "_name", PgTypeKind::Array, 19},
    {1005, "_int2", PgTypeKind::Array, 21},
    {1007, "_int4", PgTypeKind::Array, 23},
    {1009, "_text", PgTypeKind::Array, 25},
    {1010, "_tid", PgTypeKind::Array, 27},
    {1014, "_bpchar", PgTypeKind::Array, 1042},
    {1015, "_varchar", PgTypeKind::Array, 1043},
    {1016, "_int8", PgTypeKind::Array, 20},
    {1017, "_point", PgTypeKind::Array, 600},
    {1021, "_float4", PgTypeKind::Array, 700},
    {1022, "_float8", PgTypeKind::Array, 701},
    {1028, "_oid", PgTypeKind::Array, 26},
    {1182, "_date", PgTypeKind::Array, 1082},
    {1183, "_time", PgTypeKind::Array, 1083},
    {1115, "_timestamp", PgTypeKind::Array, 1114},
    {1185, "_timestamptz", PgTypeKind::Array, 1184},
    {1187, "_interval", PgTypeKind::Array, 1186},
    {1231, "_numeric", PgTypeKind::Array, 1700},
    {1270, "_timetz", PgTypeKind::Array, 1266},
    {1561, "_bit", PgTypeKind::Array, 1560},
    {1563, "_varbit", PgTypeKind::Array, 1562},
    {2951, "_uuid", PgTypeKind::Array, 2950},
    {199, "_json", PgTypeKind::Array, 114},
    {3807, "_jsonb", PgTypeKind::Array, 3802},
    {143, "_xml", PgTypeKind::Array, 142},
    {1041, "_inet", PgTypeKind::Array, 869},
    {651, "_cidr", PgTypeKind::Array, 650},
    {1040, "_macaddr", PgTypeKind::Array, 829},
    {775, "_macaddr8", PgTypeKind::Array, 774},
    {791, "_money", PgTypeKind::Array, 790},
    {3904, "int4range", PgTypeKind::Range, 23},
    {3906, "numrange", PgTypeKind::Range, 1700},
    {3908, "tsrange", PgTypeKind::Range, 1114},
    {3910, "tstzrange", PgTypeKind::Range, 1184},
    {3912, "daterange", PgTypeKind::Range, 1082},
    {3926, "int8range", PgTypeKind::Range, 20},
};

// OIDs up to this one belong to the server's own objects; types that users or extensions create
// get higher ones.
constexpr std::uint32_t kLastBuiltinOid = 16383;  // FirstNormalObjectId - 1

// Built-in types are matched by OID, so a user type that happens to be called "text" does not pass
// as the built-in one. Extension types get a different OID in each database, which leaves the name
// as the way to recognise them.
bool is_supported_base(const PgTypeInfo& t) {
  if (t.oid <= kLastBuiltinOid) {
    for (const Builtin& bi : kBuiltins)
      if (bi.oid == t.oid && bi.kind == PgTypeKind::Base) return true;
  }
  const std::string& n = t.name;
  return n == "citext" || n == "ltree" || n == "lquery" || n == "ltxtquery";
}

}  // namespace

// Follows a type down to its base types: a domain, array or range is as readable as its member,
// and a record needs every field to be readable. A record with an empty field list, such as the
// built-in 2249, passes. The depth limit bounds the recursion, so a chain nested deeper than 16
// links is reported as unsupported.
bool supported(const PgTypeCache& types, std::uint32_t oid, int depth) {
  const PgTypeInfo* t = types.find(oid);
  if (!t || depth > 16) return false;
  switch (t->kind) {
    case PgTypeKind::Base: return is_supported_base(*t);
    case PgTypeKind::Enum: return true;
    case PgTypeKind::Domain:
    case PgTypeKind::Array:
    case PgTypeKind::Range: return supported(types, t->member, depth + 1);
    case PgTypeKind::Record:
      for (std::uint32_t f : t->fields)
        if (!supported(types, f, depth + 1)) return false;
      return true;
    default: return false;
  }
}

// Records and arrays of records are never sent to the server, even when one of their fields is
// unsupported. For example, 2287 leads to member 2249, a record, and gives false. Anything else
// that supported() rejects gives true, including an OID missing from the cache.
bool asks_server(const PgTypeCache& types, const PgTypeInfo* t, std::uint32_t oid) {
  if (t && t->kind == PgTypeKind::Record) return false;
  if (t && t->kind == PgTypeKind::Array) {
    const PgTypeInfo* e = types.find(t->member);
    if (e && e->kind == PgTypeKind::Record) return false;
  }
  return !supported(types, oid, 0);
}

}  // namespace pg_values

PgTypeCache::PgTypeCache() {
  for (const pg_values::Builtin& b : pg_values::kBuiltins)
    types_[b.oid] = PgTypeInfo{b.oid, b.name, b.kind, b.member, {}};
}

const PgTypeInfo* PgTypeCache::find(std::uint32_t oid) const {
  auto it = types_.find(oid);
  return it == types_.end() ? nullptr : &it->second;
}

// Afterwards these types must go through ensure() again, and pointers that find() returned for
// them are dangling. Server types learned from the catalog stay, since their OIDs are below the
// limit.
void PgTypeCache::forget_user_types() {
  for (auto it = types_.begin(); it != types_.end();) {
    if (it->first > pg_values::kLastBuiltinOid) it = types_.erase(it);
    else ++it;
  }
}

bool PgTypeCache::ensure_result(pg_conn* conn, const pg_result* result) {
  std::vector<std::uint32_t> oids;
  for (int i = 0; i < libpq().PQnfields(result); ++i) oids.push_back(libpq().PQftype(result, i));
  return ensure(conn, oids);
}

// The result says whether anything had to be asked, not whether the lookup worked: it is true even
// when the query failed, and false when all OIDs were zero or cached.
bool PgTypeCache::ensure(pg_conn* conn, const std::vector<std::uint32_t>& wanted) {
  std::set<std::uint32_t> missing;
  for (std::uint32_t o : wanted)
    if (o && !find(o)) missing.insert(o);
  const bool asks = !missing.empty();
  // Each round resolves one level of references: a domain over an array of an enum takes three
  // rounds when none of them is cached. Links still open after eight rounds stay out of the cache.
  for (int round = 0; round < 8 && !missing.empty(); ++round) {
    // Builds an array literal such as {16400,16405} to pass as one parameter. A size above 1 means
    // that an OID already follows the brace, so a comma is due.
    std::string list = "{";
    for (std::uint32_t o : missing) {
      if (list.size() > 1) list += ',';
      list += std::to_string(o);
    }
    list += '}';
    const char* params[] = {list.c_str()};
    PgResult r(libpq().PQexecParams(
        conn,
        "SELECT t.oid, t.typname, t.typtype, t.typelem, t.typbasetype, t.typrelid, "
        "COALESCE(r.rngsubtype, 0), t.typcategory "
        "FROM pg_catalog.pg_type t LEFT JOIN pg_catalog.pg_range r ON r.rngtypid = t.oid "
        "WHERE t.oid = ANY($1::oid[])",
        1, nullptr, params, nullptr, nullptr, 0));
    // On failure the OIDs of this round are not cached, so a later call asks for them again.
    if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) return asks;
    std::set<std::uint32_t> next;
    std::vector<std::uint32_t> relids;
    std::map<std::uint32_t, std::uint32_t> rel_to_type;
    for (int i = 0; i < libpq().PQntuples(r.get()); ++i) {
      PgTypeInfo info;
      info.oid = parse_int<std::uint32_t>(libpq().PQgetvalue(r.get(), i, 0)).value_or(0);
      info.name = libpq().PQgetvalue(r.get(), i, 1);
      char typtype = libpq().PQgetvalue(r.get(), i, 2)[0];
      auto num = [&](int c) {
        return parse_int<std::uint32_t>(libpq().PQgetvalue(r.get(), i, c)).value_or(0);
      };
      std::uint32_t elem = num(3), base = num(4), relid = num(5), sub = num(6);
      char category = libpq().PQgetvalue(r.get(), i, 7)[0];
      if (typtype == 'e') info.kind = PgTypeKind::Enum;
      else if (typtype == 'd') {
        info.kind = PgTypeKind::Domain;
        info.member = base;
      } else if (typtype == 'r') {
        info.kind = PgTypeKind::Range;
        info.member = sub;
      } else if (typtype == 'c') {
        info.kind = PgTypeKind::Record;
        relids.push_back(relid);
        // pg_attribute is keyed by the OID of the composite's relation, not of its type, so this
        // map leads back from one to the other.
        rel_to_type[relid] = info.oid;
      } else if (typtype == 'b' && category == 'A' && elem) {
        // typelem alone does not prove an array: point, for one, has it set as well. The category
        // 'A' tells them apart.
        info.kind = PgTypeKind::Array;
        info.member = elem;
      } else if (typtype == 'b') info.kind = PgTypeKind::Base;
      else info.kind = PgTypeKind::Other;
      if (info.member && !find(info.member)) next.insert(info.member);
      // Replaces the whole entry. A type that is read a second time, because another row referred
      // to it before its own row came, starts with empty fields again and does not collect them
      // twice.
      types_[info.oid] = std::move(info);
    }
    if (!relids.empty()) {
      // The query orders by attnum and leaves out system and dropped columns, so fields ends up in
      // the order of the record's live columns.
      std::string rl = "{";
      for (std::uint32_t o : relids) {
        if (rl.size() > 1) rl += ',';
        rl += std::to_string(o);
      }
      rl += '}';
      const char* p2[] = {rl.c_str()};
      PgResult a(libpq().PQexecParams(
          conn,
          "SELECT attrelid, atttypid FROM pg_catalog.pg_attribute "
          "WHERE attrelid = ANY($1::oid[]) AND attnum > 0 AND NOT attisdropped "
          "ORDER BY attrelid, attnum",
          1, nullptr, p2, nullptr, nullptr, 0));
      if (a && libpq().PQresultStatus(a.get()) == PGRES_TUPLES_OK) {
        for (int i = 0; i < libpq().PQntuples(a.get()); ++i) {
          std::uint32_t rel =
              parse_int<std::uint32_t>(libpq().PQgetvalue(a.get(), i, 0)).value_or(0);
          std::uint32_t ty =
              parse_int<std::uint32_t>(libpq().PQgetvalue(a.get(), i, 1)).value_or(0);
          types_[rel_to_type[rel]].fields.push_back(ty);
          // Field types are looked up in the next round, like the members of domains, arrays and
          // ranges.
          if (!find(ty)) next.insert(ty);
        }
      }
    }
    for (std::uint32_t o : missing) {
      // An OID without a row in pg_type is cached as Other under its number, so it is not asked
      // for again and counts as unsupported.
      if (!find(o)) types_[o] = PgTypeInfo{o, std::to_string(o), PgTypeKind::Other, 0, {}};
    }
    missing = std::move(next);
  }
  return asks;
}

bool pg_type_supported(const PgTypeCache& types, std::uint32_t oid) {
  return pg_values::supported(types, oid, 0);
}

// Arrays take the name of their element, so _int4 shows as "integer[]". An OID missing from the
// cache shows as its number.
std::string pg_type_display_name(const PgTypeCache& types, std::uint32_t oid) {
  const PgTypeInfo* t = types.find(oid);
  if (!t) return std::to_string(oid);
  if (t->kind == PgTypeKind::Array) return pg_type_display_name(types, t->member) + "[]";
  const std::string& n = t->name;
  if (n == "bool") return "boolean";
  if (n == "int8") return "bigint";
  if (n == "int2") return "smallint";
  if (n == "int4") return "integer";
  if (n == "float4") return "real";
  if (n == "float8") return "double precision";
  if (n == "bpchar") return "char";
  return n;
}

}  // namespace tavoln::db
