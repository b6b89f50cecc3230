// Collection item writes, each one command or one watched transaction.
#include "db/redis/item_edits.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"
#include "db/redis/exec.h"
#include "platform/try.h"

namespace tavoln::db {

// The header's extern declarations give these two constants external linkage; a const at namespace
// scope would otherwise be private to this file.
const char* const kListChangedText =
    "A lista mudou desde que foi carregada: atualize e tente de novo";
const char* const kListChangedReloadText =
    "A lista mudou desde que foi carregada: recarregue o valor e tente de novo";

namespace {

using Kind = RedisKeyType::Kind;
using Done = std::expected<void, std::string>;

constexpr std::string_view kScoreError = "A pontuação precisa ser um número (ex.: 10 ou 2.5)";
constexpr const char* kFieldTaken = "Já existe um campo com esse nome";
constexpr const char* kNotCollection = "Esta chave não é uma coleção";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional point (one digit at least), optional exponent.
bool decimal_float_syntax(std::string_view s) {
  // Checks the shape only, not the range. "2.", ".5" and "-1e3" pass; "", ".", "1e" and "1.5x" do
  // not.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so either side may be missing but not
  // both.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Whatever is left over, such as a second point or a unit, makes the text invalid.
  return i == s.size();
}

// WATCH of the key and LINDEX at the loaded index: nothing when it still holds the loaded
// value (the key then stays watched), else `changed`. A list that another client pushed to or
// trimmed since would get the wrong element overwritten.
Done watch_list_element(RedisClient& client, const std::string& key,
                        const CollectionIndexed& loaded, std::string_view changed) {
  // With "c" loaded at index 2, a push to the head by another client moves "b" there. LINDEX then
  // answers "b", and the write is refused instead of hitting the wrong element.
  TAVOLN_TRY(auto now, redis_watch_loaded(client, key, RedisKeyType{Kind::List, {}},
                                          {{"LINDEX", key, std::to_string(loaded.index)}}));
  if (now.empty() || reply_bytes(now.front()) != loaded.value) {
    redis_unwatch(client);
    return std::unexpected(std::string(changed));
  }
  return {};
}

// After EXEC answered nil: a key gone meanwhile says so, any other change says `changed`.
Done changed_under_watch(RedisClient& client, const std::string& key, const RedisKeyType& type,
                         std::string_view changed) {
  // Runs the key check again just for its wording: a key that is gone or retyped leaves here with
  // its own text. If the check passes, it has set a new watch, which the next line has to clear.
  TAVOLN_CHECK(redis_watch_loaded(client, key, type));
  redis_unwatch(client);
  return std::unexpected(std::string(changed));
}

// The watched transaction after a probe of the key as loaded.
Done exec_loaded(RedisClient& client, const std::string& key, const RedisKeyType& type,
                 std::vector<RedisCommand> batch, std::string_view changed) {
  // The caller must already have the key watched on this client. Without that, EXEC would not
  // answer nil after a foreign change, and the batch would run on data nobody checked.
  auto results = redis_exec_transaction(client, std::move(batch));
  if (!results) {
    redis_unwatch(client);  // a refusal before EXEC leaves the watch set
    return std::unexpected(results.error());
  }
  if (!*results) return changed_under_watch(client, key, type, changed);
  return {};
}

Done set_list_element(RedisClient& client, const std::string& key, const CollectionIndexed& loaded,
                      const std::string& value, std::string_view changed) {
  // On success the key stays watched, and the EXEC in exec_loaded ends the watch. An UNWATCH
  // between the two steps would remove the protection of the LSET.
  TAVOLN_CHECK(watch_list_element(client, key, loaded, changed));
  return exec_loaded(client, key, {Kind::List, {}},
                     {{"LSET", key, std::to_string(loaded.index), value}}, changed);
}

// The commands on the collection as loaded: a key gone since is not made anew by them.
Done on_loaded(RedisClient& client, const std::string& key, const RedisKeyType& type,
               const std::vector<RedisCommand>& batch) {
  // The replies themselves are dropped: an HDEL that answers 0 because the field was already gone
  // still counts as done.
  TAVOLN_CHECK(redis_exec_on_loaded(client, key, type, batch));
  return {};
}

// Only builds the command; on_loaded sends it. The key must still exist with the given type, so
// adding to a deleted key fails instead of creating it again.
Done add_item(RedisClient& client, const RedisItemWrite& r) {
  RedisCommand add;
  switch (r.key_type.kind) {
    case Kind::Hash: add = {"HSET", r.key, r.first, r.second}; break;
    case Kind::List: add = {r.at_head ? "LPUSH" : "RPUSH", r.key, r.first}; break;
    case Kind::Set: add = {"SADD", r.key, r.first}; break;
    case Kind::ZSet: {
      // The score is checked before anything is sent. ZADD takes the score ahead of the member,
      // the reverse of how `first` and `second` hold them.
      TAVOLN_TRY(auto score, normalize_score(r.second));
      add = {"ZADD", r.key, score, r.first};
      break;
    }
    // With "*" the server assigns the entry's ID.
    case Kind::Stream: add = {"XADD", r.key, "*", r.first, r.second}; break;
    case Kind::String:
    case Kind::Other: return std::unexpected(std::string(kNotCollection));
  }
  return on_loaded(client, r.key, r.key_type, {std::move(add)});
}

// Under WATCH: a field of the new name that another client makes meanwhile is not overwritten.
Done rename_field(RedisClient& client, const std::string& key, const std::string& old_field,
                  const std::string& new_field, const std::string& value) {
  TAVOLN_TRY(auto exists, redis_watch_loaded(client, key, RedisKeyType{Kind::Hash, {}},
                                             {{"HEXISTS", key, new_field}}));
  // HEXISTS answers 1 for a taken name. The watch is cleared by hand on this path because no EXEC
  // will follow.
  if (exists.empty() || reply_as_i64(exists.front()).value_or(0) > 0) {
    redis_unwatch(client);
    return std::unexpected(std::string(kFieldTaken));
  }
  // Both commands run in one transaction, so other clients see the value under the old name or the
  // new one, never a moment without it. The HSET writes the value passed in, so one edit can
  // change name and value together.
  return exec_loaded(client, key, {Kind::Hash, {}},
                     {{"HDEL", key, old_field}, {"HSET", key, new_field, value}}, kFieldTaken);
}

// The kind of the loaded item picks the write, and its old name or index says what to replace; `r`
// carries the new contents.
Done change_item(RedisClient& client, const RedisItemWrite& r, const CollectionItem& edited) {
  return std::visit(
      Overloaded{
          [&](const CollectionField& f) -> Done {
            // An unchanged name must not reach rename_field: HEXISTS would find the field itself
            // and refuse the edit as a duplicate.
            if (r.first == f.field)
              return on_loaded(client, r.key, r.key_type, {{"HSET", r.key, f.field, r.second}});
            return rename_field(client, r.key, f.field, r.first, r.second);
          },
          [&](const CollectionIndexed& i) -> Done {
            return set_list_element(client, r.key, i, r.first, kListChangedReloadText);
          },
          [&](const CollectionMember& m) -> Done {
            // Nothing to write, so this succeeds without asking the server, not even whether the
            // key still exists.
            if (r.first == m.member) return {};
            return on_loaded(client, r.key, r.key_type,
                             {{"SREM", r.key, m.member}, {"SADD", r.key, r.first}});
          },
          [&](const CollectionScored& s) -> Done {
            TAVOLN_TRY(auto score, normalize_score(r.second));
            // For the same member ZADD replaces the score in place. A new name needs the old
            // member removed as well, since a sorted set identifies its items by member.
            if (r.first == s.member)
              return on_loaded(client, r.key, r.key_type, {{"ZADD", r.key, score, s.member}});
            return on_loaded(client, r.key, r.key_type,
                             {{"ZREM", r.key, s.member}, {"ZADD", r.key, score, r.first}});
          },
          [&](const CollectionEntry&) -> Done {
            return std::unexpected(
                std::string("As entradas de um stream não mudam: apague e acrescente outra"));
          }},
      edited);
}

}  // namespace

std::expected<std::string, std::string> normalize_score(std::string_view typed) {
  const std::string lossy = utf8_lossy(typed);
  std::string text(trim_unicode_whitespace(lossy));
  // "2,5" becomes "2.5". With a thousands separator, "1.234,5" becomes "1.234.5", and the syntax
  // check refuses it at the second point.
  std::ranges::replace(text, ',', '.');
  std::string lower = ascii_lower(text);
  // Handled before the decimal check, which accepts no such words. "+INF" comes back as "+inf",
  // while "nan" falls through to the error.
  if (lower == "inf" || lower == "+inf" || lower == "-inf") return lower;
  if (decimal_float_syntax(text)) {
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but no plus. The syntax check guarantees at least
    // one digit, so front() is valid here and something remains after the sign.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches what the syntax check cannot: "1e999" is well formed but out of range for a double.
    // The parsed value serves only this test; the text is returned, so "+5" stays "+5" and no
    // digits are reformatted.
    if (ec == std::errc() && end == digits.data() + digits.size() && std::isfinite(value))
      return text;
  }
  return std::unexpected(std::string(kScoreError));
}

std::expected<void, std::string> write_collection_item(RedisClient& client,
                                                       const RedisItemWrite& write) {
  // The presence of edited_item alone decides between changing and adding; key_type then matters
  // to the add and to most of the changes.
  if (write.edited_item) return change_item(client, write, *write.edited_item);
  return add_item(client, write);
}

std::expected<void, std::string> remove_collection_item(RedisClient& client, const std::string& key,
                                                        const CollectionItem& item) {
  // The expected key type follows from the kind of item, so the caller passes none. If the key has
  // since become another type, the removal is refused before it is sent.
  return std::visit(
      Overloaded{
          [&](const CollectionField& f) {
            return on_loaded(client, key, {Kind::Hash, {}}, {{"HDEL", key, f.field}});
          },
          [&](const CollectionMember& m) {
            return on_loaded(client, key, {Kind::Set, {}}, {{"SREM", key, m.member}});
          },
          [&](const CollectionScored& s) {
            return on_loaded(client, key, {Kind::ZSet, {}}, {{"ZREM", key, s.member}});
          },
          [&](const CollectionEntry& e) {
            return on_loaded(client, key, {Kind::Stream, {}}, {{"XDEL", key, e.id}});
          },
          [&](const CollectionIndexed& i) -> Done {
            TAVOLN_CHECK(watch_list_element(client, key, i, kListChangedText));
            // Redis has no command to remove a list element by index, and LREM by value could take
            // a different one. For [a, b, a] and index 2, LSET gives [a, b, marker] and LREM then
            // removes just the marker, leaving [a, b]; LREM of "a" from the head would have taken
            // index 0. The process id keeps markers of programs running at the same time on one
            // machine apart, and the transaction hides the marker from other clients.
            const std::string marker = "__tavoln_removido_" + std::to_string(::getpid()) + "__";
            return exec_loaded(
                client, key, {Kind::List, {}},
                {{"LSET", key, std::to_string(i.index), marker}, {"LREM", key, "1", marker}},
                kListChangedText);
          },
      },
      item);
}

}  // namespace tavoln::db
