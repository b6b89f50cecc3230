// The SQL tokens of an editor's text, kept up to date edit by edit: after a change only
// the tokens from just before it up to where the new tokens meet the old ones again
// are lexed, and the offsets after it move by a per-chunk shift. Used by the editor
// view for syntax colours. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "db/sql/tokenizer.h"

namespace tavoln::ui {

// One change of a text: [start, old_end) of the old text became [start, new_end).
struct TextChange {
  std::size_t start = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
  bool full = false;  // the whole text was replaced
};

class TokenCache {
 public:
  explicit TokenCache(db::DbKind dialect = db::DbKind::Sqlite) : dialect_(dialect) {}

  // The first `end` bytes of a text, or all of it when shorter, in one piece.
  using TextHead = std::function<std::string_view(std::size_t end)>;

  void reset(std::string_view text);
  // `text` is the text after the change.
  void update(std::string_view text, const TextChange& change);
  // The same over a text of `size` bytes read through `head`: only as far past the change as
  // the lexing goes before the new tokens meet the old ones again.
  void update(const TextHead& head, std::size_t size, const TextChange& change);
  void clear() { chunks_.clear(); }
  bool empty() const { return chunks_.empty(); }

  // Tokens that end after `a` and start before `b`, in order.
  std::vector<db::SqlToken> tokens_in(std::size_t a, std::size_t b) const;
  std::vector<db::SqlToken> all() const { return tokens_in(0, SIZE_MAX); }

 private:
  struct Chunk {
    std::int64_t shift = 0;
    std::vector<db::SqlToken> tokens;
    std::uint64_t start(std::size_t i) const {
      return tokens[i].start + static_cast<std::uint64_t>(shift);
    }
    std::uint64_t end(std::size_t i) const {
      return tokens[i].end + static_cast<std::uint64_t>(shift);
    }
  };
  void append_split(std::vector<Chunk>& out, std::vector<db::SqlToken>& tokens) const;
  bool lex_until_synced(std::string_view text, bool partial, std::size_t restart,
                        const TextChange& ch, std::int64_t delta, std::vector<db::SqlToken>& fresh,
                        std::size_t& cj, std::size_t& tj, bool& synced) const;

  db::DbKind dialect_;
  std::vector<Chunk> chunks_;
};

}  // namespace tavoln::ui
