// The result export: writers per format and the job around them.
#include "screens/query_view/result_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/base/text_encoding.h"
#include "db/open.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/quoting.h"
#include "db/sql/splitter.h"
#include "platform/private_files.h"
#include "platform/try.h"
#include "screens/query_view/run.h"

namespace tavoln::ui {

namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kBatchRows = 2000;

// The export's bytes on their way to the chosen file, handed on in pieces of about
// kBufferBytes; a failed write is said with the file's name.
class ExportBuffer {
 public:
  ExportBuffer(const platform::ChosenFileSink& write, const std::filesystem::path& target)
      : write_(write), target_(target) {}
  std::string& text() { return buffer_; }
  std::expected<void, std::string> maybe_flush() {
    return buffer_.size() >= kBufferBytes ? flush() : std::expected<void, std::string>{};
  }
  std::expected<void, std::string> flush() {
    auto written = write_(buffer_);
    buffer_.clear();
    if (!written)
      return std::unexpected(
          fmt::format("Não foi possível gravar {}: {}", target_.string(), written.error()));
    return {};
  }

 private:
  const platform::ChosenFileSink& write_;
  const std::filesystem::path& target_;
  std::string buffer_;
};

std::string hex_of(const std::vector<std::uint8_t>& bytes) { return "0x" + db::hex_lower(bytes); }

// Writes one value as JSON; false for a BLOB whose content was not loaded (written as null).
bool json_value(std::string& out, const db::CellValue& v) {
  return std::visit(db::Overloaded{
                        [&](const db::NullValue&) {
                          out += "null";
                          return true;
                        },
                        [&](std::int64_t x) {
                          out += std::to_string(x);
                          return true;
                        },
                        [&](double x) {
                          out +=
                              std::isfinite(x) ? db::shortest_plain_double(x) : std::string("null");
                          return true;
                        },
                        [&](const db::NumericValue& x) {
                          if (db::is_decimal_number_text(x.text.view())) out += x.text.view();
                          else db::append_json_string(out, x.text.view());
                          return true;
                        },
                        [&](const db::TextValue& x) {
                          db::append_json_string(out, x.text.view());
                          return true;
                        },
                        [&](const db::BlobValue&) {
                          out += "null";
                          return false;
                        },
                        [&](const db::BytesValue& x) {
                          db::append_json_string(out, hex_of(*x.bytes));
                          return true;
                        },
                    },
                    v.v);
}

// A BLOB whose content was not loaded: the export leaves it out and counts it.
bool unloaded_blob(const db::CellValue& v) {
  return std::visit(db::Overloaded{
                        [](const db::BlobValue&) { return true; },
                        [](const db::NullValue&) { return false; },
                        [](std::int64_t) { return false; },
                        [](double) { return false; },
                        [](const db::NumericValue&) { return false; },
                        [](const db::TextValue&) { return false; },
                        [](const db::BytesValue&) { return false; },
                    },
                    v.v);
}

void csv_field(std::string& out, std::string_view s, char delimiter) {
  const bool quote =
      s.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string_view::npos;
  if (!quote) {
    out += s;
    return;
  }
  out.push_back('"');
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

class Writer {
 public:
  Writer(const ExportOptions& o, db::DbKind dialect, const std::vector<std::string>& columns)
      : o_(o), dialect_(dialect), columns_(columns) {
    delimiter_ = (o.excel || o.semicolon) ? ';' : ',';
  }

  void begin(std::string& out) const {
    switch (o_.format) {
      case ExportFormat::Csv:
        if (o_.excel) out += "\xEF\xBB\xBF";
        if (o_.header) {
          for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i) out.push_back(delimiter_);
            csv_text(out, columns_[i]);
          }
          out += "\r\n";
        }
        break;
      case ExportFormat::Json: out += "["; break;
      case ExportFormat::JsonLines: break;
      case ExportFormat::Sql:
        out += "-- Resultado de consulta exportado pelo Tavoln\nBEGIN;\n";
        break;
    }
  }

