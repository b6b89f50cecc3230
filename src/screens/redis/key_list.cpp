// Incremental key order and folder tree of the key browser.
#include "screens/redis/key_list.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <unordered_map>

namespace tavoln::ui {

KeyList::KeyList(std::string separator) : separator_(std::move(separator)) {}

NamePrefix name_prefix(std::string_view name) {
  NamePrefix p;
  for (std::size_t i = 0; i < 8; ++i)
    p.hi = (p.hi << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  for (std::size_t i = 8; i < 16; ++i)
    p.lo = (p.lo << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return p;
}

KeyOrder::const_iterator& KeyOrder::const_iterator::operator++() {
  if (++pos_ == order_->chunks_[chunk_]->size) {
    ++chunk_;
    pos_ = 0;
  }
  return *this;
}

std::uint32_t KeyOrder::operator[](std::size_t row) const {
  const auto c = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), row) -
                                          starts_.begin() - 1);
  return chunks_[c]->keys[row - starts_[c]];
}

std::uint32_t KeyOrder::at(std::size_t row) const {
  if (row >= size_) throw std::out_of_range("KeyOrder::at");
  return (*this)[row];
}

// std::string compares its chars as unsigned bytes, a prefix first; so do the prefixes. A
// key's name is read only when the prefixes tie: the names stay out of the cache.
inline bool KeyOrder::below(const NamePrefix& p, std::uint32_t key, const Probe& probe,
                            const Names& names) {
  if (p != probe.prefix) return p < probe.prefix;
  return std::string_view(*names[key]) < probe.name;
}

// Whether the chunk's name at `pos` is below the probe's; with the prefixes compared
// without branching, as most differ in their later bytes only.
inline bool KeyOrder::before(const Chunk& chunk, std::size_t pos, const Probe& probe,
                             const Names& names) {
  const NamePrefix& p = chunk.prefixes[pos];
  const bool hi_tie = p.hi == probe.prefix.hi;
  const bool less = (p.hi < probe.prefix.hi) | (hi_tie & (p.lo < probe.prefix.lo));
  if (hi_tie & (p.lo == probe.prefix.lo)) [[unlikely]]
    return std::string_view(*names[chunk.keys[pos]]) < probe.name;
  return less;
}

