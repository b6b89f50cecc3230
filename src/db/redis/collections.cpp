// Collection pages: the command of each type from a page marker, and its reply as items.
#include "db/redis/collections.h"

#include <string>

#include "db/redis/client.h"
#include "db/redis/errors.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

using Kind = RedisKeyType::Kind;

// Markers of another kind, PageStart among them, count as offset 0, so a first page needs no case
// of its own.
std::uint64_t offset_of(const PageMarker& m) {
  if (const auto* o = std::get_if<PageOffset>(&m)) return o->offset;
  return 0;
}

// Falls back to 0 for the other markers, the cursor with which HSCAN and SSCAN begin an iteration.
std::uint64_t cursor_of(const PageMarker& m) {
  if (const auto* c = std::get_if<PageCursor>(&m)) return c->cursor;
  return 0;
}

// The bytes moved out of a reply the caller owns.
std::string take_bytes(RespValue& v) {
  // Only bulk and simple strings carry bytes here; a null, a number or a nested list becomes an
  // empty string instead of an error.
  if (auto* b = std::get_if<RespBulk>(&v.v)) return std::move(b->bytes);
  if (auto* s = std::get_if<RespSimple>(&v.v)) return std::move(s->text);
  return {};
}

// Name/value pairs; a last name without its value gets an empty one.
std::vector<std::pair<std::string, std::string>> pairs_of(std::vector<RespValue> list) {
  std::vector<std::pair<std::string, std::string>> out;
  // Rounded up so that an unpaired last name has room too: 5 strings make 3 pairs.
  out.reserve((list.size() + 1) / 2);
  for (std::size_t i = 0; i < list.size(); i += 2)
    out.emplace_back(take_bytes(list[i]),
                     i + 1 < list.size() ? take_bytes(list[i + 1]) : std::string());
  return out;
}

}  // namespace

// `type` and `from` must be those the command was built with: the reply states neither its kind
// nor the offset it began at.
CollectionPage collection_page_from_reply(const RedisKeyType& type, const PageMarker& from,
                                          RespValue reply) {
  CollectionPage page;
  switch (type.kind) {
    case Kind::Hash:
    case Kind::Set: {
      std::vector<RespValue> parts = reply_into_list(std::move(reply));
      // A missing or unreadable cursor counts as 0, which ends the paging instead of failing it.
      const std::int64_t next = parts.empty() ? 0 : reply_as_i64(parts[0]).value_or(0);
      std::vector<RespValue> strings =
          parts.size() > 1 ? reply_into_list(std::move(parts[1])) : std::vector<RespValue>{};
      if (type.kind == Kind::Hash) {
        // Sized before the move below empties `strings`.
        page.items.reserve((strings.size() + 1) / 2);
        for (auto& [f, v] : pairs_of(std::move(strings)))
          page.items.emplace_back(CollectionField{std::move(f), std::move(v)});
      } else {
        page.items.reserve(strings.size());
        for (RespValue& s : strings) page.items.emplace_back(CollectionMember{take_bytes(s)});
      }
      // The cursor alone tells whether more follows. COUNT is only a hint to the server, so a page
      // may be empty or hold more than 200 items and still have a next one.
      if (next != 0) page.next = PageCursor{static_cast<std::uint64_t>(next)};
      break;
    }
    case Kind::List:
    case Kind::ZSet: {
      const std::uint64_t start = offset_of(from);
      std::vector<RespValue> list = reply_into_list(std::move(reply));
      if (type.kind == Kind::List) {
        page.items.reserve(list.size());
        // Positions are absolute: on the page from offset 200, the third value gets index 202.
        for (std::size_t i = 0; i < list.size(); ++i)
          page.items.emplace_back(CollectionIndexed{start + i, take_bytes(list[i])});
      } else {
        for (std::size_t i = 0; i < list.size(); i += 2)
          page.items.emplace_back(CollectionScored{
              take_bytes(list[i]),
              i + 1 < list.size() ? reply_to_string(list[i + 1]).value_or("") : std::string()});
      }
      // A full page is taken to mean that more may follow. A list of exactly 400 values thus
      // yields a marker at 400, whose empty page then ends the reading.
      if (page.items.size() == kCollectionPageSize)
        page.next = PageOffset{start + kCollectionPageSize};
      break;
    }
    case Kind::Stream: {
      std::vector<RespValue> entries = reply_into_list(std::move(reply));
      page.items.reserve(entries.size());
      for (RespValue& e : entries) {
        // Each entry is an id followed by a flat list of names and values; a part that is absent
        // stays empty.
        std::vector<RespValue> parts = reply_into_list(std::move(e));
        CollectionEntry entry;
        if (!parts.empty()) entry.id = reply_to_string(parts[0]).value_or("");
        if (parts.size() > 1) entry.fields = pairs_of(reply_into_list(std::move(parts[1])));
        page.items.emplace_back(std::move(entry));
      }
      if (page.items.size() == kCollectionPageSize)
        page.next = PageAfterId{std::get<CollectionEntry>(page.items.back()).id};
      break;
    }
    case Kind::String:
    case Kind::Other: break;
  }
  return page;
}

std::expected<CollectionPage, std::string> load_collection_page(RedisClient& client,
                                                                const std::string& key,
                                                                const RedisKeyType& type,
                                                                const PageMarker& from) {
  const std::string count = std::to_string(kCollectionPageSize);
  RedisCommand command;
  switch (type.kind) {
    case Kind::Hash:
    case Kind::Set:
      command = {type.kind == Kind::Hash ? "HSCAN" : "SSCAN", key, std::to_string(cursor_of(from)),
                 "COUNT", count};
      break;
    case Kind::List:
    case Kind::ZSet: {
      // The end index is inclusive, hence the - 1: from offset 200 the command asks for 200 to
      // 399.
      const std::uint64_t start = offset_of(from);
      command = {type.kind == Kind::List ? "LRANGE" : "ZRANGE", key, std::to_string(start),
                 std::to_string(start + kCollectionPageSize - 1)};
      if (type.kind == Kind::ZSet) command.emplace_back("WITHSCORES");
      break;
    }
    case Kind::Stream: {
      const auto* after = std::get_if<PageAfterId>(&from);
      // "(" leaves out the id itself, so the last entry of one page isn't repeated on the next;
      // "-" is the lowest id.
      command = {"XRANGE", key, after ? "(" + after->id : std::string("-"), "+", "COUNT", count};
      break;
    }
    case Kind::String:
    case Kind::Other: return std::unexpected(std::string("Esta chave não é uma coleção"));
  }
  TAVOLN_TRY(RespValue reply, redis_run_command(client, std::move(command)));
  // An error reply arrives as an ordinary value, for instance when the key now holds another type,
  // and has to become a failure before the reply is read as a page.
  if (const auto* e = std::get_if<RespError>(&reply.v))
    return std::unexpected(redis_error_text(e->text));
  return collection_page_from_reply(type, from, std::move(reply));
}

}  // namespace tavoln::db