  void row(std::string& out, const db::Row& row) {
    switch (o_.format) {
      case ExportFormat::Csv:
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (i) out.push_back(delimiter_);
          const auto text = [&] { csv_text(out, db::value_to_string(row[i])); };
          const auto number = [&] { csv_number(out, db::value_to_string(row[i])); };
          std::visit(db::Overloaded{
                         [&](const db::BlobValue&) { ++blobs_; },
                         [&](const db::BytesValue& b) { out += hex_of(*b.bytes); },
                         [](const db::NullValue&) {},
                         [&](std::int64_t) { number(); },
                         [&](double x) {
                           if (std::isfinite(x)) number();
                           else text();
                         },
                         [&](const db::NumericValue& x) {
                           if (db::is_decimal_number_text(x.text.view())) number();
                           else text();
                         },
                         [&](const db::TextValue&) { text(); },
                     },
                     row[i].v);
        }
        out += "\r\n";
        break;
      case ExportFormat::Json:
      case ExportFormat::JsonLines: {
        if (o_.format == ExportFormat::Json) {
          if (written_) out.push_back(',');
          if (o_.json_line_layout) out += "\n  ";
        }
        out.push_back('{');
        for (std::size_t i = 0; i < row.size() && i < columns_.size(); ++i) {
          if (i) out.push_back(',');
          db::append_json_string(out, columns_[i]);
          out.push_back(':');
          if (!json_value(out, row[i])) ++blobs_;
        }
        out.push_back('}');
        if (o_.format == ExportFormat::JsonLines) out.push_back('\n');
        break;
      }
      case ExportFormat::Sql: {
        out += "INSERT INTO " + db::quote_ident(dialect_, "resultado") + " (";
        for (std::size_t i = 0; i < columns_.size(); ++i) {
          if (i) out += ", ";
          out += db::quote_ident(dialect_, columns_[i]);
        }
        out += ") VALUES (";
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (i) out += ", ";
          if (unloaded_blob(row[i])) {
            ++blobs_;
            out += "NULL";
          } else {
            out += db::sql_literal(dialect_, row[i]);
          }
        }
        out += ");\n";
        break;
      }
    }
    written_ = true;
    ++rows_;
  }

  void end(std::string& out) const {
    switch (o_.format) {
      case ExportFormat::Json: out += (o_.json_line_layout && written_) ? "\n]\n" : "]\n"; break;
      case ExportFormat::Sql: out += "COMMIT;\n"; break;
      default: break;
    }
  }

  ExportStats stats() const { return {rows_, blobs_}; }

 private:
  // A spreadsheet runs a text cell that starts like a formula ("=HYPERLINK(...)"); for Excel
  // the usual guard, a leading quote, makes it show as the text it is.
  void csv_text(std::string& out, std::string s) const {
    if (o_.excel && !s.empty() &&
        std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos)
      s.insert(0, 1, '\'');
    csv_field(out, s, delimiter_);
  }
  // Excel set to Portuguese reads "18.9" as text or a date: its numbers take a decimal comma.
  void csv_number(std::string& out, std::string s) const {
    if (o_.excel) std::replace(s.begin(), s.end(), '.', ',');
    csv_field(out, s, delimiter_);
  }

  ExportOptions o_;
  db::DbKind dialect_;
  const std::vector<std::string>& columns_;
  char delimiter_ = ',';
  bool written_ = false;
  std::uint64_t rows_ = 0;
  std::uint64_t blobs_ = 0;
};

// The session's statement time limit, switched off for the export's re-run. PostgreSQL
// records the limit as unknown, so the tab's next run sets it again; MySQL's is put back here.
class TimeLimitOff {
 public:
  explicit TimeLimitOff(db::Connection& conn) : conn_(conn) {
    (void)db::switch_off_pg_time_limit(conn_);
    db::set_query_timeout(conn_, false);
    const char* var = db::on_engine(
        conn_, [](const db::SqliteConnection&) -> const char* { return nullptr; },
        [](const db::PostgresConnection&) -> const char* { return nullptr; },
        [](const db::MysqlConnection& m) {
          return m.mariadb ? "max_statement_time" : "max_execution_time";
        });
    if (var) {
      auto r = db::run_script(conn_, fmt::format("SELECT @@SESSION.{}", var), 0, 1);
      if (!r || r->rows.empty() || r->rows[0].empty()) return;
      const std::string old = db::value_to_string(r->rows[0][0]);
      if (!db::is_decimal_number_text(old)) return;
      restore_ = fmt::format("SET SESSION {} = {}", var, old);
      (void)db::execute_script(conn_, fmt::format("SET SESSION {} = 0", var));
    }
  }
  ~TimeLimitOff() {
    if (restore_) (void)db::execute_script(conn_, *restore_);
  }
  TimeLimitOff(const TimeLimitOff&) = delete;
  TimeLimitOff& operator=(const TimeLimitOff&) = delete;

 private:
  db::Connection& conn_;
  std::optional<std::string> restore_;
};

}  // namespace

