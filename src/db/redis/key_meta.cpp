// Key table metadata: the commands per type, the reply reading and the preview texts.
#include "db/redis/key_meta.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/utf8.h"
#include "db/redis/resp_text.h"

namespace tavoln::db {

namespace {

using Kind = RedisKeyType::Kind;

// Asks the server for three facts per key and matches the replies back to the keys purely by
// position. The key's type picks both the commands sent and the way the preview reply is read, so
// the switches in size_and_preview and preview_text must change together. Loading cuts the key
// list into batches, sends each as one pipeline and appends the decoded results in key order. Bulk
// and simple strings are shown as text, while other reply kinds inside a preview become empty.
std::string element_text(const RespValue& v) {
  if (const auto* b = std::get_if<RespBulk>(&v.v)) return bytes_display_text(b->bytes);
  if (const auto* s = std::get_if<RespSimple>(&v.v)) return bytes_display_text(s->text);
  return {};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The scan page (second element) of an HSCAN or SSCAN reply.
std::vector<RespValue> scan_page(const RespValue& reply) {
  // The first element is the cursor, which is ignored because a preview reads a single page. A
  // reply with fewer than two elements gives an empty page.
  std::vector<RespValue> parts = reply_into_list(reply);
  return parts.size() > 1 ? reply_into_list(std::move(parts[1])) : std::vector<RespValue>{};
}

// With size 20 and 6 shown the suffix is " … (+14)". The comparison also protects the unsigned
// subtraction: a size of 0, used when the size is unknown, gives no suffix instead of wrapping.
std::string more_suffix(std::uint64_t size, std::size_t shown) {
  return size > shown ? fmt::format(" … (+{})", size - shown) : std::string();
}

std::string preview_text(const RedisKeyType& type, std::uint64_t size, const RespValue& reply) {
  switch (type.kind) {
    // GETRANGE brings at most 200 bytes and STRLEN counts bytes too, so a 200-byte string is shown
    // whole and a 201-byte one gets the ellipsis.
    case Kind::String: return element_text(reply) + (size > 200 ? "…" : "");
    case Kind::Hash: {
      const std::vector<RespValue> page = scan_page(reply);
      std::vector<std::string> pairs;
      // The page is flat, field then value, hence the step of two. COUNT is only a hint to HSCAN,
      // and a small hash may come back whole, so the cap of six is applied here: 30 fields show 6
      // pairs and "(+24)".
      for (std::size_t i = 0; i < page.size() && pairs.size() < 6; i += 2)
        pairs.push_back(fmt::format("{}: {}", element_text(page[i]),
                                    i + 1 < page.size() ? element_text(page[i + 1]) : ""));
      return join(pairs, " · ") + more_suffix(size, pairs.size());
    }
    case Kind::List: {
      std::vector<std::string> items;
      for (const RespValue& v : reply_into_list(reply)) {
        if (items.size() == 6) break;
        items.push_back(element_text(v));
      }
      return "[" + join(items, ", ") + "]" + more_suffix(size, items.size());
    }
    case Kind::Set: {
      std::vector<std::string> items;
      for (const RespValue& v : scan_page(reply)) {
        // SSCAN may also return more members than its COUNT, so the page is cut here.
        if (items.size() == 6) break;
        items.push_back(element_text(v));
      }
      return "{" + join(items, ", ") + "}" + more_suffix(size, items.size());
    }
    case Kind::ZSet: {
      const std::vector<RespValue> items = reply_into_list(reply);
      std::vector<std::string> pairs;
      // Members and scores alternate in this list. No cap is needed because ZRANGE 0 5 already
      // stops at six members.
      for (std::size_t i = 0; i < items.size(); i += 2)
        pairs.push_back(
            fmt::format("{} ({})", element_text(items[i]),
                        i + 1 < items.size() ? reply_to_string(items[i + 1]).value_or("") : ""));
      return join(pairs, ", ") + more_suffix(size, pairs.size());
    }
    case Kind::Stream: {
      // XREVRANGE with COUNT 1 gives at most one entry, the newest, as an id and a flat field
      // list. An entry 5-0 holding a, 1, b, 2 reads "última 5-0: a=1 b=2".
      std::vector<RespValue> entries = reply_into_list(reply);
      if (entries.empty()) return "(vazio)";
      std::vector<RespValue> entry = reply_into_list(std::move(entries[0]));
      const std::string id = !entry.empty() ? reply_to_string(entry[0]).value_or("") : "";
      std::vector<std::string> fields;
      if (entry.size() > 1) {
        const std::vector<RespValue> fv = reply_into_list(std::move(entry[1]));
        for (std::size_t i = 0; i < fv.size(); i += 2)
          fields.push_back(element_text(fv[i]) + "=" +
                           (i + 1 < fv.size() ? element_text(fv[i + 1]) : ""));
      }
      return "última " + id + ": " + join(fields, " ");
    }
    case Kind::Other: return "(" + type.other + ")";
  }
  return {};
}

// The limits here belong with those in preview_text: bytes 0 to 199 with its test for 200, and
// indexes 0 to 5 with its six items.
std::pair<RedisCommand, RedisCommand> size_and_preview(const RedisKeyType& type,
                                                       const std::string& k) {
  switch (type.kind) {
    case Kind::String: return {{"STRLEN", k}, {"GETRANGE", k, "0", "199"}};
    case Kind::Hash: return {{"HLEN", k}, {"HSCAN", k, "0", "COUNT", "6"}};
    case Kind::List: return {{"LLEN", k}, {"LRANGE", k, "0", "5"}};
    case Kind::Set: return {{"SCARD", k}, {"SSCAN", k, "0", "COUNT", "6"}};
    case Kind::ZSet: return {{"ZCARD", k}, {"ZRANGE", k, "0", "5", "WITHSCORES"}};
    case Kind::Stream: return {{"XLEN", k}, {"XREVRANGE", k, "+", "-", "COUNT", "1"}};
    // An unknown type has no size or preview command, but both places must be filled to keep three
    // replies per key. TYPE works on any key, and neither answer is shown.
    case Kind::Other: return {{"TYPE", k}, {"TYPE", k}};
  }
  return {};
}

}  // namespace

std::vector<RedisCommand> key_meta_commands(const std::vector<RedisKeyEntry>& keys) {
  std::vector<RedisCommand> out;
  out.reserve(keys.size() * 3);
  for (const RedisKeyEntry& k : keys) {
    auto [size, preview] = size_and_preview(k.key_type, *k.name);
    // key_meta_from_replies relies on this order: PTTL, size, preview.
    out.push_back({"PTTL", *k.name});
    out.push_back(std::move(size));
    out.push_back(std::move(preview));
  }
  return out;
}

std::vector<RedisKeyMeta> key_meta_from_replies(const std::vector<RedisKeyEntry>& keys,
                                                const std::vector<RespValue>& replies) {
  std::vector<RedisKeyMeta> out;
  // The bound requires the group's last reply to exist. With 3 keys and 8 replies, the third key
  // would need index 8, so two entries come back.
  for (std::size_t i = 0; i < keys.size() && 3 * i + 2 < replies.size(); ++i) {
    const RedisKeyType& type = keys[i].key_type;
    const RespValue& pttl = replies[3 * i];
    const RespValue& size = replies[3 * i + 1];
    const RespValue& preview = replies[3 * i + 2];
    RedisKeyMeta meta;
    if (const auto ms = reply_as_i64(pttl)) {
      // PTTL answers -1 for a key without expiry and -2 for a missing key. Both leave ttl_ms
      // empty, and only -2 sets missing; 1500 is stored as it is.
      if (*ms >= 0) meta.ttl_ms = *ms;
      meta.missing = *ms == -2;
    }
    // For Other the size slot holds a TYPE reply, so it is not read and size stays empty.
    if (type.kind != Kind::Other)
      if (const auto n = reply_as_i64(size))
        meta.size = static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    // A key that changed type since it was listed answers its old preview command with an error;
    // the preview then stays empty while the TTL is kept.
    if (!std::holds_alternative<RespError>(preview.v)) {
      meta.preview = preview_text(type, meta.size.value_or(0), preview);
      // Limits long elements, which the item caps above do not shorten. The ellipsis is added only
      // when something was cut off.
      const std::size_t cut = utf8_prefix_length(meta.preview, 300);
      if (cut < meta.preview.size()) meta.preview = meta.preview.substr(0, cut) + "…";
    }
    out.push_back(std::move(meta));
  }
  return out;
}

std::expected<std::vector<RedisKeyMeta>, std::string> load_key_meta(
    RedisClient& client, const std::vector<RedisKeyEntry>& keys) {
  std::vector<RedisKeyMeta> out;
  out.reserve(keys.size());
  // 600 keys make three exchanges, of 250, 250 and 100 keys.
  for (std::size_t start = 0; start < keys.size(); start += kKeyMetaBatch) {
    const std::vector<RedisKeyEntry> batch(
        keys.begin() + static_cast<std::ptrdiff_t>(start),
        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + kKeyMetaBatch)));
    // The same batch builds the commands and decodes the replies, so the positions inside each
    // pipeline line up.
    auto replies = redis_run_pipeline(client, key_meta_commands(batch));
    if (!replies) return std::unexpected(replies.error());
    for (RedisKeyMeta& m : key_meta_from_replies(batch, *replies)) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tavoln::db
