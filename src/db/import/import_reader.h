// The import's file readers and text decoding: byte sources over a file (plain, counting the
// run's progress, or converting UTF-16 to UTF-8 as it streams), the buffered reader that every
// format reads through, and the decoding of text pieces (BOM, UTF-8, Windows-1252). Used by the
// format readers, the preview and the import run on their background thread; one reader
// belongs to one job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/import/import_types.h"

namespace tavoln::db {

// Buffer sizes: the analysis's and the run's buffered readers, the UTF-16 reader's file reads,
// and how much of a file the encoding detection looks at.
inline constexpr std::size_t kImportAnalysisBuffer = 65536;
inline constexpr std::size_t kImportRunBuffer = 262144;
inline constexpr std::size_t kImportTranscodeRead = 16384;
inline constexpr std::size_t kImportEncodingSniff = 8388608;

// A source of raw bytes.
class ImportByteSource {
 public:
  virtual ~ImportByteSource() = default;
  // Up to `size` bytes into `out`; 0 at the end. The error is the Portuguese message.
  virtual std::expected<std::size_t, std::string> read(char* out, std::size_t size) = 0;
};

// A file opened for reading.
class ImportFile final : public ImportByteSource {
 public:
  // Fails with "Não foi possível abrir {}: {}" (the path, the system's reason).
  static std::expected<std::unique_ptr<ImportFile>, std::string> open(const std::string& path);
  ~ImportFile() override;
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;

  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override;
  // The size from the file's metadata; 0 when it cannot be read.
  std::uint64_t size() const;
  // Device, inode, size and modification time of the open file; none when unreadable.
  std::optional<ImportFileIdentity> identity() const;

 private:
  ImportFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The import run's reader of 8-bit files: every read adds its byte count to progress.done.
class CountingReader final : public ImportByteSource {
 public:
  CountingReader(std::unique_ptr<ImportByteSource> file, std::shared_ptr<ImportProgress> progress)
      : file_(std::move(file)), progress_(std::move(progress)) {}
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override;

 private:
  std::unique_ptr<ImportByteSource> file_;
  std::shared_ptr<ImportProgress> progress_;
};

// UTF-16 (either byte order) in, UTF-8 out, in steps of kImportTranscodeRead raw bytes; a
// surrogate pair or a byte pair split by a read is carried to the next. Unpaired surrogates
// and an odd last byte become U+FFFD (counted in progress.replaced). The byte-order mark is
// kept (it arrives as EF BB BF). With a progress, raw bytes read are added to progress.done.
class ImportTranscodingReader final : public ImportByteSource {
 public:
  ImportTranscodingReader(std::unique_ptr<ImportByteSource> file, bool big_endian,
                          std::shared_ptr<ImportProgress> progress = nullptr);
  std::expected<std::size_t, std::string> read(char* out, std::size_t size) override;
  // Replacement characters produced so far.
  std::uint64_t replaced() const { return replaced_; }

 private:
  std::expected<bool, std::string> refill();

  std::unique_ptr<ImportByteSource> file_;
  bool big_endian_;
  std::shared_ptr<ImportProgress> progress_;
  std::string pending_;  // raw bytes not converted yet
  std::string output_;   // converted UTF-8
  std::size_t output_pos_ = 0;
  std::uint64_t replaced_ = 0;
  bool ended_ = false;
};

std::unique_ptr<ImportByteSource> import_transcoding_reader(
    std::unique_ptr<ImportByteSource> file, bool big_endian,
    std::shared_ptr<ImportProgress> progress = nullptr);

// A buffered reader over a byte source; the one reader type the format readers take.
class ImportBufReader {
 public:
  ImportBufReader(std::unique_ptr<ImportByteSource> source, std::size_t capacity);

  // The buffered bytes not yet consumed, refilled from the source when none are left; empty
  // at the end of the input.
  std::expected<std::string_view, std::string> fill_buf();
  // As fill_buf, but reads on until at least `count` bytes are buffered or the input ends
  // (count at most the capacity); for sniffing a byte-order mark.
  std::expected<std::string_view, std::string> fill_at_least(std::size_t count);
  void consume(std::size_t count);
  // Appends the bytes up to and including the next line feed (or to the end) to `out`; the
  // count appended, 0 at the end.
  std::expected<std::size_t, std::string> read_line(std::string& out);
  // As read_line, but appends at most `limit` bytes: a longer line stops there, its rest
  // left unread.
  std::expected<std::size_t, std::string> read_line(std::string& out, std::size_t limit);
  // Everything left; `too_big` is the error once more than `limit` bytes are left.
  std::expected<std::string, std::string> read_to_end(std::size_t limit,
                                                      const std::string& too_big);
  // Called before every read of the source, which may wait (a pipe); none to clear.
  void set_before_read(std::function<void()> hook) { before_read_ = std::move(hook); }

 private:
  std::unique_ptr<ImportByteSource> source_;
  std::function<void()> before_read_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Windows-1252 as the WHATWG index has it; the five unassigned bytes give the C1 controls.
std::uint32_t windows1252_code_point(unsigned char byte);
std::string decode_windows1252(std::string_view bytes);

// The automatic rule: valid UTF-8 as it is (no copy), else every byte as Windows-1252.
std::string decode_auto(std::string bytes);
// A piece of text in the file's encoding: Auto by the automatic rule, Windows1252 byte by
// byte, anything else as UTF-8 with each invalid sequence replaced by U+FFFD (each replacement
// is added to *replaced when given).
std::string decode_import_text(ImportEncoding encoding, std::string bytes,
                               std::uint64_t* replaced = nullptr);

// The encoding of a file from its first kImportEncodingSniff bytes: Utf16Le/Utf16Be by their
// byte-order marks, Utf8 when valid (a character cut by the limit allowed), else Windows1252.
std::expected<ImportEncoding, std::string> detect_import_encoding(const std::string& path);
// The same rule over bytes already read; `full` says the read stopped at the limit.
ImportEncoding detect_import_encoding_of(std::string_view head, bool full);

// The encoding a file is read with: a CSV file under Auto is detected; in every format a
// UTF-16 byte-order mark wins, so UTF-16 JSON, JSON Lines and SQL files read.
std::expected<ImportEncoding, std::string> import_read_encoding(const ImportOptions& options,
                                                                const std::string& path);

struct OpenedImportFile {
  std::unique_ptr<ImportBufReader> reader;
  std::uint64_t size = 0;  // from the file's metadata; 0 when unknown
  std::optional<ImportFileIdentity> identity;  // of the file opened
};

// Opens `path` behind a buffered reader of `buffer` bytes: UTF-16 through the transcoder,
// other encodings as they are. With a progress, raw bytes read are added to progress.done.
std::expected<OpenedImportFile, std::string> open_import_file(
    const std::string& path, ImportEncoding encoding, std::size_t buffer,
    std::shared_ptr<ImportProgress> progress = nullptr);

}  // namespace tavoln::db
