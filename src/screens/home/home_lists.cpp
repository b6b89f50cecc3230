// The home sidebar's lists and texts.
#include "screens/home/home_lists.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/open.h"
#include "store/identity.h"

namespace tavoln::ui {

// Turns the connection store and a Docker scan into the rows, groups and texts of the sidebar.
// Saved connections go through sidebar_categories into sidebar_groups; the history goes through
// recent_rows, which looks up each entry's saved twin and then has tell_apart explain rows that
// would read the same. The functions keep no state and leave the store untouched. Lists are
// returned as copies, but saved_twin and recent_twin return pointers into store.saved, good only
// until that vector changes.
std::vector<std::string> sidebar_categories(const ConnectionStore& store) {
  struct Entry {
    std::string lower;
    std::string category;
  };
  std::vector<Entry> all;
  for (const SavedConnection& s : store.saved) {
    if (!s.category.empty()) all.push_back({db::unicode_lower(s.category), s.category});
  }
  // Stable, so of two spellings with the same lowered form the one saved first stays ahead and is
  // the one shown: "Work" saved before "work" gives "Work".
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
  std::vector<std::string> out;
  for (Entry& e : all) {
    // Sorting has brought equal names together, so a repeat is found by looking at the last one
    // kept. Only ASCII case is ignored here, as in the match in sidebar_groups; the two
    // comparisons must stay the same.
    if (!out.empty() && db::ascii_iequals(out.back(), e.category)) continue;
    out.push_back(std::move(e.category));
  }
  return out;
}

// Lowered, so a section stays collapsed when only the case of its category changes. An empty
// category gives "cat:", the key of the group without one.
std::string category_key(std::string_view category) { return "cat:" + db::unicode_lower(category); }

// The match is exact, so a category's key must come from category_key.
bool section_collapsed(const ConnectionStore& store, std::string_view key) {
  return std::ranges::find(store.collapsed, key) != store.collapsed.end();
}

namespace {

void sort_by_name(std::vector<SavedConnection>& list) {
  std::vector<std::pair<std::string, SavedConnection>> keyed;
  keyed.reserve(list.size());
  // Each name is lowered once instead of at every comparison. The key is made before the pair's
  // constructor moves the connection, so the name is still there to read.
  for (SavedConnection& s : list) keyed.emplace_back(db::unicode_lower(s.name), std::move(s));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The elements were moved from and hold nothing useful; they are dropped before the sorted ones
  // come back.
  list.clear();
  for (auto& [lower, s] : keyed) list.push_back(std::move(s));
}

}  // namespace

// Groups follow the order of sidebar_categories, with the connections that have no category last.
// That last group is left out when it would be empty, so an empty store gives no groups at all.
std::vector<SidebarGroup> sidebar_groups(const ConnectionStore& store) {
  std::vector<SidebarGroup> groups;
  for (std::string& category : sidebar_categories(store)) {
    SidebarGroup g;
    for (const SavedConnection& s : store.saved) {
      if (!s.category.empty() && db::ascii_iequals(s.category, category))
        g.connections.push_back(s);
    }
    // Moved only after the loop above, which still compares against it.
    g.category = std::move(category);
    groups.push_back(std::move(g));
  }
  SidebarGroup rest;
  for (const SavedConnection& s : store.saved) {
    if (s.category.empty()) rest.connections.push_back(s);
  }
  if (!rest.connections.empty()) groups.push_back(std::move(rest));
  for (SidebarGroup& g : groups) {
    sort_by_name(g.connections);
    g.collapsed = section_collapsed(store, category_key(g.category));
  }
  return groups;
}

// Without any category the only group holds everything, so it is titled as the saved connections
// rather than as the ones lacking a category.
std::string group_title(const SidebarGroup& group, bool any_category) {
  if (!group.category.empty()) return group.category;
  return any_category ? "Sem categoria" : "Conexões salvas";
}

// Two targets count as the same connection when their secret account strings are equal; the first
// match in stored order wins.
const SavedConnection* saved_twin(const ConnectionStore& store, const DbTarget& target) {
  const std::string account = db::target_secret_account(target);
  for (const SavedConnection& s : store.saved) {
    if (db::target_secret_account(s.target) == account) return &s;
  }
  return nullptr;
}

const SavedConnection* recent_twin(const ConnectionStore& store, const RecentConnection& entry) {
  // An entry that carries a saved id is matched by that id alone. If that connection is gone the
  // result is null, even when another saved one has the same target.
  if (!entry.saved_id) return saved_twin(store, entry.target);
  for (const SavedConnection& s : store.saved)
    if (s.id == *entry.saved_id) return &s;
  return nullptr;
}

namespace {

// The SSL pill's label of the form, for a mode.
constexpr std::array<std::string_view, 5> kSslShown = {
    "Desativado", "Preferir", "Exigir", "Verificar a CA", "Verificar CA e nome do host"};

// Each way two entries of one server can differ, as the row says it: SSL, the route, the
// tunnel's user, port, sign-in and jump host, read-only. The tunnel's own settings are told
// only between two tunnels: beside a direct entry, the route says it all.
constexpr std::array<bool, 7> kTunnelFacet = {false, false, true, true, true, true, false};
// The order of the returned texts must match kTunnelFacet, which tell_apart reads by the same
// index. An empty text means the facet does not apply, such as SSL for SQLite or the SSH user
// without a tunnel.
std::vector<std::string> target_facets(const DbTarget& target) {
  const db::SshConfig* ssh = target_ssh(target);
  const bool sqlite = std::holds_alternative<db::SqliteTarget>(target);
  std::string tls = std::visit(
      db::Overloaded{[](const db::SqliteTarget&) { return std::string(); },
                     [](const auto& c) {
                       // The mode's number is the index, so kSslShown must follow the enum's order
                       // and have a label for every mode.
                       return "SSL: " + std::string(kSslShown[static_cast<std::size_t>(c.ssl)]);
                     }},
      target);
  std::string route = ssh ? "via SSH " + ssh->host : sqlite ? std::string() : "direto";
  std::string ssh_user, ssh_port, sign_in, jump;
  if (ssh) {
    ssh_user = "usuário SSH " + ssh->user;
    ssh_port = fmt::format("porta SSH {}", ssh->port);
    sign_in = std::visit(
        db::Overloaded{[](const db::SshPassword&) { return std::string("senha do SSH"); },
                       [](const db::SshAgent&) { return std::string("agente SSH"); },
                       [](const db::SshKeyFile& k) {
                         // Only the file name is shown: "/keys/id_work" reads "chave id_work".
                         return "chave " +
                                db::utf8_lossy(std::filesystem::path(k.path).filename().string());
                       }},
        ssh->auth);
    jump = ssh->bastion ? "bastion " + ssh->bastion->host : std::string("sem bastion");
  }
  return {std::move(tls),
          std::move(route),
          std::move(ssh_user),
          std::move(ssh_port),
          std::move(sign_in),
          std::move(jump),
          db::target_read_only(target) ? "somente leitura" : std::string()};
}

// The row's text without what a tunnel adds: rows alike in this differ only in settings.
std::string server_text(const RecentRow& row) {
  // Works on a copy, so the row keeps its tunnel; with ssh reset, connection_subtitle adds no "via
  // SSH" part.
  DbTarget plain = row.entry.target;
  std::visit(
      [](auto& t) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(t)>, db::SqliteTarget>) t.ssh.reset();
      },
      plain);
  return row.label + '\n' + connection_subtitle(plain);
}

