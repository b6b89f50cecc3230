// Recording fakes for the import engine's tests: a sink that keeps what the readers deliver,
// a writer that keeps every call the table logic makes (with failures to order), and byte
// sources over strings read in chosen steps. Tests only; one test's thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/base/ascii.h"
#include "db/import/import_reader.h"
#include "db/import/import_rows.h"
#include "db/import/import_writer.h"
#include "support/output.h"

namespace tavoln::test {

using namespace tavoln::db;

// The bytes of `text`, at most `step` per read.
class StringSource final : public ImportByteSource {
 public:
  // A small `step` splits the text at chosen places: with a step of 1, a CRLF pair or a multi-byte
  // character arrives over separate reads.
  StringSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  // Gives the smallest of the caller's room, the step and what is left. Ten bytes with a step of 4
  // come as 4, 4, 2 and then 0, which is the end. `pos_` never passes the size, so the subtraction
  // cannot wrap.
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
    const std::size_t n = std::min({size, step_, text_.size() - pos_});
    std::memcpy(out, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// The default step of 1 << 20 bytes leaves short texts uncut by the source; pass a smaller one to
// test values split between reads.
inline std::unique_ptr<ImportBufReader> string_reader(std::string text, std::size_t capacity = 64,
                                                      std::size_t step = 1 << 20) {
  return std::make_unique<ImportBufReader>(std::make_unique<StringSource>(std::move(text), step),
                                           capacity);
}

inline std::filesystem::path write_temp_file(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = fresh_temp_dir(name) / "input";
  // Binary mode keeps CRLF and byte-order marks as given. The stream is a temporary, so it is
  // flushed and closed before the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The defaulted comparison lets a test check a whole vector of delivered rows at once, positions
// included.
struct SinkRow {
  std::optional<std::string> table;
  ImportRow row;
  std::uint64_t position = 0;
  friend bool operator==(const SinkRow&, const SinkRow&) = default;
};

class RecordingSink final : public ImportSink {
 public:
  std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                               const std::vector<std::string>& names) override {
    began.emplace_back(table ? std::optional<std::string>(*table) : std::nullopt, names);
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                  ImportRow& row, std::uint64_t position) override {
    // The row is copied, so the caller's stays intact, and it is kept before the checks below:
    // with `fail_at` 3, the third row is in `rows` although its push failed.
    rows.push_back({table ? std::optional<std::string>(*table) : std::nullopt, row, position});
    // Both limits count from 1 and match one exact size, so 0 never fires. Where they are equal,
    // the failure wins over the stop.
    if (fail_at && rows.size() == *fail_at) return std::unexpected(std::string("falhou aqui"));
    if (stop_at && rows.size() == *stop_at) return ImportFlow::Stop;
    return ImportFlow::Continue;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    // The same `target` answers for whichever table is asked about; the counter shows how often
    // the question came.
    ++target_asked;
    return target;
  }

  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> began;
  std::vector<SinkRow> rows;
  std::optional<std::vector<std::string>> target;
  int target_asked = 0;
  std::optional<std::size_t> fail_at;
  std::optional<std::size_t> stop_at;
};

inline ImportField text_field(std::string name, std::string text) {
  return {std::move(name), ImportValue::of_text(std::move(text))};
}
inline ImportField null_field(std::string name) { return {std::move(name), ImportValue::null()}; }

// A writer that records every call as a line of text and keeps tables in memory. Rows
// are batched `batch` at a time when batch > 1 (as the server writers do).
class RecordingWriter final : public ImportWriter {
 public:
  explicit RecordingWriter(DbKind kind = DbKind::Sqlite) : kind_(kind) {}

  struct Table {
    std::string name;
    bool view = false;
    std::vector<std::string> columns;
    std::vector<std::vector<ImportValue>> rows;
  };

  // Ignores ASCII case and returns the stored spelling: looking for "CLIENTES" finds "clientes".
  // The other methods go through `get`, which is exact, so they need the name returned here.
  std::expected<FoundTable, std::string> find_table(std::string_view name) override {
    calls.push_back(fmt_call("find", name));
    for (const Table& t : tables) {
      if (lower(t.name) == lower(std::string(name)))
        return FoundTable{t.view ? FoundTable::Kind::View : FoundTable::Kind::Table, t.name};
    }
    return FoundTable{};
  }
  std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) override {
    calls.push_back(fmt_call("columns", table));
    // The table must exist under this exact spelling, since `get` gives null otherwise.
    return get(table)->columns;
  }
  std::expected<void, std::string> empty_table(std::string_view table) override {
    calls.push_back(fmt_call("empty", table));
    get(table)->rows.clear();
    return {};
  }
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::span<const ImportColumnDef> columns) override {
    std::string call = fmt_call("create", table);
    Table t{std::string(table), false, {}, {}};
    for (const ImportColumnDef& c : columns) {
      call += " " + c.name + ":" + std::string(column_type_name(c.type, kind_));
      t.columns.push_back(c.name);
    }
    calls.push_back(call);
    // The call is already recorded, so a test sees the attempt while `tables` stays unchanged.
    if (fail_create) return std::unexpected(std::string("sem espaço"));
    tables.push_back(std::move(t));
    return {};
  }
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              ImportColumnType type) override {
    calls.push_back(fmt_call("add", table) + " " + std::string(column) + ":" +
                    std::string(column_type_name(type, kind_)));
    get(table)->columns.emplace_back(column);
    return {};
  }
  // Leaves only a line in `calls`; the stored values keep the form they were inserted with.
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      ImportColumnType type) override {
    calls.push_back(fmt_call("retype", table) + " " + std::string(column) + ":" +
                    std::string(column_type_name(type, kind_)));
    return {};
  }
  std::expected<void, RowError> insert_row(std::string_view table,
                                           std::span<const std::string> columns,
                                           std::span<ImportValue> values,
                                           std::uint64_t position) override {
    // Counts attempts, rejected rows included.
    ++inserts;
    // Unbatched, a bad row fails at once, before its values are moved or queued. Batched, it is
    // queued like the others and the error appears at the flush.
    if (bad_positions.contains(position) && batch <= 1)
      return std::unexpected(
          RowError{"valor inválido", std::nullopt, fatal_positions.contains(position)});
    Pending p{std::string(table), {columns.begin(), columns.end()}, {}, position};
    // Moves the values out of the caller's span, so the caller cannot reuse them after this point.
    for (ImportValue& v : values) p.values.push_back(std::move(v));
    pending.push_back(std::move(p));
    // With `batch` 3, the third insert flushes all three rows and returns that flush's result. A
    // batch of 0 acts as 1.
    if (pending.size() >= std::max<std::size_t>(batch, 1)) return flush();
    return {};
  }
  // All or nothing: every position is checked before any row is stored. With positions 4, 5 and 6
  // queued and 5 bad, the error carries the range 4 to 6 and no row is kept. The queue is emptied
  // even then, so the caller must insert the good rows again.
  std::expected<void, RowError> flush() override {
    std::vector<Pending> out = std::move(pending);
    pending.clear();
    if (out.empty()) return {};
    for (const Pending& p : out) {
      if (bad_positions.contains(p.position)) {
        if (batch <= 1) return std::unexpected(RowError{"valor inválido", std::nullopt});
        return std::unexpected(
            RowError{"valor inválido", std::pair(out.front().position, out.back().position)});
      }
    }
    for (Pending& p : out) {
      Table* t = get(p.table);
      // Sized by the table's columns and filled by name, so order does not matter: values for c
      // and a in a table a, b, c leave b as a default `ImportValue`.
      std::vector<ImportValue> row(t->columns.size());
      for (std::size_t i = 0; i < p.columns.size(); ++i) {
        for (std::size_t c = 0; c < t->columns.size(); ++c) {
          if (t->columns[c] == p.columns[i]) row[c] = std::move(p.values[i]);
        }
      }
      t->rows.push_back(std::move(row));
    }
    return {};
  }
  std::expected<ImportStatementOutcome, std::string> execute_statement(
      std::string_view sql) override {
    statements.emplace_back(sql);
    const std::string s(sql);
    // Tested before the block count, so a statement containing FAIL is an error even when
    // unfinished. It is in `statements` either way.
    if (s.find("FAIL") != std::string::npos) return std::unexpected(std::string("erro de sintaxe"));
    // An unfinished block: more BEGIN than END words.
    auto count = [&](std::string_view w) {
      // Matches are case-sensitive substrings. One BEGIN without END gives 1 > 0, hence
      // Incomplete; the same text with its END gives Done.
      std::size_t n = 0;
      for (std::size_t at = s.find(w); at != std::string::npos; at = s.find(w, at + 1)) ++n;
      return n;
    };
    if (count("BEGIN") > count("END")) return ImportStatementOutcome::Incomplete;
    return ImportStatementOutcome::Done;
  }
  DbKind kind() const override { return kind_; }

  // Exact match, null when absent. The pointer goes stale once `tables` grows, as `create_table`
  // makes it do.
  Table* get(std::string_view name) {
    for (Table& t : tables) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }
  static std::string lower(std::string s) {
    ascii_lower_in_place(s);
    return s;
  }

  struct Pending {
    std::string table;
    std::vector<std::string> columns;
    std::vector<ImportValue> values;
    std::uint64_t position = 0;
  };

  // A test may fill this beforehand to stand for tables that already exist.
  std::vector<Table> tables;
  // Inserts and flushes leave no line here.
  std::vector<std::string> calls;
  std::vector<std::string> statements;
  std::vector<Pending> pending;
  std::set<std::uint64_t> bad_positions;
  // Read only by `insert_row` when unbatched; a flush error never carries the flag.
  std::set<std::uint64_t> fatal_positions;  // among the bad ones: the transaction is gone
  std::size_t batch = 1;
  std::size_t inserts = 0;
  bool fail_create = false;

 private:
  static std::string fmt_call(std::string_view what, std::string_view table) {
    return std::string(what) + " " + std::string(table);
  }
  DbKind kind_;
};

}  // namespace tavoln::test
