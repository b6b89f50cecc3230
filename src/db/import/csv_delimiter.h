// The field delimiter of delimited text, shared by the import's reader and the export's CSV
// writer. Plain value type: any thread.
#pragma once

#include <cstdint>

namespace tavoln::db {

enum class CsvDelimiter : std::uint8_t { Comma = 0, Semicolon = 1, Tab = 2, Pipe = 3 };

constexpr char delimiter_byte(CsvDelimiter delimiter) {
  switch (delimiter) {
    case CsvDelimiter::Comma: return ',';
    case CsvDelimiter::Semicolon: return ';';
    case CsvDelimiter::Tab: return '\t';
    case CsvDelimiter::Pipe: return '|';
  }
  return ',';
}

}  // namespace tavoln::db
