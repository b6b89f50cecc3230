// Reading pasted tab-separated text and writing copies.
#include "components/grid_copy/tsv.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Checks that tab-separated text is split into rows of fields, and that rows are written so the
// parser reads them back unchanged. A quote opens a quoted field only at the field's start, and
// only if its closing quote is followed by a tab, a line feed or the end; otherwise the quotes are
// plain characters. A final line feed starts one more row, holding one empty field.
struct Case {
  const char* name;
  std::string text;
  Rows want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseTsv : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTsv, ReadsRowsOfFields) { EXPECT_EQ(parse_tsv(GetParam().text), GetParam().want); }

// The last argument turns each name into part of the test's name, so names must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTsv,
    ::testing::Values(
        Case{"Empty", "", {{""}}}, Case{"OneField", "a", {{"a"}}},
        Case{"Block", "a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},
        Case{"TrailingTab", "a\t", {{"a", ""}}}, Case{"TrailingLineFeed", "a\n", {{"a"}, {""}}},
        Case{"QuotedWithDoubledQuoteAndLineFeed", "\"x\"\"y\nz\"\tw", {{"x\"y\nz", "w"}}},
        Case{"QuotedAtTheEnd", "a\t\"b\tc\"", {{"a", "b\tc"}}},
        Case{"QuotedBeforeLineFeed", "\"p\nq\"\nr", {{"p\nq"}, {"r"}}},
        Case{"QuoteInsidePlainField", "ab\"c\td", {{"ab\"c", "d"}}},
        Case{"UnclosedQuoteIsPlain", "\"abc\tdef", {{"\"abc", "def"}}},
        Case{"UnclosedQuoteSpanningLines", "\"abc\nd", {{"\"abc"}, {"d"}}},
        Case{"TextAfterClosingQuoteIsPlain", "\"a\"b\tc", {{"\"a\"b", "c"}}},
        Case{"LoneQuote", "\"", {{"\""}}}, Case{"EmptyQuoted", "\"\"\tx", {{"", "x"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitTsvField, StopsAtTheFirstTabOrLineFeed) {
  const TsvSplit s = split_tsv_field("ab\tcd\nef");
  EXPECT_EQ(s.field, "ab");
  EXPECT_EQ(s.separator, '\t');
  // Only the first separator is consumed; the later line feed stays in the rest.
  EXPECT_EQ(s.rest, "cd\nef");
  const TsvSplit last = split_tsv_field("end");
  EXPECT_EQ(last.field, "end");
  // No separator means the text ended, which an empty rest alone couldn't tell from "end\t".
  EXPECT_FALSE(last.separator);
}

TEST(WriteTsv, QuotesFieldsThatWouldBreakTheTable) {
  EXPECT_EQ(
      write_tsv(std::vector<std::string>{"a", "b"}, {{"1", "x\ty"}, {"say \"hi\"", "l1\nl2"}}),
      "a\tb\n1\t\"x\ty\"\n\"say \"\"hi\"\"\"\t\"l1\nl2\"");
  // Without a header the output starts at the first row, and an empty row adds nothing after its
  // line feed.
  EXPECT_EQ(write_tsv(std::nullopt, {{"cr\r"}, {}}), "\"cr\r\"\n");
  EXPECT_EQ(write_tsv(std::vector<std::string>{"only"}, {}), "only");
}

TEST(WriteTsv, ReadsBackThroughTheParser) {
  const Rows rows = {{"a\"b", "c\nd", ""}, {"\"", "x\ty", "plain"}};
  EXPECT_EQ(parse_tsv(write_tsv(std::nullopt, rows)), rows);
}

}  // namespace
}  // namespace tavoln::ui
