// Entry of the core test executable: GoogleTest's own main after the program's OpenSSL
// set-up, plus the test listing CTest's discovery asks for (support/labels.h).
#include <gtest/gtest.h>

#include "platform/openssl_setup.h"
#include "support/labels.h"

int main(int argc, char** argv) {
  // As the program does first (app/entry.cpp).
  tavoln::platform::init_openssl();
  testing::InitGoogleTest(&argc, argv);
  if (const auto listed = tavoln::test::list_tests_if_asked(argc, argv)) return *listed;
  return RUN_ALL_TESTS();
}
