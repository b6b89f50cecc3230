// Incremental key order and folder tree of the key browser.
#include "screens/redis/key_list.h"

#include <algorithm>
#include <stdexcept>

namespace tavoln::ui {

KeyList::KeyList(std::string separator) : separator_(std::move(separator)) {}

namespace {

// A chunk grows to this many keys, then splits in halves: a new name moves at most this many
// entries, and the chunk index stays small enough to recompute after each step.
constexpr std::size_t kChunkMax = 128;

}  // namespace

NamePrefix name_prefix(std::string_view name) {
  NamePrefix p;
  for (std::size_t i = 0; i < 8; ++i)
    p.hi = (p.hi << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  for (std::size_t i = 8; i < 16; ++i)
    p.lo = (p.lo << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return p;
}

KeyOrder::const_iterator& KeyOrder::const_iterator::operator++() {
  if (++pos_ == order_->chunks_[chunk_].keys.size()) {
    ++chunk_;
    pos_ = 0;
  }
  return *this;
}

std::uint32_t KeyOrder::operator[](std::size_t row) const {
  const auto c = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) -
                                          starts_.begin() - 1);
  return chunks_[c].keys[row - starts_[c]];
}

std::uint32_t KeyOrder::at(std::size_t row) const {
  if (row >= size_) throw std::out_of_range("KeyOrder::at");
  return (*this)[row];
}

// std::string compares its chars as unsigned bytes, a prefix first; so do the prefixes.
KeyOrder::Place KeyOrder::place(std::string_view name, const NamePrefix& prefix,
                                const Names& names) const {
  const auto below = [&](const NamePrefix& p, std::uint32_t key) {
    if (p != prefix) return p < prefix;
    return std::string_view(*names[key]) < name;
  };
  if (chunks_.empty()) return {};
  // The first chunk whose last name is not below `name`; past the end, the last chunk's end.
  std::size_t lo = 0, hi = chunks_.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (below(lasts_[mid], chunks_[mid].keys.back())) lo = mid + 1;
    else hi = mid;
  }
  if (lo == chunks_.size()) return {lo - 1, chunks_.back().keys.size(), size_};
  const Chunk& c = chunks_[lo];
  std::size_t a = 0, b = c.keys.size();
  while (a < b) {
    const std::size_t mid = (a + b) / 2;
    if (below(c.prefixes[mid], c.keys[mid])) a = mid + 1;
    else b = mid;
  }
  return {lo, a, starts_[lo] + a};
}

void KeyOrder::insert(const std::vector<std::pair<Place, std::uint32_t>>& fresh,
                      const std::vector<NamePrefix>& prefixes) {
  if (fresh.empty()) return;
  if (chunks_.empty()) {
    chunks_.emplace_back();
    lasts_.emplace_back();
    starts_.push_back(0);
  }
  // From the back, so the places found before any insert stay right.
  std::vector<std::pair<std::size_t, std::size_t>> touched;  // (chunk, keys added), descending
  for (auto f = fresh.rbegin(); f != fresh.rend(); ++f) {
    Chunk& c = chunks_[f->first.chunk];
    const auto at = static_cast<std::ptrdiff_t>(f->first.pos);
    c.prefixes.insert(c.prefixes.begin() + at, prefixes[f->second]);
    c.keys.insert(c.keys.begin() + at, f->second);
    if (touched.empty() || touched.back().first != f->first.chunk)
      touched.emplace_back(f->first.chunk, 0);
    ++touched.back().second;
  }
  size_ += fresh.size();
  // Only the chunks touched need reading: the others keep their last names and sizes.
  bool long_chunk = false;
  for (const auto& [c, n] : touched) {
    lasts_[c] = chunks_[c].prefixes.back();
    long_chunk = long_chunk || chunks_[c].keys.size() > kChunkMax;
  }
  std::size_t shift = 0;
  auto t = touched.rbegin();
  for (std::size_t i = touched.back().first; i < chunks_.size(); ++i) {
    starts_[i] += shift;
    if (t != touched.rend() && t->first == i) shift += (t++)->second;
  }
  if (long_chunk) split_long_chunks();
}

