// TextInput model: loading text, edits, undo grouping, commands, movement, input
// method, completion popup state and pointer selection, without widgets.
#include "components/text_input/text_input.h"

#include <gtest/gtest.h>

#include <random>

#include "components/syntax/boundaries.h"
#include "components/text_input/model_support.h"

namespace tavoln::ui {
namespace {

using testing::Harness;
using Kind = TextInputEvent::Kind;

// Hit testing of a left-to-right row searches; it must answer what the scan of a row in any
// order answers, at glyph edges, between them, before the first and past the last.
TEST(ShapedLineHit, SearchAnswersAsTheScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // Each round builds a row with glyph indices 1 to 4 bytes apart and x positions 0, 4.5 or 9 px
    // apart. The x values never fall, which is what a search by halves needs, but neighbours may
    // share one.
    ShapedLine line;
    std::size_t index = 0;
    float x = 0;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int g = 0; g < count; ++g) {
      line.glyphs.push_back({index, x});
      index += 1 + rng() % 4;
      x += static_cast<float>(rng() % 3) * 4.5f;  // some glyphs have no width (marks)
    }
    line.len = index;
    line.width = x;
    line.glyphs.push_back({index, x});
    // The copy is taken before the flag is set, so it still answers by the scan while the first
    // line answers by the search.
    ShapedLine scanned = line;
    line.ordered = true;
    // Steps of 0.75 from -3 land exactly on the glyph edges, which are multiples of 4.5, and on
    // the midpoints such as 2.25, where a tie has to be decided the same way by both.
    for (float probe = -3; probe <= x + 6; probe += 0.75f)
      ASSERT_EQ(line.closest_index_for_x(probe), scanned.closest_index_for_x(probe))
          << "round " << round << " x " << probe;
  }
}

// Loading and editing treat line breaks differently. A multi-line field loads its bytes unchanged
// but turns CRLF and a lone CR into LF on an edit. A single-line field turns them into spaces, one
// for each byte, so "\r\n" becomes two.
TEST(TextInputText, LineBreakRulesPerMode) {
  struct Case {
    bool multiline;
    std::string value;
    std::string loaded;    // after set_text
    std::string inserted;  // after replace_range into empty text
  };
  const std::vector<Case> cases = {
      {false, "x\r\ny", "x  y", "x  y"},
      {true, "x\r\ny", "x\r\ny", "x\ny"},
      {true, "x\ry", "x\ry", "x\ny"},
      {false, "x\ny", "x y", "x y"},
      // A lone CR survives loading a single-line field, so unchanged data stays unchanged.
      {false, "x\ry", "x\ry", "x y"},
  };
  for (const auto& c : cases) {
    Harness h(c.multiline);
    h.input.set_text(c.value);
    EXPECT_EQ(h.input.text, c.loaded) << c.value;
    EXPECT_EQ(h.input.selection, (ByteRange{c.loaded.size(), c.loaded.size()}));
    // Emptying the field first makes the edit's result comparable with the loaded one, since the
    // same value then goes into empty text.
    h.input.set_text("");
    h.input.replace_range({0, 0}, c.value);
    EXPECT_EQ(h.input.text, c.inserted) << c.value;
  }
}

TEST(TextInputText, SetTextAlwaysResetsButReplaceAllOfTheSameTextDoesNothing) {
  Harness h(true);
  h.input.set_text("abc");
  h.type("d");
  h.input.select_range(0, 1);
  h.events.clear();
  // The value equals what typing had already produced, yet the load still clears the history,
  // reports a change and puts the caret at the end.
  h.input.set_text("abcd");
  EXPECT_TRUE(h.input.undo_stack.empty());
  EXPECT_EQ(h.events, (std::vector<TextInputEvent>{{Kind::Changed}}));
  EXPECT_EQ(h.input.caret(), 4u);

  h.events.clear();
  h.input.replace_all("abcd");
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(h.input.undo_stack.empty());

  h.input.select_range(1, 3);
  // A replacement that changes the text puts the caret at 0. Its undo brings back the selection
  // from before the edit, {1, 3}, along with the text.
  h.input.replace_all("xyz");
  EXPECT_EQ(h.input.selection, (ByteRange{0, 0}));
  h.act("Undo");
  EXPECT_EQ(h.input.text, "abcd");
  EXPECT_EQ(h.input.selection, (ByteRange{1, 3}));
}

// Counts the undos needed to empty the field. A pause of 600 ms or more since the previous key
// opens a new step, and so does a key typed after a space.
TEST(TextInputUndo, TypingGroupsByTimeAndWordCharacters) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> typed;  // text, ms since the previous
    int undos_to_empty;
  };
  // The last case spreads its keys over 1500 ms and is still one step, since each pause is 500 ms
  // and the limit applies to the pause, not to the whole run.
  const std::vector<Case> cases = {
      {"letters 100 ms apart", {{"a", 0}, {"b", 100}, {"c", 100}}, 1},
      {"letters 700 ms apart", {{"a", 0}, {"b", 700}, {"c", 700}}, 3},
      {"exactly 600 ms opens a step", {{"a", 0}, {"b", 600}}, 2},
      {"599 ms keeps the step", {{"a", 0}, {"b", 599}}, 1},
      {"a space ends the step", {{"a", 0}, {" ", 100}, {"b", 100}}, 2},
      {"the timer restarts at every key", {{"a", 0}, {"b", 500}, {"c", 500}, {"d", 500}}, 1},
  };
  for (const auto& c : cases) {
    Harness h(true);
    for (const auto& [t, ms] : c.typed) h.type(t, ms);
    int undos = 0;
    // The limit of 10 ends the loop if undo stops making progress, so a broken history fails the
    // count instead of hanging.
    while (!h.input.text.empty() && undos < 10) {
      h.act("Undo");
      ++undos;
    }
    EXPECT_EQ(undos, c.undos_to_empty) << c.name;
  }
}

