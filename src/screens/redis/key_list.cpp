// Incremental key order and folder tree of the key browser.
#include "screens/redis/key_list.h"

#include <algorithm>

namespace tavoln::ui {

KeyList::KeyList(std::string separator) : separator_(std::move(separator)) {}

void KeyList::clear() {
  key_order_.clear();
  root_ = Folder{};
  keys_.clear();
  names_.clear();
  prefixes_.clear();
  build_rows();
}

void KeyList::reserve(std::size_t n) {
  keys_.reserve(n);
  names_.reserve(n);
  prefixes_.reserve(n);
  key_order_.reserve(n);
}

// std::string compares its chars as unsigned bytes, a prefix first.
namespace {

// Zero-padded, so prefixes that differ order as the whole names do.
std::uint64_t name_prefix(std::string_view name) {
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i)
    p = (p << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return p;
}

}  // namespace

// Most comparisons end on the dense prefixes, without touching the names.
bool KeyList::less(std::uint32_t a, std::uint32_t b) const {
  if (prefixes_[a] != prefixes_[b]) return prefixes_[a] < prefixes_[b];
  return *names_[a] < *names_[b];
}

std::vector<std::uint32_t>::const_iterator KeyList::lower_bound(std::string_view name,
                                                                std::uint64_t prefix) const {
  return std::lower_bound(key_order_.begin(), key_order_.end(), name,
                          [this, prefix](std::uint32_t k, std::string_view n) {
                            if (prefixes_[k] != prefix) return prefixes_[k] < prefix;
                            return std::string_view(*names_[k]) < n;
                          });
}

// The sorted order is the index: a lookup is a binary search, and a growing listing never
// rehashes a table of all its names on the UI thread.
const KeyEntry* KeyList::find(std::string_view name) const {
  const auto it = lower_bound(name, name_prefix(name));
  return it != key_order_.end() && *names_[*it] == name ? &keys_[*it] : nullptr;
}

void KeyList::merge_into(std::vector<std::uint32_t>& order,
                         std::vector<std::uint32_t>& fresh) const {
  if (fresh.empty()) return;
  std::sort(fresh.begin(), fresh.end(), [this](auto a, auto b) { return less(a, b); });
  // From the back: each new name finds its place by binary search and the run of old names
  // after it moves once, so a page costs its own sort plus one pass of moves.
  const std::size_t old_size = order.size();
  order.resize(old_size + fresh.size());
  auto old_end = order.begin() + static_cast<std::ptrdiff_t>(old_size);
  auto out = order.end();
  for (auto f = fresh.rbegin(); f != fresh.rend(); ++f) {
    const auto pos =
        std::upper_bound(order.begin(), old_end, *f, [this](auto a, auto b) { return less(a, b); });
    out = std::move_backward(pos, old_end, out);
    old_end = pos;
    *--out = *f;
  }
}

KeyList::Folder* KeyList::file_in_tree(std::uint32_t index) {
  const std::string_view name = *keys_[index].name;
  Folder* folder = &root_;
  ++root_.count;
  if (separator_.empty()) return folder;
  std::size_t start = 0;
  for (std::size_t hit; (hit = name.find(separator_, start)) != std::string_view::npos;
       start = hit + separator_.size()) {
    const std::string_view segment = name.substr(start, hit - start);
    auto it = folder->children.find(segment);
    if (it == folder->children.end())
      it = folder->children.emplace(std::string(segment), std::make_unique<Folder>()).first;
    folder = it->second.get();
    ++folder->count;
  }
  return folder;
}

std::vector<KeyEntry> KeyList::add_entries(std::vector<KeyEntry> entries) {
  // The page in name order (a name given twice keeps its first place), each name's place in
  // key_order found once: it both drops the names already listed and merges the new ones.
  std::vector<std::uint64_t> prefix(entries.size());
  std::vector<std::uint32_t> by_name(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    prefix[i] = name_prefix(*entries[i].name);
    by_name[i] = i;
  }
  const auto name_less = [&](std::uint32_t a, std::uint32_t b) {
    if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
    return *entries[a].name < *entries[b].name;
  };
  std::stable_sort(by_name.begin(), by_name.end(), name_less);
  std::vector<std::ptrdiff_t> place(entries.size(), -1);  // -1: listed already, or a repeat
  for (std::size_t j = 0; j < by_name.size(); ++j) {
    const std::uint32_t i = by_name[j];
    if (j > 0 && *entries[by_name[j - 1]].name == *entries[i].name) continue;
    const auto at = lower_bound(*entries[i].name, prefix[i]);
    if (at != key_order_.end() && *names_[*at] == *entries[i].name) continue;
    place[i] = at - key_order_.cbegin();
  }

  std::vector<KeyEntry> added;
  std::vector<std::uint32_t> index_of(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (place[i] < 0) continue;
    const auto index = static_cast<std::uint32_t>(keys_.size());
    index_of[i] = index;
    keys_.push_back(entries[i]);
    names_.push_back(keys_.back().name.get());
    prefixes_.push_back(prefix[i]);
    // A folder sorts its new keys only once it is shown open.
    file_in_tree(index)->pending.push_back(index);
    added.push_back(std::move(entries[i]));
  }

  // From the back: each new name goes to its place and the run of old names after it moves
  // once, so a page costs its own sort plus one pass of moves.
  const std::size_t old_size = key_order_.size();
  key_order_.resize(old_size + added.size());
  auto old_end = key_order_.begin() + static_cast<std::ptrdiff_t>(old_size);
  auto out = key_order_.end();
  for (auto j = by_name.rbegin(); j != by_name.rend(); ++j) {
    if (place[*j] < 0) continue;
    const auto pos = key_order_.begin() + place[*j];
    out = std::move_backward(pos, old_end, out);
    old_end = pos;
    *--out = index_of[*j];
  }
  return added;
}

void KeyList::rebuild_index() {
  root_ = Folder{};
  key_order_.resize(keys_.size());
  names_.resize(keys_.size());
  prefixes_.resize(keys_.size());
  for (std::uint32_t i = 0; i < keys_.size(); ++i) {
    names_[i] = keys_[i].name.get();
    prefixes_[i] = name_prefix(*names_[i]);
    key_order_[i] = i;
    file_in_tree(i)->pending.push_back(i);
  }
  std::sort(key_order_.begin(), key_order_.end(), [this](auto a, auto b) { return less(a, b); });
}

std::size_t KeyList::remove_keys(const std::vector<std::string>& names) {
  std::unordered_set<std::string_view> gone;
  for (const std::string& n : names)
    if (const KeyEntry* listed = find(n)) gone.insert(*listed->name);
  if (gone.empty()) return 0;
  const std::size_t removed = gone.size();
  std::vector<KeyEntry> kept;
  kept.reserve(keys_.size() - removed);
  for (KeyEntry& e : keys_)
    if (!gone.contains(*e.name)) kept.push_back(std::move(e));
  gone.clear();  // its views pointed into the dropped names
  keys_ = std::move(kept);
  // Deletions are rare and one by one: rebuilding the index keeps the positions simple.
  rebuild_index();
  return removed;
}

void KeyList::expand_folders_of(std::string_view name) {
  if (separator_.empty()) return;
  for (std::size_t hit = name.find(separator_); hit != std::string_view::npos;
       hit = name.find(separator_, hit + separator_.size()))
    expanded_folders_.emplace(name.substr(0, hit));
}

void KeyList::toggle_folder(const std::string& path) {
  if (!expanded_folders_.erase(path)) expanded_folders_.insert(path);
}

void KeyList::flatten(Folder& folder, const std::string& path, bool top, std::size_t depth,
                      std::vector<KeyRow>& out) const {
  merge_into(folder.keys, folder.pending);
  folder.pending.clear();
  for (const auto& [name, child] : folder.children) {
    std::string child_path = top ? name : path + separator_ + name;
    const bool open = expanded_folders_.contains(child_path);
    out.push_back(KeyRow{KeyRow::Kind::Folder, child_path, name, depth, child->count, open, 0});
    if (open) flatten(*child, child_path, false, depth + 1, out);
  }
  for (const std::uint32_t index : folder.keys) {
    const std::string_view name = *keys_[index].name;
    const std::size_t cut = separator_.empty() ? std::string_view::npos : name.rfind(separator_);
    const std::string_view label =
        cut == std::string_view::npos ? name : name.substr(cut + separator_.size());
    out.push_back(KeyRow{KeyRow::Kind::Key, {}, std::string(label), depth, 0, false, index});
  }
}

void KeyList::build_rows() {
  auto rows = std::make_shared<std::vector<KeyRow>>();
  if (grouped_) flatten(root_, {}, true, 0, *rows);
  rows_ = std::move(rows);
}

std::size_t KeyList::row_count() const { return grouped_ ? rows_->size() : key_order_.size(); }

KeyRow KeyList::row(std::size_t index) const {
  if (grouped_) return index < rows_->size() ? (*rows_)[index] : KeyRow{};
  if (index >= key_order_.size()) return KeyRow{};
  const std::uint32_t k = key_order_[index];
  return KeyRow{KeyRow::Kind::Key, {}, *keys_[k].name, 0, 0, false, k};
}

}  // namespace tavoln::ui
