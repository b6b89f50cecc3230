// PostgresImportWriter: value conversion and the engine writer's answers in the import's terms.
#include "db/import/postgres_import_writer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/try.h"

namespace tavoln::db {

// Text and Numeric values are moved out, so `value.text` must not be read again after this call;
// the other kinds leave it untouched. Null becomes an empty optional, which keeps it apart from an
// empty text.
PgTextParam pg_text_param(ImportValue& value) {
  switch (value.kind) {
    case ImportValue::Kind::Null: return std::nullopt;
    case ImportValue::Kind::Int: return std::to_string(value.int_value);
    case ImportValue::Kind::Float: return pg_float_text(value.float_value);
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text: return std::move(value.text);
    case ImportValue::Kind::Bytes: return pg_bytea_hex(value.text);
  }
  return std::nullopt;
}

// Leaves `value` intact and adds no separator: stage_row puts the tab between fields and the
// newline after the last one.
void pg_copy_field(std::string& out, const ImportValue& value) {
  switch (value.kind) {
    // Written unescaped, which is what tells NULL from a text holding the same two characters:
    // that text has its backslash doubled and arrives as `\\N`.
    case ImportValue::Kind::Null: out += "\\N"; return;
    case ImportValue::Kind::Int: {
      // The longest 64-bit integer takes 20 characters with its sign, so to_chars cannot run out
      // of room and `ec` needs no check.
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.int_value);
      out.append(buf, end);
      return;
    }
    case ImportValue::Kind::Float: out += pg_float_text(value.float_value); return;
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text: {
      // The bytes COPY's text format escapes; every other byte goes as it is.
      static constexpr auto kEscaped = [] {
        // Indexed by byte, giving the letter to write after the backslash; zero means the byte
        // needs no escape.
        std::array<char, 256> table{};
        table['\\'] = '\\';
        table['\t'] = 't';
        table['\n'] = 'n';
        table['\r'] = 'r';
        return table;
      }();
      const std::string& t = value.text;
      std::size_t from = 0;
      for (std::size_t i = 0; i < t.size(); ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const char e = kEscaped[static_cast<unsigned char>(t[i])];
        if (!e) continue;
        // Unescaped stretches are copied whole. For a, tab, b: at i = 1 the "a" goes out, then
        // `\t`, and `from` becomes 2; the append after the loop adds the "b".
        out.append(t, from, i - from);
        out += '\\';
        out += e;
        from = i + 1;
      }
      out.append(t, from, t.size() - from);
      return;
    }
    case ImportValue::Kind::Bytes: {
      // bytea's hex form, its backslash escaped for COPY.
      static constexpr char kDigits[] = "0123456789abcdef";
      // The output holds two backslashes and an x; COPY reads the pair as one, leaving the `\x`
      // that bytea expects. Bytes 4A FF give `\\x4aff`.
      out += "\\\\x";
      for (unsigned char b : value.text) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
      }
      return;
    }
  }
}

std::expected<FoundTable, std::string> PostgresImportWriter::find_table(std::string_view name) {
  TAVOLN_CHECK(settle());
  TAVOLN_TRY(auto found, engine_.find_table(name));
  switch (found.kind) {
    case PgFoundRelation::Kind::NotFound: return FoundTable{};
    case PgFoundRelation::Kind::View: return FoundTable{FoundTable::Kind::View, found.name};
    case PgFoundRelation::Kind::Table: return FoundTable{FoundTable::Kind::Table, found.name};
  }
  return FoundTable{};
}

