// load_activity, signal_session and the readers of the session listing.
#include "db/activity/sessions.h"

#include <charconv>
#include <unordered_map>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/open.h"
#include "db/script.h"

namespace tavoln::db {

// Without pg_read_all_stats another user's session shows no backend type and no state: it is
// still listed (a server process of no database or user is not), and sorts with the inactive
// ones instead of first.
const char* const kPgActivitySql =
    "SELECT pid, coalesce(usename, ''), coalesce(datname, ''), trim(coalesce(application_name, "
    "'') || ' ' || coalesce(client_addr::text, 'local')), coalesce(state, ''), CASE WHEN "
    "wait_event IS NULL THEN NULL ELSE wait_event_type || ': ' || wait_event END, "
    "array_to_string(pg_blocking_pids(pid), ','), EXTRACT(EPOCH FROM (now() - "
    "coalesce(query_start, backend_start)))::float8, coalesce(query, ''), "
    "coalesce(backend_start::text, '') FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND "
    "(backend_type = 'client backend' OR (backend_type IS NULL AND usesysid IS NOT NULL AND "
    "datid IS NOT NULL)) ORDER BY (state = 'active') IS TRUE DESC, query_start";

// mysql_session_from_row reads these columns by position, so a change to this list must be made
// there too. The reading connection is left out of its own listing.
const char* const kMysqlActivitySql =
    "SELECT ID, USER, HOST, coalesce(DB, ''), COMMAND, TIME, coalesce(STATE, ''), "
    "coalesce(INFO, '') FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() ORDER "
    "BY TIME DESC";

namespace {

constexpr std::uint64_t kMaxSessions = 10000;

// Columns count from 1, as in the SELECT lists. A row that is too short gives null, which the
// readers turn into 0, none or empty text. Position 0 must not be asked for: it passes the size
// test and the index wraps.
const CellValue* cell_at(const std::vector<CellValue>& row, std::size_t one_based) {
  return one_based <= row.size() ? &row[one_based - 1] : nullptr;
}

std::string text_at(const std::vector<CellValue>& row, std::size_t one_based) {
  const CellValue* c = cell_at(row, one_based);
  return c ? value_to_string(*c) : std::string();
}

std::optional<double> read_f64(std::string_view s) {
  // from_chars takes no leading plus, so one is dropped here; the check for a minus after it keeps
  // "+-5" from being read as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12.5s" stops at the s and gives none, not 12.5.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::expected<std::vector<ActivitySession>, std::string> read_sessions(const Connection& c) {
  const DbKind dialect = connection_dialect(c);
  if (dialect == DbKind::Sqlite)
    return std::unexpected(
        std::string("O SQLite é um arquivo: não há sessões de outros usuários para monitorar"));
  const bool pg = dialect == DbKind::Postgres;
  auto rows = run_statement(c, pg ? kPgActivitySql : kMysqlActivitySql, 0, kMaxSessions);
  if (!rows) return std::unexpected(rows.error());
  std::vector<ActivitySession> out;
  out.reserve(rows->rows.size());
  for (const BatchRow& r : rows->rows) {
    const Row row = r.to_row();
    out.push_back(pg ? pg_session_from_row(row) : mysql_session_from_row(row));
  }
  return out;
}

}  // namespace

// Integer cells skip the trip through text. A missing cell gives 0 just as unreadable text does,
// so the caller cannot tell either from a real zero.
std::int64_t cell_to_i64(const CellValue* cell) {
  if (!cell) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&cell->v)) return *i;
  return parse_int<std::int64_t>(value_to_string(*cell), PlusSign::Accepted).value_or(0);
}

// Unlike cell_to_i64, a missing or NULL cell gives none, which keeps an unknown duration apart
// from one of zero seconds.
std::optional<double> cell_to_f64(const CellValue* cell) {
  if (!cell) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&cell->v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&cell->v)) return *d;
  return read_f64(value_to_string(*cell));
}

std::vector<std::int64_t> parse_pid_list(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  // For "12, 34" the first piece ends at the comma and start becomes 3; the second finds no comma,
  // ends at 6 and sets start to 7, which ends the loop. Stepping past the end is what stops it,
  // and pieces that do not parse are skipped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = trim_unicode_whitespace(text.substr(start, comma - start));
    if (auto v = parse_int<std::int64_t>(piece, PlusSign::Accepted)) out.push_back(*v);
    start = comma + 1;
  }
  return out;
}