TEST(TextInputUndo, CommandsAreStepsOfTheirOwn) {
  Harness h(true);
  h.type("a");
  h.type("b", 100);
  h.clipboard = "P";
  h.act("Paste");
  // Typed 100 ms after the paste, well inside the grouping time, the letter must still start its
  // own step. The first undo therefore takes back "c" alone.
  h.type("c", 100);
  EXPECT_EQ(h.input.text, "abPc");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "abP");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "ab");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "");
  h.act("Redo");
  h.act("Redo");
  EXPECT_EQ(h.input.text, "abP");
  // Any edit after an undo drops the redo history.
  h.act("Undo");
  // The clock stands still during undo, so this key comes 10 ms after "c". The undo below gives
  // "ab", which shows that it did not join an older typing step.
  h.type("x", 10);
  EXPECT_TRUE(h.input.redo_stack.empty());
  h.act("Undo");
  EXPECT_EQ(h.input.text, "ab");
}

// The 501st paste pushes out the oldest step. The state before the first paste is then lost, and
// however many undos follow, they end at the "x" that paste left.
TEST(TextInputUndo, HistoryKeepsAtMost500Steps) {
  Harness h(true);
  for (int i = 0; i < 501; ++i) {
    h.input.select_range(h.input.text.size(), h.input.text.size());
    h.clipboard = "x";
    h.act("Paste");
  }
  EXPECT_EQ(h.input.undo_stack.size(), 500u);
  for (int i = 0; i < 600; ++i) h.act("Undo");
  EXPECT_EQ(h.input.text, "x");
}

// With 10 MiB of text, keeping a full copy for each of the 500 steps would take about 5 GB. The
// steps must together stay under 1 MiB, although each Tab adds just four spaces somewhere in the
// text.
TEST(TextInputUndo, HistoryOfAHugeTextStoresOnlyWhatChanged) {
  Harness h(true);
  std::string big(10u << 20, 'a');
  h.input.set_text(big);
  for (int i = 0; i < 500; ++i) {
    h.input.select_range(std::size_t(i) * 1000, std::size_t(i) * 1000);
    h.act("Tab");
  }
  EXPECT_LT(h.input.undo_bytes(), 1u << 20);
  for (int i = 0; i < 500; ++i) h.act("Undo");
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 10 MiB.
  EXPECT_TRUE(h.input.text == big);
  // Reformatting the whole text is one full copy; the byte bound drops the oldest steps.
  for (int i = 0; i < 10; ++i) h.input.replace_all(std::string(10u << 20, char('b' + i)));
  EXPECT_LE(h.input.undo_bytes(), TextInput::kMaxUndoBytes);
  // Trimming to the byte bound must leave the newest step, so that the last reformatting can still
  // be undone.
  EXPECT_GE(h.input.undo_stack.size(), 1u);
}

// A start behind the end collapses to the start: (5, 2) gives {5, 5}. An offset past the text
// moves to its end, and one inside a character moves back to its first byte, as 2 does inside the
// "é" at 1.
TEST(TextInputSelection, SelectRangeClampsToBoundaries) {
  Harness h;
  h.input.set_text("abcde");
  h.input.select_range(5, 2);
  EXPECT_EQ(h.input.selection, (ByteRange{5, 5}));
  h.input.select_range(1, 99);
  EXPECT_EQ(h.input.selection, (ByteRange{1, 5}));
  h.input.set_text("a\xC3\xA9z");
  h.input.select_range(2, 2);
  EXPECT_EQ(h.input.selection, (ByteRange{1, 1}));
}

// In a multi-line field, Backspace in leading spaces removes up to the tab stop before: from
// column 6 to 4, then to 0. At column 0 it removes the line feed and joins the lines.
TEST(TextInputCommands, BackspaceDeletesToTheSoftTabStop) {
  Harness h(true);
  h.input.set_text("x\n      y");
  h.input.select_range(8, 8);  // after six spaces
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "x\n    y");
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "x\ny");
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "xy");

  // With a tab character in the indent, Backspace falls back to a single space, as it does in the
  // single-line field below.
  h.input.set_text("\t  z");
  h.input.select_range(3, 3);
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "\t z");

  Harness single;
  single.input.set_text("    z");
  single.input.select_range(4, 4);
  single.act("Backspace");
  EXPECT_EQ(single.input.text, "   z");
}

// From any column inside the leading spaces, Backspace lands on the tab stop before it,
// counted from the line's start.
TEST(TextInputCommands, BackspaceInLeadingSpacesGoesBackToThePreviousTabStop) {
  // Stops lie at every fourth column. From column 7 the caret goes back to 4, which removes three
  // of nine spaces and leaves 6; from column 8, itself a stop, it goes to 4 and leaves 5.
  struct Case {
    std::size_t spaces, column, left;  // spaces on the line, caret column, spaces left after
  } cases[] = {
      {1, 1, 0}, {3, 3, 0}, {4, 4, 0}, {9, 5, 8}, {9, 7, 6}, {9, 8, 5}, {9, 9, 8}, {12, 2, 10},
  };
  for (const Case& c : cases) {
    Harness h(true);
    const std::string head = "ab\n";
    h.input.set_text(head + std::string(c.spaces, ' ') + "y");
    h.input.select_range(head.size() + c.column, head.size() + c.column);
    h.act("Backspace");
    EXPECT_EQ(h.input.text, head + std::string(c.left, ' ') + "y")
        << c.spaces << " spaces, column " << c.column;
    // The caret moves back by as many columns as there were spaces removed, and the spaces to its
    // right stay.
    EXPECT_EQ(h.input.caret(), head.size() + c.column - (c.spaces - c.left)) << c.column;
  }
}

