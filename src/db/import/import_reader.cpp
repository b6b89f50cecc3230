// File sources, the UTF-16 transcoder, the buffered reader and the decoding of import text.
#include "db/import/import_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "platform/os_errors.h"

namespace tavoln::db {

namespace {

// Bytes travel from the open file through a source, which may count them or turn UTF-16 into
// UTF-8, into a buffer that hands out lines or views. A read of 0 means the end at each layer, so
// no layer may return 0 while data is still to come. The encoding is detected on a separate
// opening of the file, before the reader is built. UTF-16 is converted on the way in, while the
// other encodings stay raw until decode_import_text gets each piece of text.
std::string read_error(const std::string& path, int err) {
  return fmt::format("Não foi possível ler {}: {}", path, platform::os_error_text(err));
}

void put_code_point(std::string& out, std::uint32_t cp) { append_utf8(out, cp); }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes 0x80..0x9F of Windows-1252 (WHATWG index); the unassigned five keep their value.
constexpr std::array<std::uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The upper half as UTF-8, built once: each of the 128 bytes gives 2 or 3 bytes.
struct HighTable {
  // Every code point in the upper half lies between U+0080 and U+FFFF, so three bytes are enough;
  // `size` tells how many count. Byte E9 is U+00E9, stored as C3 A9 with size 2.
  std::array<std::array<char, 3>, 128> bytes{};
  std::array<std::uint8_t, 128> size{};
  HighTable() {
    for (int b = 0x80; b < 0x100; ++b) {
      std::string s;
      append_utf8(s, windows1252_code_point(static_cast<unsigned char>(b)));
      std::copy(s.begin(), s.end(), bytes[b - 0x80].begin());
      size[b - 0x80] = static_cast<std::uint8_t>(s.size());
    }
  }
};

const HighTable& high_table() {
  // A function-local static is built at first use, and the language makes that safe when several
  // threads arrive together.
  static const HighTable table;
  return table;
}

// Valid UTF-8 as it is, invalid sequences as U+FFFD each; counts the replacements.
std::string utf8_replacing(std::string bytes, std::uint64_t* replaced) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = decode_utf8(bytes, i, cp);
    if (n == 0) {
      out += kReplacement;
      ++count;
      // Skips a single byte and tries again at the next, so valid text after a bad byte survives.
      // The bytes 61 E9 62 give "a", U+FFFD, "b" and a count of 1.
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  // Adds to the caller's total, which may span many fields.
  if (replaced) *replaced += count;
  return out;
}

}  // namespace

// --- files ---------------------------------------------------------------------------------

std::expected<std::unique_ptr<ImportFile>, std::string> ImportFile::open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from leaking into programs the process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("Não foi possível abrir {}: {}", path, platform::os_error_text(errno)));
  }
  struct stat st {};
  // Opening a directory read-only succeeds on POSIX systems and only the read fails, so it is
  // refused here. If fstat itself fails, the file is let through.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(
        fmt::format("Não foi possível abrir {}: {}", path, platform::os_error_text(EISDIR)));
  }
  // From here the ImportFile owns the descriptor and its destructor closes it.
  return std::unique_ptr<ImportFile>(new ImportFile(fd, path));
}

ImportFile::~ImportFile() { ::close(fd_); }

// May return fewer bytes than asked, and 0 at the end of the file; callers that need a full block
// loop. A read interrupted by a signal is repeated.
std::expected<std::size_t, std::string> ImportFile::read(char* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(read_error(path_, errno));
  }
}

// 0 stands both for an empty file and for a failed fstat.
std::uint64_t ImportFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Asks the open descriptor, not the path, so it describes the file being read even if the path now
// leads to another one.
std::optional<ImportFileIdentity> ImportFile::identity() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  ImportFileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

std::expected<std::size_t, std::string> CountingReader::read(char* out, std::size_t size) {
  auto n = file_->read(out, size);
  // Relaxed order is enough for a counter that guards no other data; a failed read adds nothing.
  if (n && progress_) progress_->done.fetch_add(*n, std::memory_order_relaxed);
  return n;
}

// --- UTF-16 --------------------------------------------------------------------------------

ImportTranscodingReader::ImportTranscodingReader(std::unique_ptr<ImportByteSource> file,
                                                 bool big_endian,
                                                 std::shared_ptr<ImportProgress> progress)
    : file_(std::move(file)), big_endian_(big_endian), progress_(std::move(progress)) {}

