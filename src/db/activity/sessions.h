// The server sessions the activity monitor lists (PostgreSQL's pg_stat_activity, MySQL's and
// MariaDB's PROCESSLIST), cancelling a session's statement or ending the session, and the
// pure readers and state tests the monitor draws with. load_activity and signal_session block
// on their connection: background work only; the rest is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/cell_value.h"
#include "db/connection.h"

namespace tavoln::db {

struct ActivitySession {
  std::int64_t pid = 0;
  std::string user;
  std::string database;
  std::string client;
  std::string state;
  std::optional<std::string> wait_event;
  std::vector<std::int64_t> blocked_by;
  std::optional<double> duration_secs;
  std::string query;
  // When the session's connection began (PostgreSQL; empty on MySQL, whose ids are never
  // reused while the server runs): with the pid, it tells a new session under an old pid.
  std::string started;
  friend bool operator==(const ActivitySession&, const ActivitySession&) = default;
};

enum class SessionAction : std::uint8_t { Cancel = 0, Terminate = 1 };

// The statements the listing runs.
extern const char* const kPgActivitySql;
extern const char* const kMysqlActivitySql;

// The PostgreSQL refusal of a signal (shown after "Não foi possível: ").
inline constexpr const char* kPgSignalRefused =
    "o servidor não fez nada: a sessão já terminou, ou falta permissão (é preciso ser "
    "superusuário, o dono da sessão ou ter pg_signal_backend)";

struct ActivityLoad {
  Connection used;  // the connection the read ran on: the caller keeps it as its monitor's
  std::expected<std::vector<ActivitySession>, std::string> sessions;
};

// Reads on `monitor` when given; else opens a further unlimited connection to the same target,
// falling back silently to `connection` when that fails.
ActivityLoad load_activity(Connection connection, std::optional<Connection> monitor);

// The statement of the action for the connection's engine, the pid in plain decimal; none on
// SQLite.
std::optional<std::string> session_signal_sql(DbKind dialect, std::int64_t pid,
                                              SessionAction action);

std::expected<void, std::string> signal_session(std::int64_t pid, const Connection& monitor,
                                                SessionAction action);

// Runs one PostgreSQL signalling statement; its boolean answer false is kPgSignalRefused.
std::expected<void, std::string> run_pg_signal(const Connection& connection, std::string_view sql);

bool is_active_session_state(std::string_view state);
bool is_idle_in_transaction(std::string_view state);
bool is_visible_session(const ActivitySession& session, bool only_active);

// The state as the monitor shows it: PostgreSQL's states and MySQL's commands in Portuguese
// ("active" gives "ativa", "Sleep" "ociosa"); a state of another server version as it stands.
std::string session_state_text(std::string_view state);

// Whether two listed sessions are the same one: the pid and the connection's start.
bool same_session(const ActivitySession& a, const ActivitySession& b);

// A fresh listing laid out as the shown one: the sessions still there keep their places, the
// new ones follow in the server's order. The server's own order moves rows between reads
// (MariaDB's by TIME, PostgreSQL's by state), which would put another session under the
// user's pointer.
std::vector<ActivitySession> keep_listed_order(const std::vector<ActivitySession>& shown,
                                               std::vector<ActivitySession> fresh);

// Cell readers of the listing: numbers parse with from_chars, bad text gives 0 / none.
std::int64_t cell_to_i64(const CellValue* cell);
std::optional<double> cell_to_f64(const CellValue* cell);
std::vector<std::int64_t> parse_pid_list(std::string_view text);

// The sessions of one result row each (PostgreSQL's or MySQL's column layout).
ActivitySession pg_session_from_row(const std::vector<CellValue>& row);
ActivitySession mysql_session_from_row(const std::vector<CellValue>& row);

}  // namespace tavoln::db
