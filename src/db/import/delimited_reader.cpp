// The delimited text reader: records cut from raw bytes by a quote-aware state machine, the
// header's names made unique, every field decoded in the file's encoding.
#include "db/import/delimited_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "platform/mutex.h"

namespace tavoln::db {

namespace {

std::unexpected<std::string> cancelled_error() {
  return std::unexpected(std::string(kImportCancelledText));
}

// A field's bytes decoded where they are: text already valid in its encoding stays put.
void decode_in_place(ImportEncoding encoding, std::string& bytes, std::uint64_t* replaced) {
  if (encoding == ImportEncoding::Windows1252) {
    if (std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return;
  } else if (is_valid_utf8(bytes)) {
    return;
  }
  bytes = decode_import_text(encoding, std::move(bytes), replaced);
}

}  // namespace

std::expected<std::optional<std::uint64_t>, std::string> split_csv_record(
    CsvCursor& cursor, std::vector<CsvField>& fields) {
  // The fields of the last record are refilled in place: their buffers outlive the record,
  // but for a large one, which goes rather than stay for the rest of the file.
  constexpr std::size_t kKeptField = std::size_t{1} << 16;
  std::size_t count = 0;
  auto next_field = [&]() -> CsvField& {
    if (count == fields.size()) fields.emplace_back();
    CsvField& f = fields[count++];
    if (f.bytes.capacity() > kKeptField) f.bytes = std::string();
    else f.bytes.clear();
    f.quoted = false;
    return f;
  };
  std::string& line = cursor.line;
  const ImportLimits& limits = cursor.limits;
  // One byte past the record's limit tells a line that is too long.
  auto read_line = [&](std::size_t used) -> std::expected<std::size_t, std::string> {
    const std::size_t room = limits.record - std::min(used, limits.record);
    const std::size_t limit = room + (room < static_cast<std::size_t>(-1) ? 1 : 0);
    if (cursor.watch) return read_line_watched(cursor.reader, line, limit, *cursor.watch);
    return cursor.reader.read_line(line, limit);
  };
  std::size_t record = 0;
  for (;;) {
    line.clear();
    auto n = read_line(0);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      fields.clear();
      return std::nullopt;
    }
    ++cursor.lines;
    if (*n > limits.record)
      return std::unexpected(import_record_too_big(cursor.lines, limits.record));
    if (line.find_first_not_of("\r\n") != std::string::npos) break;
  }
  record = line.size();
  const std::uint64_t start = cursor.lines;
  const char delimiter = cursor.delimiter;
  CsvField* field = &next_field();
  bool in_quotes = false;
  std::uint64_t quote_line = 0;
  auto field_too_big = [&] {
    return std::unexpected(import_field_too_big(cursor.lines, limits.field));
  };
  for (;;) {
    const char* s = line.data();
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
      if (in_quotes) {
        // A run up to the next quote at once.
        const void* q = std::memchr(s + i, '"', size - i);
        const std::size_t stop =
            q ? static_cast<std::size_t>(static_cast<const char*>(q) - s) : size;
        field->bytes.append(s + i, stop - i);
        if (field->bytes.size() > limits.field) return field_too_big();
        i = stop;
        if (i >= size) break;
        if (i + 1 < size && s[i + 1] == '"') {
          field->bytes += '"';
          i += 2;
        } else {
          in_quotes = false;
          ++i;
        }
        continue;
      }
      // Outside quotes: a run of plain bytes first.
      std::size_t j = i;
      while (j < size && s[j] != delimiter && s[j] != '"' && s[j] != '\n' && s[j] != '\r') ++j;
      field->bytes.append(s + i, j - i);
      if (field->bytes.size() > limits.field) return field_too_big();
      i = j;
      if (i >= size) break;
      const char c = s[i];
      if (c == delimiter) {
        if (cursor.watch && cursor.watch->cancelled()) return cancelled_error();
        field = &next_field();
      } else if (c == '"') {
        if (field->bytes.empty() && !field->quoted) {
          field->quoted = true;
          in_quotes = true;
          quote_line = cursor.lines;
        } else {
          field->bytes += c;
        }
      } else if (c == '\r') {
        if (i + 2 < size) field->bytes += c;  // only a line-ending CR is dropped
      }  // a line feed is dropped
      ++i;
    }
    if (!in_quotes) break;
    if (cursor.watch && cursor.watch->cancelled()) return cancelled_error();
    line.clear();
    auto n = read_line(record);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      return std::unexpected(fmt::format(
          "Linha {}: as aspas abertas nesta linha não se fecham até o fim do arquivo", quote_line));
    }
    ++cursor.lines;
    record += *n;
    if (record > limits.record) {
      return std::unexpected(fmt::format("{}; as aspas abertas na linha {} não se fecharam?",
                                         import_record_too_big(start, limits.record), quote_line));
    }
  }
  fields.resize(count);
  return start;
}