std::size_t KeyOrder::chunk_for(const Probe& probe, const Names& names,
                                std::size_t from_chunk) const {
  const auto last_below = [&](std::size_t c) {
    const Chunk& chunk = *chunks_[c];
    return lasts_[c] != probe.prefix ? lasts_[c] < probe.prefix
                                     : below(lasts_[c], chunk.keys[chunk.size - 1], probe, names);
  };
  // The first chunk whose last name is not below the probe's; past the end, the count.
  std::size_t lo = std::min(from_chunk, chunks_.size()), hi = chunks_.size();
  for (std::size_t step = 1; lo < hi; step *= 2) {
    const std::size_t at = std::min(lo + step - 1, hi - 1);
    if (!last_below(at)) {
      hi = at;
      break;
    }
    lo = at + 1;
  }
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (last_below(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

KeyOrder::Place KeyOrder::place(std::string_view name, const NamePrefix& prefix, const Names& names,
                                std::size_t from_chunk) const {
  return places({Probe{name, prefix}}, names, from_chunk).front();
}

std::vector<KeyOrder::Place> KeyOrder::places(const std::vector<Probe>& probes, const Names& names,
                                              std::size_t from_chunk) const {
  std::vector<Place> out(probes.size());
  if (chunks_.empty()) return out;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    out[i].chunk = chunk_for(probes[i], names, i == 0 ? from_chunk : out[i - 1].chunk);
    if (out[i].chunk == chunks_.size()) out[i] = {chunks_.size() - 1, chunks_.back()->size, size_};
  }
  // Each name lands in a chunk of its own, far from the cache: the searches inside the
  // chunks go side by side, a probe of each in turn, so their reads wait together. Every
  // search halves the same number of times, without a branch on the bytes compared.
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kHalvings = std::bit_width(kChunkMax - 1);
  for (std::size_t first = 0; first < probes.size(); first += kLanes) {
    const std::size_t lanes = std::min(kLanes, probes.size() - first);
    const Chunk* chunk[kLanes];
    std::size_t lo[kLanes], n[kLanes];
    for (std::size_t k = 0; k < lanes; ++k) {
      const Place& at = out[first + k];
      chunk[k] = chunks_[at.chunk].get();
      lo[k] = 0;
      n[k] = std::max<std::size_t>(chunk[k]->size, 1);
    }
    for (std::size_t round = 0; round < kHalvings; ++round) {
      for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t half = n[k] / 2;
        lo[k] = before(*chunk[k], lo[k] + half, probes[first + k], names) ? lo[k] + half : lo[k];
        n[k] -= half;
      }
    }
    for (std::size_t k = 0; k < lanes; ++k) {
      Place& at = out[first + k];
      if (at.row == size_) continue;  // past the end: found already
      at.pos = lo[k] + (chunk[k]->size > 0 && before(*chunk[k], lo[k], probes[first + k], names));
      at.row = starts_[at.chunk] + at.pos;
    }
  }
  return out;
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
  std::vector<Probe> probes;
  probes.reserve(fresh.size());
  for (const std::uint32_t k : fresh) probes.push_back({*names[k], prefixes[k]});
  const std::vector<Place> at = places(probes, names);
  std::vector<std::pair<Place, std::uint32_t>> placed;
  placed.reserve(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    rows.push_back(at[i].row + i);
    placed.emplace_back(at[i], fresh[i]);
  }
  insert(placed, prefixes);
  return rows;
}

void KeyOrder::insert(const std::vector<std::pair<Place, std::uint32_t>>& fresh,
                      const std::vector<NamePrefix>& prefixes) {
  if (fresh.empty()) return;
  if (chunks_.empty()) {
    chunks_.push_back(std::make_unique<Chunk>());
    lasts_.emplace_back();
    starts_.push_back(0);
  }
  struct Touched {
    std::size_t chunk = 0, added = 0;
    std::vector<std::unique_ptr<Chunk>> parts;  // what replaces it when it overflowed
  };
  std::vector<Touched> touched;  // ascending
  std::vector<NamePrefix> merged_prefixes;
  std::vector<std::uint32_t> merged_keys;
  // The chunks a step touches are far apart and out of the cache: the ones a few keys on
  // are fetched while this one moves its keys.
  constexpr std::size_t kAhead = 8;
  const auto fetch = [&](std::size_t f) {
    if (f >= fresh.size()) return;
    const Chunk* chunk = chunks_[fresh[f].first.chunk].get();
    for (std::size_t i = fresh[f].first.pos; i < chunk->size; i += 4)
      __builtin_prefetch(chunk->prefixes + i, 1);
    for (std::size_t i = fresh[f].first.pos; i < chunk->size; i += 16)
      __builtin_prefetch(chunk->keys + i, 1);
  };
  for (std::size_t f = 0; f < kAhead; ++f) fetch(f);
  for (std::size_t a = 0; a < fresh.size();) {
    const std::size_t c = fresh[a].first.chunk;
    std::size_t b = a;
    while (b < fresh.size() && fresh[b].first.chunk == c) fetch(kAhead + b++);
    Chunk& chunk = *chunks_[c];
    const std::size_t n = chunk.size + (b - a);
    Touched& t = touched.emplace_back(Touched{c, b - a, {}});
    if (n <= kChunkMax) {
      // From the back, each run of old keys moves once, however many new ones land here.
      std::size_t to = n, from = chunk.size;
      for (std::size_t f = b; f-- > a;) {
        const std::size_t pos = fresh[f].first.pos;
        std::copy_backward(chunk.prefixes + pos, chunk.prefixes + from, chunk.prefixes + to);
        std::copy_backward(chunk.keys + pos, chunk.keys + from, chunk.keys + to);
        to -= from - pos + 1;
        from = pos;
        chunk.prefixes[to] = prefixes[fresh[f].second];
        chunk.keys[to] = fresh[f].second;
      }
      chunk.size = n;
      lasts_[c] = chunk.prefixes[n - 1];
    } else {
      merged_prefixes.clear();
      merged_keys.clear();
      std::size_t from = 0;
      for (std::size_t f = a; f < b; ++f) {
        const std::size_t pos = fresh[f].first.pos;
        merged_prefixes.insert(merged_prefixes.end(), chunk.prefixes + from, chunk.prefixes + pos);
        merged_keys.insert(merged_keys.end(), chunk.keys + from, chunk.keys + pos);
        merged_prefixes.push_back(prefixes[fresh[f].second]);
        merged_keys.push_back(fresh[f].second);
        from = pos;
      }
      merged_prefixes.insert(merged_prefixes.end(), chunk.prefixes + from,
                             chunk.prefixes + chunk.size);
      merged_keys.insert(merged_keys.end(), chunk.keys + from, chunk.keys + chunk.size);
      const std::size_t parts = (n + kChunkFill - 1) / kChunkFill;
      for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t lo = n * p / parts, hi = n * (p + 1) / parts;
        auto part = std::make_unique<Chunk>();
        part->size = hi - lo;
        std::copy(merged_prefixes.begin() + static_cast<std::ptrdiff_t>(lo),
                  merged_prefixes.begin() + static_cast<std::ptrdiff_t>(hi), part->prefixes);
        std::copy(merged_keys.begin() + static_cast<std::ptrdiff_t>(lo),
                  merged_keys.begin() + static_cast<std::ptrdiff_t>(hi), part->keys);
        t.parts.push_back(std::move(part));
      }
    }
    a = b;
  }
  size_ += fresh.size();

  // The index from the first chunk touched on, from the back and in place: a chunk's row
  // moves by the keys added before it, its slot by the parts split off before it. No chunk
  // is read for this, so the cost is the index's, not the chunks'.
  std::size_t extra = 0;
  for (const Touched& t : touched)
    if (!t.parts.empty()) extra += t.parts.size() - 1;
  const std::size_t old_count = chunks_.size();
  chunks_.resize(old_count + extra);
  lasts_.resize(old_count + extra);
  starts_.resize(old_count + extra);
  std::size_t added = fresh.size();
  auto t = touched.rbegin();
  for (std::size_t i = old_count; i-- > touched.front().chunk;) {
    const bool here = t != touched.rend() && t->chunk == i;
    if (here) {
      added -= t->added;
      if (!t->parts.empty()) extra -= t->parts.size() - 1;
    }
    const std::size_t to = i + extra;
    std::size_t row = starts_[i] + added;
    if (here && !t->parts.empty()) {
      for (std::size_t p = 0; p < t->parts.size(); ++p) {
        std::unique_ptr<Chunk>& part = t->parts[p];
        lasts_[to + p] = part->prefixes[part->size - 1];
        starts_[to + p] = row;
        row += part->size;
        chunks_[to + p] = std::move(part);
      }
    } else {
      if (to != i) {
        chunks_[to] = std::move(chunks_[i]);
        lasts_[to] = lasts_[i];
      }
      starts_[to] = row;
    }
    if (here) ++t;
  }
}

