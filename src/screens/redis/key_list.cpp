// Incremental key order and folder tree of the key browser.
#include "screens/redis/key_list.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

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
KeyOrder::Place KeyOrder::place(std::string_view name, const NamePrefix& prefix, const Names& names,
                                std::size_t from_chunk) const {
  // The key is read only when the prefixes tie: a chunk's keys stay out of the cache.
  const auto below = [&](const NamePrefix& p, const std::uint32_t* key) {
    if (p != prefix) return p < prefix;
    return std::string_view(*names[*key]) < name;
  };
  if (chunks_.empty()) return {};
  // The first chunk whose last name is not below `name`; past the end, the last chunk's end.
  std::size_t lo = std::min(from_chunk, chunks_.size()), hi = chunks_.size();
  for (std::size_t step = 1; lo < hi; step *= 2) {
    const std::size_t probe = std::min(lo + step - 1, hi - 1);
    if (!below(lasts_[probe], &chunks_[probe].keys.back())) {
      hi = probe;
      break;
    }
    lo = probe + 1;
  }
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (below(lasts_[mid], &chunks_[mid].keys.back())) lo = mid + 1;
    else hi = mid;
  }
  if (lo == chunks_.size()) return {lo - 1, chunks_.back().keys.size(), size_};
  const Chunk& c = chunks_[lo];
  std::size_t a = 0, b = c.keys.size();
  while (a < b) {
    const std::size_t mid = (a + b) / 2;
    if (below(c.prefixes[mid], &c.keys[mid])) a = mid + 1;
    else b = mid;
  }
  return {lo, a, starts_[lo] + a};
}

std::vector<std::size_t> KeyOrder::merge(std::vector<std::uint32_t> fresh, const Names& names,
                                         const std::vector<NamePrefix>& prefixes) {
  const auto less = [&](std::uint32_t a, std::uint32_t b) {
    if (prefixes[a] != prefixes[b]) return prefixes[a] < prefixes[b];
    return *names[a] < *names[b];
  };
  std::sort(fresh.begin(), fresh.end(), less);
  std::vector<std::size_t> rows;
  rows.reserve(fresh.size());
  // Many at once (a folder shown open for the first time): one pass lays the chunks anew,
  // where inserting one by one would move a growing chunk for each.
  if (fresh.size() * 8 > size_) {
    std::vector<std::uint32_t> all;
    all.reserve(size_ + fresh.size());
    auto f = fresh.begin();
    for (const std::uint32_t k : *this) {
      for (; f != fresh.end() && less(*f, k); ++f) {
        rows.push_back(all.size());
        all.push_back(*f);
      }
      all.push_back(k);
    }
    for (; f != fresh.end(); ++f) {
      rows.push_back(all.size());
      all.push_back(*f);
    }
    assign(all, prefixes);
    return rows;
  }
  std::vector<std::pair<Place, std::uint32_t>> placed;
  placed.reserve(fresh.size());
  for (const std::uint32_t k : fresh) {
    const Place at =
        place(*names[k], prefixes[k], names, placed.empty() ? 0 : placed.back().first.chunk);
    rows.push_back(at.row + placed.size());
    placed.emplace_back(at, k);
  }
  insert(placed, prefixes);
  return rows;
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
  segments_.clear();  // they point into the folders dropped here
  tree_rows_ = 0;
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
  std::size_t from_chunk = 0;
  for (std::size_t j = 0; j < by_name.size(); ++j) {
    const std::uint32_t i = by_name[j];
    if (j > 0 && *entries[by_name[j - 1]].name == *entries[i].name) continue;
    const auto at = key_order_.place(*entries[i].name, prefix[i], names_, from_chunk);
    from_chunk = at.chunk;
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
  segments_.clear();  // they point into the folders dropped here
  tree_rows_ = 0;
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
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    if (prefixes_[a] != prefixes_[b]) return prefixes_[a] < prefixes_[b];
    return *names_[a] < *names_[b];
  });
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