// The caret stands at 3 after loading. The key still picks the character it would have deleted,
// "c", but ends with it selected.
TEST(TextInputCommands, BackspaceOnReadOnlySelectsInsteadOfDeleting) {
  Harness h;
  h.input.set_text("abc");
  h.input.read_only = true;
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "abc");
  EXPECT_EQ(h.input.selection, (ByteRange{2, 3}));
}

TEST(TextInputCommands, BackspaceRemovesAWholeEmojiOrComposition) {
  Harness h;
  // The thumb and its skin tone are two code points of four bytes each but one visible character,
  // so one Backspace takes all eight bytes.
  h.input.set_text("a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "a");
  // The composition holds two characters. Backspace removes both and ends the composition, where
  // in committed text it would take just the last one.
  h.input.replace_and_mark_text_in_range16(std::nullopt, "\xE3\x81\x8B\xE3\x81\x8B", std::nullopt);
  h.act("Backspace");
  EXPECT_EQ(h.input.text, "a");
  EXPECT_FALSE(h.input.marked_range);
}

TEST(TextInputCommands, ClipboardRespectsMaskAndModes) {
  Harness h;
  h.input.set_text("secret");
  h.input.masked = true;
  h.clipboard = "old";
  // With the text masked, Cut and Copy leave the clipboard as it was, and Cut deletes nothing
  // either, so hidden text does not get out through the clipboard.
  h.act("SelectAll");
  h.act("Cut");
  h.act("Copy");
  EXPECT_EQ(h.clipboard, "old");
  EXPECT_EQ(h.input.text, "secret");

  h.input.masked = false;
  // The selection from SelectAll still stands. On a read-only field, Cut copies it and leaves the
  // text in place.
  h.input.read_only = true;
  h.act("Cut");
  EXPECT_EQ(h.clipboard, "secret");
  EXPECT_EQ(h.input.text, "secret");

  Harness single;
  // Paste makes one space of a CRLF, while replace_range() on a single-line field makes two.
  single.clipboard = "a\r\nb\nc";
  single.act("Paste");
  EXPECT_EQ(single.input.text, "a b c");
  // The flag is true for this paste into an empty field and false for the next one, which goes
  // into existing text. The change is reported before the paste.
  EXPECT_EQ(single.events.back(), (TextInputEvent{Kind::Pasted, true}));
  single.input.select_range(1, 1);
  single.act("Paste");
  EXPECT_EQ(single.events.back(), (TextInputEvent{Kind::Pasted, false}));
  EXPECT_EQ(single.events[single.events.size() - 2].kind, Kind::Changed);

  Harness multi(true);
  multi.clipboard = "a\r\nb";
  multi.act("Paste");
  EXPECT_EQ(multi.input.text, "a\nb");
}

TEST(TextInputCommands, EnterKeepsIndentationOrSubmits) {
  Harness h(true);
  h.input.set_text("\t  word");
  // Offset 5 lies after the tab, two spaces and "wo". Enter copies the line's indent, tab
  // included, in front of the rest of the word.
  h.input.select_range(5, 5);
  h.act("Enter");
  EXPECT_EQ(h.input.text, "\t  wo\n\t  rd");
  h.input.set_text("   word");
  // With the caret inside the indent, just the part before it is copied: one space is added to the
  // two left behind it, so the word keeps its column.
  h.input.select_range(1, 1);
  h.act("Enter");
  EXPECT_EQ(h.input.text, " \n   word");

  Harness single;
  // Enter in a single-line field submits even when it is read-only, since submitting does not edit
  // the text.
  single.input.read_only = true;
  single.act("Enter");
  EXPECT_EQ(single.events.back().kind, Kind::Submitted);
}

TEST(TextInputCommands, TabIndentsAndShiftTabOutdentsTheCaretLine) {
  Harness h(true);
  h.input.set_text("abc");
  // Tab replaces the selection with four spaces instead of indenting the selected line, and a
  // single undo brings the letters back.
  h.input.select_range(0, 3);
  h.act("Tab");
  EXPECT_EQ(h.input.text, "    ");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "abc");

  // ShiftTab removes up to four spaces from the line's start, wherever the caret is: six leave
  // two, not four as Backspace's tab stops would. A line with no indent left changes nothing and
  // sends no event.
  h.input.set_text("      z");
  h.act("ShiftTab");
  EXPECT_EQ(h.input.text, "  z");
  EXPECT_EQ(h.input.caret(), 3u);
  h.act("ShiftTab");
  EXPECT_EQ(h.input.text, "z");
  h.events.clear();
  h.act("ShiftTab");
  EXPECT_TRUE(h.events.empty());

  Harness single;
  // A false result reports the key as not handled: a single-line field has no use for Tab.
  EXPECT_FALSE(single.act("Tab"));
  EXPECT_FALSE(single.act("ShiftTab"));
}

