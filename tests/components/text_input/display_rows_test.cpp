// DisplayRows against a plain vector of rows on random edits (fixed seed): reads, the row
// search by offset, and the block shifts after replaced ranges of every size.
#include "components/text_input/display_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace tavoln::ui {
namespace {

void expect_same(const DisplayRows& rows, const std::vector<DisplayRow>& ref, int step) {
  ASSERT_EQ(rows.size(), ref.size()) << step;
  ASSERT_EQ(rows.empty(), ref.empty()) << step;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(rows[i].start, ref[i].start) << step << " row " << i;
    ASSERT_EQ(rows[i].len, ref[i].len) << step << " row " << i;
    ASSERT_EQ(rows[i].line_number, ref[i].line_number) << step << " row " << i;
  }
}

std::size_t naive_count(const std::vector<DisplayRow>& ref, std::size_t offset) {
  return static_cast<std::size_t>(
      std::upper_bound(ref.begin(), ref.end(), offset,
                       [](std::size_t v, const DisplayRow& r) { return v < r.start / r.scale; }) -
      ref.begin());
}

TEST(DisplayRows, RandomEditsMatchAVector) {
  std::mt19937 rng(11);
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  std::vector<DisplayRow> ref;
  DisplayRows rows;
  for (std::size_t i = 0; i < 3 * DisplayRows::kBlock + 7; ++i) {
    DisplayRow r{i * 10, 9, 1, true, i + 1, nullptr};
    ref.push_back(r);
    rows.push_back(r);
  }
  expect_same(rows, ref, -1);
  for (int step = 0; step < 1500; ++step) {
    // Mostly one-row edits as typing makes them; now and then long pastes and deletions
    // across blocks, and edits at both ends.
    std::size_t first = pick(ref.size() + 1);
    std::size_t span = step % 7 == 0 ? pick(3 * DisplayRows::kBlock) : pick(3);
    if (step % 11 == 0) first = step % 22 == 0 ? 0 : ref.size();
    std::size_t last = std::min(ref.size(), first + span);
    std::size_t count = step % 13 == 0 ? pick(3 * DisplayRows::kBlock) : pick(4);
    if (ref.size() > 20 * DisplayRows::kBlock) count = 0;
    // Fresh rows sit between the row before and the shifted row after, in order.
    std::size_t lo = first == 0 ? 0 : ref[first - 1].start + 1;
    std::int64_t shift = 0;
    if (last < ref.size()) {
      std::int64_t least =
          static_cast<std::int64_t>(lo + count) - static_cast<std::int64_t>(ref[last].start);
      shift = least + static_cast<std::int64_t>(pick(40));
    }
    std::int64_t line_shift =
        static_cast<std::int64_t>(count) - static_cast<std::int64_t>(last - first);
    std::vector<DisplayRow> fresh;
    for (std::size_t k = 0; k < count; ++k)
      fresh.push_back({lo + k, pick(5), 1, k == 0, 1000 + k, nullptr});
    for (std::size_t i = last; i < ref.size(); ++i) {
      ref[i].start = static_cast<std::size_t>(static_cast<std::int64_t>(ref[i].start) + shift);
      ref[i].line_number =
          static_cast<std::size_t>(static_cast<std::int64_t>(ref[i].line_number) + line_shift);
    }
    ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(first),
              ref.begin() + static_cast<std::ptrdiff_t>(last));
    ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
    rows.replace(first, last, fresh, shift, line_shift);
    expect_same(rows, ref, step);
    // A row pushed after edits lands behind the shifted ones.
    if (step % 50 == 0) {
      DisplayRow r{ref.empty() ? 0 : ref.back().start + 5, 1, 1, true, 7, nullptr};
      ref.push_back(r);
      rows.push_back(r);
    }
    for (int probe = 0; probe < 8; ++probe) {
      std::size_t off = pick(ref.empty() ? 10 : ref.back().start + 10);
      ASSERT_EQ(rows.count_starting_at_or_before(off), naive_count(ref, off))
          << step << " offset " << off;
    }
  }
  expect_same(rows, ref, 1500);
}

TEST(DisplayRows, EmptiedRefilledAndOutOfRange) {
  DisplayRows rows{{0, 3, 1, true, 1, nullptr}, {4, 2, 1, true, 2, nullptr}};
  EXPECT_THROW((void)rows.at(2), std::out_of_range);
  rows.replace(0, 2, {}, 0, -2);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.count_starting_at_or_before(5), 0u);
  rows.replace(0, 0, {{0, 1, 1, true, 1, nullptr}}, 0, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.back().len, 1u);
  EXPECT_EQ(rows.count_starting_at_or_before(0), 1u);
}

// Masked rows count display bytes three to a text byte.
TEST(DisplayRows, SearchUsesTextOffsets) {
  DisplayRows rows{{0, 9, 3, true, 1, nullptr}, {12, 6, 3, true, 2, nullptr}};
  EXPECT_EQ(rows.count_starting_at_or_before(3), 1u);
  EXPECT_EQ(rows.count_starting_at_or_before(4), 2u);
}

}  // namespace
}  // namespace tavoln::ui