// Groups rows by server_text and gives each the facets in which it differs from the others of its
// group. Say two rows "loja" reach one server, one directly and one through the SSH host gate,
// alike otherwise: their details are "direto" and "via SSH gate", and the tunnel's user and port
// go unmentioned because the direct row has none.
void tell_apart(std::vector<RecentRow>& rows) {
  std::map<std::string, std::vector<std::size_t>> alike;
  for (std::size_t i = 0; i < rows.size(); ++i) alike[server_text(rows[i])].push_back(i);
  for (const auto& [text, members] : alike) {
    // A row whose text is unique needs no detail and is left as it is.
    if (members.size() < 2) continue;
    std::vector<std::vector<std::string>> facets;
    for (std::size_t i : members) facets.push_back(target_facets(rows[i].entry.target));
    for (std::size_t m = 0; m < members.size(); ++m) {
      std::string detail;
      for (std::size_t f = 0; f < facets[m].size(); ++f) {
        const bool differs =
            std::ranges::any_of(facets, [&](const std::vector<std::string>& other) {
              if (kTunnelFacet[f] && (other[f].empty() || facets[m][f].empty())) return false;
              return other[f] != facets[m][f];
            });
        // A facet can differ and still be empty here: beside a read-only twin, the writable row
        // says nothing about it while the other says "somente leitura".
        if (!differs || facets[m][f].empty()) continue;
        if (!detail.empty()) detail += " · ";
        detail += facets[m][f];
      }
      rows[members[m]].detail = std::move(detail);
    }
  }
}

}  // namespace

std::vector<RecentRow> recent_rows(const ConnectionStore& store) {
  // A copy, so sorting, cutting and moving entries below leave the store's history alone.
  std::vector<RecentConnection> entries = store.history;
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const RecentConnection& a, const RecentConnection& b) { return a.opened > b.opened; });
  // Cut before tell_apart runs, so rows are compared only with others that are shown.
  if (entries.size() > kRecentRowsShown) entries.resize(kRecentRowsShown);
  std::vector<RecentRow> rows;
  for (RecentConnection& e : entries) {
    RecentRow row;
    // The connection is copied into the row, which therefore does not depend on the pointer into
    // the store.
    if (const SavedConnection* twin = recent_twin(store, e)) row.twin = *twin;
    row.label = row.twin ? row.twin->name : target_short_name(e.target);
    row.color = row.twin ? row.twin->color : ConnectionColor::Default;
    // Moved last, since the twin lookup and the short name above still read the entry.
    row.entry = std::move(e);
    rows.push_back(std::move(row));
  }
  tell_apart(rows);
  return rows;
}

