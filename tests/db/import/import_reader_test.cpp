// Import text decoding, encoding detection, the UTF-16 transcoder and the buffered reader,
// over real files where the detection reads them.
#include "db/import/import_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "db/base/utf8.h"
#include "db/import/import_fakes.h"

namespace tavoln::db {
namespace {

using test::StringSource;
using test::write_temp_file;

// Checks how the bytes of an import become UTF-8 text, from single pieces up to opened files. The
// helpers build both sides of a comparison: one encodes a code point for the expected text, one
// lays out UTF-16 bytes in either order, and one pulls such bytes through the transcoding reader
// and the buffered reader stacked on it. Detection is run on temporary files, because it takes a
// path.
std::string utf8(std::uint32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

TEST(ImportDecoding, Windows1252Table) {
  struct Case {
    unsigned char byte;
    std::uint32_t want;
  };
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1252 and come out as the control
  // code of the same number. From 0xA0 up, as in ASCII, the byte equals the code point; only the
  // range between needs a table, such as 0x80 for the euro sign.
  const Case cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
                        {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0x8A, 0x0160},
                        {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x41, 0x41}};
  for (const Case& c : cases) {
    EXPECT_EQ(decode_import_text(ImportEncoding::Windows1252, std::string(1, char(c.byte))),
              utf8(c.want))
        << int(c.byte);
  }
}

TEST(ImportDecoding, PiecesByEncoding) {
  // A lone 0xE9 is é in Windows-1252, but in UTF-8 it opens a three-byte sequence that the text
  // does not finish.
  const std::string cafe = "Caf\xE9";
  EXPECT_EQ(decode_import_text(ImportEncoding::Windows1252, cafe), "Café");
  std::uint64_t replaced = 0;
  EXPECT_EQ(decode_import_text(ImportEncoding::Utf8, cafe, &replaced), "Caf\xEF\xBF\xBD");
  EXPECT_EQ(replaced, 1u);
  EXPECT_EQ(decode_import_text(ImportEncoding::Utf8, "Café", &replaced), "Café");
  // Still 1 after a clean piece: the count adds up over calls and is not reset by them.
  EXPECT_EQ(replaced, 1u);
  // One invalid byte turns the whole piece into Windows-1252, its UTF-8 pair included.
  EXPECT_EQ(decode_auto("\xC3\xA9 \xE9"), "Ã© é");
  EXPECT_EQ(decode_auto("ação"), "ação");
}

TEST(ImportDecoding, DetectsFileEncodings) {
  const std::string mib8(kImportEncodingSniff, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    ImportEncoding want;
  };
  std::string cut = mib8;
  // The last byte the sniff sees is the first half of é, with its second half just outside. That
  // still counts as UTF-8, while in short_cut the file itself ends after such a byte and is taken
  // for Windows-1252.
  cut[cut.size() - 1] = '\xC3';  // "é" cut by the limit
  cut += "\xA9 and more";
  std::string late = mib8 + "\xE9";  // a Windows-1252 byte after the sniff
  // The explicit length in the first case keeps the zero byte, which would otherwise end the
  // string. The bytes after its mark are an unpaired surrogate, so the mark alone decides.
  const Case cases[] = {
      {"le", std::string("\xFF\xFE\x00\xD8", 4), ImportEncoding::Utf16Le},
      {"be", "\xFE\xFF", ImportEncoding::Utf16Be},
      {"bom8", "\xEF\xBB\xBFid", ImportEncoding::Utf8},
      {"ascii", "a,b\n1,2\n", ImportEncoding::Utf8},
      {"latin", "nome\nJos\xE9\n", ImportEncoding::Windows1252},
      {"short_cut", std::string(99, 'a') + "\xC3", ImportEncoding::Windows1252},
      {"cut_at_limit", cut, ImportEncoding::Utf8},
      {"late_byte", late, ImportEncoding::Utf8},
      {"empty", "", ImportEncoding::Utf8},
  };
  for (const Case& c : cases) {
    const auto path = write_temp_file(std::string("imp_detect_") + c.name, c.bytes);
    auto got = detect_import_encoding(path.string());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  auto missing = detect_import_encoding("/nonexistent/imp_detect.csv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Não foi possível abrir /nonexistent/imp_detect.csv: "))
      << missing.error();
}

// Adds no byte-order mark; a caller that wants one puts U+FEFF in the text. For é the bytes are E9
// 00 in little endian and 00 E9 in big endian.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string out;
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// The step sets how many bytes the source hands out per read, so a small one splits units and
// pairs. Progress may be null. A failed read is reported here and gives an empty string.
std::string transcode(std::string raw, bool big_endian, std::shared_ptr<ImportProgress> progress,
                      std::size_t step = 1 << 20) {
  ImportBufReader reader(
      import_transcoding_reader(std::make_unique<StringSource>(std::move(raw), step), big_endian,
                                std::move(progress)),
      kImportAnalysisBuffer);
  auto all = reader.read_to_end(kImportScriptLimit, "");
  EXPECT_TRUE(all) << all.error();
  return all.value_or("");
}

TEST(ImportDecoding, TranscodesUtf16) {
  // A surrogate pair whose halves straddle the 16 KiB read: 8191 units, then the pair.
  std::u16string text(kImportTranscodeRead / 2 - 1, u'x');
  text += u"\U0001F600é";
  for (bool be : {false, true}) {
    auto progress = std::make_shared<ImportProgress>();
    const std::string raw = utf16(text, be);
    const std::string got = transcode(raw, be, progress);
    EXPECT_EQ(got, std::string(kImportTranscodeRead / 2 - 1, 'x') + "\U0001F600é") << be;
    // Progress counts raw bytes, not text: 8194 units make 16388 bytes, while the UTF-8 result has
    // 8197.
    EXPECT_EQ(progress->done.load(), raw.size());
    EXPECT_EQ(progress->replaced.load(), 0u);
  }
  // The byte-order mark stays; an odd last byte gives one U+FFFD, counted.
  auto progress = std::make_shared<ImportProgress>();
  // The expected literal is split after the mark because a hex escape swallows the hex digits that
  // follow it, and a and b are hex digits.
  EXPECT_EQ(transcode(utf16(u"\uFEFFab", false) + "c", false, progress),
            "\xEF\xBB\xBF"
            "ab\xEF\xBF\xBD");
  EXPECT_EQ(progress->replaced.load(), 1u);
  // Unpaired surrogates, and a unit after an unpaired high one converted on its own; a high
  // surrogate at the very end. Reads of 3 bytes split every pair.
  EXPECT_EQ(transcode(utf16(u"\xDC00"
                            "a\xD800"
                            "b\xD800",
                            false),
                      false, nullptr, 3),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(ImportDecoding, BufferedReaderLines) {
  // Reads of three bytes cut "bb" and "last" in two, so a line has to be put together over several
  // reads.
  auto reader = test::string_reader("a\nbb\r\n\nlast", 16, 3);
  std::string line;
  std::vector<std::string> lines;
  for (;;) {
    line.clear();
    auto n = reader->read_line(line);
    ASSERT_TRUE(n);
    // An empty line still counts its line end, so zero can only mean the end of the input.
    if (*n == 0) break;
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "bb\r\n", "\n", "last"}));
}

TEST(ImportDecoding, BomSniffReadsOnOverShortReads) {
  auto reader = test::string_reader(
      "\xEF\xBB\xBF"
      "abc",
      16, 1);
  // One byte arrives per read, so this takes three reads. Filling does not consume: the mark stays
  // in front until consume drops it.
  EXPECT_EQ(reader->fill_at_least(3).value(), "\xEF\xBB\xBF");
  reader->consume(3);
  EXPECT_EQ(reader->read_to_end(kImportScriptLimit, "").value(), "abc");
  auto small = test::string_reader("ab", 16, 1);
  // Input shorter than asked for is not an error, so a caller must check the length it got.
  EXPECT_EQ(small->fill_at_least(3).value(), "ab");
}

TEST(ImportDecoding, ReadEncodingSniffsBomInEveryFormat) {
  const auto le = write_temp_file("imp_bom_le", utf16(u"\uFEFF[]", false));
  const auto plain = write_temp_file("imp_bom_plain", "[]");
  for (ImportFormat format :
       {ImportFormat::Json, ImportFormat::Jsonl, ImportFormat::Sql, ImportFormat::Csv}) {
    ImportOptions options;
    options.format = format;
    EXPECT_EQ(import_read_encoding(options, le.string()).value(), ImportEncoding::Utf16Le);
    // Without a mark the formats differ: CSV has its content sniffed and plain ASCII gives Utf8,
    // the others stay at Auto.
    EXPECT_EQ(import_read_encoding(options, plain.string()).value(),
              format == ImportFormat::Csv ? ImportEncoding::Utf8 : ImportEncoding::Auto);
  }
  auto opened = open_import_file(le.string(), ImportEncoding::Utf16Le, kImportRunBuffer);
  ASSERT_TRUE(opened);
  // The size is that of the file, three units of two bytes, not of the five bytes of text read
  // from it.
  EXPECT_EQ(opened->size, 6u);
  EXPECT_EQ(opened->reader->read_to_end(kImportScriptLimit, "").value(), "\xEF\xBB\xBF[]");
}

}  // namespace
}  // namespace tavoln::db
