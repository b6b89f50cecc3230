// Golden files of the stored formats, under tests/data/.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/read_file.h"

namespace tavoln::test {

// Finds test data under the source folder compiled in, and reads or replaces whole files.
inline std::filesystem::path golden_path(const std::string& relative) {
  return std::filesystem::path(TAVOLN_SOURCE_DIR) / "tests" / "data" / relative;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Binary keeps the bytes as given and truncation drops longer old content; the folder must
  // already exist.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string golden(const std::string& relative) { return read_file(golden_path(relative)); }

}  // namespace tavoln::test