// Positions follow the SELECT list of kPgActivitySql; a column moved there and not here would fill
// the wrong field without an error.
ActivitySession pg_session_from_row(const std::vector<CellValue>& row) {
  ActivitySession s;
  s.pid = cell_to_i64(cell_at(row, 1));
  s.user = text_at(row, 2);
  s.database = text_at(row, 3);
  s.client = text_at(row, 4);
  s.state = text_at(row, 5);
  // A NULL wait arrives as empty text and leaves wait_event unset, so a session waiting on nothing
  // has none rather than an empty string.
  if (std::string wait = text_at(row, 6); !wait.empty()) s.wait_event = std::move(wait);
  s.blocked_by = parse_pid_list(text_at(row, 7));
  s.duration_secs = cell_to_f64(cell_at(row, 8));
  s.query = text_at(row, 9);
  s.started = text_at(row, 10);
  return s;
}

// The client comes before the database here, the reverse of the PostgreSQL row. blocked_by and
// started stay empty, since the query has no column for them.
ActivitySession mysql_session_from_row(const std::vector<CellValue>& row) {
  ActivitySession s;
  s.pid = cell_to_i64(cell_at(row, 1));
  s.user = text_at(row, 2);
  s.client = text_at(row, 3);
  s.database = text_at(row, 4);
  s.state = text_at(row, 5);
  s.duration_secs = cell_to_f64(cell_at(row, 6));
  // The server's STATE counts as a wait only when it mentions a lock, in any letter case: "Waiting
  // for table metadata lock" and "System lock" are kept, "Sending data" is dropped.
  if (std::string state = text_at(row, 7); ascii_lower(state).find("lock") != std::string::npos)
    s.wait_event = std::move(state);
  s.query = text_at(row, 8);
  return s;
}

// Owns both connections it is given and returns the one it read on even when the read failed.
// Passing that one back as `monitor` next time avoids opening another.
ActivityLoad load_activity(Connection connection, std::optional<Connection> monitor) {
  Connection used = std::move(connection);
  if (monitor) {
    used = std::move(*monitor);
  } else if (auto own = open_unlimited_connection(used)) {
    used = std::move(*own);
  }
  // The read has to come before the return, which moves the connection out of `used`.
  auto sessions = read_sessions(used);
  return ActivityLoad{std::move(used), std::move(sessions)};
}

std::optional<std::string> session_signal_sql(DbKind dialect, std::int64_t pid,
                                              SessionAction action) {
  // The pid is a number turned into digits, so it needs no quoting. For pid 4711 on MySQL, Cancel
  // gives "KILL QUERY 4711", which stops the statement, and Terminate gives "KILL 4711", which
  // ends the connection.
  const std::string id = std::to_string(pid);
  const bool cancel = action == SessionAction::Cancel;
  switch (dialect) {
    case DbKind::Postgres:
      return (cancel ? "SELECT pg_cancel_backend(" : "SELECT pg_terminate_backend(") + id + ")";
    case DbKind::Mysql: return (cancel ? "KILL QUERY " : "KILL ") + id;
    default: return std::nullopt;
  }
}

std::expected<void, std::string> run_pg_signal(const Connection& connection, std::string_view sql) {
  auto rows = run_statement(connection, sql, 0, 1);
  if (!rows) return std::unexpected(rows.error());
  // The statement can succeed while the server signals nobody, so the first cell decides. An
  // integer 1 or the text "t" or "true" is a yes; no row, NULL or another value is taken as a
  // refusal.
  if (!rows->rows.empty() && rows->rows.width() > 0) {
    const CellValue first = rows->rows.cell(0, 0);
    if (const auto* i = std::get_if<std::int64_t>(&first.v); i && *i == 1) return {};
    if (std::holds_alternative<TextValue>(first.v)) {
      const std::string t = value_to_string(first);
      if (t == "t" || t == "true") return {};
    }
  }
  return std::unexpected(std::string(kPgSignalRefused));
}