// Servers read like "ana@db:5432/loja", with " · via SSH gate" added behind a tunnel. SQLite gives
// the file's folder, "/dados" for "/dados/loja.db".
std::string connection_subtitle(const DbTarget& target) {
  auto via = [&] {
    const db::SshConfig* ssh = target_ssh(target);
    return ssh ? " · via SSH " + ssh->host : std::string();
  };
  auto server = [&](const db::ServerConfig& c) {
    return fmt::format("{}@{}:{}/{}{}", c.user, c.host, c.port, c.database, via());
  };
  return std::visit(
      db::Overloaded{[](const db::SqliteTarget& t) {
                       return db::utf8_lossy(std::filesystem::path(t.path).parent_path().string());
                     },
                     [&](const db::PgConfig& c) { return server(c); },
                     [&](const db::MysqlConfig& c) { return server(c); },
                     [&](const db::RedisConfig& c) {
                       // Redis may have no user; the "@" is then left out too, as in
                       // "localhost:6379/0".
                       std::string user = c.user.empty() ? std::string() : c.user + "@";
                       return fmt::format("{}{}:{}/{}{}", user, c.host, c.port, c.database, via());
                     }},
      target);
}

std::string saved_row_subtitle(std::uint64_t last_opened, const DbTarget& target,
                               std::int64_t now) {
  // Zero stands for never opened and must be caught here, or it would be shown as a time.
  if (last_opened == 0) return "nunca aberta · " + connection_subtitle(target);
  return recent_row_subtitle(last_opened, target, now);
}

std::string recent_row_subtitle(std::uint64_t opened, const DbTarget& target, std::int64_t now) {
  return relative_time_text(static_cast<std::int64_t>(opened), now) + " · " +
         connection_subtitle(target);
}

std::optional<std::string> sqlite_path(const DbTarget& target) {
  if (const auto* t = std::get_if<db::SqliteTarget>(&target)) return t->path;
  return std::nullopt;
}

std::vector<DockerContainer> docker_rows_shown(const std::optional<DockerScanResult>& result,
                                               bool show_stopped) {
  std::vector<DockerContainer> out;
  // No rows while the scan is still running and none after one that ended in anything but Found;
  // docker_state_message tells these cases apart.
  if (!result || result->kind != DockerScanResult::Kind::Found) return out;
  for (const DockerContainer& c : result->containers) {
    if (show_stopped || c.running) out.push_back(c);
  }
  return out;
}

// Text to show in place of the rows; nullopt means there are rows and nothing to say.
std::optional<std::string> docker_state_message(const std::optional<DockerScanResult>& result,
                                                bool show_stopped) {
  if (!result) return "Procurando containers…";
  switch (result->kind) {
    case DockerScanResult::Kind::NotInstalled: return "O Docker não foi encontrado neste PC.";
    case DockerScanResult::Kind::Failed: return result->message;
    case DockerScanResult::Kind::Found: break;
  }
  if (result->containers.empty()) return "Nenhum container de Postgres, MySQL, MariaDB ou Redis.";
  // Asks the same filter that picks the rows, so a message and rows never appear together.
  if (!docker_rows_shown(result, show_stopped).empty()) return std::nullopt;
  std::size_t stopped = 0;
  // Here every container is stopped and show_stopped is off, or the filter would have let one
  // through; the count is therefore at least 1.
  for (const DockerContainer& c : result->containers) stopped += c.running ? 0 : 1;
  return fmt::format(
      "Nenhum container de banco rodando ({} parado{}: ligue \"Mostrar também os containers "
      "parados\" nas Configurações para vê-los e iniciá-los).",
      stopped, db::plural_s(stopped));
}

std::string docker_row_subtitle(const DockerContainer& c) {
  // Tested before the binding, so a stopped container reads "parado" whether or not it publishes
  // its port.
  if (!c.running) return c.image + " · parado";
  if (!c.binding)
    return fmt::format("{} · porta {} não publicada", c.image, docker_engine_port(c.engine));
  return fmt::format("{} · {}:{}", c.image, c.binding->host, c.binding->port);
}

std::string docker_unpublished_text(const DockerContainer& c) {
  // The engine's port is used on both sides of the suggested mapping: 5432 gives "-p 5432:5432".
  const std::uint16_t port = docker_engine_port(c.engine);
  return fmt::format(
      "\"{}\" não publica a porta do banco no PC: recrie o container com -p (ex.: -p {}:{})",
      c.name, port, port);
}

}  // namespace tavoln::ui
