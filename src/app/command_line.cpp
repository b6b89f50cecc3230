// Command-line reading: the update switch is compared as a path (trailing separators
// do not count), the first other argument that is not empty is the file to open.
#include "command_line.h"

#include "db/base/parse_int.h"

namespace tavoln::ui {
namespace {

bool is_after_update_switch(std::string_view arg) {
  while (arg.size() > 1 && (arg.back() == '/' || arg.back() == '\\')) arg.remove_suffix(1);
  return arg == "--after-update";
}

}  // namespace

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
  return db::parse_int<std::uint32_t>(text, db::PlusSign::Accepted);
}

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine out;
  if (args.empty()) return out;
  if (is_after_update_switch(args[0])) {
    if (args.size() > 1) out.wait_for_pid = parse_process_id(args[1]);
    return out;
  }
  // An empty argument names no file (a launcher's unset placeholder, a quoted empty variable).
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    out.file = arg;
    break;
  }
  return out;
}

}  // namespace tavoln::ui