void KeyList::walk(Folder& folder, const std::string& path, bool top, std::size_t depth,
                   std::vector<Segment>& out,
                   std::vector<std::pair<const Folder*, std::vector<std::size_t>>>& added) {
  if (!folder.pending.empty()) {
    std::vector<std::uint32_t> pending;
    pending.swap(folder.pending);
    added.emplace_back(&folder, folder.keys.merge(std::move(pending), names_, prefixes_));
  }
  for (const auto& [name, child] : folder.children) {
    std::string child_path = top ? name : path + separator_ + name;
    const bool open = expanded_folders_.contains(child_path);
    out.push_back(Segment{child.get(), false, open, child_path, name, depth, 0});
    if (open) walk(*child, child_path, false, depth + 1, out, added);
  }
  if (!folder.keys.empty()) out.push_back(Segment{&folder, true, false, {}, {}, depth, 0});
}

namespace {

// The rows of `fresh` that `old` lacks, when `old` is a part of it in the same order: the new
// segments whole, and in a folder's keys kept the ones `added` names.
template <class Segment, class Folder>
std::optional<std::vector<std::size_t>> inserted_rows(
    const std::vector<Segment>& old, const std::vector<Segment>& fresh,
    const std::vector<std::pair<const Folder*, std::vector<std::size_t>>>& added) {
  std::unordered_map<const Folder*, const std::vector<std::size_t>*> added_to;
  for (const auto& [folder, rows] : added) added_to.emplace(folder, &rows);
  std::vector<std::size_t> out;
  std::size_t i = 0;
  for (const Segment& s : fresh) {
    if (i < old.size() && old[i].same(s)) {
      ++i;
      if (!s.keys) continue;
      if (const auto it = added_to.find(s.folder); it != added_to.end())
        for (const std::size_t r : *it->second) out.push_back(s.start + r);
      continue;
    }
    for (std::size_t r = 0; r < s.size(); ++r) out.push_back(s.start + r);
  }
  if (i != old.size()) return std::nullopt;
  return out;
}

}  // namespace

void KeyList::build_rows() {
  std::vector<Segment> segments;
  std::vector<std::pair<const Folder*, std::vector<std::size_t>>> added;
  if (grouped_) walk(root_, {}, true, 0, segments, added);
  std::size_t rows = 0;
  for (Segment& s : segments) {
    s.start = rows;
    rows += s.size();
  }
  // Key indexes still name the same keys: the rows added can be told apart from the ones
  // kept, so a view moves its rows instead of starting over.
  Insertion insertion{rows_revision_, false, {}};
  if (!rows_renumbered_) {
    if (grouped_) {
      if (auto inserted = inserted_rows(segments_, segments, added)) {
        insertion.valid = true;
        insertion.rows = std::move(*inserted);
      }
    } else if (auto inserted = order_inserted_since(rows_order_revision_)) {
      insertion.valid = true;
      insertion.rows = std::move(*inserted);
    }
  }
  rows_insertion_ = std::move(insertion);
  ++rows_revision_;
  rows_renumbered_ = false;
  rows_order_revision_ = order_revision_;
  segments_ = std::move(segments);
  tree_rows_ = rows;
}

void KeyList::set_grouped(bool grouped) {
  if (grouped == grouped_) return;
  grouped_ = grouped;
  rows_renumbered_ = true;  // every row changes its kind of label
  ++rows_revision_;
  rows_insertion_ = {};
}

std::size_t KeyList::row_count() const { return grouped_ ? tree_rows_ : key_order_.size(); }

KeyRow KeyList::row(std::size_t index) const {
  if (grouped_) {
    if (index >= tree_rows_) return KeyRow{};
    const Segment& s = *std::prev(std::upper_bound(
        segments_.begin(), segments_.end(), index,
        [](std::size_t row, const Segment& segment) { return row < segment.start; }));
    if (!s.keys)
      return KeyRow{KeyRow::Kind::Folder, s.path, s.label, s.depth, s.folder->count, s.open, 0};
    const std::uint32_t k = s.folder->keys[index - s.start];
    const std::string_view name = *keys_[k].name;
    const std::size_t cut = separator_.empty() ? std::string_view::npos : name.rfind(separator_);
    const std::string_view label =
        cut == std::string_view::npos ? name : name.substr(cut + separator_.size());
    return KeyRow{KeyRow::Kind::Key, {}, std::string(label), s.depth, 0, false, k};
  }
  if (index >= key_order_.size()) return KeyRow{};
  const std::uint32_t k = key_order_[index];
  return KeyRow{KeyRow::Kind::Key, {}, *keys_[k].name, 0, 0, false, k};
}

}  // namespace tavoln::ui
