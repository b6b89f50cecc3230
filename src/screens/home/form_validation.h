// From the connection form to a DbTarget: the defaults the placeholders announce, and the
// first problem as a sentence for the user. The only I/O is a status check of each TLS
// file (cheap; it runs after every keystroke for the name placeholder). Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "screens/home/connection_form.h"

namespace tavoln::ui {

// The form as a target, or the message of the first failing check.
std::expected<DbTarget, std::string> validate_connection_form(const ConnectionForm& form);

// Empty gives `default_port`; otherwise a decimal from 1 to 65535 with an optional "+".
// `description` names the port in the message ("do banco", "do SSH" ...).
std::expected<std::uint16_t, std::string> parse_port_input(std::string_view text,
                                                           std::uint16_t default_port,
                                                           std::string_view description);

// What validation says of each port input the form shows ("" for a good one), for the
// message under that input.
struct PortInputErrors {
  std::string server;
  std::string ssh;
  std::string bastion;
};
PortInputErrors port_input_errors(const ConnectionForm& form);

// The path without surrounding quotes; none when empty; an error when it names no file.
std::expected<std::optional<std::string>, std::string> check_certificate_file(std::string_view text);

inline constexpr std::string_view keepalive_error =
    "O keepalive precisa ser um número de segundos (0 = desligado).";

// The placeholder of the name input: the short name the connection would be saved under,
// or "Nome da conexão" when the form does not validate or the short name is empty. Run
// after every change of the form.
void update_name_placeholder(ConnectionForm& form);

// Trimmed, and without double quotes at either end: paths pasted from a file manager.
std::string read_path_text(std::string_view text);

// A leading "~" or "~/" as the user's home folder; any other path unchanged.
std::string expand_home(std::string path);

}  // namespace tavoln::ui
