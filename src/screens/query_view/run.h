// The query tab's run, without widgets: which text a run command means, parameter
// placeholders and their literals, the destructive-statement check, how a text is classified
// (session-changing, schema-changing, writing), the request handed to the background and the
// blocking run itself, and the texts that summarise a run. The helpers are pure and run
// on the UI thread; run_on_connection blocks and runs on the database pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/results.h"
#include "db/connection.h"
#include "db/sql/dialect.h"
#include "store/enum_labels.h"

namespace tavoln::ui {

inline constexpr const char* kOnlyComments = "Nada para executar: só há comentários";
inline constexpr const char* kTransactionLost =
    "A conexão com o servidor caiu e foi refeita: a transação aberta foi desfeita pelo servidor "
    "(nada dela foi gravado)";

// The text a run command means: the selection when there is one, else the statement under
// the caret (statement_only) or the whole text.
std::string run_text(std::string_view text, std::size_t sel_start, std::size_t sel_end,
                     std::size_t caret, bool statement_only, db::DbKind dialect);

// Empty or Unicode white space only.
bool is_blank(std::string_view text);

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// One placeholder ($1, :name) with every occurrence; placeholders equal ignoring ASCII case
// are one parameter, named as first written.
struct QueryParam {
  std::string name;
  std::vector<ByteSpan> occurrences;
};
std::vector<QueryParam> find_placeholders(std::string_view sql, db::DbKind dialect);

// The literal a typed value stands for: TRUE/FALSE, NULL, a quoted text as typed, a plain
// number, else a text literal of the raw value.
std::string value_literal(std::string_view raw, db::DbKind dialect);

// The text with every occurrence replaced by its parameter's literal (one per parameter).
std::string substitute_params(std::string_view sql, const std::vector<QueryParam>& params,
                              const std::vector<std::string>& literals);

struct StatementWarning {
  std::string statement;
  std::string warning;
};
// Every destructive statement of the text, in order.
std::vector<StatementWarning> destructive_warnings(std::string_view sql, db::DbKind dialect);

// The confirmation's texts. The lead under the title: outside a transaction nothing can be
// undone; inside one (manual mode or an open transaction) ROLLBACK undoes it, except the DDL
// that MySQL and MariaDB commit on the spot.
std::string confirmation_lead_text(const std::vector<StatementWarning>& warnings,
                                   db::DbKind dialect, bool in_transaction);
// How many warnings get a block of their own, and the line for the rest ("+ 3 outros").
inline constexpr std::size_t kShownWarnings = 5;
std::optional<std::string> more_warnings_text(std::size_t warning_count);
// A statement's first lines as its box shows them (each bounded, the rest cut off).
std::vector<std::string> statement_preview_lines(std::string_view statement,
                                                 std::size_t max_lines = 3);

struct RunClass {
  bool stateful = false;         // SET, USE, PRAGMA, temp tables ...: keep the session
  bool schema_changing = false;  // reload the schema afterwards
  bool writing = false;          // some statement may write
  bool starts_transaction = false;  // the first statement opens a transaction itself
  bool reads_enum_labels = false;
  std::size_t statements = 0;
};
RunClass classify_run(std::string_view sql, db::DbKind dialect);

using tavoln::EnumLabels;

struct RunRequest {
  bool transaction_open = false;
  std::uint64_t generation = 0;
  std::string sql;
  db::Connection connection;
  std::uint64_t page_rows = 10000;
  bool begin_first = false;
  bool read_enum_labels = false;  // the text formats a column as an enum
};

struct RunOutcome {
  std::string sql;
  std::expected<db::ScriptResults, std::string> result;
  std::chrono::nanoseconds elapsed{0};
  db::TransactionState transaction_state = db::TransactionState::None;
  bool transaction_lost = false;
  // Absent unless requested: "enums.json" read after the run, or why it could not be.
  std::optional<std::expected<EnumLabels, std::string>> enum_labels;
};

// Lost-transaction check, automatic BEGIN, the engine's runner, the transaction state after.
// Blocks: database pool only.
RunOutcome run_on_connection(const RunRequest& request);

// "< 1 ms", "37 ms", "1.25 s".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// The text placeholder the editor shows, with the run key's label when one is bound.
std::string editor_placeholder(const std::optional<std::string>& run_key_label);

}  // namespace tavoln::ui
