// Entry of the core test executable: GoogleTest's own main, plus the test listing CTest's
// discovery asks for (support/labels.h).
#include <gtest/gtest.h>

#include "support/labels.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const auto listed = tavoln::test::list_tests_if_asked(argc, argv)) return *listed;
  return RUN_ALL_TESTS();
}
