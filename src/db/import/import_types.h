// The import's shared vocabulary: the dialog's choices (ImportOptions), the cells and rows the
// file readers produce, the column type classes of inference and table creation, the progress
// record shared with the dialog and the result of a run. Plain values and pure functions; any
// thread (ImportProgress is the one record shared across threads, through atomics).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/import/csv_delimiter.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

enum class ImportFormat : std::uint8_t { Csv = 0, Json = 1, Jsonl = 2, Sql = 3 };

// The values are fixed: the detection gives them back.
enum class ImportEncoding : std::uint8_t {
  Auto = 0,
  Utf8 = 1,
  Windows1252 = 2,
  Utf16Le = 3,
  Utf16Be = 4
};

// "Automática", "UTF-8", "Windows-1252 (ANSI)", "UTF-16 LE", "UTF-16 BE".
std::string_view import_encoding_label(ImportEncoding encoding);

enum class ImportTarget : std::uint8_t { NewTable = 0, ExistingTable = 1 };

// What one field and one record (a CSV record, a JSON object, a JSON Lines line) may hold
// while a file is read, in bytes: past them the reader stops with an error naming the line,
// so a hostile file costs a bounded amount of memory.
inline constexpr std::size_t kImportFieldLimit = std::size_t{64} << 20;
inline constexpr std::size_t kImportRecordLimit = std::size_t{256} << 20;

// A SQL script is read whole before it runs, so its size is bounded too; a full backup goes
// through the restore, which streams it to the engine's own client.
inline constexpr std::size_t kImportScriptLimit = std::size_t{1} << 30;

struct ImportLimits {
  std::size_t field = kImportFieldLimit;
  std::size_t record = kImportRecordLimit;
  std::size_t script = kImportScriptLimit;
};

// "Linha {}: campo grande demais (mais de {})" and the record's, with the limit as "64 MB".
std::string import_field_too_big(std::uint64_t line, std::size_t limit);
std::string import_record_too_big(std::uint64_t line, std::size_t limit);
// "O script passa de 1024 MB: …", the refusal of a script over ImportLimits::script.
std::string import_script_too_big(std::size_t limit);

// Which file a path named when it was read: a file swapped or rewritten between the preview
// and the run has another.
struct ImportFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const ImportFileIdentity&, const ImportFileIdentity&) = default;
};

enum class ImportErrorPolicy : std::uint8_t { Abort = 0, Skip = 1 };

struct ImportOptions {
  ImportTarget target = ImportTarget::NewTable;
  std::string table;
  bool header = true;
  bool empty_as_null = true;
  bool truncate = false;
  ImportErrorPolicy on_error = ImportErrorPolicy::Abort;
  ImportFormat format = ImportFormat::Csv;
  CsvDelimiter delimiter = CsvDelimiter::Comma;
  ImportEncoding encoding = ImportEncoding::Auto;
  // CSV with ";": the analysis reads a column whose numbers all have a decimal comma ("1,5")
  // as numbers; the run converts the columns named in decimal_comma_columns (the preview's).
  bool decimal_comma = true;
  std::vector<std::string> decimal_comma_columns;
  // CSV with a header: a record with fewer or more fields than the header is taken (missing
  // fields are left out, extra ones become new columns) or refuses the file at its line.
  bool accept_ragged = false;
  // The table names a preview of the whole file showed (its named tables). When set, a file
  // that names any other table is refused at that row, so a run never writes, creates or
  // empties a table the user did not see. The dialog's own target (rows without a table name)
  // is always allowed. A preview cut at its row limit sets none: file_identity guards it.
  std::optional<std::vector<std::string>> preview_tables;
  // The file the preview read; the run refuses a file with another identity.
  std::optional<ImportFileIdentity> file_identity;
  ImportLimits limits;
};

// One imported cell. Numeric keeps a number's text exactly as the file wrote it. A JSON true
// or false is Int 1 or 0 holding its word in `text` too: a text-like column (a json one
// above all) takes the word, every other column the number.
struct ImportValue {
  enum class Kind : std::uint8_t { Null = 0, Int = 1, Float = 2, Numeric = 3, Text = 4, Bytes = 5 };
  Kind kind = Kind::Null;
  std::int64_t int_value = 0;
  double float_value = 0;
  std::string text;  // Numeric, Text and Bytes; Int: a JSON boolean's word, else empty

