// Fuzzes the readers of the stored files (connections.json, databases.json, snippets.json
// and history lines) with their writers: any text is read or refused with a message, and
// what is read, written back, reads back to what writes the very same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/base/utf8.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/prefs.h"
#include "store/snippets.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln;
using tavoln::fuzz::check;

// Read, write, read again, write again: the two written texts agree.
template <typename Read, typename Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) {
    check(db::is_valid_utf8(first.error()) && !first.error().empty(), "a refusal says why");
    return;
  }
  auto written = write(*first);
  if (!written) return;  // text the writer cannot encode (such as a path of bad UTF-8)
  auto second = read(*written);
  check(second.has_value(), "what was written reads back");
  auto rewritten = write(*second);
  check(rewritten && *rewritten == *written, "what was written reads back to the same file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  const std::uint8_t kind = in.byte() % 4;
  const std::string_view text = in.rest();
  switch (kind) {
    case 0: round_trip(text, read_store_json, write_store_json); break;
    case 1: round_trip(text, read_prefs_file, write_prefs_file_json); break;
    case 2: round_trip(text, read_snippets_json, write_snippets_json); break;
    default:
      round_trip(
          text,
          [](std::string_view t) -> std::expected<HistoryItem, std::string> {
            auto item = parse_history_line(t);
            if (!item) return std::unexpected(std::string("not an item"));
            return *item;
          },
          history_item_to_json);
      break;
  }
  return 0;
}
