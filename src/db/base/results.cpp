// Positions and durations shared by the statement runners.
#include "db/base/results.h"

namespace tavoln::db {

LineCol line_col_at(std::string_view text, std::uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  LineCol at;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  std::uint64_t chars = 0;
  for (std::size_t i = line_start; i < offset; ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts characters, not bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  }
  at.column = chars + 1;
  return at;
}

std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  if (d.count() < 0) return std::chrono::nanoseconds{0};
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

}  // namespace tavoln::db
