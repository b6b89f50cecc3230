// Changes to the saved queries of one database (its DbPrefs entry, found by key) and to the
// snippets, as the workspace makes them: every change goes to the store's own entry, never to
// a window's copy, drops emptied entries and saves the file in the background. Also the
// ".sql" export of a query. UI thread only (the export's write blocks: background work).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/prefs.h"
#include "store/snippets.h"

namespace tavoln {

// Whole seconds since 1970-01-01 00:00 UTC; 0 for an earlier clock.
std::uint64_t unix_now_seconds();

// The entry of `key`, appended (empty) when missing.
DbPrefs& ensure_db_prefs(DbPrefsStore& store, std::string_view key);

// Removes every entry that holds nothing worth keeping.
void prune_empty_prefs(DbPrefsStore& store);

// The id the next saved query of `key` gets: above every id present and every id given
// before, in this run or (while the entry was kept) in earlier ones.
std::uint64_t next_saved_id(const DbPrefsStore& store, std::string_view key);

// The saved queries of `key` as the store holds them now (empty without an entry).
std::vector<SavedQuery> saved_queries_of(const DbPrefsStore& store, std::string_view key);

// What a change leaves: the database's queries afterwards and the query it touched (none when
// no query had the id).
struct SavedQueryChange {
  std::vector<SavedQuery> queries;
  std::optional<SavedQuery> query;
};

SavedQueryChange add_saved_query(DbPrefsStore& store, std::string_view key, std::string name,
                                 std::string sql, std::uint64_t now);
SavedQueryChange set_saved_query_sql(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                     std::string sql, std::uint64_t now);
SavedQueryChange rename_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                    std::string name);
SavedQueryChange move_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                  std::string folder);
SavedQueryChange delete_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id);

// Replaces the hidden sidebar objects of `key` (the change ends as the others do).
void set_hidden_objects(DbPrefsStore& store, std::string_view key, std::vector<std::string> hidden);
// Hides `name` (appended unless there) or shows it again (every equal entry removed) in the
// store's own list of `key`, so other windows' changes are kept; returns the list afterwards.
std::vector<std::string> change_hidden_object(DbPrefsStore& store, std::string_view key,
                                              const std::string& name, bool hide);

// The suggested file name of a query's export: its name with characters that cannot stand in
// a file name replaced by "_", then ".sql" ("consulta.sql" for a blank name).
std::string sql_export_file_name(std::string_view query_name);

// Writes `text` to `path` through a sibling temporary file: a failed write keeps the old file.
std::expected<void, std::string> write_sql_file(const std::filesystem::path& path,
                                                std::string_view text);

// Saves `body` as the snippet named `name` (ASCII case ignored): an existing one gets the new
// body and time, keeping its name and id; else a new snippet with the next id. Saves the file.
Snippet save_snippet(SnippetStore& store, const std::string& name, std::string body,
                     std::uint64_t now);
// Renames the snippet `id` (no other snippet is compared); saves the file either way.
std::optional<Snippet> rename_snippet(SnippetStore& store, std::uint64_t id, std::string name);
// Removes the snippet `id`; saves the file either way.
bool delete_snippet(SnippetStore& store, std::uint64_t id);

}  // namespace tavoln