const std::vector<ExportChoice>& export_choices() {
  static const std::vector<ExportChoice> choices = {
      {"CSV (vírgula)", {ExportFormat::Csv, false, true, false, true}},
      {"CSV para o Excel em português", {ExportFormat::Csv, true, true, true, true}},
      {"JSON", {ExportFormat::Json, false, true, false, true}},
      {"JSONL (um objeto por linha)", {ExportFormat::JsonLines, false, true, false, true}},
      {"SQL (comandos INSERT)", {ExportFormat::Sql, false, true, false, true}},
  };
  return choices;
}

std::string sanitize_file_name(std::string_view name, ExportFormat format) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F arrive as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out.push_back('_');
      i += 2;
      continue;
    }
    if (c < 32 || c == 127 || std::strchr("<>:\"/\\|?*", c) != nullptr) out.push_back('_');
    else out.push_back(static_cast<char>(c));
    ++i;
  }
  db::StatementSpan t = db::trim_range(out, 0, out.size());
  out = std::string(t.text(out));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "exportacao";
  static constexpr const char* kExt[] = {"csv", "json", "jsonl", "sql"};
  return out + "." + kExt[static_cast<int>(format)];
}

namespace {

// Fetches the rows again when asked and writes them all through `file`.
std::expected<ExportStats, std::string> write_export(ExportRequest& request, ExportBuffer& file) {
  Writer writer(request.options, request.dialect, request.columns);
  db::RowBatch rows = std::move(request.rows);
  std::vector<std::string> fetched_columns;
  if (request.re_run) {
    // Running it again must never repeat a write.
    if (!db::is_read_only_statement(request.sql, request.dialect))
      return std::unexpected(std::string(db::kLoadMoreRefused));
    db::Connection conn;
    if (request.connection) {
      conn = *request.connection;
    } else if (auto opened = db::open_unlimited_connection(request.shared)) {
      conn = std::move(*opened);  // the tab's session was dropped for idleness
    } else {
      conn = request.shared;
    }
    {
      std::lock_guard lock(request.session->mutex);
      request.session->connection = conn;
    }
    std::expected<db::QueryRows, std::string> fetched = std::unexpected(std::string());
    {
      TimeLimitOff off(conn);
      fetched = db::run_script(conn, request.sql, 0, db::kNoRowLimit);
    }
    {
      std::lock_guard lock(request.session->mutex);
      request.session->connection.reset();
    }
    if (request.cancel->load()) return std::unexpected(std::string(kExportCancelled));
    if (!fetched) return std::unexpected(fetched.error());
    rows = std::move(fetched->rows);
  }
  writer.begin(file.text());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    writer.row(file.text(), rows[i]);
    TAVOLN_CHECK(file.maybe_flush());
    if ((i + 1) % kBatchRows == 0 && request.cancel->load())
      return std::unexpected(std::string(kExportCancelled));
  }
  writer.end(file.text());
  if (request.cancel->load()) return std::unexpected(std::string(kExportCancelled));
  TAVOLN_CHECK(file.flush());
  return writer.stats();
}

}  // namespace

std::expected<ExportStats, std::string> export_query_result(ExportRequest request) {
  const std::filesystem::path target = request.path;
  bool started = false;
  bool own_error = false;
  ExportStats stats;
  auto written = platform::replace_chosen_file(
      target, [&](const platform::ChosenFileSink& write) -> std::expected<void, std::string> {
        started = true;
        ExportBuffer file(write, target);
        auto done = write_export(request, file);
        if (!done) {
          own_error = true;
          return std::unexpected(std::move(done.error()));
        }
        stats = *done;
        return {};
      });
  if (written) return stats;
  if (own_error) return std::unexpected(std::move(written.error()));
  if (!started) return std::unexpected(fmt::format("Não foi possível criar {}", target.string()));
  return std::unexpected(
      fmt::format("Não foi possível gravar {}: {}", target.string(), written.error()));
}

std::string export_done_text(const ExportStats& s, const std::filesystem::path& path) {
  std::string out = fmt::format("{} linha{} exportada{} para {}", format_thousands(s.rows),
                                db::plural_s(s.rows), db::plural_s(s.rows), path.string());
  if (s.blobs_as_null)
    out += fmt::format(" ({} célula{} binária{} foi como NULL)", s.blobs_as_null,
                       db::plural_s(s.blobs_as_null), db::plural_s(s.blobs_as_null));
  return out;
}

}  // namespace tavoln::ui
