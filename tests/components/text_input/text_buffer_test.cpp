// The gap buffer under TextInput: every read answers as a plain string would, wherever the
// gap was left, and the gap moves only as far as a read or an edit needs.
#include "components/text_input/text_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/text_input/find_replace.h"
#include "components/text_input/model_support.h"
#include "components/text_input/text_input.h"

namespace tavoln::ui {
namespace {

using testing::Harness;

void expect_same(const TextBuffer& b, const std::string& want, const std::string& where) {
  ASSERT_EQ(b.size(), want.size()) << where;
  ASSERT_EQ(b.substr(0), want) << where;
  for (std::size_t i = 0; i < want.size(); i += 1 + want.size() / 50)
    ASSERT_EQ(b[i], want[i]) << where << " at " << i;
  ASSERT_TRUE(b == want) << where;
}

// Edits at the start, in the middle and at the end, each followed by a read of another kind:
// the bytes stay right and the gap sits where the edit or the read left it.
TEST(TextBuffer, EditsAndReadsMoveTheGapOnlyAsFarAsNeeded) {
  struct Case {
    const char* name;
    std::size_t pos, len;
    std::string bytes;
    std::string want;
    std::size_t gap_after_edit;
  };
  const std::string base = "0123456789abcdefghij";
  const std::vector<Case> cases = {
      {"insert at start", 0, 0, "XY", "XY0123456789abcdefghij", 2},
      {"insert in middle", 10, 0, "XY", "0123456789XYabcdefghij", 12},
      {"insert at end", 20, 0, "XY", "0123456789abcdefghijXY", 22},
      {"delete at start", 0, 3, "", "3456789abcdefghij", 0},
      {"delete in middle", 8, 4, "", "01234567cdefghij", 8},
      {"delete at end", 17, 3, "", "0123456789abcdefg", 17},
      {"replace in middle", 5, 5, "-", "01234-abcdefghij", 6},
      {"grow past the gap", 7, 1, std::string(300, 'z'),
       "0123456" + std::string(300, 'z') + "89abcdefghij", 307},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer b(base);
    // A first edit elsewhere leaves a gap to move.
    b.replace(15, 0, "!");
    std::string want = base;
    want.insert(15, "!");
    b.replace(15, 1, "");
    want.erase(15, 1);
    b.replace(c.pos, c.len, c.bytes);
    want.replace(c.pos, c.len, c.bytes);
    EXPECT_EQ(want, c.want);
    expect_same(b, want, c.name);
    EXPECT_EQ(b.gap_position(), c.gap_after_edit);
    // Reads on one side of the gap leave it; a slice across it moves it to the nearer side.
    const std::size_t g = b.gap_position();
    if (g >= 2) {
      EXPECT_EQ(b.slice(0, 2), want.substr(0, 2));
    }
    if (g + 2 <= want.size()) {
      EXPECT_EQ(b.slice(g, 2), want.substr(g, 2));
    }
    EXPECT_EQ(b.gap_position(), g);
    EXPECT_EQ(b.head(g), want.substr(0, g));
    EXPECT_EQ(b.gap_position(), g);
    if (g >= 1 && g + 3 <= want.size()) {
      EXPECT_EQ(b.slice(g - 1, 4), want.substr(g - 1, 4));
      EXPECT_EQ(b.gap_position(), g - 1);
      EXPECT_EQ(b.head(g + 2), want.substr(0, g + 2));
      EXPECT_EQ(b.gap_position(), g + 2);
    }
    EXPECT_EQ(b.view(), want);
    EXPECT_EQ(b.gap_position(), want.size());
    expect_same(b, want, c.name);
  }
}

// Searching and comparing read both sides of the gap without moving it, and find a needle
// that the gap cuts in two.
TEST(TextBuffer, FindAndCompareAcrossTheGap) {
  TextBuffer b(std::string("SELECT a FROM t;\nSELECT b FROM u;\n"));
  b.replace(20, 0, "xyz");  // the gap now follows "SELExyz"
  const std::string want = "SELECT a FROM t;\nSELxyzECT b FROM u;\n";
  ASSERT_EQ(b.gap_position(), 23u);
  EXPECT_EQ(b.find('\n', 0), 16u);
  EXPECT_EQ(b.find('\n', 17), want.find('\n', 17));
  EXPECT_EQ(b.find('E', 21), want.find('E', 21));  // the first byte after the gap
  EXPECT_EQ(b.find('q', 0), TextBuffer::npos);
  EXPECT_EQ(b.find('\n', want.size()), TextBuffer::npos);
  EXPECT_EQ(b.substr(21, 5), "yzECT");
  EXPECT_TRUE(b == want);
  EXPECT_FALSE(b == "SELECT a FROM t;\nSELxyzECT b FROM v;\n");
  EXPECT_EQ(b.gap_position(), 23u);
  // A needle across the gap, through the find bar's search.
  EXPECT_EQ(find_matches(b, "xyzECT", true), (std::vector<ByteRange>{{20, 26}}));
  EXPECT_EQ(b.view(), want);
}

// A long random run of edits and reads of every kind against a plain string.
TEST(TextBuffer, RandomEditsAndReadsMatchAString) {
  std::mt19937 rng(11);
  std::string want;
  TextBuffer b;
  const std::vector<std::string> inserts = {"a", "bc", "\n", "\xC3\xA7", std::string(70, 'w'), ""};
  for (int step = 0; step < 3000; ++step) {
    const std::size_t n = want.size();
    const std::size_t pos = n == 0 ? 0 : rng() % (n + 1);
    const std::size_t len = std::min(n - pos, static_cast<std::size_t>(rng() % 4));
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        const std::string& ins = inserts[rng() % inserts.size()];
        b.replace(pos, len, ins);
        want.replace(pos, len, ins);
        break;
      }
      case 3: ASSERT_EQ(b.slice(pos, len + 5), want.substr(pos, len + 5)) << step; break;
      case 4: ASSERT_EQ(b.head(pos + 3), want.substr(0, pos + 3)) << step; break;
      case 5: ASSERT_EQ(b.find('\n', pos), want.find('\n', pos)) << step; break;
      case 6: b.reserve_gap(); break;
      case 7: b.move_gap_toward(pos, 1 + rng() % 8); break;
    }
    if (step % 97 == 0) expect_same(b, want, "step " + std::to_string(step));
  }
  EXPECT_EQ(b.view(), want);
  b = std::string("new");
  expect_same(b, "new", "replaced whole");
}