std::expected<std::vector<std::string>, std::string> PostgresImportWriter::table_columns(
    std::string_view table) {
  TAVOLN_CHECK(settle());
  TAVOLN_TRY(auto columns, engine_.table_columns(table));
  TAVOLN_TRY(auto binary, engine_.binary_columns(table));
  TAVOLN_TRY(auto text, engine_.text_columns(table));
  TAVOLN_TRY(auto rules, engine_.insert_rules(table));
  // Remembered for inserts_into, so stage_row and send_staged choose INSERT for this table only
  // after its columns have been asked for here, under the same spelling of the name.
  if (!rules.empty()) insert_tables_.emplace(table);
  std::vector<std::pair<std::string, ImportColumnForm>> forms;
  for (std::string& name : binary) forms.emplace_back(std::move(name), ImportColumnForm::Binary);
  for (std::string& name : text) forms.emplace_back(std::move(name), ImportColumnForm::Text);
  note_column_forms(table, forms);
  return columns;
}

std::optional<std::string> PostgresImportWriter::refused(std::span<const ImportValue> values) const {
  // A text parameter ends at its first NUL: the rest would be lost without a word.
  for (const ImportValue& v : values) {
    // Bytes are not checked because they travel as hex digits, where a zero byte is plain `00`.
    if ((v.kind == ImportValue::Kind::Text || v.kind == ImportValue::Kind::Numeric) &&
        v.text.find('\0') != std::string::npos)
      return std::string(kPgNulText);
  }
  return std::nullopt;
}

void PostgresImportWriter::stage_row(const ImportBatchShape& batch, std::span<ImportValue> values,
                                     std::uint64_t position) {
  if (row_by_row() || inserts_into(batch.table)) {
    // In a batch the rows' parameters pile up in one flat list, row after row: two rows of three
    // columns leave six entries. Row by row, the list holds the current row alone.
    if (row_by_row() || batch.rows == 0) staged_.clear();
    for (ImportValue& v : values) staged_.push_back(pg_text_param(v));
    return;
  }
  if (batch.rows == 0) {
    copy_data_.clear();
    batch_positions_.clear();
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) copy_data_ += '\t';
    pg_copy_field(copy_data_, values[i]);
  }
  copy_data_ += '\n';
  // One position per line, in the same order. Newlines inside values are escaped, so each raw
  // newline ends a row, and stream_failed and failing_line can turn a line number into a position.
  batch_positions_.push_back(position);
}

std::expected<bool, std::string> PostgresImportWriter::send_staged(const ImportBatchShape& batch,
                                                                   SendMode mode) {
  if (row_by_row()) {
    // Taken out of staged_ before sending, so a failed INSERT leaves no old parameters behind.
    const std::vector<PgTextParam> values = std::exchange(staged_, {});
    TAVOLN_CHECK(engine_.send_insert(batch.table, batch.columns, values, batch.rows, true, false));
    return false;
  }
  if (inserts_into(batch.table)) {
    // The connection takes no other statement while a COPY is open, so an earlier table's stream
    // has to end before this INSERT.
    TAVOLN_CHECK(end_stream());
    const std::vector<PgTextParam> values = std::exchange(staged_, {});
    const bool reuse = batch.rows == import_batch_rows(batch.columns.size()) || batch.rows == 1;
    TAVOLN_CHECK(engine_.send_insert(batch.table, batch.columns, values, batch.rows, reuse, false));
    return false;
  }
  // One COPY takes batch after batch of the same table: the server starts a statement, and
  // the client waits for it, once per this many rows, not once per batch.
  // The lines are kept for naming a failure: a stream of wide rows ends sooner.
  constexpr std::size_t kStreamRows = 100000;
  constexpr std::size_t kStreamBytes = std::size_t{32} << 20;
  // Checked before the batch is added: with 99,500 rows sent, a batch of 600 would make 100,100,
  // so the stream ends and the batch opens a new one. Exactly 100,000 still fits. A batch over a
  // limit by itself is sent whole in a fresh stream.
  if (stream_ &&
      (stream_->table != batch.table || !std::ranges::equal(stream_->columns, batch.columns) ||
       stream_->positions.size() + batch.rows > kStreamRows ||
       stream_->data.size() + copy_data_.size() > kStreamBytes))
    TAVOLN_CHECK(end_stream());
  if (!stream_) {
    std::string before;
    // The previous COPY's savepoint is released in the same text that opens the next one, which
    // spares a round trip. The exchange clears the flag so that it is released once.
    if (std::exchange(release_due_, false)) before = std::string(kImportBatchRelease) + ";\n";
    before += kImportBatchSavepoint;
    before += ";\n";
    if (auto r = engine_.begin_copy(batch.table, batch.columns, before); !r) {
      failure_ = RowError{r.error(), std::pair{batch.first, batch.last}};
      return std::unexpected(std::move(r).error());
    }
    // The last stream's buffers, emptied, hold the new one's lines.
    stream_ =
        Stream{batch.table, batch.columns, std::move(spare_.positions), std::move(spare_.data)};
    stream_->positions.clear();
    stream_->data.clear();
  }
  // Recorded before put_copy, so that if the sending fails, stream_failed finds this batch's rows
  // among the stream's.
  stream_->positions.insert(stream_->positions.end(), batch_positions_.begin(),
                            batch_positions_.end());
  stream_->data += copy_data_;
  if (auto r = engine_.put_copy(copy_data_); !r) return stream_failed(std::move(r).error());
  // In the other mode the COPY stays open, and a bad row may surface only when a later batch is
  // sent or the stream ends.
  if (mode == SendMode::Wait) TAVOLN_CHECK(end_stream());
  return false;
}