void KeyOrder::split_long_chunks() {
  std::vector<Chunk> split;
  std::vector<NamePrefix> lasts;
  split.reserve(chunks_.size() + chunks_.size() / 8 + 1);
  lasts.reserve(split.capacity());
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    Chunk& c = chunks_[i];
    if (c.keys.size() <= kChunkMax) {
      split.push_back(std::move(c));
      lasts.push_back(lasts_[i]);
      continue;
    }
    const std::size_t parts = (c.keys.size() + kChunkMax / 2 - 1) / (kChunkMax / 2);
    for (std::size_t p = 0; p < parts; ++p) {
      const auto from = static_cast<std::ptrdiff_t>(c.keys.size() * p / parts);
      const auto to = static_cast<std::ptrdiff_t>(c.keys.size() * (p + 1) / parts);
      Chunk& part = split.emplace_back();
      part.keys.assign(c.keys.begin() + from, c.keys.begin() + to);
      part.prefixes.assign(c.prefixes.begin() + from, c.prefixes.begin() + to);
      lasts.push_back(part.prefixes.back());
    }
  }
  chunks_ = std::move(split);
  lasts_ = std::move(lasts);
  starts_.resize(chunks_.size());
  std::size_t row = 0;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    starts_[i] = row;
    row += chunks_[i].keys.size();
  }
}

void KeyOrder::assign(const std::vector<std::uint32_t>& sorted,
                      const std::vector<NamePrefix>& prefixes) {
  clear();
  for (std::size_t i = 0; i < sorted.size(); i += kChunkMax / 2) {
    Chunk& c = chunks_.emplace_back();
    const std::size_t n = std::min(kChunkMax / 2, sorted.size() - i);
    c.keys.assign(sorted.begin() + static_cast<std::ptrdiff_t>(i),
                  sorted.begin() + static_cast<std::ptrdiff_t>(i + n));
    for (const std::uint32_t k : c.keys) c.prefixes.push_back(prefixes[k]);
  }
  size_ = sorted.size();
  lasts_.resize(chunks_.size());
  starts_.resize(chunks_.size());
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    lasts_[i] = chunks_[i].prefixes.back();
    starts_[i] = i * (kChunkMax / 2);
  }
}

void KeyOrder::clear() {
  chunks_.clear();
  lasts_.clear();
  starts_.clear();
  size_ = 0;
}

void KeyList::clear() {
  key_order_.clear();
  ++order_revision_;
  order_insertion_ = {};
  rows_renumbered_ = true;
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
}

// Most comparisons end on the dense prefixes, without touching the names.
bool KeyList::less(std::uint32_t a, std::uint32_t b) const {
  if (prefixes_[a] != prefixes_[b]) return prefixes_[a] < prefixes_[b];
  return *names_[a] < *names_[b];
}

// The sorted order is the index: a lookup is a binary search, and a growing listing never
// rehashes a table of all its names on the UI thread.
const KeyEntry* KeyList::find(std::string_view name) const {
  const NamePrefix prefix = name_prefix(name);
  const auto at = key_order_.place(name, prefix, names_);
  if (at.row >= key_order_.size()) return nullptr;
  const auto& chunk = key_order_.chunks_[at.chunk];
  if (chunk.prefixes[at.pos] != prefix) return nullptr;
  const std::uint32_t k = chunk.keys[at.pos];
  return *names_[k] == name ? &keys_[k] : nullptr;
}

std::optional<std::vector<std::size_t>> KeyList::order_inserted_since(std::uint64_t revision) const {
  if (revision == order_revision_) return std::vector<std::size_t>{};
  if (order_insertion_.valid && order_insertion_.from == revision &&
      revision + 1 == order_revision_)
    return order_insertion_.rows;
  return std::nullopt;
}

