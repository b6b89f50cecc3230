// The workspace's session in "databases.json" without widgets: building the Session from the
// open tabs, storing it in the database's DbPrefs entry (nothing changes when it is equal),
// the values a restore starts from, and the toast of restored tabs whose table is gone.
// UI thread (the store lives there); pure otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/prefs.h"

namespace tavoln::ui {

// `tabs`: one entry per open tab in strip order, none for a kind that is not saved.
std::optional<Session> build_session(const std::vector<std::optional<SessionTab>>& tabs,
                                     std::optional<std::size_t> active,
                                     std::uint64_t next_query_number);

// Puts `session` into the entry of `key`, appending one when needed and dropping entries left
// empty. False when nothing changed: the store need not be written.
bool store_session(std::vector<DbPrefs>& entries, const std::string& key,
                   const std::optional<Session>& session);

// The saved active index when it names a reopened tab, else the last reopened tab.
std::optional<std::size_t> restored_active(const Session& session, std::size_t reopened);
std::uint64_t restored_next_query_number(const Session& session);

// A table tab keeps its state only when it applies a filter, sorts or shows the structure.
std::optional<TableViewState> saved_table_state(const TableViewState& state);

// The names of the restored tables missing from `listed` (byte-exact), in restore order.
std::vector<std::string> missing_restored_tables(const std::vector<std::string>& restored,
                                                 const std::vector<std::string>& listed);
// "\"t\" não existe mais no banco: a aba não foi reaberta" or the plural form; empty when none.
std::string missing_tables_toast(const std::vector<std::string>& missing);

}  // namespace tavoln::ui