std::expected<void, std::string> PostgresImportWriter::end_stream() {
  // With no stream open this succeeds and does nothing, so callers need not check first.
  if (!stream_) return {};
  if (auto r = engine_.end_copy(); !r) return stream_failed(std::move(r).error());
  spare_ = std::move(*std::exchange(stream_, std::nullopt));
  release_due_ = true;
  return {};
}

std::unexpected<std::string> PostgresImportWriter::stream_failed(std::string message) {
  // REQUIRES an open stream. It is taken out of stream_ first, so the next batch starts a new COPY
  // instead of adding to the failed one.
  const Stream stream = std::move(*std::exchange(stream_, std::nullopt));
  const std::optional<std::uint64_t> line = engine_.failed_copy_line();
  if (line && *line <= stream.positions.size()) {
    failure_ = RowError{message, std::nullopt, false, stream.positions[*line - 1], stream.table};
  } else if (auto found = failing_line(stream)) {
    failure_ = RowError{std::move(found->second), std::nullopt, false, found->first, stream.table};
  } else if (!stream.positions.empty()) {
    // No single row could be blamed, so the failure covers the span from the stream's first
    // position to its last.
    failure_ = RowError{message, std::pair{stream.positions.front(), stream.positions.back()}};
  }
  return std::unexpected(std::move(message));
}

std::optional<std::pair<std::uint64_t, std::string>> PostgresImportWriter::failing_line(
    const Stream& stream) {
  // A check the server makes once the rows are in (a foreign key) names no line.
  if (!engine_.exec(kImportBatchRollbackTo)) return std::nullopt;
  // Offsets of the line starts, plus the end of the last line: "1\n22\n" gives 0, 2, 5. The extra
  // entry lets `lines` cut the last row like the others.
  std::vector<std::size_t> starts{0};
  for (std::size_t at = 0; starts.size() <= stream.positions.size(); at = starts.back()) {
    const std::size_t end = stream.data.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    starts.push_back(end + 1);
  }
  const auto lines = [&](std::size_t first, std::size_t last) {
    return std::string_view(stream.data).substr(starts[first], starts[last] - starts[first]);
  };
  // The lines again from the COPY's savepoint, each kept once written: a thousand at a time,
  // then the failing thousand's one by one, so a long stream costs few round trips.
  constexpr std::size_t kStep = 1000;
  std::string error;
  const std::size_t count = stream.positions.size();
  for (std::size_t first = 0; first < count; first += kStep) {
    const std::size_t last = std::min(count, first + kStep);
    const CopyAlone chunk = copy_alone(stream, lines(first, last), error);
    if (chunk == CopyAlone::Broken) return std::nullopt;
    // Written lines stay in the transaction while later ones are tried, so a row that fails only
    // because of an earlier one, such as a duplicate key, fails here too.
    if (chunk == CopyAlone::Written) continue;
    // With 2,500 rows and the fault at index 1700, rows 0 to 999 go in at once, 1000 to 1999 fail
    // together and are rolled back, then rows 1000 to 1700 go singly until the last one fails.
    for (std::size_t i = first; i < last; ++i) {
      const CopyAlone one = copy_alone(stream, lines(i, i + 1), error);
      if (one == CopyAlone::Broken) return std::nullopt;
      if (one == CopyAlone::Failed) return std::pair{stream.positions[i], std::move(error)};
    }
    // The thousand failed together, yet each line passed alone, so no row is named.
    return std::nullopt;
  }
  return std::nullopt;
}

