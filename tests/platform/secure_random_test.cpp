// The system random source fills whole buffers of any size, and two draws differ.
#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavoln::platform {
namespace {

TEST(SecureRandom, FillsBuffersOfEverySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256},
                           std::size_t{257}, std::size_t{1} << 20}) {
    std::vector<std::uint8_t> a(size, 0), b(size, 0);
    ASSERT_TRUE(system_random().fill(a)) << size;
    ASSERT_TRUE(system_random().fill(b)) << size;
    if (size >= 16) {
      EXPECT_NE(a, b) << size;
    }
    if (size >= 4096) {
      // Every byte value turns up in a megabyte: the whole buffer was written.
      std::vector<bool> values(256);
      for (std::uint8_t v : a) values[v] = true;
      EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](bool x) { return x; }));
      EXPECT_NE(std::count(a.end() - 64, a.end(), 0), 64);
    }
  }
}

}  // namespace
}  // namespace tavoln::platform