// Room made ahead and the gap walked to a place in steps: the text reads the same at every
// step, and an edit there afterwards neither grows the store nor moves a byte.
TEST(TextBuffer, RoomAndStepsAheadLeaveTheNextEditNothingToMove) {
  std::string want;
  for (int i = 0; want.size() < 100000; ++i) want += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::size_t target;
    std::size_t step;
  };
  const std::vector<Case> cases = {
      {"middle in big steps", want.size() / 2, 30000},
      {"start in small steps", 0, 7000},
      {"end at once", want.size(), want.size()},
      {"near the end", want.size() - 3, 1},
  };
  for (const Case& c : cases) {
    TextBuffer b(want);
    b.reserve_gap();
    EXPECT_GE(b.gap_room(), want.size() / 8) << c.name;
    EXPECT_EQ(b.gap_position(), want.size()) << c.name;
    expect_same(b, want, c.name);
    const std::size_t far = want.size() - c.target;
    std::size_t steps = 1;
    while (!b.move_gap_toward(c.target, c.step)) {
      ++steps;
      ASSERT_LE(steps, far / c.step + 1) << c.name;
    }
    EXPECT_EQ(steps, std::max<std::size_t>(1, (far + c.step - 1) / c.step)) << c.name;
    EXPECT_EQ(b.gap_position(), c.target) << c.name;
    const std::size_t room = b.gap_room();
    b.replace(c.target, 0, "xyz");
    std::string edited = want;
    edited.replace(c.target, 0, "xyz");
    EXPECT_EQ(b.gap_room(), room - 3) << c.name;
    EXPECT_EQ(b.gap_position(), c.target + 3) << c.name;
    expect_same(b, edited, c.name);
    // Room made again where the gap lies keeps it there.
    b.reserve_gap();
    EXPECT_EQ(b.gap_position(), c.target + 3) << c.name;
    expect_same(b, edited, c.name);
  }
}

// The editor over the buffer: typing in the middle of a long script keeps the gap at the
// caret, multi-byte characters are stepped over whole on either side of it, and undo and
// redo bring back every state although reads moved the gap in between.
TEST(TextBuffer, EditorTypesStepsAndUndoesThroughTheGap) {
  Harness h(true);
  std::string script;
  for (int i = 0; i < 4000; ++i)
    script += "SELECT a\xC3\xA7\xC3\xA3o FROM t; -- " + std::to_string(i) + "\n";
  h.input.set_text(script);
  const std::size_t mid = script.find('\n', script.size() / 2) + 1;
  h.input.select_range(mid, mid);
  h.type("x");
  h.type("y");
  EXPECT_EQ(h.input.text.gap_position(), mid + 2);
  std::string want = script;
  want.insert(mid, "xy");
  // Typing reads near the caret only: the gap stays there, far from the end.
  EXPECT_LT(h.input.text.gap_position(), want.size() - 1000);
  // Over "ação" to the right of the caret: each step lands on a character boundary.
  h.input.select_range(mid + 2 + 8, mid + 2 + 8);
  const std::vector<std::size_t> rights = {mid + 2 + 10, mid + 2 + 12, mid + 2 + 13};
  for (std::size_t r : rights) {
    h.act("Right");
    EXPECT_EQ(h.input.caret(), r);
  }
  h.advance(1000);
  h.type("\xC3\xA9");  // "é" after "ação"
  want.insert(mid + 2 + 13, "\xC3\xA9");
  h.act("Left");
  EXPECT_EQ(h.input.caret(), mid + 2 + 13);
  h.act("Left");
  EXPECT_EQ(h.input.caret(), mid + 2 + 12);
  h.advance(1000);
  h.act("Backspace");  // the "ã" before the caret, two bytes at once
  want.erase(mid + 2 + 10, 2);
  EXPECT_TRUE(h.input.text == want);
  // A whole read moves the gap to the end; undo and redo still restore every state.
  EXPECT_EQ(h.input.text.view().size(), want.size());
  std::vector<std::string> states{want};
  while (!h.input.undo_stack.empty()) {
    h.act("Undo");
    states.push_back(h.input.text.str());
    h.input.text.head(h.input.text.size() / 3);
  }
  EXPECT_EQ(states.back(), script);
  for (auto it = states.rbegin() + 1; it != states.rend(); ++it) {
    h.act("Redo");
    EXPECT_TRUE(h.input.text == *it);
  }
}

}  // namespace
}  // namespace tavoln::ui
