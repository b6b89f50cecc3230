// Grapheme, word, line and UTF-16 offsets of editor text.
#include "components/syntax/boundaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavoln::ui {
namespace {

// Checks offset arithmetic on UTF-8 text, where positions go in and come out as byte offsets and
// are compared with positions counted by hand. The grapheme, word and line tests move a caret from
// a given offset and check where it lands, including at both ends of the text. The UTF-16 test
// converts ranges in both directions between byte offsets and code units. The functions take the
// text and offsets as arguments, so the tests share no state and can run in any order.
struct ClusterCase {
  const char* name;
  std::string text;  // one cluster between "a" and "b"
};

TEST(GraphemeBoundaries, ClustersAreCrossedInOneStep) {
  const std::vector<ClusterCase> cases = {
      {"combining acute",
       "a"
       "e\xCC\x81"
       "b"},
      {"two combining marks",
       "a"
       "o\xCC\x88\xCC\x81"
       "b"},
      {"skin tone",
       "a"
       "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
       "b"},
      {"flag pair",
       "a"
       "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"
       "b"},
      {"zwj family",
       "a"
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
       "b"},
      {"hangul jamo",
       "a"
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"
       "b"},
  };
  for (const auto& c : cases) {
    // The closing "b" is one byte, so the cluster spans [1, end). "a", "e\xCC\x81", "b" is 5
    // bytes, which gives end 4.
    std::size_t end = c.text.size() - 1;
    EXPECT_EQ(next_grapheme_boundary(c.text, 1), end) << c.name;
    EXPECT_EQ(previous_grapheme_boundary(c.text, end), 1u) << c.name;
    // From inside the cluster both ways land on its edges.
    EXPECT_EQ(next_grapheme_boundary(c.text, 2), end) << c.name;
    EXPECT_EQ(previous_grapheme_boundary(c.text, end - 1), 1u) << c.name;
  }
  // "a" takes byte 0 and the accented "e" bytes 1 to 3, so the flag starts at 4. Its two code
  // points add a single start.
  EXPECT_EQ(grapheme_starts("a"
                            "e\xCC\x81"
                            "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"),
            (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(next_grapheme_boundary("", 0), 0u);
  EXPECT_EQ(previous_grapheme_boundary("abc", 0), 0u);
  EXPECT_EQ(next_grapheme_boundary("abc", 3), 3u);
}

TEST(WordMovement, JoinedTokensAreOneSegment) {
  struct Case {
    std::string text;
    std::size_t from, left, right;
  };
  // Offset 9 is the "t" of "table", yet both moves treat "schema.table" (2 to 14) as one word.
  // Moving right from 0 in "  foo  bar" skips the spaces and stops at the word's end, 5.
  const std::vector<Case> cases = {
      {"x schema.table y", 9, 2, 14}, {"x first_name y", 5, 2, 12}, {"x 3.14 y", 4, 2, 6},
      {"  foo  bar", 0, 0, 5},        {"  foo  bar", 5, 2, 10},     {"f(a, b)", 7, 6, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_left_target(c.text, c.from), c.left) << c.text << " @" << c.from;
    EXPECT_EQ(word_right_target(c.text, c.from), c.right) << c.text << " @" << c.from;
  }
}

TEST(WordMovement, WordLeftWalksPunctuationAsStops) {
  std::string t = "SELECT a.b, c";
  std::vector<std::size_t> stops;
  // The loop ends only if every call moves left; a target equal to c would repeat forever.
  for (std::size_t c = t.size(); c > 0;) {
    c = word_left_target(t, c);
    stops.push_back(c);
  }
  // The comma at 10 is a stop of its own, while the dot is not: "a.b" is crossed in one step to 7.
  EXPECT_EQ(stops, (std::vector<std::size_t>{12, 10, 7, 0}));
}

TEST(LineOffsets, HomeTogglesBetweenIndentAndLineStart) {
  std::string t = "x\n    select";
  EXPECT_EQ(line_home_offset(t, 10), 6u);
  EXPECT_EQ(line_home_offset(t, 6), 2u);
  EXPECT_EQ(line_home_offset(t, 2), 6u);
  // With nothing but spaces on the line, the indent ends at the line break, so the toggle runs
  // between 5 and 2.
  std::string blank = "a\n   \nb";
  EXPECT_EQ(line_home_offset(blank, 3), 5u);
  EXPECT_EQ(line_home_offset(blank, 5), 2u);
  EXPECT_EQ(line_end_offset(t, 3), t.size());
  EXPECT_EQ(line_end_offset(t, 0), 1u);
}

TEST(Utf16Mapping, SurrogatePairsCountTwice) {
  std::string t =
      "a\xF0\x9F\x98\x80"
      "b";  // a😀b
  // Bytes 1+4+1 become units 1+2+1, so 6 bytes map to 4 units.
  EXPECT_EQ(utf16_range_from_bytes(t, 0, 6), (std::pair<std::size_t, std::size_t>{0, 4}));
  EXPECT_EQ(byte_range_from_utf16(t, 1, 3), (std::pair<std::size_t, std::size_t>{1, 5}));
  // Between the two units of the pair maps after the character.
  EXPECT_EQ(byte_range_from_utf16(t, 2, 2), (std::pair<std::size_t, std::size_t>{5, 5}));
  // An end beyond the text is clamped to its byte size.
  EXPECT_EQ(byte_range_from_utf16(t, 0, 100), (std::pair<std::size_t, std::size_t>{0, 6}));
  EXPECT_EQ(utf16_range_from_bytes("", 0, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(utf16_length("\xC3\xA9"
                         "\xE3\x81\x8B"),
            2u);
}

}  // namespace
}  // namespace tavoln::ui