std::unique_ptr<ImportByteSource> import_transcoding_reader(
    std::unique_ptr<ImportByteSource> file, bool big_endian,
    std::shared_ptr<ImportProgress> progress) {
  return std::make_unique<ImportTranscodingReader>(std::move(file), big_endian,
                                                   std::move(progress));
}

// Converts the next step into output_; false at the end of the file.
std::expected<bool, std::string> ImportTranscodingReader::refill() {
  output_.clear();
  output_pos_ = 0;
  // One read may complete no character, for instance when it brings a single byte. Returning then
  // with empty output would look like the end of the file, so it reads on.
  while (output_.empty()) {
    if (ended_) return false;
    char scratch[kImportTranscodeRead];
    auto n = file_->read(scratch, sizeof scratch);
    if (!n) return std::unexpected(n.error());
    // Counts the file's bytes, not the UTF-8 produced, so the progress stays comparable with the
    // file size.
    if (progress_) progress_->done.fetch_add(*n, std::memory_order_relaxed);
    const bool last = *n == 0;
    // The end of the file still takes one pass when bytes are pending, so that a cut last
    // character is reported as a replacement.
    if (last) {
      ended_ = true;
      if (pending_.empty()) return false;
    }
    pending_.append(scratch, *n);
    // Rounds down: an odd byte waits in pending_ for its other half.
    std::size_t units = pending_.size() / 2;
    auto unit_at = [&](std::size_t k) -> std::uint32_t {
      const auto b0 = static_cast<unsigned char>(pending_[2 * k]);
      const auto b1 = static_cast<unsigned char>(pending_[2 * k + 1]);
      // The bytes 00 41 are U+0041 in big-endian order and U+4100 in little-endian.
      return big_endian_ ? (b0 << 8U) | b1 : (b1 << 8U) | b0;
    };
    if (!last && units > 0) {
      const std::uint32_t u = unit_at(units - 1);
      if (u >= 0xD800 && u <= 0xDBFF) --units;  // its partner comes with the next read
    }
    std::uint64_t bad = 0;
    // Enough for any input: a lone unit gives at most 3 bytes, and a surrogate pair gives 4 for
    // its two units.
    output_.reserve(units * 3);
    for (std::size_t k = 0; k < units; ++k) {
      const std::uint32_t u = unit_at(k);
      if (u < 0x80) {
        output_ += static_cast<char>(u);
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        if (k + 1 < units) {
          const std::uint32_t low = unit_at(k + 1);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal.
            put_code_point(output_, 0x10000 + ((u - 0xD800) << 10U) + (low - 0xDC00));
            ++k;
            continue;
          }
        }
        // Reached by a high surrogate with no low one after it, including one that ends the file.
        // The unit after it is not skipped and is converted on its own.
        output_ += kReplacement;
        ++bad;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        output_ += kReplacement;
        ++bad;
      } else {
        put_code_point(output_, u);
      }
    }
    // At most three bytes remain: a held-back high surrogate and an odd byte.
    pending_.erase(0, units * 2);
    if (last && !pending_.empty()) {  // an odd last byte, or a high surrogate at the very end
      if (pending_.size() % 2 == 1) {
        output_ += kReplacement;
        ++bad;
      }
      pending_.clear();
    }
    replaced_ += bad;
    if (progress_ && bad) progress_->replaced.fetch_add(bad, std::memory_order_relaxed);
  }
  return true;
}

// Returns at most what is left of the current step, so a short count does not mean the end; only 0
// does.
std::expected<std::size_t, std::string> ImportTranscodingReader::read(char* out, std::size_t size) {
  if (output_pos_ >= output_.size()) {
    auto more = refill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return 0;
  }
  const std::size_t n = std::min(size, output_.size() - output_pos_);
  std::memcpy(out, output_.data() + output_pos_, n);
  output_pos_ += n;
  return n;
}

// --- buffered reader -----------------------------------------------------------------------

ImportBufReader::ImportBufReader(std::unique_ptr<ImportByteSource> source, std::size_t capacity)
    : source_(std::move(source)) {
  // A zero-sized buffer would make every read return 0, which reads as the end of the file.
  buffer_.resize(std::max<std::size_t>(capacity, 16));
}

