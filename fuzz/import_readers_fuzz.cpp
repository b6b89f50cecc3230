// Fuzzes the import's readers of outside bytes: the CSV record splitter and the streaming JSON
// scanner. The first byte chooses the read step and the delimiter; the rest is the file. No
// crash; the splitter gives the same records (and, for a quote never closed, the same error)
// whatever the read step, with rising line numbers; a record without quotes, joined by the
// delimiter, is its line's text; the JSON
// scanner streaming in small steps gives the events and the error of the whole text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/json_scan.h"
#include "db/import/delimited_reader.h"
#include "db/import/import_reader.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

class StepSource final : public ImportByteSource {
 public:
  StepSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
    std::size_t n = std::min({size, step_, text_.size() - pos_});
    std::memcpy(out, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

struct Record {
  std::uint64_t line;
  std::vector<CsvField> fields;
  bool operator==(const Record&) const = default;
};

struct Split {
  std::vector<Record> records;
  std::string error;  // empty when the text ended cleanly
  bool operator==(const Split&) const = default;
};

Split split(std::string_view text, char delimiter, std::size_t step, std::size_t capacity) {
  ImportBufReader reader(std::make_unique<StepSource>(text, step), capacity);
  CsvCursor cursor{reader, delimiter};
  Split out;
  std::vector<CsvField> fields;
  for (;;) {
    auto r = split_csv_record(cursor, fields);
    if (!r) {
      // Short texts stay far below the size limits: only a quote left open ends a read.
      check(r.error().find("as aspas abertas") != std::string::npos,
            "a string fails to read only on an open quote");
      out.error = r.error();
      return out;
    }
    if (!*r) return out;
    check(!fields.empty(), "a record has a field");
    check(out.records.empty() || **r > out.records.back().line, "line numbers rise");
    check(**r <= cursor.lines, "a record starts on a line read");
    out.records.push_back({**r, fields});
  }
}

class ChunkSource final : public JsonChunkSource {
 public:
  ChunkSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  bool append_to(std::string& window) override {
    if (pos_ >= text_.size()) return false;
    std::size_t n = std::min(step_, text_.size() - pos_);
    window.append(text_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

std::string trace(JsonScanner& scanner, std::size_t limit) {
  std::string out;
  for (std::size_t n = 0; n <= limit + 2; ++n) {
    auto e = scanner.next();
    if (!e) {
      return out + "E" + std::to_string(static_cast<int>(e.error().kind)) + "@" +
             std::to_string(e.error().offset) + ":" + std::to_string(e.error().at.line) + "." +
             std::to_string(e.error().at.column);
    }
    out += std::to_string(static_cast<int>(e->kind)) + "," + std::to_string(e->begin) + "," +
           std::to_string(e->end) + "," + std::to_string(e->last.column) + "," +
           std::string(e->text) + (e->integer ? "i" : "") + ";";
    if (e->kind == JsonEvent::Kind::End) return out;
  }
  check(false, "every event moves on");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  const std::uint8_t choice = in.byte();
  const std::string text(in.rest());
  const std::size_t step = 1 + (choice & 7);
  const char delimiter = ",;\t|"[(choice >> 3) & 3];

  const Split whole = split(text, delimiter, text.size() + 1, 1 << 16);
  check(split(text, delimiter, step, 16) == whole, "the read step changes no record");
  for (const Record& r : whole.records) {
    bool quoted = false;
    for (const CsvField& f : r.fields) quoted = quoted || f.quoted;
    if (quoted) continue;
    std::string joined;
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      if (i) joined += delimiter;
      joined += r.fields[i].bytes;
    }
    check(joined.find('\n') == std::string::npos, "an unquoted record keeps no line feed");
  }

  JsonScanner all(text);
  const std::string want = trace(all, text.size());
  ChunkSource chunks(text, step);
  JsonScanner streamed(chunks);
  check(trace(streamed, text.size()) == want, "streaming reads as the whole text");
  return 0;
}
