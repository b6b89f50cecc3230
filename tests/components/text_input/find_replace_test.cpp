// Find, replace and format over the editor model.
#include "components/text_input/find_replace.h"

#include <gtest/gtest.h>

#include "components/text_input/model_support.h"

namespace tavoln::ui {
namespace {

using testing::Harness;

// The third argument turns case sensitivity on: of the three letters in "a A a", the strict search
// drops the capital and finds two.
TEST(FindMatches, CaseAndCharacterBoundaries) {
  EXPECT_EQ(find_matches("a A a", "a", false).size(), 3u);
  EXPECT_EQ(find_matches("a A a", "a", true).size(), 2u);
  // The search resumes at the end of a match, so matches do not overlap: "aa" is found at 0 and 2
  // but not at 1.
  EXPECT_EQ(find_matches("aaaa", "aa", true), (std::vector<ByteRange>{{0, 2}, {2, 4}}));
  EXPECT_TRUE(find_matches("abc", "", false).empty());
  // "\xA9" is the second byte of "é": never a match inside a character.
  EXPECT_TRUE(find_matches("\xC3\xA9", "\xA9", true).empty());
}

TEST(FindReplace, NextAndPreviousWrapAround) {
  Harness h(true);
  h.input.set_text("a A a");
  h.input.select_range(0, 0);
  // Direction 0 takes the match at the caret itself, 1 the next and -1 the previous. With matches
  // at 0, 2 and 4, three steps forward from 0 give 2, 4 and then 0 by wrapping.
  select_match(h.input, "a", false, 0);
  EXPECT_EQ(h.input.selection, (ByteRange{0, 1}));
  std::vector<std::size_t> starts;
  for (int i = 0; i < 3; ++i) {
    select_match(h.input, "a", false, 1);
    starts.push_back(h.input.selection.start);
  }
  EXPECT_EQ(starts, (std::vector<std::size_t>{2, 4, 0}));
  starts.clear();
  for (int i = 0; i < 3; ++i) {
    select_match(h.input, "a", false, -1);
    starts.push_back(h.input.selection.start);
  }
  EXPECT_EQ(starts, (std::vector<std::size_t>{4, 2, 0}));
}

TEST(FindReplace, ReplaceCurrentOnlyReplacesAnExactSelection) {
  Harness h(true);
  h.input.set_text("a a");
  h.input.select_range(1, 1);
  replace_current(h.input, "a", "aa", false);
  EXPECT_EQ(h.input.text, "a a");  // not on a match: only moves
  EXPECT_EQ(h.input.selection, (ByteRange{2, 3}));
  h.input.select_range(0, 1);
  // The inserted "aa" holds matches of its own at 0 and 1. The search goes on behind it, to the
  // old letter at 2, which the longer replacement pushed to 3.
  replace_current(h.input, "a", "aa", false);
  EXPECT_EQ(h.input.text, "aa a");
  EXPECT_EQ(h.input.selection, (ByteRange{3, 4}));  // the old second letter, not the insertion
  h.act("Undo");
  EXPECT_EQ(h.input.text, "a a");
}

TEST(FindReplace, ReplaceAllIsOneStepWithItsMessage) {
  Harness h(true);
  h.input.set_text("x y x");
  EXPECT_EQ(replace_all_matches(h.input, "x", "zz", true),
            "2 ocorrências substituídas (Ctrl+Z desfaz)");
  EXPECT_EQ(h.input.text, "zz y zz");
  EXPECT_EQ(replace_all_matches(h.input, "y", "w", true),
            "1 ocorrência substituída (Ctrl+Z desfaz)");
  // No match gives an empty result and leaves no undo step; otherwise the two undos below would
  // stop at "zz y zz".
  EXPECT_FALSE(replace_all_matches(h.input, "q", "w", true));
  h.act("Undo");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "x y x");
}

TEST(FindReplace, SeedIsASingleLineSelection) {
  Harness h(true);
  h.input.set_text("select\nfrom");
  h.input.select_range(0, 6);
  EXPECT_EQ(find_seed(h.input), "select");
  // Bytes 0 to 9 are "select\nfr": the range crosses the line feed, so it gives no seed.
  h.input.select_range(0, 9);
  EXPECT_FALSE(find_seed(h.input));
}

TEST(FormatEditorSql, BlankDoesNothingSelectionIsOneStep) {
  Harness h(true);
  h.input.set_text("   \n ");
  EXPECT_FALSE(format_editor_sql(h.input));
  EXPECT_TRUE(h.input.undo_stack.empty());
  h.input.set_text("select a from t where b = 1");
  EXPECT_TRUE(format_editor_sql(h.input));
  std::string once = h.input.text.str();
  EXPECT_NE(once, "select a from t where b = 1");
  EXPECT_TRUE(format_editor_sql(h.input));  // already formatted: unchanged, still reported
  EXPECT_EQ(h.input.text, once);
  // One undo goes straight back to the unformatted text, so the second format call, which changed
  // nothing, added no step.
  h.act("Undo");
  EXPECT_EQ(h.input.text, "select a from t where b = 1");
  h.input.set_text("x;\nselect a from t where b = 1");
  h.input.select_range(3, h.input.text.size());
  format_editor_sql(h.input);
  EXPECT_EQ(h.input.text.substr(0, 3), "x;\n");
  EXPECT_NE(h.input.text.back(), '\n');
  h.act("Undo");
  EXPECT_EQ(h.input.text, "x;\nselect a from t where b = 1");
}

}  // namespace
}  // namespace tavoln::ui
