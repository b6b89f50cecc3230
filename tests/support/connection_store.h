// The connection store the stored-file tests pin, one for both files: tests/data/store/
// connections.json holds what the store writes of it, connections-export.json what the
// connections export writes of its saved connections. Tests only; any thread.
#pragma once

#include <optional>

#include "store/connections.h"

namespace tavoln::test {

// Builds one fixed store from literals, with no clock, random or file input, so each call returns
// equal content and a test may alter its own copy. A value changed here changes what is written,
// so the golden files that hold it must change too.
inline ConnectionStore golden_connection_store() {
  ConnectionStore s;
  SshConfig ssh{"bastiao.example.com", 22, "ops", SshKeyFile{"/home/ana/.ssh/id_ed25519"},
                std::nullopt,          60};
  s.saved.push_back({1,
                     PgConfig{"db.example.com",
                              5432,
                              "ana",
                              "vendas",
                              SslMode::VerifyFull,
                              {"/etc/ssl/ca.pem", std::nullopt, std::nullopt},
                              ssh,
                              false},
                     "Vendas \"produção\" \\ São Paulo", ConnectionColor::Teal, "Clientes",
                     1700000000});
  // The text holds a tab, a control byte and a newline, which JSON must escape. The hex escape
  // ends at the backslash after it; a hex digit there would join it.
  s.saved.push_back({2, SqliteTarget{"/home/ana/dados/notas.db", true}, "Notas\tde\x1f\n2024",
                     ConnectionColor::Default, "", 0});
  s.saved.push_back(
      {3, MysqlConfig{"10.0.0.5", 3306, "root", "", SslMode::Prefer, {}, std::nullopt, false},
       "Loja", ConnectionColor::Orange, "", 0});
  s.saved.push_back({4, RedisConfig{"cache", 6379, "", 3, SslMode::Disable, {}, {}, true}, "Cache",
                     ConnectionColor::Gray, "Infra", 0});
  // Recent-only entries, so never in the export.
  s.history.push_back(
      {RedisConfig{"cache", 6379, "", 3, SslMode::Disable, {}, {}, false}, 1700000100, 4});
  // Sets the two file paths the first saved entry leaves out and omits the one it sets; its tunnel
  // has an agent and a bastion where that one has a key file and none.
  s.history.push_back(
      {MysqlConfig{"10.0.0.5",
                   3306,
                   "root",
                   "",
                   SslMode::Prefer,
                   {std::nullopt, "/certs/cliente.p12", "/certs/cliente.key"},
                   SshConfig{"gw", 2222, "", SshAgent{}, SshBastion{"salto", 22, "j"}, 0},
                   true},
       1700000200, 1});
  s.history.push_back({SqliteTarget{"/tmp/so-recente.db", false}, 1700000300, 2});
  s.collapsed = {"Clientes", "ui:sidebar"};
  s.font_zoom = -2;
  s.settings.result_page_rows = 20;
  s.settings.query_timeout_secs = 30;
  s.settings.docker = true;
  // An empty list is still an entry, distinct from an action not listed.
  s.settings.keybindings = {{"run-query", {}}, {"new-window", {"ctrl-alt-n"}}};
  return s;
}

}  // namespace tavoln::test
