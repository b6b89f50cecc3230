// The binary COPY read of a query's rows: the stream's tuples parsed from bytes, which
// statements go that way, and on the real server the same values as the page, batches, a
// writer's failure and statements the COPY form cannot take, and the stop of a dropped rest
// on a session whose server takes nothing but TLS.
#include "db/postgres/copy_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "db/script.h"
#include "db/table_reads.h"
#include "pg_test_support.h"
#include "support/labels.h"
#include "support/loopback.h"

namespace tavoln::db {
namespace {

std::string be16(int v) {
  return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(std::int64_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  return out;
}
const std::string kHeader = std::string("PGCOPY\n\377\r\n\0", 11) + be32(0) + be32(0);

TEST(PgCopyTuples, ParsedFromTheStreamsBytes) {
  const std::string tuple = be16(3) + be32(2) + "ab" + be32(-1) + be32(0);
  struct Case {
    const char* name;
    std::string bytes;
    bool header;
    std::size_t used;  // 0: incomplete
    std::vector<std::optional<std::string>> fields;
    bool end;
  };
  const Case cases[] = {
      {"header and first tuple",
       kHeader + tuple,
       true,
       kHeader.size() + tuple.size(),
       {"ab", std::nullopt, ""},
       false},
      {"header with an extension",
       std::string("PGCOPY\n\377\r\n\0", 11) + be32(0) + be32(3) + "xyz" + tuple,
       true,
       kHeader.size() + 3 + tuple.size(),
       {"ab", std::nullopt, ""},
       false},
      {"tuple after the header",
       tuple + be16(-1),
       false,
       tuple.size(),
       {"ab", std::nullopt, ""},
       false},
      {"trailer", be16(-1), false, 2, {}, true},
      {"header and trailer only", kHeader + be16(-1), true, kHeader.size() + 2, {}, true},
      {"no fields", be16(0), false, 2, {}, false},
      {"cut inside a value", tuple.substr(0, 8), false, 0, {}, false},
      {"cut inside a length", tuple.substr(0, 4), false, 0, {}, false},
      {"cut inside the header", kHeader.substr(0, 12), true, 0, {}, false},
      {"empty", "", false, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool header = c.header;
    PgCopyTuple out;
    auto used = pg_copy_parse_tuple(c.bytes, header, out);
    ASSERT_TRUE(used) << used.error();
    EXPECT_EQ(*used, c.used);
    if (c.used == 0) {
      EXPECT_EQ(header, c.header);  // read again with more bytes
      continue;
    }
    EXPECT_FALSE(header);
    EXPECT_EQ(out.end, c.end);
    ASSERT_EQ(out.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      ASSERT_EQ(out.fields[i].has_value(), c.fields[i].has_value()) << i;
      if (c.fields[i]) {
        EXPECT_EQ(*out.fields[i], *c.fields[i]) << i;
      }
    }
  }
  for (const std::string& bad :
       {std::string("PGCOPY\n\377\r\n\1", 11) + be32(0) + be32(0) + be16(-1), be16(1) + be32(-2),
        be16(-2)}) {
    bool header = bad.starts_with("PGCOPY");
    PgCopyTuple out;
    EXPECT_FALSE(pg_copy_parse_tuple(bad, header, out));
  }
}

TEST(PgCopyTuples, OnlyOneQueryIsCopied) {
  struct Case {
    const char* sql;
    const char* copied;  // nullptr: read row by row
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1"},
      {"  select a from t;  ", "select a from t"},
      {"-- nota\nWITH x AS (SELECT 1) SELECT * FROM x",
       "-- nota\nWITH x AS (SELECT 1) SELECT * FROM x"},
      {"VALUES (1), (2)", "VALUES (1), (2)"},
      {"TABLE t", "TABLE t"},
      {"SELECT 1 -- fim", "SELECT 1 -- fim"},
      {"SELECT 1; SELECT 2", nullptr},
      {"SHOW search_path", nullptr},
      {"EXPLAIN SELECT 1", nullptr},
      {"FETCH ALL FROM c", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = pg_copy_query_text(c.sql);
    if (!c.copied) {
      EXPECT_FALSE(got) << c.sql;
    } else {
      ASSERT_TRUE(got) << c.sql;
      EXPECT_EQ(*got, c.copied);
    }
  }
}

class PgCopyRowsPg : public test::PgSchemaTest {
 protected:
  PgCopyRowsPg() : PgSchemaTest("copy_rows_") {}

  // Every row of `sql` as texts, batch sizes alongside.
  std::expected<std::vector<std::vector<std::string>>, std::string> exported(
      const std::string& sql, std::uint64_t batch, std::vector<std::size_t>* sizes = nullptr) {
    std::vector<std::vector<std::string>> rows;
    auto done = export_query_rows(*conn_, sql, batch, [&](const ExportBatch& b) {
      if (sizes) sizes->push_back(b.rows.size());
      for (const auto& row : b.rows) {
        rows.emplace_back();
        for (const ExportValue& v : row)
          rows.back().push_back(value_to_string(export_value_to_cell(v)));
      }
      return std::expected<void, std::string>{};
    });
    if (!done) return std::unexpected(done.error());
    return rows;
  }
};

TAVOLN_TEST_LABELS(PgCopyRowsPg, pg);

// The values the export reads are those the grid shows, for every kind of value, in batches
// of the size asked for (the last one written even when it is empty).
TEST_F(PgCopyRowsPg, RowsMatchThePageInBatches) {
  const std::string sql =
      "SELECT g, CASE WHEN g % 5 = 0 THEN NULL ELSE g * 7 END AS n, (g - 10)::numeric / 8 AS a,"
      " 'texto \"' || g || E'\",\\nvírgula' AS t, g % 2 = 0 AS b,"
      " date '0001-01-01' - 1 + g * 3000 AS d, timestamptz '2024-01-01 00:00+00' + g * interval"
      " '1 second 7 microseconds' AS ts, md5(g::text)::uuid AS u, ARRAY[g, NULL] AS arr,"
      " int4range(g, g + 2) AS r, decode(md5(g::text), 'hex') AS bin, g / 3.0::float8 AS f"
      " FROM generate_series(1, 2500) g ORDER BY g";
  auto page = run_script(*conn_, sql, 0, 5000);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->rows.size(), 2500u);
  std::vector<std::size_t> sizes;
  auto rows = exported(sql, 1000, &sizes);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
  ASSERT_EQ(rows->size(), 2500u);
  const std::size_t bin = 10;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    ASSERT_EQ(row.size(), page->rows[i].size());
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c == bin) continue;  // bytes in the export, their size in the grid
      ASSERT_EQ(row[c], value_to_string(page->rows[i][c])) << "row " << i << " column " << c;
    }
  }
  auto none = exported("SELECT 1 AS a WHERE false", 10, &(sizes = {}));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0}));
}