// The caret inside the removed indent stays on its own line, at the line's start.
TEST(TextInputCommands, OutdentWithTheCaretInsideTheIndentKeepsItOnTheLine) {
  // The caret moves back by the spaces removed but not past its line's start. On the line starting
  // at 3, caret 8 goes to 4, while caret 6 would reach 2, on the line above, and is held at 3.
  struct Case {
    std::string text;
    std::size_t caret;
    std::string after;
    std::size_t caret_after;
  } cases[] = {
      {"      z", 1, "  z", 0},         {"      z", 3, "  z", 0},
      {"ab\n      z", 4, "ab\n  z", 3}, {"ab\n      z", 6, "ab\n  z", 3},
      {"ab\n      z", 8, "ab\n  z", 4}, {"ab\n  z", 4, "ab\nz", 3},
  };
  for (const Case& c : cases) {
    Harness h(true);
    h.input.set_text(c.text);
    h.input.select_range(c.caret, c.caret);
    h.act("ShiftTab");
    EXPECT_EQ(h.input.text, c.after) << c.text << " at " << c.caret;
    EXPECT_EQ(h.input.selection, (ByteRange{c.caret_after, c.caret_after}))
        << c.text << " at " << c.caret;
  }
}

TEST(TextInputCommands, EscapeClearsSelectionThenCancels) {
  Harness h;
  h.input.set_text("abc");
  h.input.select_range(0, 3);
  // The first Escape drops the selection and leaves the caret at its end; with nothing selected,
  // the next one cancels. A cell editor cancels at once, even with a selection.
  h.act("Escape");
  EXPECT_EQ(h.input.selection, (ByteRange{3, 3}));
  EXPECT_TRUE(h.events.empty() || h.events.back().kind != Kind::Cancelled);
  h.act("Escape");
  EXPECT_EQ(h.events.back().kind, Kind::Cancelled);

  Harness cell;
  cell.input.cell_editor = true;
  cell.input.set_text("abc");
  cell.input.select_range(0, 3);
  cell.act("Escape");
  EXPECT_EQ(cell.events.back().kind, Kind::Cancelled);
}

TEST(TextInputMovement, LeftRightCollapseSelections) {
  Harness h;
  h.input.set_text("hello world");
  h.input.select_range(2, 5);
  h.act("Left");
  EXPECT_EQ(h.input.selection, (ByteRange{2, 2}));
  h.input.select_range(2, 5);
  // Reversed puts the caret at the selection's start. Right must still collapse to the later end,
  // 5, and not step on from the caret.
  h.input.reversed = true;
  h.act("Right");
  EXPECT_EQ(h.input.selection, (ByteRange{5, 5}));
  // The "e" and its combining accent are three bytes but one visible character, so a single step
  // selects them together.
  h.input.set_text("e\xCC\x81");
  h.act("SelectLeft");
  EXPECT_EQ(h.input.selection, (ByteRange{0, 3}));
  EXPECT_TRUE(h.input.reversed);
  h.input.set_text("");
  h.act("Left");
  h.act("Right");
  EXPECT_EQ(h.input.selection, (ByteRange{0, 0}));
}

// The lines start at 0, 11 and 14. Moving down from column 6 is cut short on "ab", but the wanted
// column is remembered, so the third line is entered at 14 + 6 = 20. A sideways move drops the
// remembered column.
TEST(TextInputMovement, VerticalMovementKeepsItsColumn) {
  Harness h(true);
  h.input.set_text("0123456789\nab\n0123456789");
  // Vertical movement works on rows and shaped lines, which the helper supplies here in place of a
  // view.
  h.layout();
  h.input.select_range(6, 6);
  h.act("Down");
  EXPECT_EQ(h.input.caret(), 13u);  // end of "ab"
  h.act("Down");
  EXPECT_EQ(h.input.caret(), 20u);  // column 6 again
  h.act("Left");
  h.act("Up");
  EXPECT_EQ(h.input.caret(), 13u);
  h.act("Up");
  EXPECT_EQ(h.input.caret(), 5u);  // column 5: the goal was recomputed after Left
  // Up on the first row goes to the start of the text, and Down on the last row goes to its end.
  h.act("Up");
  EXPECT_EQ(h.input.caret(), 0u);
  h.act("DocEnd");
  h.act("Down");
  EXPECT_EQ(h.input.caret(), h.input.text.size());

  Harness single;
  // In a single-line field, plain Up is not handled, whereas extending the selection downwards is.
  EXPECT_FALSE(single.act("Up"));
  EXPECT_TRUE(single.act("SelectDown"));
}

TEST(TextInputMovement, ClickPastAWrappedRowStaysOnThatRow) {
  Harness h(true);
  h.input.set_text("abcd efgh\nxy");
  h.layout(5);  // rows "abcd ", "efgh", "xy"
  ASSERT_EQ(h.input.rows.size(), 3u);
  // Row 0 ends at 5, which is also where row 1 starts, and that offset belongs to row 1. Answering
  // 5 would move the caret to the next row, so the click gives 4.
  EXPECT_EQ(h.input.offset_for_x(0, 500), 4u);   // before the space it wrapped at
  EXPECT_EQ(h.input.offset_for_x(1, 500), 9u);   // the line feed
  EXPECT_EQ(h.input.offset_for_x(0, -5), 0u);
  EXPECT_EQ(h.input.row_of_offset(5), 1u);       // continuation row owns its start
}

