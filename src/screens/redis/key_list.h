// The key browser's list of loaded keys: the keys in load order without duplicates, their
// byte order (`key_order`), the folder tree split at the separator with its open folders
// (`expanded_folders`), and the rows a key list view draws. Plain data, no widgets; owned by
// KeyBrowserModel and used on the UI thread only.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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

// The first 16 bytes of a name, zero-padded and big-endian: prefixes that differ order as the
// whole names do, and most comparisons end on them.
struct NamePrefix {
  std::uint64_t hi = 0, lo = 0;
  friend auto operator<=>(const NamePrefix&, const NamePrefix&) = default;
};
NamePrefix name_prefix(std::string_view name);

// The listed keys in name order, as indexes into KeyList::keys(). Held in short chunks, so a
// step's new names each move the rest of their chunk only, however many keys are listed.
class KeyOrder {
 public:
  class const_iterator {
   public:
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    std::uint32_t operator*() const { return order_->chunks_[chunk_]->keys[pos_]; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    friend class KeyOrder;
    const_iterator(const KeyOrder* order, std::size_t chunk) : order_(order), chunk_(chunk) {}
    const KeyOrder* order_ = nullptr;
    std::size_t chunk_ = 0, pos_ = 0;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t operator[](std::size_t row) const;
  // Throws std::out_of_range past the end.
  std::uint32_t at(std::size_t row) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, chunks_.size()}; }

 private:
  friend class KeyList;
  // A chunk holds up to kChunkMax keys in one block of its own: a step's keys landing in it
  // move its keys once, and a split moves only the index's pointers.
  static constexpr std::size_t kChunkMax = 128;
  // Keys per chunk laid out at once or left by a split: room for a quarter more.
  static constexpr std::size_t kChunkFill = 96;
  struct Chunk {
    std::size_t size = 0;
    NamePrefix prefixes[kChunkMax];
    std::uint32_t keys[kChunkMax];
  };
  // Where a name is or would go.
  struct Place {
    std::size_t chunk = 0, pos = 0, row = 0;
  };
  using Names = std::vector<const std::string*>;
  // A name looked up, with its prefix.
  struct Probe {
    std::string_view name;
    NamePrefix prefix;
  };
  static bool below(const NamePrefix& p, std::uint32_t key, const Probe& probe, const Names& names);
  static bool before(const Chunk& chunk, std::size_t pos, const Probe& probe, const Names& names);
  // The first chunk whose last name is not below the probe's, searched from `from_chunk` on;
  // chunks_.size() past the end.
  std::size_t chunk_for(const Probe& probe, const Names& names, std::size_t from_chunk) const;
  Place place(std::string_view name, const NamePrefix& prefix, const Names& names,
              std::size_t from_chunk = 0) const;
  // The places of names in ascending order. Each search gallops on from the previous one's
  // chunk through the nearby chunks' last names instead of halving the whole index.
  std::vector<Place> places(const std::vector<Probe>& probes, const Names& names,
                            std::size_t from_chunk = 0) const;
  // Merges `fresh` (none held) into the order and returns their rows afterwards, ascending.
  std::vector<std::size_t> merge(std::vector<std::uint32_t> fresh, const Names& names,
                                 const std::vector<NamePrefix>& prefixes);
  // New keys at their places, in name order, none listed already.
  void insert(const std::vector<std::pair<Place, std::uint32_t>>& fresh,
              const std::vector<NamePrefix>& prefixes);
  // Appends the keys of rows [from, to) and their prefixes.
  void copy_rows(std::size_t from, std::size_t to, std::vector<std::uint32_t>& out,
                 std::vector<NamePrefix>& out_prefixes) const;
  // The whole order at once, already sorted; `prefixes` of each key.
  void assign(const std::vector<std::uint32_t>& sorted, const std::vector<NamePrefix>& prefixes);
  // The same with `prefixes` in the order of `sorted`.
  void assign_in_order(const std::vector<std::uint32_t>& sorted,
                       const std::vector<NamePrefix>& prefixes);
  void clear();

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<NamePrefix> lasts_;    // of each chunk's last name
  std::vector<std::size_t> starts_;  // each chunk's first row
  std::size_t size_ = 0;
};

class KeyList {
 public:
  explicit KeyList(std::string separator = ":");

