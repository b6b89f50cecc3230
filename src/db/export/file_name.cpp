// File names of exports.
#include "db/export/file_name.h"

#include <cstring>

#include "db/sql/splitter.h"

namespace tavoln::db {

// Works byte by byte: apart from the C2 80..C2 9F pairs, bytes from 0x80 up are copied unchanged,
// so accented UTF-8 names survive.
std::string sanitize_file_name(std::string_view name, ExportFormat format) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F arrive as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out.push_back('_');
      i += 2;
      continue;
    }
    // The c < 32 test also catches a zero byte, which strchr would otherwise find as its list's
    // terminator.
    if (c < 32 || c == 127 || std::strchr("<>:\"/\\|?*", c) != nullptr) out.push_back('_');
    else out.push_back(static_cast<char>(c));
    ++i;
  }
  StatementSpan t = trim_range(out, 0, out.size());
  out = std::string(t.text(out));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // A name such as "..." is emptied by the loop above and becomes "exportacao.csv" for CSV.
  if (out.empty()) out = "exportacao";
  return out + "." + export_extension(format);
}

}  // namespace tavoln::db
