// The console's tokenizer, command lists, password masks and entry texts.
#include "screens/redis/console/console_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "db/base/ascii.h"
#include "db/base/utf8.h"
#include "db/redis/read_only.h"
#include "db/redis/resp_text.h"

namespace tavoln::ui {

namespace {

// Turns a typed console line into arguments and decides, before anything is sent, how that line is
// treated. The line is trimmed and tokenized first; the resulting argument bytes then feed the
// checks for refusal, confirmation, raw reports and writing, which compare a lower-cased copy of
// the name and leave the arguments as typed. Masking works on the other half of the tokenizer's
// result, the byte ranges, so it needs the very line that was tokenized. The remaining functions
// shape a reply for the screen: line ends, length and elapsed time. Nothing here keeps state
// between calls.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes of the whole character at i (one for a byte that starts no valid sequence).
std::size_t char_length(std::string_view s, std::size_t i) {
  std::uint32_t cp = 0;
  const std::size_t n = db::decode_utf8(s, i, cp);
  return n == 0 ? 1 : n;
}

// The length is fixed, so the mask does not reveal how long the password was.
constexpr std::string_view kMask = "********";

}  // namespace

std::string console_line_error_text(ConsoleLineError error) {
  switch (error) {
    case ConsoleLineError::UnclosedDoubleQuote: return "Aspas duplas sem fechar";
    case ConsoleLineError::UnclosedSingleQuote: return "Aspas simples sem fechar";
  }
  return {};
}

// Quotes may open and close in the middle of a word and add to the same argument: a"b c"d is the
// single argument ab cd. An empty pair of quotes gives an argument with no bytes, which still
// counts as one. A blank line gives an empty list, not an error.
std::expected<std::vector<ConsoleArg>, ConsoleLineError> tokenize_console_line(
    std::string_view line) {
  std::vector<ConsoleArg> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && is_separator(line[i])) ++i;
    if (i >= n) break;
    ConsoleArg arg;
    arg.begin = i;
    while (i < n && !is_separator(line[i])) {
      const char c = line[i];
      if (c == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          if (line[i] == '"') {
            closed = true;
            ++i;
            break;
          }
          // The backslash is consumed together with what follows it, so \" does not close the
          // quote, while in "a\\" the second backslash is used up and the last quote closes.
          if (line[i] == '\\') {
            if (i + 1 >= n) {  // a trailing backslash: kept, the quote stays open
              arg.bytes.push_back('\\');
              ++i;
              break;
            }
            std::size_t len = 0;
            // \x41 is taken as four bytes. With fewer than two hex digits, as in \x4 before the
            // closing quote, only \x is taken and the 4 is read as an ordinary byte. Any other
            // escape takes the backslash plus one whole character, so a two-byte letter such as é
            // makes len 3 and is not split.
            if (line[i + 1] == 'x' && i + 3 < n && is_hex(line[i + 2]) && is_hex(line[i + 3]))
              len = 4;
            else len = 1 + char_length(line, i + 1);
            len = std::min(len, n - i);
            arg.bytes += db::unescape_input(line.substr(i, len));
            i += len;
            continue;
          }
          arg.bytes.push_back(line[i]);
          ++i;
        }
        // One open quote fails the whole line; the arguments already read are dropped.
        if (!closed) return std::unexpected(ConsoleLineError::UnclosedDoubleQuote);
      } else if (c == '\'') {
        ++i;
        bool closed = false;
        while (i < n) {
          // The only escape inside single quotes is \'. Any other backslash is an ordinary byte,
          // so '\n' gives two bytes, a backslash and an n.
          if (line[i] == '\\' && i + 1 < n && line[i + 1] == '\'') {
            arg.bytes.push_back('\'');
            i += 2;
            continue;
          }
          if (line[i] == '\'') {
            closed = true;
            ++i;
            break;
          }
          arg.bytes.push_back(line[i]);
          ++i;
        }
        if (!closed) return std::unexpected(ConsoleLineError::UnclosedSingleQuote);
      } else {
        arg.bytes.push_back(c);
        ++i;
      }
    }
    // The end is exclusive and lies past a closing quote, so replacing begin to end also removes
    // the quotes.
    arg.end = i;
    out.push_back(std::move(arg));
  }
  return out;
}

// Copies the bytes and leaves the arguments intact, because the caller still needs their ranges
// for masking.
std::vector<std::string> console_arg_bytes(const std::vector<ConsoleArg>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const ConsoleArg& a : args) out.push_back(a.bytes);
  return out;
}

std::string trim_console_line(std::string_view line) {
  return std::string(db::trim_unicode_whitespace(line));
}

// The whole line has to match: "CLS" does, "clear all" does not and is handled as a command.
bool is_console_clear(std::string_view trimmed_line) {
  const std::string name = db::ascii_lower(trimmed_line);
  return name == "clear" || name == "cls";
}

std::string console_command_name(std::string_view first_arg) {
  return db::ascii_lower(db::utf8_lossy(first_arg));
}

std::optional<std::string> console_refusal(const std::vector<std::string>& args, bool resp3) {
  if (args.empty()) return std::nullopt;
  const std::string name = console_command_name(args[0]);
  static constexpr std::array<std::string_view, 4> kHolding = {"monitor", "subscribe", "psubscribe",
                                                               "ssubscribe"};
  static constexpr std::array<std::string_view, 3> kPushedReplies = {"unsubscribe", "punsubscribe",
                                                                     "sunsubscribe"};
  const bool holding = std::ranges::find(kHolding, name) != kHolding.end();
  const bool pushed = resp3 && std::ranges::find(kPushedReplies, name) != kPushedReplies.end();
  if (!holding && !pushed) return std::nullopt;
  return db::ascii_upper(name) +
         " não é suportado no console (ele prende a conexão esperando mensagens)";
}