namespace {

std::string column_name(std::size_t i) { return fmt::format("coluna_{}", i + 1); }

// The header's names made unique (or the target's columns for a file without one), told to
// the sink; false at the end of an empty file.
std::expected<bool, std::string> read_names(CsvCursor& cursor, const ImportOptions& options,
                                            ImportSink& sink, std::vector<std::string>& names,
                                            std::uint64_t* replaced) {
  const ImportEncoding encoding = options.encoding;
  if (!options.header) {
    auto given = sink.target_columns(std::nullopt);
    if (!given) return std::unexpected(given.error());
    if (*given) names = std::move(**given);
    return true;
  }
  std::vector<CsvField> fields;
  auto first = split_csv_record(cursor, fields);
  if (!first) return std::unexpected(first.error());
  if (!*first) return false;
  std::unordered_set<std::string> taken;
  // The next suffix to try per name: a header of one name repeated stays linear.
  std::unordered_map<std::string, int> next_suffix;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i % 1024 == 1023 && sink.cancelled()) return cancelled_error();
    std::string text = decode_import_text(encoding, std::move(fields[i].bytes), replaced);
    std::string name(trim_unicode_whitespace(text));
    if (name.empty()) name = column_name(i);
    std::string lower = unicode_lower(name);
    if (taken.contains(lower)) {
      int& next = next_suffix.try_emplace(lower, 2).first->second;
      for (int k = next;; ++k) {
        std::string candidate = fmt::format("{}_{}", name, k);
        std::string candidate_lower = unicode_lower(candidate);
        if (!taken.contains(candidate_lower)) {
          name = std::move(candidate);
          lower = std::move(candidate_lower);
          next = k + 1;
          break;
        }
      }
    }
    taken.insert(std::move(lower));
    names.push_back(std::move(name));
  }
  if (auto ok = sink.begin_table(std::nullopt, names); !ok) return std::unexpected(ok.error());
  return true;
}

// Whether a field stands for NULL: empty, unquoted, and the options read those as NULL.
bool null_field(std::string_view bytes, bool quoted, const ImportOptions& options) {
  return bytes.empty() && !quoted && options.empty_as_null;
}

// The last record's row refilled: its names stay where they repeat.
void name_row(ImportRow& row, std::size_t count, const std::vector<std::string>& names) {
  row.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    ImportField& out = row[i];
    if (i < names.size()) {
      if (out.name != names[i]) out.name = names[i];
    } else {
      out.name = column_name(i);
    }
    out.value.int_value = 0;
    out.value.float_value = 0;
  }
}

// The cursor past the byte-order mark and the names, or none at the end of an empty file.
std::expected<std::optional<CsvCursor>, std::string> begin_rows(
    ImportBufReader& reader, const ImportOptions& options, CsvDelimiter delimiter, ImportSink& sink,
    std::vector<std::string>& names, std::uint64_t* replaced) {
  auto head = reader.fill_at_least(3);
  if (!head) return std::unexpected(head.error());
  if (head->size() >= 3 && head->starts_with("\xEF\xBB\xBF")) reader.consume(3);
  CsvCursor cursor{reader, delimiter_byte(delimiter), 0, {}, options.limits, &sink};
  auto any = read_names(cursor, options, sink, names, replaced);
  if (!any) return std::unexpected(any.error());
  if (!*any) return std::nullopt;
  return cursor;
}

// The records after the names, cut on this thread, to the sink.
std::expected<void, std::string> deliver_rows(CsvCursor& cursor, const ImportOptions& options,
                                              const std::vector<std::string>& names,
                                              ImportSink& sink, std::uint64_t* replaced) {
  std::vector<CsvField> fields;
  ImportRow row;
  for (;;) {
    auto line = split_csv_record(cursor, fields);
    if (!line) return std::unexpected(line.error());
    if (!*line) return {};
    // Each text trades buffers with its field.
    name_row(row, fields.size(), names);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i % 1024 == 1023 && sink.cancelled()) return cancelled_error();
      CsvField& f = fields[i];
      ImportValue& value = row[i].value;
      if (null_field(f.bytes, f.quoted, options)) {
        value.kind = ImportValue::Kind::Null;
        value.text.clear();
      } else {
        value.kind = ImportValue::Kind::Text;
        decode_in_place(options.encoding, f.bytes, replaced);
        value.text.swap(f.bytes);
      }
    }
    auto flow = sink.push_row(std::nullopt, row, **line);
    if (!flow) return std::unexpected(flow.error());
    if (*flow == ImportFlow::Stop) return {};
  }
}

}  // namespace