// A writer that fails stops the stream; a statement the COPY form cannot take is read row by
// row; either way the session (and the user's open transaction) stays usable.
TEST_F(PgCopyRowsPg, FailuresLeaveTheSessionUsable) {
  ASSERT_TRUE(
      execute_script(*conn_, "CREATE TABLE " + q_ + ".t AS SELECT generate_series(1, 50000) AS a"));
  for (const bool in_block : {false, true}) {
    SCOPED_TRACE(in_block ? "inside a transaction" : "alone");
    if (in_block) {
      ASSERT_TRUE(execute_script(*conn_, "BEGIN; INSERT INTO " + q_ + ".t VALUES (0)"));
    }
    int batches = 0;
    auto stopped = export_query_rows(*conn_, "SELECT a FROM " + q_ + ".t", 100,
                                     [&](const ExportBatch&) -> std::expected<void, std::string> {
                                       if (++batches == 3) return std::unexpected("disco cheio");
                                       return {};
                                     });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "disco cheio");
    EXPECT_EQ(batches, 3);
    // Parameters: the COPY form refuses them, the row-by-row read reports them.
    EXPECT_FALSE(exported("SELECT $1::int AS a", 10));
    auto count = exported("SELECT count(*) FROM " + q_ + ".t", 10);
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ((*count)[0][0], in_block ? "50001" : "50000");
    if (in_block) {
      ASSERT_TRUE(execute_script(*conn_, "INSERT INTO " + q_ + ".t VALUES (-1)"));
      ASSERT_TRUE(execute_script(*conn_, "ROLLBACK"));
    }
  }
  auto count = exported("SELECT count(*) FROM " + q_ + ".t", 10);
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ((*count)[0][0], "50000");
}

// A server in front of the real one that takes only TLS: each connection must open with the
// TLS request, and a plaintext cancel request (process id and secret key in clear) is refused
// and counted. Everything else is relayed as it comes.
class TlsOnlyFront {
 public:
  explicit TlsOnlyFront(int upstream)
      : server_([this, upstream](int client, int) {
          unsigned char first[8];
          if (::recv(client, first, sizeof first, MSG_WAITALL) != sizeof first) return;
          const std::uint32_t code =
              (std::uint32_t{first[4]} << 24) | (first[5] << 16) | (first[6] << 8) | first[7];
          constexpr std::uint32_t kCancelRequest = 80877102;
          constexpr std::uint32_t kTlsRequest = 80877103;
          if (code != kTlsRequest) {
            if (code == kCancelRequest) ++plain_cancels;
            return;
          }
          ++tls_sessions;
          const int server = test::connect_loopback(upstream);
          if (server < 0) return;
          if (::send(server, first, sizeof first, MSG_NOSIGNAL) == sizeof first)
            test::pump_both_ways(client, server);
          ::close(server);
        }) {}
  std::uint16_t port() const { return server_.port(); }

  std::atomic<int> plain_cancels{0};
  std::atomic<int> tls_sessions{0};

 private:
  test::LoopbackServer server_;
};

// A writer that fails leaves the rest of a long result to the server, which is asked to stop
// it over TLS on a TLS session, both when the rows come through COPY and row by row: the
// cancel key never goes out in clear, where this server refuses it.
TEST_F(PgCopyRowsPg, ADroppedRestIsStoppedOverTls) {
  TlsOnlyFront front(test::pg_server().port);
  db::PgConnectSettings settings = test::pg_test_settings(SslMode::Require);
  settings.config.port = front.port();
  Connection c = test::open_pg(settings);
  const int opened = front.tls_sessions.load();
  EXPECT_GE(opened, 1);
  struct Case {
    const char* how;
    std::string sql;
  };
  const Case cases[] = {
      {"through COPY", "SELECT g FROM generate_series(1, 5000000) g"},
      {"row by row", "(SELECT g FROM generate_series(1, 5000000) g)"},
  };
  int cancels = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    ASSERT_EQ(pg_copy_query_text(k.sql).has_value(), std::strcmp(k.how, "through COPY") == 0);
    auto stopped = export_query_rows(c, k.sql, 100,
                                     [](const ExportBatch&) -> std::expected<void, std::string> {
                                       return std::unexpected("disco cheio");
                                     });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "disco cheio");
    EXPECT_EQ(front.plain_cancels.load(), 0);
    // The stop came through a TLS session of its own.
    EXPECT_EQ(front.tls_sessions.load(), opened + ++cancels);
    auto after = run_script(c, "SELECT 1", 0, 1);
    ASSERT_TRUE(after) << after.error();
  }
}

}  // namespace
}  // namespace tavoln::db
