// The password generator over a fixed byte sequence (rejection bounds, the shuffle, a failing
// source) and over the system source (the alphabet and class rules over many passwords).
#include "db/base/password_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tavoln::db {
namespace {

// Serves its bytes in order, then fails.
class FixedBytes final : public platform::ByteSource {
 public:
  explicit FixedBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool fill(std::span<std::uint8_t> out) override {
    if (bytes_.size() - used_ < out.size()) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), out.size(), out.begin());
    used_ += out.size();
    return true;
  }
  std::size_t used() const { return used_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

// The forced characters and the 16 others, each first offered its class's rejection bound.
std::vector<std::uint8_t> characters_with_rejections() {
  std::vector<std::uint8_t> b = {250, 3,    // lower: 250 rejected, then 'd'
                                 240, 25,   // upper: 240 rejected, 25 % 24 = 1: 'B'
                                 255,       // digit: no rejection, 255 % 8 = 7: '9'
                                 252, 10};  // symbol: 252 rejected, 10 % 9 = 1: '_'
  b.push_back(198);                         // all: 198 rejected
  for (std::uint8_t i = 0; i < 16; ++i) b.push_back(i);  // "abcdefghijkmnopq"
  return b;
}

TEST(PasswordGenerator, FixedBytesGiveTheirPassword) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> shuffle;  // for i = 20 down to 2
    const char* expected;
  };
  std::vector<std::uint8_t> keep, swap_first, rejected_then_keep;
  for (int i = 20; i >= 2; --i) keep.push_back(static_cast<std::uint8_t>(i - 1));
  swap_first = keep;
  swap_first[0] = 0;  // i = 20: swap positions 19 and 0
  for (int i = 20; i >= 2; --i) {
    // The bound itself (none when i divides 256: every byte is taken).
    if (256 % i != 0) rejected_then_keep.push_back(static_cast<std::uint8_t>(256 - 256 % i));
    rejected_then_keep.push_back(static_cast<std::uint8_t>(i - 1));
  }
  const Case cases[] = {
      {"no swaps", keep, "dB9_abcdefghijkmnopq"},
      {"first and last swapped", swap_first, "qB9_abcdefghijkmnopd"},
      {"each shuffle bound rejected once", rejected_then_keep, "dB9_abcdefghijkmnopq"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = characters_with_rejections();
    bytes.insert(bytes.end(), c.shuffle.begin(), c.shuffle.end());
    FixedBytes source(bytes);
    auto p = generate_password(source);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(*p, c.expected) << c.what;
    EXPECT_EQ(source.used(), bytes.size()) << c.what << ": every byte drawn, no more";
  }
}

TEST(PasswordGenerator, FailingSourceGivesNoPassword) {
  std::vector<std::uint8_t> all = characters_with_rejections();
  for (int i = 20; i >= 2; --i) all.push_back(0);
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{20}, all.size() - 1}) {
    FixedBytes source(std::vector<std::uint8_t>(all.begin(), all.begin() + static_cast<long>(cut)));
    auto p = generate_password(source);
    ASSERT_FALSE(p) << cut;
    EXPECT_EQ(p.error(), "o gerador aleatório do sistema falhou");
  }
  // Bytes that are always rejected never make a character; the source then runs dry.
  FixedBytes rejected(std::vector<std::uint8_t>(500, 255));
  EXPECT_FALSE(generate_password(rejected));
}

TEST(PasswordGenerator, SystemPasswordsKeepTheRules) {
  const std::string_view classes[] = {kPasswordLower, kPasswordUpper, kPasswordDigits,
                                      kPasswordSymbols};
  std::array<std::array<bool, 4>, kGeneratedPasswordLength> seen{};
  std::set<std::string> distinct;
  for (int n = 0; n < 3000; ++n) {
    auto p = generate_password();
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->size(), kGeneratedPasswordLength);
    for (char forbidden : std::string_view("lIO01 "))
      EXPECT_EQ(p->find(forbidden), std::string::npos);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NE(p->find_first_of(classes[k]), std::string::npos) << *p << " lacks class " << k;
    for (std::size_t i = 0; i < p->size(); ++i) {
      ASSERT_NE(kPasswordAll.find((*p)[i]), std::string_view::npos) << *p;
      for (std::size_t k = 0; k < 4; ++k)
        if (classes[k].find((*p)[i]) != std::string_view::npos) seen[i][k] = true;
    }
    distinct.insert(*p);
  }
  EXPECT_EQ(distinct.size(), 3000u);
  for (std::size_t i = 0; i < kGeneratedPasswordLength; ++i)
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_TRUE(seen[i][k]) << "position " << i << " never held class " << k;
}

}  // namespace
}  // namespace tavoln::db