// Each text byte is shown as three display bytes, so the row has length 15 and scale 3 for five
// letters. The hit is found in display bytes and divided by 3 to give a text offset.
TEST(TextInputMovement, MaskedHitTestsTiesGoToTheEarlierBoundary) {
  Harness h;
  h.input.set_text("abcde");
  DisplayRow r;
  r.len = 15;
  r.scale = 3;
  h.input.rows = {r};
  h.input.shaper = [](const DisplayRow&) {
    auto l = std::make_shared<ShapedLine>();
    l->len = 15;
    l->width = 50;
    for (std::size_t i = 0; i < 5; ++i) l->glyphs.push_back({i * 3, 10.0f * float(i)});
    return l;
  };
  // Boundaries are 10 px apart, so 25.5 is nearer to 30, boundary 3, and 24.5 nearer to 20,
  // boundary 2. At 25 both are equally far and the earlier one is taken.
  EXPECT_EQ(h.input.offset_for_x(0, 25.5f), 3u);
  EXPECT_EQ(h.input.offset_for_x(0, 24.5f), 2u);
  EXPECT_EQ(h.input.offset_for_x(0, 25.0f), 2u);
}

TEST(TextInputMethod, CompositionThenCommit) {
  Harness h;
  h.input.set_text("a\xC3\xA9");
  h.input.replace_and_mark_text_in_range16(std::nullopt, "\xE3\x81\x8B", std::nullopt);
  EXPECT_EQ(h.input.selection, (ByteRange{6, 6}));
  EXPECT_EQ(h.input.marked_range, (ByteRange{3, 6}));
  // The composed character is at bytes 3 to 6, but input methods count UTF-16 units: "a" and "é"
  // take one each, so it is at 2 to 3.
  EXPECT_EQ(h.input.marked_range16(), (ByteRange{2, 3}));
  // The commit replaces the marked text instead of adding to it, so the character is in the text
  // once.
  h.input.replace_text_in_range16(std::nullopt, "\xE3\x81\x8B");
  EXPECT_EQ(h.input.text, "a\xC3\xA9\xE3\x81\x8B");
  EXPECT_FALSE(h.input.marked_range);

  h.input.replace_and_mark_text_in_range16(std::nullopt, "x", std::nullopt);
  // Composing an empty string takes the composed "x" away again and ends the composition.
  h.input.replace_and_mark_text_in_range16(std::nullopt, "", std::nullopt);
  EXPECT_EQ(h.input.text, "a\xC3\xA9\xE3\x81\x8B");
  EXPECT_FALSE(h.input.marked_range);

  ByteRange used;
  h.input.set_text("abc");
  // The range asked for runs past the end. It is cut to the text, and the range really covered is
  // returned through the pointer.
  EXPECT_EQ(h.input.text_for_range16({0, 100}, &used), "abc");
  EXPECT_EQ(used, (ByteRange{0, 3}));
  h.input.set_text("\xF0\x9F\x98\x80");
  // The emoji has four bytes and two UTF-16 units, so the caret at its end is at 2 in the input
  // method's count.
  EXPECT_EQ(h.input.selected_range16(), (ByteRange{2, 2}));
}

TEST(TextInputMethod, ReadOnlyIgnoresTyping) {
  Harness h;
  h.input.read_only = true;
  h.type("a");
  h.input.replace_and_mark_text_in_range16(std::nullopt, "b", std::nullopt);
  EXPECT_EQ(h.input.text, "");
  EXPECT_TRUE(h.events.empty());
}

TEST(TextInputMethod, PointQueriesBeforeAndAfterLayout) {
  Harness h(true);
  h.input.set_text("ab\ncd");
  // Before a layout there are no rows to test against: a point answers offset 0 and a range has no
  // bounds.
  EXPECT_EQ(h.input.character_index_for_point({5, 5}), 0u);
  EXPECT_FALSE(h.input.bounds_for_range16({0, 1}));
  h.layout(0);
  // Points below the last row answer the end of the text, and points above the first row its
  // start.
  EXPECT_EQ(h.input.character_index_for_point({5, 500}), 5u);
  EXPECT_EQ(h.input.character_index_for_point({5, -1}), 0u);
  h.layout(1);  // one byte per row: a range over two rows answers its first row
  auto r = h.input.bounds_for_range16({0, 2});
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->w, 8.0f);
}

// A provider offering words of a fixed list that start with the typed word.
CompletionProvider word_provider(std::vector<std::string> words) {
  // The provider takes the word around the caret: the letters before it are the prefix that
  // filters the list, and the range to replace runs on to the word's end. With an empty prefix
  // every word is offered.
  return std::make_shared<const CompletionFunction>(
      [words](const TextBuffer& buffer, std::size_t caret,
              bool) -> std::optional<db::CompletionResult> {
        const std::string_view text = buffer.view();
        std::size_t s = caret;
        while (s > 0 &&
               (std::isalnum(static_cast<unsigned char>(text[s - 1])) || text[s - 1] == '_'))
          --s;
        std::size_t e = caret;
        while (e < text.size() && std::isalnum(static_cast<unsigned char>(text[e]))) ++e;
        std::string prefix(text.substr(s, caret - s));
        db::CompletionResult r{{}, s, e};
        for (const auto& w : words) {
          // rfind() from position 0 can match just at the start, so this tests for a prefix. A
          // word ending in ")" asks for the caret one place back, and since back() is read, the
          // list must not hold empty words.
          if (w.rfind(prefix, 0) == 0)
            r.items.push_back(
                {std::nullopt, w, w, "", w.back() == ')' ? 1u : 0u, db::CompletionKind::Keyword});
        }
        return r;
      });
}