std::optional<std::vector<std::size_t>> KeyList::rows_inserted_since(std::uint64_t revision) const {
  if (revision == rows_revision_) return std::vector<std::size_t>{};
  if (rows_insertion_.valid && rows_insertion_.from == revision && revision + 1 == rows_revision_)
    return rows_insertion_.rows;
  return std::nullopt;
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
  std::vector<NamePrefix> prefix(entries.size());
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
  std::vector<std::optional<KeyOrder::Place>> place(entries.size());  // none: listed, or a repeat
  for (std::size_t j = 0; j < by_name.size(); ++j) {
    const std::uint32_t i = by_name[j];
    if (j > 0 && *entries[by_name[j - 1]].name == *entries[i].name) continue;
    const auto at = key_order_.place(*entries[i].name, prefix[i], names_);
    // Names are read only when the prefixes match: most new names touch no old name.
    if (at.row < key_order_.size()) {
      const auto& chunk = key_order_.chunks_[at.chunk];
      if (chunk.prefixes[at.pos] == prefix[i] && *names_[chunk.keys[at.pos]] == *entries[i].name)
        continue;
    }
    place[i] = at;
  }

  std::vector<KeyEntry> added;
  std::vector<std::uint32_t> index_of(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (!place[i]) continue;
    const auto index = static_cast<std::uint32_t>(keys_.size());
    index_of[i] = index;
    keys_.push_back(entries[i]);
    names_.push_back(keys_.back().name.get());
    prefixes_.push_back(prefix[i]);
    // A folder sorts its new keys only once it is shown open.
    file_in_tree(index)->pending.push_back(index);
    added.push_back(std::move(entries[i]));
  }

  std::vector<std::pair<KeyOrder::Place, std::uint32_t>> fresh;
  fresh.reserve(added.size());
  Insertion insertion{order_revision_, true, {}};
  insertion.rows.reserve(added.size());
  for (const std::uint32_t i : by_name) {
    if (!place[i]) continue;
    // Its row once all are in: the old keys before it plus the new ones before it.
    insertion.rows.push_back(place[i]->row + fresh.size());
    fresh.emplace_back(*place[i], index_of[i]);
  }
  if (!fresh.empty()) {
    key_order_.insert(fresh, prefixes_);
    ++order_revision_;
    order_insertion_ = std::move(insertion);
  }
  return added;
}

void KeyList::rebuild_index() {
  root_ = Folder{};
  std::vector<std::uint32_t> order(keys_.size());
  names_.resize(keys_.size());
  prefixes_.resize(keys_.size());
  for (std::uint32_t i = 0; i < keys_.size(); ++i) {
    names_[i] = keys_[i].name.get();
    prefixes_[i] = name_prefix(*names_[i]);
    order[i] = i;
    file_in_tree(i)->pending.push_back(i);
  }
  std::sort(order.begin(), order.end(), [this](auto a, auto b) { return less(a, b); });
  key_order_.assign(order, prefixes_);
  ++order_revision_;
  order_insertion_ = {};
  rows_renumbered_ = true;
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

namespace {

// The same folder or key, whatever its count or state.
bool same_row(const KeyRow& a, const KeyRow& b) {
  if (a.kind != b.kind) return false;
  return a.kind == KeyRow::Kind::Folder ? a.path == b.path : a.key_index == b.key_index;
}

// The rows of `fresh` that are not in `old`, when `old` is a part of it in the same order.
std::optional<std::vector<std::size_t>> inserted_rows(const std::vector<KeyRow>& old,
                                                      const std::vector<KeyRow>& fresh) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    if (i < old.size() && same_row(old[i], fresh[j])) ++i;
    else out.push_back(j);
  }
  if (i != old.size()) return std::nullopt;
  return out;
}

}  // namespace

void KeyList::build_rows() {
  auto rows = std::make_shared<std::vector<KeyRow>>();
  if (grouped_) flatten(root_, {}, true, 0, *rows);
  // Key indexes still name the same keys: the rows added can be told apart from the ones
  // kept, so a view moves its rows instead of starting over.
  Insertion insertion{rows_revision_, false, {}};
  if (!rows_renumbered_) {
    if (grouped_) {
      if (auto added = inserted_rows(*rows_, *rows)) {
        insertion.valid = true;
        insertion.rows = std::move(*added);
      }
    } else if (auto added = order_inserted_since(rows_order_revision_)) {
      insertion.valid = true;
      insertion.rows = std::move(*added);
    }
  }
  rows_insertion_ = std::move(insertion);
  ++rows_revision_;
  rows_renumbered_ = false;
  rows_order_revision_ = order_revision_;
  rows_ = std::move(rows);
}

void KeyList::set_grouped(bool grouped) {
  if (grouped == grouped_) return;
  grouped_ = grouped;
  rows_renumbered_ = true;  // every row changes its kind of label
  ++rows_revision_;
  rows_insertion_ = {};
}

std::size_t KeyList::row_count() const { return grouped_ ? rows_->size() : key_order_.size(); }

KeyRow KeyList::row(std::size_t index) const {
  if (grouped_) return index < rows_->size() ? (*rows_)[index] : KeyRow{};
  if (index >= key_order_.size()) return KeyRow{};
  const std::uint32_t k = key_order_[index];
  return KeyRow{KeyRow::Kind::Key, {}, *keys_[k].name, 0, 0, false, k};
}

}  // namespace tavoln::ui