// Returns the unread bytes and reads the source only when there are none, so repeated calls
// without consume give the same view. An empty view is the end. A later fill may overwrite the
// bytes a view points to.
std::expected<std::string_view, std::string> ImportBufReader::fill_buf() {
  if (begin_ >= end_) {
    begin_ = end_ = 0;
    if (before_read_) before_read_();
    auto n = source_->read(buffer_.data(), buffer_.size());
    if (!n) return std::unexpected(n.error());
    end_ = *n;
  }
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

// Fewer bytes than `count` come back at the end of the file, or when `count` exceeds the buffer.
// With 16 bytes of capacity and 2 unread at the end, a request for 4 moves those 2 to the front
// and reads up to 14 more.
std::expected<std::string_view, std::string> ImportBufReader::fill_at_least(std::size_t count) {
  // Without this cap the loop would ask for bytes with no room left and take the resulting 0 for
  // the end of the file.
  count = std::min(count, buffer_.size());
  if (end_ - begin_ < count && begin_ > 0) {
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ - begin_ < count) {
    if (before_read_) before_read_();
    auto n = source_->read(buffer_.data() + end_, buffer_.size() - end_);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    end_ += *n;
  }
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

// Going past the buffered bytes stops at their end; nothing unread in the source is skipped.
void ImportBufReader::consume(std::size_t count) { begin_ = std::min(end_, begin_ + count); }

std::expected<std::size_t, std::string> ImportBufReader::read_line(std::string& out) {
  // The largest size_t, in effect no limit.
  return read_line(out, static_cast<std::size_t>(-1));
}

// Appends to `out` without clearing it and returns the bytes added, newline included. With a limit
// above 0, a result of 0 means the end of the file. With limit 2, "ab\n" gives "ab" and the next
// call gives "\n", so a caller tells a cut line by its missing newline.
std::expected<std::size_t, std::string> ImportBufReader::read_line(std::string& out,
                                                                   std::size_t limit) {
  std::size_t total = 0;
  while (total < limit) {
    auto buf = fill_buf();
    if (!buf) return std::unexpected(buf.error());
    if (buf->empty()) return total;
    const std::size_t size = std::min(buf->size(), limit - total);
    const void* nl = std::memchr(buf->data(), '\n', size);
    const std::size_t take =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf->data()) + 1 : size;
    out.append(buf->data(), take);
    consume(take);
    total += take;
    if (nl) return total;
  }
  return total;
}

std::expected<std::string, std::string> ImportBufReader::read_to_end(std::size_t limit,
                                                                     const std::string& too_big) {
  std::string out;
  for (;;) {
    auto buf = fill_buf();
    if (!buf) return std::unexpected(buf.error());
    if (buf->empty()) return out;
    // Subtracting cannot wrap, since `out` never grows past the limit, while a sum could overflow
    // when the limit is huge. With limit 10 and 8 bytes held, 2 more are accepted and 3 are
    // refused.
    if (buf->size() > limit - out.size()) return std::unexpected(too_big);
    out.append(*buf);
    consume(buf->size());
  }
}

// --- decoding ------------------------------------------------------------------------------

std::uint32_t windows1252_code_point(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

std::string decode_windows1252(std::string_view bytes) {
  const HighTable& table = high_table();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out.append(table.bytes[b - 0x80].data(), table.size[b - 0x80]);
    }
  }
  return out;
}

// The text is judged as a whole: one invalid sequence turns all of it into Windows-1252, including
// characters that were valid UTF-8.
std::string decode_auto(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  return decode_windows1252(bytes);
}