TEST(TextInputCompletion, TypingOpensRefreshesAndCloses) {
  Harness h(true);
  h.input.completion_provider = word_provider({"select", "selectx", "set"});
  h.type("s");
  h.type("e");
  ASSERT_TRUE(h.input.completion_popup);
  EXPECT_EQ(h.input.completion_popup->items.size(), 3u);
  h.act("Down");
  // Typing refreshes the list, and the choice goes back to the first entry, although Down had
  // moved it to the second.
  h.type("l");
  EXPECT_EQ(h.input.completion_popup->selected, 0u);
  EXPECT_EQ(h.input.completion_popup->items.size(), 2u);
  // With two entries, Up from the first wraps to the second. While the popup is open, Tab and
  // ShiftTab move the choice as well and leave the text alone.
  h.act("Up");
  EXPECT_EQ(h.input.completion_popup->selected, 1u);
  h.act("Tab");
  EXPECT_EQ(h.input.completion_popup->selected, 0u);
  h.act("ShiftTab");
  EXPECT_EQ(h.input.completion_popup->selected, 1u);
  // After a space the provider would offer its whole list for an empty prefix, so it is the input
  // itself that closes the popup here.
  h.type(" ");
  EXPECT_FALSE(h.input.completion_popup);
  // Backspace never opens a closed popup, and refreshes an open one.
  h.act("Backspace");
  EXPECT_FALSE(h.input.completion_popup);
  h.act("ShowCompletions");
  h.act("Backspace");
  ASSERT_TRUE(h.input.completion_popup);
  EXPECT_EQ(h.input.completion_popup->items.size(), 3u);
}

TEST(TextInputCompletion, AcceptReplacesTheWholeWordAsOneStep) {
  Harness h(true);
  h.input.completion_provider = word_provider({"select", "count()"});
  h.input.set_text("selxyz");
  // The caret splits the word: "sel" is matched, but the range covers all six letters. Accepting
  // gives "select", not "selectxyz".
  h.input.select_range(3, 3);
  h.act("ShowCompletions");
  ASSERT_TRUE(h.input.completion_popup);
  h.act("Enter");
  EXPECT_EQ(h.input.text, "select");
  h.act("Undo");
  EXPECT_EQ(h.input.text, "selxyz");

  h.input.set_text("co");
  h.act("ShowCompletions");
  h.act("Enter");
  EXPECT_EQ(h.input.text, "count()");
  // "count()" has seven bytes, and the entry asks for the caret one back from its end, between the
  // parentheses.
  EXPECT_EQ(h.input.caret(), 6u);
}

TEST(TextInputCompletion, StaleRangesAreNeverReplaced) {
  Harness h(true);
  h.input.completion_provider = word_provider({"select"});
  h.input.set_text("se");
  h.act("ShowCompletions");
  h.act("SelectAll");
  EXPECT_FALSE(h.input.completion_popup);
  h.act("ShowCompletions");  // with a selection the popup stays closed
  EXPECT_FALSE(h.input.completion_popup);
  // End collapses the selection to a caret, which lets the popup open again.
  h.act("End");
  h.act("ShowCompletions");
  ASSERT_TRUE(h.input.completion_popup);
  // An edit that does not refresh (a paste) closes it.
  h.clipboard = "  xx";
  h.act("Paste");
  EXPECT_FALSE(h.input.completion_popup);
  // Even a popup forced back onto changed text inserts nothing.
  h.input.set_text("se");
  h.act("ShowCompletions");
  // The saved popup refers to bytes 0 to 2 of "se". After the insertion those bytes are "ab", so
  // accepting it unchecked would give "selectc se".
  auto stale = *h.input.completion_popup;
  h.input.replace_range({0, 0}, "abc ");
  h.input.completion_popup = stale;
  h.input.accept_completion();
  EXPECT_EQ(h.input.text, "abc se");
}

TEST(TextInputCompletion, SqlCompletionToldOfEditsAnswersAsAFullScan) {
  // The input reports its edits to the engine's scan cache: typing, a quote that turns the
  // statements after it into a string, deletions, undo and redo, in one statement and then
  // another, always give the popup a scan of the whole text gives.
  auto tables = std::make_shared<const std::vector<db::CompletionTable>>(
      std::vector<db::CompletionTable>{{"users", {{"id", "integer"}, {"name", "text"}}, false},
                                       {"orders", {{"user_id", "integer"}}, false}});
  const db::CompletionEnv plain{tables, nullptr, db::DbKind::Postgres, nullptr, nullptr};
  Harness h(true);
  h.input.use_sql_completion(plain);
  const std::string script =
      "SELECT 1 FROM users;\nSELECT u. FROM users u;\nSELECT o. FROM orders o WHERE ";
  h.input.set_text(script);
  // Compares the popup with a direct call that uses the plain environment. An answer with no
  // entries counts as no popup. Escape closes the popup again, so each check opens a new one.
  auto check = [&](const char* step) {
    h.act("ShowCompletions");
    auto expected = db::sql_completions(plain, h.input.text, h.input.caret(), true);
    const bool has = expected && !expected->items.empty();
    ASSERT_EQ(h.input.completion_popup.has_value(), has) << step;
    if (has) {
      EXPECT_TRUE(h.input.completion_popup->items == expected->items) << step;
    }
    h.act("Escape");
  };
  h.input.select_range(script.size(), script.size());
  h.type("o");
  check("end");
  // The first line takes 21 bytes with its line feed, and "SELECT u." nine more, which gives 30.
  h.input.select_range(30, 30);  // after "u."
  h.type("n");
  check("second statement");
  // The quote lands before the "1" of the first statement and opens a string there, so the cached
  // statement starts behind it no longer hold.
  h.input.select_range(7, 7);
  h.type("'");
  check("quote in the first");
  h.input.select_range(script.size() + 2, script.size() + 2);
  check("end inside the string");
  h.act("Undo");
  h.input.select_range(h.input.text.size(), h.input.text.size());
  check("undone");
  h.act("Redo");
  h.input.select_range(h.input.text.size(), h.input.text.size());
  check("redone");
  // Redo put the quote back at 7, so Backspace from 8 removes exactly that. The next caret, 31,
  // follows "u.n" in the second statement.
  h.input.select_range(8, 8);
  h.act("Backspace");
  h.input.select_range(31, 31);
  check("quote deleted");
  // Loading a whole new text must drop what was learnt about the old one.
  h.input.set_text("SELECT  FROM orders");
  h.input.select_range(7, 7);
  check("new text");
}

