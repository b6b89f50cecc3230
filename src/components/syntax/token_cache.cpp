// Incremental re-lexing over chunked token storage.
#include "components/syntax/token_cache.h"

#include <algorithm>

namespace tavoln::ui {

namespace {
constexpr std::size_t kChunk = 4096;
}

void TokenCache::append_split(std::vector<Chunk>& out, std::vector<db::SqlToken>& tokens) const {
  for (std::size_t i = 0; i < tokens.size(); i += kChunk) {
    Chunk c;
    c.tokens.assign(
        tokens.begin() + static_cast<std::ptrdiff_t>(i),
        tokens.begin() + static_cast<std::ptrdiff_t>(std::min(tokens.size(), i + kChunk)));
    out.push_back(std::move(c));
  }
}

void TokenCache::reset(std::string_view text) {
  chunks_.clear();
  auto tokens = db::tokenize_sql(text, dialect_);
  append_split(chunks_, tokens);
}

// Lexes `text` (the whole text or its start) from `restart` until a new token past the change
// lines up with an old one, at [cj, tj); false when the end of a partial text came first.
bool TokenCache::lex_until_synced(std::string_view text, bool partial, std::size_t restart,
                                  const TextChange& ch, std::int64_t delta,
                                  std::vector<db::SqlToken>& fresh, std::size_t& cj,
                                  std::size_t& tj, bool& synced) const {
  db::SqlLexer lex(text, dialect_, restart, true);
  db::SqlToken t;
  while (lex.next(t)) {
    // A token reaching the end of the part may go on past it.
    if (partial && t.end >= text.size()) return false;
    if (t.start >= ch.new_end) {
      const std::uint64_t old_start =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(t.start) - delta);
      while (cj < chunks_.size() && chunks_[cj].start(tj) < old_start) {
        if (++tj == chunks_[cj].tokens.size()) {
          ++cj;
          tj = 0;
        }
      }
      if (cj < chunks_.size() && chunks_[cj].start(tj) == old_start &&
          chunks_[cj].end(tj) ==
              static_cast<std::uint64_t>(static_cast<std::int64_t>(t.end) - delta) &&
          chunks_[cj].tokens[tj].kind == t.kind) {
        synced = true;
        return true;
      }
    }
    fresh.push_back(t);
  }
  return false;
}

void TokenCache::update(std::string_view text, const TextChange& ch) {
  update([text](std::size_t end) { return text.substr(0, end); }, text.size(), ch);
}

void TokenCache::update(const TextHead& head, std::size_t size, const TextChange& ch) {
  if (ch.full || chunks_.empty()) {
    reset(head(size));
    return;
  }
  const std::int64_t delta =
      static_cast<std::int64_t>(ch.new_end) - static_cast<std::int64_t>(ch.old_end);
  // Restart at the token holding the byte before the change (an edit can extend it).
  std::size_t ci = 0, ti = 0;
  if (ch.start > 0) {
    std::size_t probe = ch.start - 1;
    auto it = std::partition_point(chunks_.begin(), chunks_.end(), [&](const Chunk& c) {
      return c.end(c.tokens.size() - 1) <= probe;
    });
    if (it == chunks_.end()) it = chunks_.end() - 1;
    ci = static_cast<std::size_t>(it - chunks_.begin());
    const Chunk& c = chunks_[ci];
    std::size_t lo = 0, hi = c.tokens.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (c.end(mid) <= probe) lo = mid + 1;
      else hi = mid;
    }
    ti = std::min(lo, c.tokens.size() - 1);
  }
  const std::size_t restart = chunks_[ci].start(ti);

  // Lex until a new token lines up with an old one past the change, over the text up to a
  // little past the change: reaching the end of that part reads again with more of it.
  std::vector<db::SqlToken> fresh;
  std::size_t cj = ci, tj = ti;
  bool synced = false;
  for (std::size_t reach = std::size_t{16} << 10;; reach *= 4) {
    const std::string_view text = head(std::min(size, ch.new_end + reach));
    fresh.clear();
    cj = ci;
    tj = ti;
    synced = false;
    const bool partial = text.size() < size;
    if (lex_until_synced(text, partial, restart, ch, delta, fresh, cj, tj, synced) || !partial)
      break;
  }

  std::vector<db::SqlToken> merged;
  const Chunk& first = chunks_[ci];
  for (std::size_t i = 0; i < ti; ++i)
    merged.push_back({first.start(i), first.end(i), first.tokens[i].kind});
  merged.insert(merged.end(), fresh.begin(), fresh.end());
  std::size_t last_chunk = chunks_.size();  // chunks replaced: [ci, last_chunk)
  if (synced) {
    const Chunk& c = chunks_[cj];
    for (std::size_t i = tj; i < c.tokens.size(); ++i) {
      merged.push_back({static_cast<std::uint64_t>(static_cast<std::int64_t>(c.start(i)) + delta),
                        static_cast<std::uint64_t>(static_cast<std::int64_t>(c.end(i)) + delta),
                        c.tokens[i].kind});
    }
    last_chunk = cj + 1;
  }
  std::vector<Chunk> middle;
  append_split(middle, merged);
  for (std::size_t k = last_chunk; k < chunks_.size(); ++k) chunks_[k].shift += delta;
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(ci),
                chunks_.begin() + static_cast<std::ptrdiff_t>(last_chunk));
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci),
                 std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
}

std::vector<db::SqlToken> TokenCache::tokens_in(std::size_t a, std::size_t b) const {
  std::vector<db::SqlToken> out;
  auto it = std::partition_point(chunks_.begin(), chunks_.end(),
                                 [&](const Chunk& c) { return c.end(c.tokens.size() - 1) <= a; });
  for (; it != chunks_.end(); ++it) {
    const Chunk& c = *it;
    std::size_t lo = 0, hi = c.tokens.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (c.end(mid) <= a) lo = mid + 1;
      else hi = mid;
    }
    for (std::size_t i = lo; i < c.tokens.size(); ++i) {
      if (c.start(i) >= b) return out;
      out.push_back({c.start(i), c.end(i), c.tokens[i].kind});
    }
  }
  return out;
}

}  // namespace tavoln::ui
