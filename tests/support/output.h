// Where tests write files worth looking at afterwards (screenshots): $TAVOLN_TEST_OUTPUT.
#pragma once

#include <filesystem>
#include <string>

namespace tavoln::test {

// The output folder, created on first use; a temporary folder when the variable is unset.
std::filesystem::path output_dir();

// A fresh empty folder of its own (each call a new one), under the system temporary folder;
// removed with its contents when the test program ends.
std::filesystem::path fresh_temp_dir(const std::string& name);

}  // namespace tavoln::test