std::expected<void, std::string> read_delimited_rows(ImportBufReader& reader,
                                                     const ImportOptions& options,
                                                     CsvDelimiter delimiter, ImportSink& sink,
                                                     std::uint64_t* replaced) {
  std::vector<std::string> names;
  auto cursor = begin_rows(reader, options, delimiter, sink, names, replaced);
  if (!cursor) return std::unexpected(cursor.error());
  if (!*cursor) return {};
  return deliver_rows(**cursor, options, names, sink, replaced);
}

namespace {

// Records cut and decoded, for the sink's thread: the fields' bytes back to back.
struct CsvChunk {
  struct Field {
    std::size_t end = 0;  // in bytes
    bool quoted = false;
  };
  struct Record {
    std::uint64_t line = 0;
    std::size_t fields_end = 0;  // in fields
  };
  std::string bytes;
  std::vector<Field> fields;
  std::vector<Record> records;
  std::optional<std::string> error;  // the reading stopped with it after these records
  bool last = false;                 // nothing follows

  void clear() {
    bytes.clear();
    fields.clear();
    records.clear();
    error.reset();
    last = false;
  }
};

// A chunk is handed over once it holds this many records or bytes (or one larger record).
constexpr std::size_t kChunkRecords = 2048;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Chunks made and not yet taken: the reading runs at most this far ahead.
constexpr std::size_t kChunksAhead = 3;
// A chunk past this holds a huge record: the reading waits for the sink to be done with it
// before the next, so huge records are held no more often than when read on one thread.
constexpr std::size_t kHugeChunk = std::size_t{8} << 20;

// The chunks between the reading thread and the sink's, with the emptied ones going back for
// their buffers. Safe to use from both threads.
class CsvChunkQueue {
 public:
  // Waits while kChunksAhead chunks are waiting; false once stopped (the chunk is dropped).
  bool push(CsvChunk&& chunk) {
    const platform::MutexLock lock(mutex_);
    while (!stopped_ && ready_.size() >= kChunksAhead) changed_.wait(mutex_);
    if (stopped_) return false;
    ready_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
  }
  // The next chunk; REQUIRES: the reading ends with a chunk marked last and none is taken
  // after it.
  CsvChunk pop() {
    const platform::MutexLock lock(mutex_);
    while (ready_.empty()) changed_.wait(mutex_);
    CsvChunk chunk = std::move(ready_.front());
    ready_.pop_front();
    held_ = true;
    changed_.notify_all();
    return chunk;
  }
  // Waits until the sink's side took every chunk and gave the last one back; false once
  // stopped.
  bool wait_drained() {
    const platform::MutexLock lock(mutex_);
    while (!stopped_ && (!ready_.empty() || held_)) changed_.wait(mutex_);
    return !stopped_;
  }
  // An emptied chunk to fill, its buffers kept, or a new one.
  CsvChunk spare() {
    const platform::MutexLock lock(mutex_);
    if (spare_.empty()) return {};
    CsvChunk chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }
  // The sink's side is done with the chunk it took.
  void recycle(CsvChunk&& chunk) {
    // A chunk grown by a huge record goes rather than stay for the rest of the file.
    if (chunk.bytes.capacity() > 4 * kChunkBytes) chunk = CsvChunk();
    chunk.clear();
    const platform::MutexLock lock(mutex_);
    spare_.push_back(std::move(chunk));
    held_ = false;
    changed_.notify_all();
  }
  // The sink's side is done: the reading stops at its next chunk or look at the watch.
  void stop() {
    const platform::MutexLock lock(mutex_);
    stopped_ = true;
    stopping_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
  }
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_;
  std::deque<CsvChunk> ready_ GUARDED_BY(mutex_);
  std::vector<CsvChunk> spare_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  bool held_ GUARDED_BY(mutex_) = false;  // the sink's side holds a chunk
  std::atomic<bool> stopping_ = false;
};

// What the reading thread asks between fields and lines: the user's cancel or the sink's
// side being done. Only cancelled() is ever called.
class CsvReadWatch final : public ImportSink {
 public:
  CsvReadWatch(const ImportSink& sink, const CsvChunkQueue& queue) : sink_(sink), queue_(queue) {}
  std::expected<void, std::string> begin_table(std::optional<std::string_view>,
                                               const std::vector<std::string>&) override {
    return {};
  }
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view>, ImportRow&,
                                                  std::uint64_t) override {
    return ImportFlow::Stop;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view>) override {
    return std::nullopt;
  }
  bool cancelled() const override { return queue_.stopping() || sink_.cancelled(); }

