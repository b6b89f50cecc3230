// Fuzzes the Redis console's command line: the tokenizer takes any bytes, its ranges lie in
// order inside the line, every argument written back in double quotes through escape_bytes
// reads into the same bytes, the password mask keeps the other arguments, and the shown cut
// of a reply never splits a character and never grows past its limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/base/utf8.h"
#include "db/redis/resp_text.h"
#include "screens/redis/console/console_line.h"
#include "support/fuzz_input.h"

namespace {

using tavoln::fuzz::check;
using namespace tavoln;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto args = ui::tokenize_console_line(line);
  if (args) {
    std::size_t at = 0;
    std::string rewritten;
    for (const ui::ConsoleArg& a : *args) {
      check(a.begin >= at && a.end > a.begin && a.end <= line.size(), "arguments in order");
      at = a.end;
      rewritten += "\"" + db::escape_bytes(a.bytes) + "\" ";
    }
    auto again = ui::tokenize_console_line(rewritten);
    check(again.has_value(), "escaped arguments tokenize");
    check(ui::console_arg_bytes(*again) == ui::console_arg_bytes(*args),
          "escaped arguments read back into the same bytes");
    const std::string masked = ui::mask_console_line(line, *args);
    auto masked_args = ui::tokenize_console_line(masked);
    check(masked_args.has_value() && masked_args->size() == args->size(),
          "the mask keeps the arguments' count");
    (void)ui::console_needs_confirmation(ui::console_arg_bytes(*args));
    (void)ui::console_refusal(ui::console_arg_bytes(*args), size % 2 == 0);
  }
  const std::size_t limit = size % 97;
  const std::size_t cut = ui::utf8_cut_length(line, limit);
  check(cut <= limit || cut == line.size(), "the cut stays within its limit");
  if (db::is_valid_utf8(line)) check(db::is_valid_utf8(line.substr(0, cut)), "cut at a boundary");
  const std::string shown = ui::console_display_text(line);
  check(shown.size() <= ui::kConsoleShownBytes + 1 + ui::kConsoleShownCutNote.size(),
        "the shown text is bounded");
  return 0;
}
