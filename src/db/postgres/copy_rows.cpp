// Binary COPY of one query: the stream's tuples decoded with the session's decoders.
#include "db/postgres/copy_rows.h"

#include <libpq-fe.h>

#include <cstring>

#include "db/postgres/libpq_loader.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

namespace {

// The length is given because the literal ends in a NUL byte that belongs to the signature: built
// from the pointer alone, the view would stop at 10 characters instead of 11.
constexpr std::string_view kSignature("PGCOPY\n\377\r\n\0", 11);
constexpr const char* kBadStream = "dados inválidos na cópia enviada pelo servidor";

// Reads four bytes, highest first. Each goes through unsigned char because a plain char may be
// signed, and a byte of 0x80 or more would then spill ones into the higher bits. 00 00 01 02 gives
// 258.
std::uint32_t be32(const char* p) {
  return (std::uint32_t(static_cast<unsigned char>(p[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(p[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(p[3]));
}

// Frees libpq's copy buffers.
struct CopyBuffer {
  // The one owner of the buffer PQgetCopyData allocates, hence no copies: two owners would free it
  // twice. pg_copy_query_rows resets it before each read, which frees the previous message.
  char* data = nullptr;
  CopyBuffer() = default;
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  ~CopyBuffer() { reset(); }
  void reset() {
    if (data) libpq().PQfreemem(data);
    data = nullptr;
  }
};

}  // namespace

// Anything but exactly one statement gives none, and so does a first word outside the four query
// forms, such as INSERT. The result is a view into `sql`, which has to outlive it.
std::optional<std::string_view> pg_copy_query_text(std::string_view sql) {
  const std::vector<StatementSpan> spans = split_statements(sql, DbKind::Postgres);
  if (spans.size() != 1) return std::nullopt;
  const std::string_view stmt = spans[0].text(sql);
  const std::vector<std::string> words = significant_tokens(stmt, 1, DbKind::Postgres);
  if (words.empty()) return std::nullopt;
  const std::string& first = words[0];
  if (first != "SELECT" && first != "WITH" && first != "VALUES" && first != "TABLE")
    return std::nullopt;
  return stmt;
}

// Works on the whole prefix each time: on a return of 0 nothing is consumed and `header` stays
// set, so the caller repeats the call with the same bytes plus more. `out` may then hold part of a
// tuple and must not be read. Example without header: 00 02, 00 00 00 01 61, FF FF FF FF is two
// fields, "a" and NULL, and returns 2 + 5 + 4 = 11.
std::expected<std::size_t, std::string> pg_copy_parse_tuple(std::string_view bytes, bool& header,
                                                            PgCopyTuple& out) {
  std::size_t pos = 0;
  if (header) {
    // The fixed header is 11 signature bytes, 4 of flags and 4 with the extension's length: 19 in
    // all. The length sits at offset 15, and the extension is skipped unread.
    if (bytes.size() < kSignature.size() + 8) return 0;
    if (bytes.substr(0, kSignature.size()) != kSignature)
      return std::unexpected(std::string(kBadStream));
    const std::uint32_t extension = be32(bytes.data() + kSignature.size() + 4);
    if (bytes.size() - kSignature.size() - 8 < extension) return 0;
    pos = kSignature.size() + 8 + extension;
  }
  if (bytes.size() - pos < 2) return 0;
  // The signed 16-bit cast turns FF FF into -1, the trailer. A tuple of no columns has count 0 and
  // still uses 2 bytes, so it is not mistaken for an incomplete one.
  const auto count = static_cast<std::int16_t>((static_cast<unsigned char>(bytes[pos]) << 8) |
                                               static_cast<unsigned char>(bytes[pos + 1]));
  pos += 2;
  out.fields.clear();
  out.end = count == -1;
  if (count < -1) return std::unexpected(std::string(kBadStream));
  for (int i = 0; i < count; ++i) {
    if (bytes.size() - pos < 4) return 0;
    const auto len = static_cast<std::int32_t>(be32(bytes.data() + pos));
    pos += 4;
    if (len < -1) return std::unexpected(std::string(kBadStream));
    // Length -1 means NULL and no bytes follow; length 0 is an empty value, kept as an empty view.
    if (len == -1) {
      out.fields.emplace_back(std::nullopt);
      continue;
    }
    if (bytes.size() - pos < static_cast<std::size_t>(len)) return 0;
    out.fields.emplace_back(bytes.substr(pos, static_cast<std::size_t>(len)));
    pos += static_cast<std::size_t>(len);
  }
  // Cleared only once a whole tuple was read, so that a header whose first tuple is still cut off
  // is parsed again from its start.
  header = false;
  return pos;
}

// Numerics stay as text, so no digits are lost through a double. Bytes leave the switch and get
// their own vector instead of arena space.
ExportValue pg_export_value(const PgCell& v, TextArena& arena) {
  switch (v.kind) {
    case PgCell::Kind::Int: return v.i;
    case PgCell::Kind::Float: return v.d;
    case PgCell::Kind::Numeric: return ExportNumeric{arena.make(v.text)};
    case PgCell::Kind::Text: return ExportText{arena.make(v.text)};
    case PgCell::Kind::Bytes: break;
  }
  return ExportBytes{std::vector<std::uint8_t>(v.text.begin(), v.text.end())};
}

// The key is copied under `cancel_mutex` and sent after the lock is released, so the blocking
// request does not hold up other users of the mutex; the shared pointer keeps the key alive
// meanwhile. Without a key or settings nothing is sent.
void pg_cancel_own_read(PgShared& shared) {
  std::shared_ptr<const PgCancelKey> key;
  {
    const platform::MutexLock lock(shared.cancel_mutex);
    key = shared.cancel;
  }
  if (key && shared.settings) pg_send_cancel(*shared.settings, *key);
}

std::expected<PgCopyRun, std::string> pg_copy_query_rows(
    pg_conn* conn, PgShared& shared, const pg_result* described, std::string_view statement,
    std::vector<ResultColumn> columns, std::uint64_t batch_size, const ExportWriter& writer) {
  if (batch_size == 0) batch_size = 1;
  shared.client_mutex.assert_held();  // by the caller, for the whole read
  // Through a pointer: the row decoder below runs in a lambda, where the checker does not see
  // the caller's lock.
  const PgTypeCache* types = &shared.types;
  const int nf = libpq().PQnfields(described);
  std::vector<const PgTypeInfo*> col_types(static_cast<std::size_t>(nf));
  std::vector<std::uint32_t> col_oids(static_cast<std::size_t>(nf));
  // The binary stream carries no column types, so they come from the described statement, by
  // position.
  for (int c = 0; c < nf; ++c) {
    col_oids[c] = libpq().PQftype(described, c);
    col_types[c] = types->find(col_oids[c]);
  }
  // The statement prepared alone, so its brackets, quotes and comments are closed: wrapped in
  // brackets it stays the one query. The line break ends a trailing line comment.
  std::string sql = "SAVEPOINT tavoln_copy; COPY (";
  sql += statement;
  sql += "\n) TO STDOUT (FORMAT binary)";
  if (!libpq().PQsendQuery(conn, sql.c_str()))
    return std::unexpected(translate_pg_error(PgError{std::nullopt, libpq().PQerrorMessage(conn)}));
  // The savepoint's result, then the COPY's start or its refusal.
  bool copying = false;
  std::optional<PgError> refused;
  // The savepoint's plain success is passed over. The loop ends at the COPY's start, or at the
  // null result that follows a refusal; the first error is the one kept.
  while (!copying) {
    PgResult r(libpq().PQgetResult(conn));
    if (!r) break;
    const ExecStatusType st = libpq().PQresultStatus(r.get());
    if (st == PGRES_COPY_OUT) copying = true;
    else if (st != PGRES_COMMAND_OK && !refused) refused = pg_error_of(r.get(), conn);
  }
  if (!copying) {
    pg_drain(conn);
    if (libpq().PQstatus(conn) != CONNECTION_OK)
      return std::unexpected(translate_pg_error(
          refused ? *refused : PgError{std::nullopt, libpq().PQerrorMessage(conn)}));
    // A failed COPY aborts the transaction up to the savepoint. Without this rollback the caller's
    // other way of reading would be rejected too.
    if (auto back = pg_exec(conn, "ROLLBACK TO SAVEPOINT tavoln_copy"); !back)
      return std::unexpected(back.error());
    return PgCopyRun::Refused;
  }

  ExportBatch batch;
  batch.columns = std::move(columns);
  std::size_t used = 0;
  TextArena arena;
  std::string scratch;
  std::string carry;  // a tuple split over messages (the server sends one per message)
  bool header = true;
  bool ended = false;
  PgCopyTuple tuple;
  std::optional<std::string> error;
  // Writes the first `used` rows. Row vectors are reused between batches, so the resize cuts off
  // old ones: with batches of 1000 and 2300 rows, the last call keeps 300 and drops 700 stale
  // rows. Clearing the columns leaves them to the first batch alone.
  const auto flush = [&]() -> bool {
    batch.rows.resize(used);
    if (auto w = writer(batch); !w) {
      error = w.error();
      return false;
    }
    batch.columns.clear();
    used = 0;
    return true;
  };
  // Decodes the tuples of `bytes`; false on an error. Leaves an incomplete tail in `rest`.
  const auto take = [&](std::string_view bytes, std::string_view& rest) -> bool {
    while (!bytes.empty() && !ended) {
      auto used_bytes = pg_copy_parse_tuple(bytes, header, tuple);
      if (!used_bytes) {
        error = used_bytes.error();
        return false;
      }
      if (*used_bytes == 0) break;
      bytes.remove_prefix(*used_bytes);
      if (tuple.end) {
        ended = true;
        break;
      }
      // The loop below indexes the fields up to `nf`, so a tuple of another width has to stop
      // here.
      if (tuple.fields.size() != static_cast<std::size_t>(nf)) {
        error = kBadStream;
        return false;
      }
      if (used == batch.rows.size()) batch.rows.emplace_back();
      std::vector<ExportValue>& row = batch.rows[used++];
      row.clear();
      row.reserve(static_cast<std::size_t>(nf));
      for (int c = 0; c < nf; ++c) {
        const auto& field = tuple.fields[static_cast<std::size_t>(c)];
        if (!field) {
          row.emplace_back(NullValue{});
          continue;
        }
        auto v = pg_decode_cell(*types, col_types[c], col_oids[c], *field, scratch);
        if (!v) {
          error = v.error();
          return false;
        }
        row.push_back(pg_export_value(*v, arena));
      }
      if (used >= batch_size && !flush()) return false;
    }
    rest = bytes;
    return true;
  };

  CopyBuffer buffer;
  while (!error) {
    buffer.reset();
    const int got = libpq().PQgetCopyData(conn, &buffer.data, 0);
    if (got < 0) break;  // -1: the stream ended; -2: the connection failed (its result says so)
    std::string_view bytes(buffer.data, static_cast<std::size_t>(got));
    std::string_view rest;
    if (!carry.empty()) {
      carry.append(bytes);
      // `rest` is a view into `joined`, so `joined` must live until the tail has been copied back
      // into `carry`. In the other branch the same copy comes before the buffer is reset.
      std::string joined = std::move(carry);
      carry.clear();
      if (!take(joined, rest)) break;
      carry.assign(rest);
    } else {
      if (!take(bytes, rest)) break;
      carry.assign(rest);
    }
  }
  buffer.reset();
  if (error) {
    // The rest of a large result would only be read and dropped: ask the server to stop.
    pg_cancel_own_read(shared);
    for (char* rest = nullptr; libpq().PQgetCopyData(conn, &rest, 0) >= 0; rest = nullptr)
      libpq().PQfreemem(rest);
    pg_drain(conn);
    return std::unexpected(*error);
  }
  // An error the server raised midway shows up only here. It is checked before the trailer because
  // a stream cut short by it would otherwise be reported as bad data.
  std::optional<PgError> server_error;
  while (PGresult* raw = libpq().PQgetResult(conn)) {
    PgResult r(raw);
    if (libpq().PQresultStatus(raw) != PGRES_COMMAND_OK && !server_error)
      server_error = pg_error_of(raw, conn);
  }
  if (server_error) return std::unexpected(translate_pg_error(*server_error));
  // A complete stream has its trailer and nothing after it; bytes past the trailer end up in
  // `carry` as well.
  if (!carry.empty() || !ended) return std::unexpected(std::string(kBadStream));
  if (!flush()) return std::unexpected(*error);
  return PgCopyRun::Streamed;
}

}  // namespace tavoln::db