PostgresImportWriter::CopyAlone PostgresImportWriter::copy_alone(const Stream& stream,
                                                                 std::string_view lines,
                                                                 std::string& error) {
  if (!engine_.begin_copy(stream.table, stream.columns, "SAVEPOINT tavoln_import;\n"))
    return CopyAlone::Broken;
  std::expected<void, std::string> r = engine_.put_copy(lines);
  if (r) r = engine_.end_copy();
  if (!r) {
    // After an error PostgreSQL refuses further statements in the transaction until it is rolled
    // back to a savepoint, so this must precede the next attempt.
    if (!engine_.exec("ROLLBACK TO SAVEPOINT tavoln_import")) return CopyAlone::Broken;
    error = std::move(r).error();
    return CopyAlone::Failed;
  }
  return engine_.exec("RELEASE SAVEPOINT tavoln_import") ? CopyAlone::Written : CopyAlone::Broken;
}

std::optional<RowError> PostgresImportWriter::own_failure() {
  // Handing the failure over clears it, so it is reported once and cannot be taken for a later
  // batch's.
  return std::exchange(failure_, std::nullopt);
}

std::expected<void, std::string> PostgresImportWriter::finish_sent() { return end_stream(); }

std::expected<void, std::string> PostgresImportWriter::collect_sent() { return engine_.collect(); }

std::expected<void, std::string> PostgresImportWriter::run(const std::string& sql) {
  return engine_.exec(sql);
}

std::expected<void, std::string> PostgresImportWriter::run_batch_mark(const std::string& sql) {
  // A COPY holds one savepoint for all the batches it takes (see send_staged).
  if (row_by_row()) return run(sql);
  return {};
}

// Like the other write_ methods, this does not end an open COPY itself: the stream must have been
// ended before the call.
std::expected<void, std::string> PostgresImportWriter::write_empty_table(std::string_view table) {
  return engine_.empty_table(table);
}

std::expected<void, std::string> PostgresImportWriter::write_create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  return engine_.create_table(table, import_column_defs(DbKind::Postgres, columns));
}

std::expected<void, std::string> PostgresImportWriter::write_add_column(std::string_view table,
                                                                        std::string_view column,
                                                                        ImportColumnType type) {
  return engine_.add_column(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, std::string> PostgresImportWriter::write_column_type(std::string_view table,
                                                                         std::string_view column,
                                                                         ImportColumnType type) {
  return engine_.change_column_type(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, std::string> PostgresImportWriter::run_script_statement(std::string_view sql) {
  return engine_.execute_statement(sql);
}

// Goes past staging and stream_: no positions are kept for these lines, so an error comes back as
// the message alone, without setting failure_.
std::expected<void, std::string> PostgresImportWriter::run_script_copy(std::string_view sql,
                                                                       std::string_view data) {
  return engine_.copy_from_stdin(sql, data);
}

}  // namespace tavoln::db
