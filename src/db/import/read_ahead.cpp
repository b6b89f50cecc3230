// The reading ahead of the data formats: rows packed into chunks on the reading thread (texts
// back to back, names kept once per chunk while they repeat) and rebuilt from each chunk on
// the sink's thread.
#include "db/import/read_ahead.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavoln::db {

namespace {

// Rows as the reading gave them, for the sink's thread.
struct RowChunk {
  struct Field {
    std::uint32_t name = 0;  // in names
    ImportValue::Kind kind = ImportValue::Kind::Null;
    std::int64_t int_value = 0;
    double float_value = 0;
    std::size_t text_end = 0;  // in bytes
  };
  struct Record {
    std::uint64_t position = 0;
    std::size_t fields_end = 0;  // in fields
    std::size_t table_end = 0;   // in bytes, before the record's texts
    bool has_table = false;
    bool begins_table = false;  // a begin_table: the fields are the columns
  };
  std::string bytes;  // each record's table name, then its texts
  std::vector<std::string> names;
  std::vector<Field> fields;
  std::vector<Record> records;
  std::optional<std::string> error;  // the reading stopped with it after these records
  bool last = false;                 // nothing follows

  // What the chunk holds, for the handing over.
  std::size_t weight() const {
    return bytes.size() + fields.size() * sizeof(Field) + records.size() * sizeof(Record);
  }
  void clear() {
    bytes.clear();
    names.clear();
    fields.clear();
    records.clear();
    error.reset();
    last = false;
  }
};

// The sink the reading thread gives its rows to: each is packed into the chunk being filled.
// Its cancelled() is the user's cancel or the sink's side being done.
class PackingSink final : public ImportSink {
 public:
  PackingSink(const ImportSink& sink, AheadQueue<RowChunk>& queue)
      : sink_(sink), queue_(queue), chunk_(queue.spare()) {}

  std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                               const std::vector<std::string>& columns) override {
    const std::size_t table_end = put_table(table);
    for (std::size_t i = 0; i < columns.size(); ++i)
      chunk_.fields.push_back({name_index(i, columns[i]), {}, 0, 0, table_end});
    chunk_.records.push_back({0, chunk_.fields.size(), table_end, table.has_value(), true});
    if (!hand_over()) return std::unexpected(std::string(kImportCancelledText));
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                  ImportRow& row, std::uint64_t position) override {
    const std::size_t table_end = put_table(table);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const ImportField& f = row[i];
      chunk_.bytes += f.value.text;
      chunk_.fields.push_back({name_index(i, f.name), f.value.kind, f.value.int_value,
                               f.value.float_value, chunk_.bytes.size()});
    }
    chunk_.records.push_back({position, chunk_.fields.size(), table_end, table.has_value(), false});
    if (!hand_over()) return ImportFlow::Stop;
    return ImportFlow::Continue;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    return std::nullopt;
  }
  bool cancelled() const override { return queue_.stopping() || sink_.cancelled(); }

  // The records packed so far go, before a read that may wait; a full chunk still waits
  // for room.
  void hand_over_partial() {
    if (chunk_.records.empty() || stopped_) return;
    if (!queue_.push(std::move(chunk_))) {
      stopped_ = true;
      return;
    }
    chunk_ = queue_.spare();
    last_names_.clear();
  }

  // The reading ended, with its error when it failed: the last chunk goes.
  void finish(std::expected<void, std::string> read) {
    if (!read) chunk_.error = std::move(read).error();
    chunk_.last = true;
    (void)queue_.push(std::move(chunk_));
  }

 private:
  // The index of the name at field `i`: the one the last record had there while it repeats.
  std::uint32_t name_index(std::size_t i, const std::string& name) {
    if (i < last_names_.size()) {
      const std::uint32_t at = last_names_[i];
      if (at < chunk_.names.size() && chunk_.names[at] == name) return at;
    } else {
      last_names_.resize(i + 1, static_cast<std::uint32_t>(-1));
    }
    const auto at = static_cast<std::uint32_t>(chunk_.names.size());
    chunk_.names.push_back(name);
    last_names_[i] = at;
    return at;
  }
  // The record's table name ahead of its texts; where the name ends.
  std::size_t put_table(std::optional<std::string_view> table) {
    if (table) chunk_.bytes += *table;
    return chunk_.bytes.size();
  }
  // The chunk goes once full; false once the sink's side is done.
  bool hand_over() {
    if (stopped_) return false;
    if (chunk_.records.size() < kChunkRecords && chunk_.weight() < kChunkBytes) return true;
    const bool huge = chunk_.weight() > kHugeChunk;
    if (!queue_.push(std::move(chunk_))) return false;
    if (huge && !queue_.wait_drained()) return false;
    chunk_ = queue_.spare();
    last_names_.clear();
    return true;
  }

  const ImportSink& sink_;
  AheadQueue<RowChunk>& queue_;
  RowChunk chunk_;
  std::vector<std::uint32_t> last_names_;  // per field position, in the chunk's names
  bool stopped_ = false;                   // a hand-over found the sink's side done
};

// The chunk's records to the sink; none: go on with the next chunk.
std::optional<std::expected<void, std::string>> deliver(RowChunk& chunk, ImportSink& sink,
                                                        ImportRow& row,
                                                        std::vector<std::string>& columns) {
  const std::string_view bytes(chunk.bytes);
  std::size_t field = 0, from = 0;
  for (const RowChunk::Record& record : chunk.records) {
    std::optional<std::string_view> table;
    if (record.has_table) table = bytes.substr(from, record.table_end - from);
    from = record.table_end;
    if (record.begins_table) {
      columns.clear();
      for (; field < record.fields_end; ++field)
        columns.push_back(chunk.names[chunk.fields[field].name]);
      if (auto ok = sink.begin_table(table, columns); !ok) return std::unexpected(ok.error());
      continue;
    }
    row.resize(record.fields_end - field);
    for (std::size_t i = 0; field < record.fields_end; ++i, ++field) {
      if (i % 1024 == 1023 && sink.cancelled())
        return std::unexpected(std::string(kImportCancelledText));
      const RowChunk::Field& f = chunk.fields[field];
      ImportField& out = row[i];
      const std::string& name = chunk.names[f.name];
      if (out.name != name) out.name = name;
      out.value.kind = f.kind;
      out.value.int_value = f.int_value;
      out.value.float_value = f.float_value;
      out.value.text.assign(bytes.substr(from, f.text_end - from));
      from = f.text_end;
    }
    auto flow = sink.push_row(table, row, record.position);
    if (!flow) return std::unexpected(flow.error());
    if (*flow == ImportFlow::Stop) return std::expected<void, std::string>();
  }
  if (chunk.error) return std::unexpected(std::move(*chunk.error));
  if (chunk.last) return std::expected<void, std::string>();
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> read_rows_ahead(ImportBufReader& reader, ImportSink& sink,
                                                 const ImportRowsReading& read) {
  AheadQueue<RowChunk> queue;
  PackingSink packing(sink, queue);
  AheadThread reading(queue);
  const auto started = reading.start([&] {
    reader.set_before_read([&] { packing.hand_over_partial(); });
    auto read_all = read(packing);
    reader.set_before_read({});
    packing.finish(std::move(read_all));
  });
  // No thread to be had: the file is read on this one.
  if (!started) return read(sink);
  ImportRow row;
  std::vector<std::string> columns;
  for (;;) {
    RowChunk chunk = queue.pop();
    if (auto done = deliver(chunk, sink, row, columns)) return *std::move(done);
    queue.recycle(std::move(chunk));
  }
}

}  // namespace tavoln::db
