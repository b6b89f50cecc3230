// The one time limit of every engine's connect (TCP connect, TLS handshake, the first
// exchange and the login) and the words for a server that ran past it. Read by the engines'
// connect code on any thread; only tests change it, before they connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavoln::db {

inline constexpr std::chrono::milliseconds kConnectLimit{10000};

// The limit in force: kConnectLimit unless a test set another.
std::chrono::milliseconds connect_limit();
// For tests, so a silent server costs them a second. Libraries that count the limit in
// whole seconds round it up (libpq takes 2 s at least).
void set_connect_limit(std::chrono::milliseconds limit);

// The limit in whole seconds, at least 1: what libpq and the MariaDB client are given.
unsigned connect_limit_secs(std::chrono::milliseconds limit = connect_limit());

// "10 segundos", "1 segundo".
std::string limit_text(std::chrono::milliseconds limit);

// "O servidor db.example:5432 não respondeu em 10 segundos"; `what` names the server
// ("servidor", "servidor SSH", "bastion").
std::string no_answer_message(std::string_view what, std::string_view host, std::uint16_t port,
                              std::chrono::milliseconds limit = connect_limit());

// A TLS connect answered by something that does not speak TLS there.
std::string no_tls_message(std::string_view host, std::uint16_t port);

}  // namespace tavoln::db
