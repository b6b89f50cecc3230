// Building, storing and restoring the workspace's session.
#include "screens/workspace/session_state.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "db/base/messages.h"

namespace tavoln::ui {

// The incoming `active` counts open tabs, the stored one counts saved tabs, so it is rewritten as
// the size of the list just before its tab is added. With tabs A, none, B and active 2, the
// session holds A and B with active 1. When the active tab is of an unsaved kind, no index is
// written.
std::optional<Session> build_session(const std::vector<std::optional<SessionTab>>& tabs,
                                     std::optional<std::size_t> active,
                                     std::uint64_t next_query_number) {
  Session s;
  s.next_query_number = next_query_number;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (!tabs[i]) continue;
    if (active && *active == i) s.active = s.tabs.size();
    s.tabs.push_back(*tabs[i]);
  }
  // Without a saved tab there is no session, and the next query number goes with it.
  if (s.tabs.empty()) return std::nullopt;
  return s;
}

bool store_session(std::vector<DbPrefs>& entries, const std::string& key,
                   const std::optional<Session>& session) {
  auto it = std::ranges::find(entries, key, &DbPrefs::key);
  if (it == entries.end()) {
    // Leaving here avoids appending an entry that would hold nothing but its key.
    if (!session) return false;
    DbPrefs fresh;
    fresh.key = key;
    entries.push_back(std::move(fresh));
    // Appending may move the vector's storage, so the iterator is taken again.
    it = entries.end() - 1;
  } else if (it->session == session) {
    return false;
  }
  it->session = session;
  // Pruning comes after the assignment, because clearing the session may be what empties the
  // entry. `it` must not be used past this call.
  prune_empty_prefs(entries);
  return true;
}

// A saved index 3 with two tabs reopened gives 1; with none reopened there is no active tab.
std::optional<std::size_t> restored_active(const Session& session, std::size_t reopened) {
  if (reopened == 0) return std::nullopt;
  if (session.active && *session.active < reopened)
    return static_cast<std::size_t>(*session.active);
  return reopened - 1;
}

// A stored 0 becomes 1, so numbering starts at 1.
std::uint64_t restored_next_query_number(const Session& session) {
  return session.next_query_number == 0 ? 1 : session.next_query_number;
}

std::optional<TableViewState> saved_table_state(const TableViewState& state) {
  if (state.applied_filter || state.sort || state.structure) return state;
  return std::nullopt;
}

// A name restored twice and missing appears twice in the result.
std::vector<std::string> missing_restored_tables(const std::vector<std::string>& restored,
                                                 const std::vector<std::string>& listed) {
  const std::set<std::string> present(listed.begin(), listed.end());
  std::vector<std::string> out;
  for (const std::string& name : restored)
    if (!present.contains(name)) out.push_back(name);
  return out;
}

std::string missing_tables_toast(const std::vector<std::string>& missing) {
  if (missing.empty()) return {};
  if (missing.size() == 1) return db::object_gone_text(missing[0]) + ": a aba não foi reaberta";
  return fmt::format("{} tabelas não existem mais no banco: as abas não foram reabertas",
                     missing.size());
}

}  // namespace tavoln::ui