TEST(TextInputCompletion, ShowCompletionsPassesWithoutProviderOrWhenReadOnly) {
  Harness h(true);
  EXPECT_FALSE(h.act("ShowCompletions"));
  h.input.completion_provider = word_provider({"a"});
  // A provider is now set, so it is the read-only state that makes the command pass.
  h.input.read_only = true;
  EXPECT_FALSE(h.act("ShowCompletions"));
}

TEST(TextInputCompletion, SettlingAheadOfTheKeysAnswersAsAFullScan) {
  // The idle steps bring the gap to the caret and learn the statement starts before it; the
  // popups after them, while typing, a quote that turns what follows into a string and a
  // DELIMITER line, are those a scan of the whole text gives, in every dialect.
  auto tables = std::make_shared<const std::vector<db::CompletionTable>>(
      std::vector<db::CompletionTable>{{"users", {{"id", "integer"}, {"name", "text"}}, false}});
  std::string script;
  for (int i = 0; script.size() < (600u << 10); ++i) {
    // The semicolons inside the string and the comments do not end a statement, so a scan that
    // merely looked for the character would learn wrong starts.
    script += "SELECT u.id, 'a;b' FROM users u WHERE u.id = " + std::to_string(i) + ";\n";
    if (i % 7 == 0) script += "/* ; */ -- x;\n";
  }
  struct Case {
    const char* name;
    std::size_t caret;
    std::string before;  // typed at the caret before settling
  };
  const std::vector<Case> cases = {
      {"middle", script.size() / 2, ""},
      {"near the start", 5000, ""},
      {"end", script.size(), ""},
      {"after a quote", script.size() / 2, "'"},
      {"after a delimiter line", script.size() / 2, "\nDELIMITER $$\n"},
  };
  for (db::DbKind dialect : {db::DbKind::Sqlite, db::DbKind::Postgres, db::DbKind::Mysql}) {
    const db::CompletionEnv plain{tables, nullptr, dialect, nullptr, nullptr};
    for (const Case& c : cases) {
      const std::string where =
          c.name + std::string(" ") + std::to_string(static_cast<int>(dialect));
      Harness h(true);
      h.input.use_sql_completion(plain);
      h.input.set_text(script);
      // The caret moves on to the start of the next line, or to the end of the script where no
      // line feed follows, as in the "end" case.
      const std::size_t caret = script.find('\n', c.caret) == std::string::npos
                                    ? script.size()
                                    : script.find('\n', c.caret) + 1;
      h.input.select_range(caret, caret);
      if (!c.before.empty()) h.input.type_text(c.before);
      // The count runs on through the later settling loops of the same case. Its limit turns a
      // settle_step() that keeps reporting work into a failure instead of an endless loop.
      int steps = 0;
      while (h.input.settle_step()) ASSERT_LT(++steps, 1000) << where;
      EXPECT_EQ(h.input.text.gap_position(), h.input.caret()) << where;
      // Starts are expected for carets beyond 100000 with nothing typed first, which leaves out
      // the caret near the start and the cases whose typed text changes how the rest is read.
      if (c.before.empty() && caret > 100000) {
        EXPECT_FALSE(h.input.completion_scan_cache->starts.empty()) << where;
      }
      // Together these build "us FROM u.", with a popup checked after each piece. The settling at
      // the end of each pass means the next piece meets a cache learnt from the text as it then
      // is.
      for (const char* typed : {"u", "s", " ", "FROM u", "."}) {
        h.type(typed);
        h.act("ShowCompletions");
        auto expected = db::sql_completions(plain, h.input.text, h.input.caret(), true);
        const bool has = expected && !expected->items.empty();
        ASSERT_EQ(h.input.completion_popup.has_value(), has) << where << " " << typed;
        if (has) {
          EXPECT_TRUE(h.input.completion_popup->items == expected->items) << where;
        }
        h.act("Escape");
        while (h.input.settle_step()) ASSERT_LT(++steps, 1000) << where;
      }
    }
  }
}

