// Rows of one query streamed through a binary COPY of it: the query tab's export of every row
// and the table export read them this way (no result object per row, the server sends its
// binary forms). Called by pg_export_query and pg_export_table with the client lock held;
// blocks on the network: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/table_data.h"
#include "db/postgres/values.h"

struct pg_conn;
struct pg_result;

namespace tavoln::db {

struct PgShared;

// The statement of `sql` a COPY can wrap: its one statement when that is a query (SELECT,
// WITH, VALUES, TABLE); none otherwise.
std::optional<std::string_view> pg_copy_query_text(std::string_view sql);

enum class PgCopyRun : std::uint8_t { Streamed, Refused };

// Streams the rows of `statement` (prepared as the unnamed statement and described by
// `described`, so it is one valid query) to `writer` in batches of `batch_size`, the first
// batch carrying `columns`, the last one written even when empty. Refused: the server would
// not start the COPY; nothing was written and the transaction is as it was (the COPY runs
// under a savepoint), so the caller reads the rows another way. A decode or writer error
// cancels the rest on the server (over TLS on a TLS session) and is returned unchanged.
// REQUIRES: the client lock of `shared`, whose session `conn` is, is held, inside a
// transaction, no query in progress.
std::expected<PgCopyRun, std::string> pg_copy_query_rows(
    pg_conn* conn, PgShared& shared, const pg_result* described, std::string_view statement,
    std::vector<ResultColumn> columns, std::uint64_t batch_size, const ExportWriter& writer);

// Asks the server to stop what the caller reads on the session (the rest of a result it drops):
// pg_send_cancel with the session's key and settings, so a TLS session's request goes over
// TLS; blocks. REQUIRES: the client lock of `shared` is held.
void pg_cancel_own_read(PgShared& shared);

// Export values from one decoded cell (texts packed into `arena`).
ExportValue pg_export_value(const PgCell& cell, TextArena& arena);

// One tuple of a binary COPY stream: fields as views into `bytes`, none for NULL. Reads the
// file header first when `header` is set (and clears it). Returns the bytes used; 0 when
// `bytes` does not hold the whole tuple yet; the trailer gives `end`. An error names what
// is wrong with the stream.
struct PgCopyTuple {
  std::vector<std::optional<std::string_view>> fields;
  bool end = false;
};
std::expected<std::size_t, std::string> pg_copy_parse_tuple(std::string_view bytes, bool& header,
                                                            PgCopyTuple& out);

}  // namespace tavoln::db