std::expected<void, std::string> signal_session(std::int64_t pid, const Connection& monitor,
                                                SessionAction action) {
  const DbKind dialect = connection_dialect(monitor);
  auto sql = session_signal_sql(dialect, pid, action);
  if (!sql) return std::unexpected(std::string("Não disponível no SQLite"));
  // PostgreSQL answers in a result row that must be read, while KILL reports an unknown id or a
  // missing privilege as an error of the statement itself.
  if (dialect == DbKind::Postgres) return run_pg_signal(monitor, *sql);
  return execute_statement(monitor, *sql);
}

// An empty state counts as inactive, which covers sessions whose state the server hides. The match
// is on the whole word, so "idle in transaction" is active here although "idle" is not.
bool is_active_session_state(std::string_view state) {
  const std::string s = ascii_lower(state);
  return !(s.empty() || s == "idle" || s == "sleep");
}

// A prefix test, so that the "(aborted)" form counts too.
bool is_idle_in_transaction(std::string_view state) {
  return ascii_lower(state).starts_with("idle in transaction");
}

std::string session_state_text(std::string_view state) {
  // Keys must be in lower case, because the state is lowered before it is compared.
  static constexpr std::pair<std::string_view, std::string_view> kStates[] = {
      // pg_stat_activity.state
      {"active", "ativa"},
      {"idle", "ociosa"},
      {"idle in transaction", "ociosa em transação"},
      {"idle in transaction (aborted)", "ociosa em transação com erro"},
      {"fastpath function call", "chamando uma função (fastpath)"},
      {"disabled", "sem informação (track_activities desligado)"},
      // PROCESSLIST.COMMAND
      {"sleep", "ociosa"},
      {"query", "executando"},
      {"execute", "executando"},
      {"prepare", "preparando um comando"},
      {"fetch", "lendo resultados"},
      {"connect", "conectando"},
      {"killed", "sendo encerrada"},
      {"daemon", "processo do servidor"},
      {"binlog dump", "enviando o binlog"},
      {"init db", "trocando de banco"},
      {"field list", "lendo colunas"},
      {"statistics", "lendo estatísticas"},
      {"ping", "ping"},
  };
  const std::string lower = ascii_lower(state);
  for (const auto& [server, shown] : kStates)
    if (lower == server) return std::string(shown);
  return std::string(state);
}

bool is_visible_session(const ActivitySession& session, bool only_active) {
  if (!only_active) return true;
  return is_active_session_state(session.state) || is_idle_in_transaction(session.state);
}

bool same_session(const ActivitySession& a, const ActivitySession& b) {
  // On MySQL both starts are empty, so the pid alone decides.
  return a.pid == b.pid && a.started == b.started;
}

std::vector<ActivitySession> keep_listed_order(const std::vector<ActivitySession>& shown,
                                               std::vector<ActivitySession> fresh) {
  // One listing names a pid once; a repeated one is simply laid out as new.
  std::unordered_map<std::int64_t, std::size_t> by_pid;
  by_pid.reserve(fresh.size());
  // try_emplace keeps the first row of a repeated pid; later ones are never looked up and fall to
  // the tail.
  for (std::size_t i = 0; i < fresh.size(); ++i) by_pid.try_emplace(fresh[i].pid, i);
  std::vector<ActivitySession> out;
  out.reserve(fresh.size());
  std::vector<bool> placed(fresh.size(), false);
  // With pids 7, 9, 4 shown and 4, 8, 7 fresh, the result is 7, 4, 8: 9 has gone, and 8 is new and
  // goes last.
  for (const ActivitySession& old : shown) {
    const auto it = by_pid.find(old.pid);
    // The placed test must come before same_session, because a placed row has already been moved
    // from. A pid now held by a connection with another start is treated as new.
    if (it == by_pid.end() || placed[it->second] || !same_session(old, fresh[it->second])) continue;
    placed[it->second] = true;
    // The fresh row is kept, not the shown one, so only the place is old while state, duration and
    // query are current.
    out.push_back(std::move(fresh[it->second]));
  }
  for (std::size_t i = 0; i < fresh.size(); ++i)
    if (!placed[i]) out.push_back(std::move(fresh[i]));
  return out;
}

}  // namespace tavoln::db