bool console_needs_confirmation(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string name = console_command_name(args[0]);
  static constexpr std::array<std::string_view, 8> kConfirmed = {
      "debug", "swapdb", "flushdb", "flushall", "shutdown", "replicaof", "slaveof", "failover"};
  if (std::ranges::find(kConfirmed, name) != kConfirmed.end()) return true;
  // These two are confirmed by their subcommand: SCRIPT FLUSH asks, while SCRIPT LOAD or a bare
  // SCRIPT does not.
  if ((name == "script" || name == "function") && args.size() >= 2)
    return console_command_name(args[1]) == "flush";
  return false;
}

bool console_raw_reply(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string name = console_command_name(args[0]);
  // These two match whatever arguments follow. The pairs below look at the first two arguments
  // only, so CLIENT LIST TYPE normal matches as well and a bare CLIENT does not.
  if (name == "info" || name == "lolwut") return true;
  if (args.size() < 2) return false;
  const std::string sub = console_command_name(args[1]);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kRaw = {{
      {"client", "list"},
      {"client", "info"},
      {"cluster", "info"},
      {"cluster", "nodes"},
      {"memory", "doctor"},
      {"memory", "malloc-stats"},
      {"latency", "doctor"},
      {"latency", "graph"},
      {"debug", "htstats"},
      {"debug", "htstats-key"},
  }};
  return std::ranges::find(kRaw, std::pair<std::string_view, std::string_view>(name, sub)) !=
         kRaw.end();
}

std::string console_raw_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only the CR of a CRLF pair is dropped; a CR standing alone is kept.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return db::utf8_lossy(text);
}

std::string console_confirm_text(std::string_view line) {
  return "\"" + std::string(line) +
         "\" pode apagar muitos dados ou parar o servidor. Enter de novo para confirmar.";
}

// Expects the lower-cased name from console_command_name, since the comparison is exact. A name
// that is not on the list counts as writing, so an unknown command is treated as one that may have
// changed data.
bool console_may_write(std::string_view command_name) {
  // The list's "name|subcommand" keys are no command name.
  if (command_name.find('|') != std::string_view::npos) return true;
  return std::ranges::find(db::kRedisReadAllowlist, command_name) == db::kRedisReadAllowlist.end();
}

std::string mask_console_line(std::string_view line, const std::vector<ConsoleArg>& args) {
  if (args.empty()) return std::string(line);
  const std::string name = console_command_name(args[0].bytes);
  std::vector<std::size_t> secret;
  if (name == "auth") {
    // AUTH password hides argument 1. With a user name, as in AUTH bob x, hiding starts at
    // argument 2, so bob stays readable and any extra words are hidden too.
    if (args.size() == 2) secret.push_back(1);
    for (std::size_t i = 2; i < args.size(); ++i) secret.push_back(i);
  } else if (name == "hello") {
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (console_command_name(args[i].bytes) != "auth") continue;
      // HELLO 3 AUTH bob x has AUTH at index 2, so the password is at index 4 and the user name
      // before it is kept.
      if (i + 2 < args.size()) secret.push_back(i + 2);
      break;
    }
  }
  std::string out(line);
  // Goes from the last range to the first, because the mask rarely has the length of what it
  // replaces and would shift every range after it. The indexes were collected in ascending order,
  // which this relies on.
  for (auto it = secret.rbegin(); it != secret.rend(); ++it) {
    const ConsoleArg& a = args[*it];
    if (a.end <= out.size() && a.begin <= a.end) out.replace(a.begin, a.end - a.begin, kMask);
  }
  return out;
}

std::size_t utf8_cut_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] is the first byte left out, so a continuation byte there means the cut falls inside
  // a character. For "aé" (61 C3 A9) and a limit of 2, the cut moves back from A9 to C3 and the
  // result is 1.
  std::size_t cut = limit;
  // A character that does not end before the limit is left out whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The note comes on top of the limit, so a cut text is slightly longer than kConsoleShownBytes.
std::string console_display_text(std::string_view output) {
  if (output.size() <= kConsoleShownBytes) return std::string(output);
  std::string out(output.substr(0, utf8_cut_length(output, kConsoleShownBytes)));
  out += '\n';
  out += kConsoleShownCutNote;
  return out;
}

std::string format_console_elapsed(std::chrono::nanoseconds elapsed) {
  // A negative duration counts as zero and shows as "0,0 ms".
  const double ms = static_cast<double>(std::max<std::int64_t>(elapsed.count(), 0)) / 1e6;
  std::array<char, 64> buf{};
  if (ms < 10) std::snprintf(buf.data(), buf.size(), "%.1f ms", ms);
  else if (ms < 1000) std::snprintf(buf.data(), buf.size(), "%.0f ms", ms);
  else std::snprintf(buf.data(), buf.size(), "%.1f s", ms / 1000);
  std::string out(buf.data());
  // The number is written with a point and then given a decimal comma: 1500 ms becomes "1.5 s" and
  // then "1,5 s".
  std::ranges::replace(out, '.', ',');
  return out;
}

}  // namespace tavoln::ui