  static ImportValue null() { return {}; }
  static ImportValue integer(std::int64_t v) { return {Kind::Int, v, 0, {}}; }
  static ImportValue json_boolean(bool v) {
    return {Kind::Int, v ? 1 : 0, 0, v ? "true" : "false"};
  }
  static ImportValue real(double v) { return {Kind::Float, 0, v, {}}; }
  static ImportValue numeric(std::string s) { return {Kind::Numeric, 0, 0, std::move(s)}; }
  static ImportValue of_text(std::string s) { return {Kind::Text, 0, 0, std::move(s)}; }
  static ImportValue bytes(std::string s) { return {Kind::Bytes, 0, 0, std::move(s)}; }

  bool is_null() const { return kind == Kind::Null; }
  friend bool operator==(const ImportValue&, const ImportValue&) = default;
};

// One field of a row: names are not unique; matching to columns is by name.
struct ImportField {
  std::string name;
  ImportValue value;
  friend bool operator==(const ImportField&, const ImportField&) = default;
};

// The fields of one record, in file order.
using ImportRow = std::vector<ImportField>;

// Unknown: nothing but NULLs seen. A blank text is Text: no number column takes it.
enum class ImportColumnType : std::uint8_t { Unknown = 0, Integer = 1, Real = 2, Text = 3 };

// Shared between a running import and its dialog: the run writes the counters, the dialog
// reads them and sets `cancelled`.
struct ImportProgress {
  std::atomic<std::uint64_t> done{0};   // bytes read (SQL: decoded offset of the statement end)
  std::atomic<std::uint64_t> total{0};  // file size (SQL: decoded length, at least 1)
  // Counted row by row by the writing thread while the reading thread asks `cancelled` field
  // by field: a cache line of its own, or each count would take the line from the reader.
  alignas(64) std::atomic<std::uint64_t> rows{0};  // rows written (SQL: statements run)
  alignas(64) std::atomic<bool> cancelled{false};
  // Characters replaced by U+FFFD while reading (invalid bytes past the encoding's sniff,
  // unpaired UTF-16 surrogates, an odd last UTF-16 byte).
  std::atomic<std::uint64_t> replaced{0};
};

struct TableImportCount {
  std::string name;
  std::uint64_t rows = 0;
  bool created = false;
  friend bool operator==(const TableImportCount&, const TableImportCount&) = default;
};

struct ImportResult {
  std::vector<TableImportCount> tables;
  std::vector<std::string> errors;  // the first 5 skipped rows' or statements' texts
  std::vector<std::string> ignored_fields;
  std::vector<std::string> retyped_columns;
  // SQL scripts: the tables (as their COPY names them) whose COPY ... FROM STDIN data failed
  // and was skipped, the first kSkippedCopiesKept; each is also one of the errors.
  std::vector<std::string> skipped_copies;
  std::uint64_t commands = 0;
  std::uint64_t error_count = 0;
  // Characters of the file replaced by U+FFFD (see ImportProgress::replaced).
  std::uint64_t replaced_characters = 0;
};

// How many texts of failed rows or statements a result keeps.
inline constexpr std::size_t kImportErrorTextsKept = 5;
// How many names of skipped COPY blocks a result keeps (each at most 200 bytes).
inline constexpr std::size_t kSkippedCopiesKept = 1000;

// The error a run ends with when the dialog's cancel flag is seen.
inline constexpr std::string_view kImportCancelledText = "Importação cancelada";
inline bool is_import_cancelled(std::string_view error) { return error == kImportCancelledText; }

ImportColumnType classify_import_value(const ImportValue& value);
// The class of a text cell, as classify_import_value gives for Text.
ImportColumnType classify_import_text(std::string_view text);
// The text with its decimal comma made a point when it is a number written so ("-1,5", "3"),
// else none.
std::optional<std::string> decimal_comma_number(std::string_view text);
ImportColumnType merge_column_type(ImportColumnType current, ImportColumnType seen);
// Digits of the mantissa without leading zeros (nor trailing ones after a point).
std::uint32_t significant_digit_count(std::string_view number);
// "TEXT"/"INTEGER"/"REAL" (SQLite), "text"/"bigint"/"numeric" (PostgreSQL),
// "LONGTEXT"/"BIGINT"/"DOUBLE" (MySQL).
std::string_view column_type_name(ImportColumnType type, DbKind kind);

}  // namespace tavoln::db