  const std::vector<KeyEntry>& keys() const { return keys_; }
  // Indexes into keys(), by name bytes (unsigned, a prefix first).
  const KeyOrder& key_order() const { return key_order_; }
  // Bumped by each change of key_order().
  std::uint64_t order_revision() const { return order_revision_; }
  // The positions in key_order() (ascending) of the keys added since `revision`, when that is
  // all that changed since; none when anything else did (a view then starts over).
  std::optional<std::vector<std::size_t>> order_inserted_since(std::uint64_t revision) const;
  // Bumped by each build_rows and set_grouped; the same for row().
  std::uint64_t rows_revision() const { return rows_revision_; }
  std::optional<std::vector<std::size_t>> rows_inserted_since(std::uint64_t revision) const;
  const std::unordered_set<std::string>& expanded_folders() const { return expanded_folders_; }
  const std::string& key_separator() const { return separator_; }
  bool grouped() const { return grouped_; }
  // The listed entry of that name, or null.
  const KeyEntry* find(std::string_view name) const;
  bool known(std::string_view name) const { return find(name) != nullptr; }
  // Gives the listed key of that name another type; false when it is not listed or already
  // of that type.
  bool set_key_type(std::string_view name, const db::RedisKeyType& type);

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
  void set_grouped(bool grouped);

  // Recomputes the tree rows from the open folders only (a flat list needs none): a step's
  // new keys go into the open folders' orders; the rows are runs of those, one per folder.
  void build_rows();
  std::size_t row_count() const;
  KeyRow row(std::size_t index) const;

 private:
  struct Folder {
    std::map<std::string, std::unique_ptr<Folder>, std::less<>> children;
    KeyOrder keys;                       // directly inside, by name
    std::vector<std::uint32_t> pending;  // directly inside, not merged into `keys` yet
    std::size_t count = 0;               // at any depth
  };
  // A run of tree rows: one folder's row, or the keys directly inside a folder.
  struct Segment {
    const Folder* folder = nullptr;
    bool keys = false;
    bool open = false;  // folder row
    std::string path;   // folder row
    std::string label;  // folder row: its own segment
    std::size_t depth = 0;
    std::size_t start = 0;  // its first row
    std::size_t size() const { return keys ? folder->keys.size() : 1; }
    bool same(const Segment& o) const { return folder == o.folder && keys == o.keys; }
  };
  // Positions added by one change, from the revision before it.
  struct Insertion {
    std::uint64_t from = 0;
    bool valid = false;
    std::vector<std::size_t> rows;
  };
  Folder* file_in_tree(std::uint32_t index);
  // Merges `folder`'s pending keys into its order; returns their rows there, ascending.
  std::vector<std::size_t> merge_pending(Folder& folder, const std::string& path, bool top);
  // The `direct` keys directly in `folder` in name order, read off key_order(); none when
  // the folder's run of names there does not hold that many.
  std::optional<std::pair<std::vector<std::uint32_t>, std::vector<NamePrefix>>> keys_in_order(
      const Folder& folder, const std::string& path, bool top, std::size_t direct) const;
  void rebuild_index();
  // The segments of `folder`'s open contents, its pending keys merged; `added` gets the rows
  // of the keys merged, by their folder.
  void walk(Folder& folder, const std::string& path, bool top, std::size_t depth,
            std::vector<Segment>& out,
            std::vector<std::pair<const Folder*, std::vector<std::size_t>>>& added);

  std::string separator_;
  bool grouped_ = true;
  std::vector<KeyEntry> keys_;
  std::vector<const std::string*> names_;  // of keys_, dense for the comparisons
  std::vector<NamePrefix> prefixes_;       // of each name
  KeyOrder key_order_;
  std::uint64_t order_revision_ = 0;
  Insertion order_insertion_;
  std::uint64_t rows_revision_ = 0;
  Insertion rows_insertion_;
  std::uint64_t rows_order_revision_ = 0;  // order_revision_ when the rows were built
  bool rows_renumbered_ = false;  // key indexes moved since the rows were built
  Folder root_;
  std::unordered_set<std::string> expanded_folders_;
  std::vector<Segment> segments_;  // the tree rows as last built
  std::size_t tree_rows_ = 0;
};

}  // namespace tavoln::ui