// `replaced` moves only in the UTF-8 and UTF-16 cases; Windows-1252 gives every byte a character,
// so there is nothing to replace. Under Auto each call decides for its own text.
std::string decode_import_text(ImportEncoding encoding, std::string bytes,
                               std::uint64_t* replaced) {
  switch (encoding) {
    case ImportEncoding::Auto: return decode_auto(std::move(bytes));
    case ImportEncoding::Windows1252: {
      // ASCII needs no conversion; most fields are.
      if (std::all_of(bytes.begin(), bytes.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
      return decode_windows1252(bytes);
    }
    // UTF-16 input has already become UTF-8 in ImportTranscodingReader, so it is treated as such
    // here.
    case ImportEncoding::Utf8:
    case ImportEncoding::Utf16Le:
    case ImportEncoding::Utf16Be: return utf8_replacing(std::move(bytes), replaced);
  }
  return bytes;
}

// The byte order marks are tried first, then the first sequence that is not UTF-8 decides for
// Windows-1252. Empty and pure ASCII heads give Utf8. `full` says that the head may have been cut
// by the read limit.
ImportEncoding detect_import_encoding_of(std::string_view head, bool full) {
  if (head.size() >= 2) {
    if (head[0] == '\xFF' && head[1] == '\xFE') return ImportEncoding::Utf16Le;
    if (head[0] == '\xFE' && head[1] == '\xFF') return ImportEncoding::Utf16Be;
  }
  std::size_t i = 0;
  while (i < head.size()) {
    const auto b = static_cast<unsigned char>(head[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t n = decode_utf8(head, i, cp);
    if (n > 0) {
      i += n;
      continue;
    }
    // The limit may have cut the last character: a lead byte whose continuation bytes run
    // to the end of the read.
    if (full) {
      // The length the lead byte promises; 0 for a byte that cannot start a character. A head
      // ending in E2 82 needs 3 bytes and has 2, and 82 is a continuation byte, so the answer is
      // Utf8.
      const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      if (need > 0 && i + need > head.size()) {
        bool continuation = true;
        for (std::size_t k = i + 1; k < head.size(); ++k) {
          if ((static_cast<unsigned char>(head[k]) & 0xC0) != 0x80) continuation = false;
        }
        if (continuation) return ImportEncoding::Utf8;
      }
    }
    return ImportEncoding::Windows1252;
  }
  return ImportEncoding::Utf8;
}

std::expected<ImportEncoding, std::string> detect_import_encoding(const std::string& path) {
  auto file = ImportFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::string head(kImportEncodingSniff, '\0');
  std::size_t got = 0;
  // One read may bring less than asked, and a short head would be taken for the whole file.
  while (got < head.size()) {
    auto n = (*file)->read(head.data() + got, head.size() - got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  head.resize(got);
  return detect_import_encoding_of(head, got == kImportEncodingSniff);
}

// A UTF-16 choice is returned without opening the file. Any other choice, apart from Auto for CSV,
// which is detected from a longer head, gives way to a UTF-16 byte order mark. Auto can come back
// for formats other than CSV.
std::expected<ImportEncoding, std::string> import_read_encoding(const ImportOptions& options,
                                                                const std::string& path) {
  if (options.format == ImportFormat::Csv && options.encoding == ImportEncoding::Auto)
    return detect_import_encoding(path);
  if (options.encoding == ImportEncoding::Utf16Le || options.encoding == ImportEncoding::Utf16Be)
    return options.encoding;
  auto file = ImportFile::open(path);
  if (!file) return std::unexpected(file.error());
  char head[2] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    auto n = (*file)->read(head + got, sizeof head - got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  const ImportEncoding bom = detect_import_encoding_of(std::string_view(head, got), false);
  // Two bytes are too few to tell the other encodings apart, so any answer but UTF-16 is dropped.
  if (got == 2 && (bom == ImportEncoding::Utf16Le || bom == ImportEncoding::Utf16Be)) return bom;
  return options.encoding;
}

std::expected<OpenedImportFile, std::string> open_import_file(
    const std::string& path, ImportEncoding encoding, std::size_t buffer,
    std::shared_ptr<ImportProgress> progress) {
  auto file = ImportFile::open(path);
  if (!file) return std::unexpected(file.error());
  OpenedImportFile out;
  // Size and identity are taken before the file is moved into its source, which leaves `file`
  // empty.
  out.size = (*file)->size();
  out.identity = (*file)->identity();
  std::unique_ptr<ImportByteSource> source;
  // The transcoder counts its own progress, so it is not wrapped in a CountingReader, which would
  // count each byte twice.
  if (encoding == ImportEncoding::Utf16Le || encoding == ImportEncoding::Utf16Be) {
    source = import_transcoding_reader(std::move(*file), encoding == ImportEncoding::Utf16Be,
                                       std::move(progress));
  } else if (progress) {
    source = std::make_unique<CountingReader>(std::move(*file), std::move(progress));
  } else {
    source = std::move(*file);
  }
  out.reader = std::make_unique<ImportBufReader>(std::move(source), buffer);
  return out;
}

}  // namespace tavoln::db
