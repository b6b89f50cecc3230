// The console's command line without widgets: the tokenizer (quotes and escapes as in
// redis-cli, the inverse of escape_bytes inside double quotes), the command lists (refused,
// confirmed, read-only), the masking of passwords and the texts an entry shows.
// Pure functions; any thread. The console model (console_model.h) is the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::ui {

// One argument of a line: its bytes and where it was typed in the line.
struct ConsoleArg {
  std::string bytes;
  std::size_t begin = 0;  // byte range in the line, quotes included
  std::size_t end = 0;
};

enum class ConsoleLineError : std::uint8_t { UnclosedDoubleQuote = 0, UnclosedSingleQuote = 1 };

// "Aspas duplas sem fechar" / "Aspas simples sem fechar".
std::string console_line_error_text(ConsoleLineError error);

// Splits a line into arguments. Inside double quotes \" \' \\ \a \b \n \r \t and \xNN are read
// back into bytes; anything else after a backslash stays as typed.
std::expected<std::vector<ConsoleArg>, ConsoleLineError> tokenize_console_line(
    std::string_view line);

// The bytes of every argument, as they go to the server.
std::vector<std::string> console_arg_bytes(const std::vector<ConsoleArg>& args);

// The line without Unicode white space at its ends.
std::string trim_console_line(std::string_view line);

// "clear" or "cls" in any letter case: the output is wiped locally.
bool is_console_clear(std::string_view trimmed_line);

// The first argument as UTF-8 (lossy) with ASCII letters lower-cased; only for the checks.
std::string console_command_name(std::string_view first_arg);

// The refusal text for a command that would keep the connection waiting for pushed
// messages, or none. After HELLO 3 the unsubscribe family's replies arrive as pushes too.
std::optional<std::string> console_refusal(const std::vector<std::string>& args, bool resp3);

// The command can wipe data or stop the server: it runs only on a second Enter.
bool console_needs_confirmation(const std::vector<std::string>& args);

// The command's text reply is a report of lines that redis-cli prints as they are (INFO,
// CLIENT LIST, CLUSTER NODES, the doctors …) rather than as one quoted string.
bool console_raw_reply(const std::vector<std::string>& args);
// Such a reply's text: CRLF as LF, bytes that are no UTF-8 replaced.
std::string console_raw_text(std::string_view bytes);

// The warning shown while `line` waits for its second Enter.
std::string console_confirm_text(std::string_view line);

// The command is not on the read list of the read-only guard, taken by its whole name.
bool console_may_write(std::string_view command_name);

// The line with the password of AUTH and of HELLO … AUTH replaced, for history and output.
std::string mask_console_line(std::string_view line, const std::vector<ConsoleArg>& args);

// The longest shown part of an entry's output, and the note after a cut.
inline constexpr std::size_t kConsoleShownBytes = 60000;
inline constexpr std::string_view kConsoleShownCutNote =
    "… (resposta cortada: use o botão de copiar para levar tudo)";

// The output as shown: whole up to 60000 bytes, else cut at a character boundary and the note.
std::string console_display_text(std::string_view output);

// The byte length of `text`'s longest prefix of at most `limit` bytes that does not split a
// UTF-8 sequence.
std::size_t utf8_cut_length(std::string_view text, std::size_t limit);

// "3,2 ms", "42 ms", "1,5 s".
std::string format_console_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace tavoln::ui
