// The key browser's list of loaded keys: the keys in load order without duplicates, their
// byte order (`key_order`), the folder tree split at the separator with its open folders
// (`expanded_folders`), and the rows a key list view draws. Plain data, no widgets; owned by
// KeyBrowserModel and used on the UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/redis_client.h"

namespace tavoln::ui {

// A listed key as the scan found it.
using KeyEntry = db::RedisKeyEntry;

// One row of the key list: a folder (its path and own segment, the keys below it at any
// depth) or a key (its label: the leaf segment in the tree, the whole name in a flat list).
// Paths, names and labels are bytes; views show them through key_display_text.
struct KeyRow {
  enum class Kind { Folder, Key };
  Kind kind = Kind::Key;
  std::string path;   // folder only
  std::string label;  // folder: its own segment; key: its label
  std::size_t depth = 0;
  std::size_t count = 0;  // folder only
  bool expanded = false;  // folder only
  std::uint32_t key_index = 0;  // key only: position in keys()
  friend bool operator==(const KeyRow&, const KeyRow&) = default;
};

class KeyList {
 public:
  explicit KeyList(std::string separator = ":");

  const std::vector<KeyEntry>& keys() const { return keys_; }
  // Indexes into keys(), by name bytes (unsigned, a prefix first).
  const std::vector<std::uint32_t>& key_order() const { return key_order_; }
  const std::unordered_set<std::string>& expanded_folders() const { return expanded_folders_; }
  const std::string& key_separator() const { return separator_; }
  bool grouped() const { return grouped_; }
  // The listed entry of that name, or null.
  const KeyEntry* find(std::string_view name) const;
  bool known(std::string_view name) const { return find(name) != nullptr; }

  // Forgets every key; open folders stay open.
  void clear();
  // Room for `n` keys, so a long listing does not move all its entries on the UI thread.
  void reserve(std::size_t n);
  // Appends the entries not listed yet, in order, and returns them. Each call merges the new
  // names into the order and the tree; nothing already listed is sorted again.
  std::vector<KeyEntry> add_entries(std::vector<KeyEntry> entries);
  // Drops the listed keys among `names`; returns how many were dropped.
  std::size_t remove_keys(const std::vector<std::string>& names);

  // Opens every folder above `name`.
  void expand_folders_of(std::string_view name);
  void toggle_folder(const std::string& path);
  void clear_expanded() { expanded_folders_.clear(); }
  void set_grouped(bool grouped) { grouped_ = grouped; }

  // Recomputes the tree rows from the open folders only (a flat list needs none).
  void build_rows();
  std::size_t row_count() const;
  KeyRow row(std::size_t index) const;
  // The rows of the tree as last built; shared, so a view may hold them while they change.
  std::shared_ptr<const std::vector<KeyRow>> tree_rows() const { return rows_; }

 private:
  struct Folder {
    std::map<std::string, std::unique_ptr<Folder>, std::less<>> children;
    std::vector<std::uint32_t> keys;     // directly inside, by name
    std::vector<std::uint32_t> pending;  // directly inside, not merged into `keys` yet
    std::size_t count = 0;               // at any depth
  };
  bool less(std::uint32_t a, std::uint32_t b) const;
  // The first place in key_order whose name is not below `name` (its prefix `prefix`).
  std::vector<std::uint32_t>::const_iterator lower_bound(std::string_view name,
                                                         std::uint64_t prefix) const;
  // Merges `fresh` (sorted, none in `order`) into the sorted `order` in place.
  void merge_into(std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& fresh) const;
  Folder* file_in_tree(std::uint32_t index);
  void rebuild_index();
  void flatten(Folder& folder, const std::string& path, bool top, std::size_t depth,
               std::vector<KeyRow>& out) const;

  std::string separator_;
  bool grouped_ = true;
  std::vector<KeyEntry> keys_;
  std::vector<const std::string*> names_;  // of keys_, dense for the comparisons
  std::vector<std::uint64_t> prefixes_;    // the first 8 bytes of each name, big-endian
  std::vector<std::uint32_t> key_order_;
  Folder root_;
  std::unordered_set<std::string> expanded_folders_;
  std::shared_ptr<const std::vector<KeyRow>> rows_ = std::make_shared<std::vector<KeyRow>>();
};

}  // namespace tavoln::ui
