// The tests' one file reader: the whole file as bytes. Used by any test on any thread; a
// missing or unreadable file reads as "" (the assertion on its text then says what is wrong).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavoln::test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tavoln::test