TEST(TextInputPointer, ClickCountsSelectCaretWordAndLine) {
  Harness h(true);
  h.input.set_text("x schema.table (\nsecond\nlast");
  h.layout();
  // The helper's layout has 8 px per byte and rows 20 px high, so this point is in the sixth
  // character of row 0. The double click takes "schema.table" whole, dot included, from 2 to 14;
  // on the parenthesis it takes that alone.
  h.input.pointer_press({8.0f * 5 + 1, 5}, 2, false);
  EXPECT_EQ(h.input.selection, (ByteRange{2, 14}));
  h.input.pointer_press({8.0f * 15 + 1, 5}, 2, false);
  EXPECT_EQ(h.input.selection, (ByteRange{15, 16}));
  // A triple click takes the line with its line feed, 17 to 24. The last line has none and ends
  // with the text at 28.
  h.input.pointer_press({5, 25}, 3, false);
  EXPECT_EQ(h.input.selection, (ByteRange{17, 24}));
  h.input.pointer_press({5, 45}, 3, false);
  EXPECT_EQ(h.input.selection, (ByteRange{24, 28}));
  h.input.pointer_press({5, 500}, 2, false);
  EXPECT_EQ(h.input.selection, (ByteRange{28, 28}));
  // Double and triple clicks do not leave a drag under way.
  EXPECT_FALSE(h.input.selecting);

  h.input.pointer_press({8.0f * 4, 5}, 1, false);
  h.input.pointer_drag({8.0f * 8, 5}, true);
  EXPECT_EQ(h.input.selection, (ByteRange{4, 8}));
  h.input.end_pointer_selection();
  // After the selection has ended, further pointer movement must not change it.
  h.input.pointer_drag({8.0f * 10, 5}, true);
  EXPECT_EQ(h.input.selection, (ByteRange{4, 8}));
  // The last argument extends from the old anchor at 4: pressing at 1 selects 1 to 4 with the
  // caret in front. Dragging on to 6 crosses the anchor, which turns the selection round.
  h.input.pointer_press({8.0f * 1, 5}, 1, true);
  EXPECT_EQ(h.input.selection, (ByteRange{1, 4}));
  EXPECT_TRUE(h.input.reversed);
  h.input.pointer_drag({8.0f * 6, 5}, true);
  EXPECT_EQ(h.input.selection, (ByteRange{4, 6}));
  EXPECT_FALSE(h.input.reversed);
}

// Random edits, compositions, movements and undos: every offset stays on a character
// boundary and undoing everything gives back the exact original text.
TEST(TextInputFuzz, OffsetsStayOnBoundariesAndUndoRestoresTheOriginal) {
  // The pieces mix sizes and kinds: two-, three- and eight-byte characters, a letter with a
  // combining accent, and line breaks that the field may rewrite.
  const std::vector<std::string> fragments = {"a",
                                              "_",
                                              " ",
                                              "\n",
                                              "\r\n",
                                              "\xC3\xA9",
                                              "e\xCC\x81",
                                              "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                              "\xE3\x81\x8B",
                                              ".",
                                              "  "};
  const std::vector<std::string> actions = {"Backspace",      "Delete",
                                            "DeleteWordLeft", "DeleteWordRight",
                                            "Left",           "Right",
                                            "WordLeft",       "WordRight",
                                            "SelectLeft",     "SelectWordRight",
                                            "Home",           "End",
                                            "Enter",          "Tab",
                                            "ShiftTab",       "Cut",
                                            "Paste",          "Undo",
                                            "Redo",           "SelectAll"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    Harness h(round % 2 == 0);
    std::string original = "start \xF0\x9F\x98\x80 e\xCC\x81 schema.table\nline two";
    h.input.set_text(original);
    // The text is compared with what was loaded, not with the literal, because a single-line field
    // turns the line feed into a space.
    const std::string loaded = h.input.text.str();
    for (int step = 0; step < 300; ++step) {
      // Pauses from 0 to 899 ms fall on both sides of the 600 ms limit, so typing is sometimes
      // grouped and sometimes not.
      h.advance(int(rng() % 900));
      switch (rng() % 5) {
        case 0: h.input.type_text(fragments[rng() % fragments.size()]); break;
        case 1: {
          std::string t = fragments[rng() % fragments.size()];
          // The selection inside a composition is given in UTF-16 units, so the length is counted
          // in those and not in bytes.
          std::size_t units = utf16_length(t);
          std::optional<ByteRange> sel;
          if (rng() % 2) sel = ByteRange{units, units};
          h.input.replace_and_mark_text_in_range16(std::nullopt, t, sel);
          if (rng() % 3 == 0) h.input.unmark_text();
          break;
        }
        case 2: {
          // Offsets reach one past the end of the text, and the first may exceed the second, so
          // clamping and reversed ranges are exercised too.
          std::size_t a = rng() % (h.input.text.size() + 2), b = rng() % (h.input.text.size() + 2);
          h.input.select_range(a, b);
          break;
        }
        default: h.act(actions[rng() % actions.size()]);
      }
      const auto& t = h.input.text;
      ASSERT_LE(h.input.selection.start, h.input.selection.end);
      ASSERT_TRUE(is_char_boundary(t, h.input.selection.start)) << round << "/" << step;
      ASSERT_TRUE(is_char_boundary(t, h.input.selection.end)) << round << "/" << step;
      if (h.input.marked_range) {
        ASSERT_TRUE(is_char_boundary(t, h.input.marked_range->start));
        ASSERT_TRUE(is_char_boundary(t, h.input.marked_range->end));
      }
      // Grapheme movement never stops inside a cluster.
      bool was_caret = h.input.selection.empty();
      h.act(rng() % 2 ? "Left" : "Right");
      std::size_t c = h.input.caret();
      // The check needs a plain caret before the move. Leaving a selection stops at one of its
      // ends, and select_range() aligns those to characters, not to whole clusters.
      if (was_caret && c != 0 && c != t.size()) {
        // Going one cluster back and one forward returns to the same offset only if the caret was
        // on a cluster boundary.
        ASSERT_EQ(next_grapheme_boundary(t, previous_grapheme_boundary(t, c)), c)
            << round << "/" << step;
      }
    }
    // Ends a composition that may still be open after the last step, before the undos begin. The
    // 300 steps stay below the 500 the history keeps, so the oldest one is still there to restore
    // the loaded text.
    h.input.unmark_text();
    for (int i = 0; i < 1000 && !h.input.undo_stack.empty(); ++i) h.act("Undo");
    EXPECT_EQ(h.input.text, loaded) << "round " << round;
  }
}

}  // namespace
}  // namespace tavoln::ui
