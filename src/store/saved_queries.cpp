// Saved-query and snippet changes on the process-wide stores.
#include "store/saved_queries.h"

#include <algorithm>
#include <chrono>

#include "db/base/ascii.h"
#include "platform/private_files.h"

namespace tavoln {

namespace {

const DbPrefs* find_entry(const DbPrefsStore& store, std::string_view key) {
  for (const DbPrefs& p : store.entries)
    if (p.key == key) return &p;
  return nullptr;
}

// The store-update sequence: change the entry, copy its queries, prune, save.
template <typename F>
SavedQueryChange update_queries(DbPrefsStore& store, std::string_view key, F&& change) {
  // The reference leads into store.entries, so everything needed from the entry is taken from it
  // before pruning.
  DbPrefs& entry = ensure_db_prefs(store, key);
  SavedQueryChange out;
  out.query = change(entry);
  // Copied before prune_empty_prefs, which may erase this entry or shift others, leaving the
  // reference unusable.
  out.queries = entry.queries;
  prune_empty_prefs(store);
  // Runs even when the change found no query with the id; out.query is then empty and out.queries
  // holds the unchanged list.
  save_db_prefs(store.path, store.entries);
  return out;
}

// Applies the change to the first query with this id and returns a copy taken afterwards, so the
// caller sees the new values. With std::nullopt, `apply` was not called.
std::optional<SavedQuery> change_query(DbPrefs& entry, std::uint64_t id, const auto& apply) {
  for (SavedQuery& q : entry.queries) {
    if (q.id != id) continue;
    apply(q);
    return q;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t unix_now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The cast above drops the fraction, so 1.9 seconds count as 1. A negative count must be caught
  // here, as the unsigned conversion would turn it into a huge time.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Fetch the reference anew for each change: a later append to store.entries or a prune can
// invalidate it.
DbPrefs& ensure_db_prefs(DbPrefsStore& store, std::string_view key) {
  for (DbPrefs& p : store.entries)
    if (p.key == key) return p;
  DbPrefs fresh;
  fresh.key = std::string(key);
  return store.entries.emplace_back(std::move(fresh));
}

void prune_empty_prefs(DbPrefsStore& store) {
  std::erase_if(store.entries, [](const DbPrefs& p) { return p.is_empty(); });
}

// Takes the highest of three sources and adds one. Queries with ids 2 and 5, a last_query_id of 7
// and an issued id of 6 give 8; with no entry and nothing issued the result is 1.
std::uint64_t next_saved_id(const DbPrefsStore& store, std::string_view key) {
  std::uint64_t top = 0;
  if (const DbPrefs* p = find_entry(store, key)) {
    top = p->last_query_id;
    for (const SavedQuery& q : p->queries) top = std::max(top, q.id);
  }
  // The issued ids live outside the entries, so when an entry has been pruned and its
  // last_query_id is gone, this number still keeps an id from being given out twice in the run.
  if (auto it = store.issued_query_ids.find(std::string(key)); it != store.issued_query_ids.end())
    top = std::max(top, it->second);
  return top + 1;
}

std::vector<SavedQuery> saved_queries_of(const DbPrefsStore& store, std::string_view key) {
  if (const DbPrefs* p = find_entry(store, key)) return p->queries;
  return {};
}

SavedQueryChange add_saved_query(DbPrefsStore& store, std::string_view key, std::string name,
                                 std::string sql, std::uint64_t now) {
  const std::uint64_t id = next_saved_id(store, key);
  // The id is noted twice: here, where pruning does not reach it, and below in last_query_id,
  // which stays with the entry.
  store.issued_query_ids[std::string(key)] = id;
  return update_queries(store, key, [&](DbPrefs& entry) -> std::optional<SavedQuery> {
    entry.last_query_id = id;
    SavedQuery q{id, std::move(name), std::move(sql), now, {}};
    entry.queries.push_back(q);
    return q;
  });
}

SavedQueryChange set_saved_query_sql(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                     std::string sql, std::uint64_t now) {
  return update_queries(store, key, [&](DbPrefs& entry) {
    return change_query(entry, id, [&](SavedQuery& q) {
      // Moving out of the captured text is fine because change_query stops at the first match, so
      // this runs at most once.
      q.sql = std::move(sql);
      q.updated = now;
    });
  });
}

SavedQueryChange rename_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                    std::string name) {
  return update_queries(store, key, [&](DbPrefs& entry) {
    // Only the name changes; `updated` keeps its time, as it does in move_saved_query.
    return change_query(entry, id, [&](SavedQuery& q) { q.name = std::move(name); });
  });
}

SavedQueryChange move_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id,
                                  std::string folder) {
  return update_queries(store, key, [&](DbPrefs& entry) {
    return change_query(entry, id, [&](SavedQuery& q) { q.folder = std::move(folder); });
  });
}

SavedQueryChange delete_saved_query(DbPrefsStore& store, std::string_view key, std::uint64_t id) {
  return update_queries(store, key, [&](DbPrefs& entry) -> std::optional<SavedQuery> {
    auto it = std::find_if(entry.queries.begin(), entry.queries.end(),
                           [&](const SavedQuery& q) { return q.id == id; });
    if (it == entry.queries.end()) return std::nullopt;
    // Copied first, since erase destroys the element and the caller gets the deleted query back.
    SavedQuery gone = *it;
    entry.queries.erase(it);
    return gone;
  });
}

void set_hidden_objects(DbPrefsStore& store, std::string_view key,
                        std::vector<std::string> hidden) {
  // The reference is used up within this statement, so the prune that follows cannot leave it
  // dangling.
  ensure_db_prefs(store, key).hidden = std::move(hidden);
  prune_empty_prefs(store);
  save_db_prefs(store.path, store.entries);
}

std::vector<std::string> change_hidden_object(DbPrefsStore& store, std::string_view key,
                                              const std::string& name, bool hide) {
  std::vector<std::string>& hidden = ensure_db_prefs(store, key).hidden;
  // Hiding a name already in the list adds no second copy, and showing one that is absent changes
  // nothing; the save below runs in both cases.
  if (!hide) std::erase(hidden, name);
  else if (std::find(hidden.begin(), hidden.end(), name) == hidden.end()) hidden.push_back(name);
  // Copied while the reference still holds: pruning may remove the entry that owns the list.
  std::vector<std::string> out = hidden;
  prune_empty_prefs(store);
  save_db_prefs(store.path, store.entries);
  return out;
}

// Replaces first and trims afterwards: " a/b?. " becomes " a_b_. ", then "a_b_", and the result is
// "a_b_.sql".
std::string sql_export_file_name(std::string_view query_name) {
  std::string out;
  for (char c : query_name) {
    // The cast keeps UTF-8 bytes from 0x80 up: where char is signed they are negative and would
    // pass for control characters.
    const bool bad = static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':' ||
                     c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
    out += bad ? '_' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
  if (out.empty()) out = "consulta";
  return out + ".sql";
}

std::expected<void, std::string> write_sql_file(const std::filesystem::path& path,
                                                std::string_view text) {
  // The temporary sibling has a name of its own: "<name>.tmp" may be a file of the user's.
  return platform::replace_chosen_file(path, text);
}

Snippet save_snippet(SnippetStore& store, const std::string& name, std::string body,
                     std::uint64_t now) {
  Snippet saved;
  auto it = std::find_if(store.snippets.begin(), store.snippets.end(),
                         [&](const Snippet& s) { return db::ascii_iequals(s.name, name); });
  if (it != store.snippets.end()) {
    it->body = std::move(body);
    it->updated = now;
    // A copy for the caller, taken after the update, so it carries the new body and time with the
    // stored id and spelling of the name.
    saved = *it;
  } else {
    std::uint64_t top = 0;
    // Snippet ids count up from the highest one present: 1 and 3 give 4, and an empty store gives
    // 1.
    for (const Snippet& s : store.snippets) top = std::max(top, s.id);
    saved = store.snippets.emplace_back(Snippet{top + 1, name, std::move(body), now});
  }
  save_snippets(store);
  return saved;
}

std::optional<Snippet> rename_snippet(SnippetStore& store, std::uint64_t id, std::string name) {
  std::optional<Snippet> out;
  for (Snippet& s : store.snippets) {
    if (s.id != id) continue;
    s.name = std::move(name);
    out = s;
    break;
  }
  save_snippets(store);
  return out;
}

bool delete_snippet(SnippetStore& store, std::uint64_t id) {
  // The count is kept so that the result can tell, after the save, whether a snippet had the id.
  const auto removed = std::erase_if(store.snippets, [&](const Snippet& s) { return s.id == id; });
  save_snippets(store);
  return removed > 0;
}

}  // namespace tavoln