 private:
  const ImportSink& sink_;
  const CsvChunkQueue& queue_;
};

// The reading thread: records into chunks until the end, an error or the stop.
void cut_records(CsvCursor cursor, const ImportOptions& options, CsvChunkQueue& queue,
                 std::uint64_t* replaced) {
  std::vector<CsvField> fields;
  CsvChunk chunk = queue.spare();
  for (;;) {
    auto line = split_csv_record(cursor, fields);
    if (!line || !*line) {
      if (!line) chunk.error = std::move(line).error();
      chunk.last = true;
      (void)queue.push(std::move(chunk));
      return;
    }
    for (CsvField& f : fields) {
      if (!null_field(f.bytes, f.quoted, options))
        decode_in_place(options.encoding, f.bytes, replaced);
      chunk.bytes += f.bytes;
      chunk.fields.push_back({chunk.bytes.size(), f.quoted});
    }
    chunk.records.push_back({**line, chunk.fields.size()});
    if (chunk.records.size() >= kChunkRecords || chunk.bytes.size() >= kChunkBytes) {
      const bool huge = chunk.bytes.size() > kHugeChunk;
      if (!queue.push(std::move(chunk))) return;
      if (huge) {
        cursor.line = std::string();
        fields = std::vector<CsvField>();
        if (!queue.wait_drained()) return;
      }
      chunk = queue.spare();
    }
  }
}

}  // namespace

std::expected<void, std::string> read_delimited_rows_ahead(ImportBufReader& reader,
                                                           const ImportOptions& options,
                                                           CsvDelimiter delimiter, ImportSink& sink,
                                                           std::uint64_t* replaced) {
  std::vector<std::string> names;
  auto cursor = begin_rows(reader, options, delimiter, sink, names, replaced);
  if (!cursor) return std::unexpected(cursor.error());
  if (!*cursor) return {};
  CsvChunkQueue queue;
  const CsvReadWatch watch(sink, queue);
  CsvCursor ahead = **cursor;
  ahead.watch = &watch;
  // Stopped and joined on every way out: the thread reads `reader` and `replaced`.
  struct Reading {
    CsvChunkQueue& queue;
    std::thread thread;
    ~Reading() {
      queue.stop();
      if (thread.joinable()) thread.join();
    }
  } reading{queue, {}};
  try {
    reading.thread =
        std::thread(cut_records, std::move(ahead), std::cref(options), std::ref(queue), replaced);
  } catch (const std::system_error&) {
    // No thread to be had: the records are cut on this one.
    return deliver_rows(**cursor, options, names, sink, replaced);
  }
  ImportRow row;
  for (;;) {
    CsvChunk chunk = queue.pop();
    std::size_t field = 0, from = 0;
    for (const CsvChunk::Record& record : chunk.records) {
      name_row(row, record.fields_end - field, names);
      for (std::size_t i = 0; field < record.fields_end; ++i, ++field) {
        if (i % 1024 == 1023 && sink.cancelled()) return cancelled_error();
        const CsvChunk::Field& f = chunk.fields[field];
        const std::string_view bytes = std::string_view(chunk.bytes).substr(from, f.end - from);
        from = f.end;
        ImportValue& value = row[i].value;
        if (null_field(bytes, f.quoted, options)) {
          value.kind = ImportValue::Kind::Null;
          value.text.clear();
        } else {
          value.kind = ImportValue::Kind::Text;
          value.text.assign(bytes);
        }
      }
      auto flow = sink.push_row(std::nullopt, row, record.line);
      if (!flow) return std::unexpected(flow.error());
      if (*flow == ImportFlow::Stop) return {};
    }
    if (chunk.error) return std::unexpected(std::move(*chunk.error));
    if (chunk.last) return {};
    queue.recycle(std::move(chunk));
  }
}

}  // namespace tavoln::db