void KeyOrder::copy_rows(std::size_t from, std::size_t to, std::vector<std::uint32_t>& out,
                         std::vector<NamePrefix>& out_prefixes) const {
  if (from >= to) return;
  auto c = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), from) -
                                    starts_.begin() - 1);
  for (std::size_t row = from; row < to; ++c) {
    const Chunk& chunk = *chunks_[c];
    const std::size_t lo = row - starts_[c], hi = std::min(chunk.size, to - starts_[c]);
    out.insert(out.end(), chunk.keys + lo, chunk.keys + hi);
    out_prefixes.insert(out_prefixes.end(), chunk.prefixes + lo, chunk.prefixes + hi);
    row += hi - lo;
  }
}

void KeyOrder::assign(const std::vector<std::uint32_t>& sorted,
                      const std::vector<NamePrefix>& prefixes) {
  std::vector<NamePrefix> in_order(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) in_order[i] = prefixes[sorted[i]];
  assign_in_order(sorted, in_order);
}

void KeyOrder::assign_in_order(const std::vector<std::uint32_t>& sorted,
                               const std::vector<NamePrefix>& prefixes) {
  clear();
  const std::size_t count = (sorted.size() + kChunkFill - 1) / kChunkFill;
  chunks_.reserve(count);
  lasts_.reserve(count);
  starts_.reserve(count);
  for (std::size_t i = 0; i < sorted.size(); i += kChunkFill) {
    auto& c = *chunks_.emplace_back(std::make_unique<Chunk>());
    c.size = std::min(kChunkFill, sorted.size() - i);
    for (std::size_t j = 0; j < c.size; ++j) {
      c.keys[j] = sorted[i + j];
      c.prefixes[j] = prefixes[i + j];
    }
    lasts_.push_back(c.prefixes[c.size - 1]);
    starts_.push_back(i);
  }
  size_ = sorted.size();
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
bool KeyList::set_key_type(std::string_view name, const db::RedisKeyType& type) {
  const KeyEntry* listed = find(name);
  if (!listed || listed->key_type == type) return false;
  keys_[static_cast<std::size_t>(listed - keys_.data())].key_type = type;
  return true;
}

const KeyEntry* KeyList::find(std::string_view name) const {
  const NamePrefix prefix = name_prefix(name);
  const auto at = key_order_.place(name, prefix, names_);
  if (at.row >= key_order_.size()) return nullptr;
  const auto& chunk = *key_order_.chunks_[at.chunk];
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
  std::vector<std::uint32_t> unique;  // of by_name, a repeat left out
  std::vector<KeyOrder::Probe> probes;
  unique.reserve(by_name.size());
  probes.reserve(by_name.size());
  for (std::size_t j = 0; j < by_name.size(); ++j) {
    const std::uint32_t i = by_name[j];
    if (j > 0 && *entries[by_name[j - 1]].name == *entries[i].name) continue;
    unique.push_back(i);
    probes.push_back({*entries[i].name, prefix[i]});
  }
  const std::vector<KeyOrder::Place> found = key_order_.places(probes, names_);
  std::vector<std::optional<KeyOrder::Place>> place(entries.size());  // none: listed, or a repeat
  for (std::size_t j = 0; j < unique.size(); ++j) {
    const std::uint32_t i = unique[j];
    const KeyOrder::Place& at = found[j];
    // Names are read only when the prefixes match: most new names touch no old name.
    if (at.row < key_order_.size()) {
      const auto& chunk = *key_order_.chunks_[at.chunk];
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

// A folder's keys at any depth are the names that start with its path and the separator: one
// run of key_order_, its subfolders' runs inside it. The keys directly in it are that run
// less those, already in order.
std::optional<std::pair<std::vector<std::uint32_t>, std::vector<NamePrefix>>> KeyList::keys_in_order(
    const Folder& folder, const std::string& path, bool top, std::size_t direct) const {
  const std::string start = top ? std::string() : path + separator_;
  const auto first_row = [&](const std::string& prefix) {
    return key_order_.place(prefix, name_prefix(prefix), names_).row;
  };
  const std::size_t begin = first_row(start), end = begin + folder.count;
  if (end > key_order_.size()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> subfolders;
  subfolders.reserve(folder.children.size());
  for (const auto& [segment, child] : folder.children) {
    const std::size_t at = first_row(start + segment + separator_);
    subfolders.emplace_back(at, at + child->count);
  }
  std::sort(subfolders.begin(), subfolders.end());
  std::vector<std::uint32_t> out;
  std::vector<NamePrefix> out_prefixes;
  out.reserve(direct);
  out_prefixes.reserve(direct);
  std::size_t row = begin;
  for (const auto& [from, to] : subfolders) {
    if (from < row || to > end) return std::nullopt;
    key_order_.copy_rows(row, from, out, out_prefixes);
    row = to;
  }
  key_order_.copy_rows(row, end, out, out_prefixes);
  if (out.size() != direct) return std::nullopt;
  return std::pair(std::move(out), std::move(out_prefixes));
}

std::vector<std::size_t> KeyList::merge_pending(Folder& folder, const std::string& path, bool top) {
  std::vector<std::uint32_t> pending;
  pending.swap(folder.pending);
  // Many at once (a folder shown open the first time): its keys are already in order in
  // key_order_, so they are copied from there rather than sorted.
  if (pending.size() * 8 > folder.keys.size() && folder.children.size() <= pending.size()) {
    if (auto all = keys_in_order(folder, path, top, folder.keys.size() + pending.size())) {
      std::vector<std::size_t> rows;
      rows.reserve(pending.size());
      const auto& [keys, prefixes] = *all;
      auto old = folder.keys.begin();
      for (std::size_t r = 0; r < keys.size(); ++r) {
        if (old != folder.keys.end() && *old == keys[r]) ++old;
        else rows.push_back(r);
      }
      if (old == folder.keys.end() && rows.size() == pending.size()) {
        folder.keys.assign_in_order(keys, prefixes);
        return rows;
      }
    }
  }
  return folder.keys.merge(std::move(pending), names_, prefixes_);
}

void KeyList::walk(Folder& folder, const std::string& path, bool top, std::size_t depth,
                   std::vector<Segment>& out,
                   std::vector<std::pair<const Folder*, std::vector<std::size_t>>>& added) {
  if (!folder.pending.empty()) added.emplace_back(&folder, merge_pending(folder, path, top));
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
