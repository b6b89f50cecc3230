// Key table metadata: the commands per type, the preview texts and the row texts.
#include "screens/redis/key_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/redis_client.h"

namespace tavoln::ui {

namespace {

using Kind = db::RedisKeyType::Kind;

std::string element_text(const db::RespValue& v) {
  if (const auto* b = std::get_if<db::RespBulk>(&v.v)) return db::bytes_display_text(b->bytes);
  if (const auto* s = std::get_if<db::RespSimple>(&v.v)) return db::bytes_display_text(s->text);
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
std::vector<db::RespValue> scan_page(const db::RespValue& reply) {
  std::vector<db::RespValue> parts = db::reply_into_list(reply);
  return parts.size() > 1 ? db::reply_into_list(std::move(parts[1])) : std::vector<db::RespValue>{};
}

std::string more_suffix(std::uint64_t size, std::size_t shown) {
  return size > shown ? fmt::format(" … (+{})", size - shown) : std::string();
}

std::string preview_text(const db::RedisKeyType& type, std::uint64_t size,
                         const db::RespValue& reply) {
  switch (type.kind) {
    case Kind::String: return element_text(reply) + (size > 200 ? "…" : "");
    case Kind::Hash: {
      const std::vector<db::RespValue> page = scan_page(reply);
      std::vector<std::string> pairs;
      for (std::size_t i = 0; i < page.size() && pairs.size() < 6; i += 2)
        pairs.push_back(fmt::format("{}: {}", element_text(page[i]),
                                    i + 1 < page.size() ? element_text(page[i + 1]) : ""));
      return join(pairs, " · ") + more_suffix(size, pairs.size());
    }
    case Kind::List: {
      std::vector<std::string> items;
      for (const db::RespValue& v : db::reply_into_list(reply)) {
        if (items.size() == 6) break;
        items.push_back(element_text(v));
      }
      return "[" + join(items, ", ") + "]" + more_suffix(size, items.size());
    }
    case Kind::Set: {
      std::vector<std::string> items;
      for (const db::RespValue& v : scan_page(reply)) {
        if (items.size() == 6) break;
        items.push_back(element_text(v));
      }
      return "{" + join(items, ", ") + "}" + more_suffix(size, items.size());
    }
    case Kind::ZSet: {
      const std::vector<db::RespValue> items = db::reply_into_list(reply);
      std::vector<std::string> pairs;
      for (std::size_t i = 0; i < items.size(); i += 2)
        pairs.push_back(fmt::format(
            "{} ({})", element_text(items[i]),
            i + 1 < items.size() ? db::reply_to_string(items[i + 1]).value_or("") : ""));
      return join(pairs, ", ") + more_suffix(size, pairs.size());
    }
    case Kind::Stream: {
      std::vector<db::RespValue> entries = db::reply_into_list(reply);
      if (entries.empty()) return "(vazio)";
      std::vector<db::RespValue> entry = db::reply_into_list(std::move(entries[0]));
      const std::string id = !entry.empty() ? db::reply_to_string(entry[0]).value_or("") : "";
      std::vector<std::string> fields;
      if (entry.size() > 1) {
        const std::vector<db::RespValue> fv = db::reply_into_list(std::move(entry[1]));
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

std::pair<db::RedisCommand, db::RedisCommand> size_and_preview(const db::RedisKeyType& type,
                                                               const std::string& k) {
  switch (type.kind) {
    case Kind::String: return {{"STRLEN", k}, {"GETRANGE", k, "0", "199"}};
    case Kind::Hash: return {{"HLEN", k}, {"HSCAN", k, "0", "COUNT", "6"}};
    case Kind::List: return {{"LLEN", k}, {"LRANGE", k, "0", "5"}};
    case Kind::Set: return {{"SCARD", k}, {"SSCAN", k, "0", "COUNT", "6"}};
    case Kind::ZSet: return {{"ZCARD", k}, {"ZRANGE", k, "0", "5", "WITHSCORES"}};
    case Kind::Stream: return {{"XLEN", k}, {"XREVRANGE", k, "+", "-", "COUNT", "1"}};
    case Kind::Other: return {{"TYPE", k}, {"TYPE", k}};
  }
  return {};
}

}  // namespace

std::vector<db::RedisCommand> key_meta_commands(const std::vector<KeyEntry>& keys) {
  std::vector<db::RedisCommand> out;
  out.reserve(keys.size() * 3);
  for (const KeyEntry& k : keys) {
    auto [size, preview] = size_and_preview(k.key_type, *k.name);
    out.push_back({"PTTL", *k.name});
    out.push_back(std::move(size));
    out.push_back(std::move(preview));
  }
  return out;
}

std::vector<KeyMeta> key_meta_from_replies(const std::vector<KeyEntry>& keys,
                                           const std::vector<db::RespValue>& replies) {
  std::vector<KeyMeta> out;
  for (std::size_t i = 0; i < keys.size() && 3 * i + 2 < replies.size(); ++i) {
    const db::RedisKeyType& type = keys[i].key_type;
    const db::RespValue& pttl = replies[3 * i];
    const db::RespValue& size = replies[3 * i + 1];
    const db::RespValue& preview = replies[3 * i + 2];
    KeyMeta meta;
    if (const auto ms = db::reply_as_i64(pttl)) {
      if (*ms >= 0) meta.ttl_ms = *ms;
      meta.missing = *ms == -2;
    }
    if (type.kind != Kind::Other)
      if (const auto n = db::reply_as_i64(size))
        meta.size = static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    if (!std::holds_alternative<db::RespError>(preview.v)) {
      meta.preview = preview_text(type, meta.size.value_or(0), preview);
      const std::size_t cut = db::utf8_prefix_length(meta.preview, 300);
      if (cut < meta.preview.size()) meta.preview = meta.preview.substr(0, cut) + "…";
    }
    out.push_back(std::move(meta));
  }
  return out;
}

std::expected<std::vector<KeyMeta>, std::string> load_key_meta(db::RedisClient& client,
                                                               const std::vector<KeyEntry>& keys) {
  std::vector<KeyMeta> out;
  out.reserve(keys.size());
  for (std::size_t start = 0; start < keys.size(); start += kKeyMetaBatch) {
    const std::vector<KeyEntry> batch(
        keys.begin() + static_cast<std::ptrdiff_t>(start),
        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + kKeyMetaBatch)));
    auto replies = client.exchange(key_meta_commands(batch));
    if (!replies) return std::unexpected(replies.error());
    for (KeyMeta& m : key_meta_from_replies(batch, *replies)) out.push_back(std::move(m));
  }
  return out;
}

std::string format_ttl(std::int64_t ms) {
  const std::int64_t s = (ms + 999) / 1000;
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {:02} s", s / 60, s % 60);
  if (s < 86400) return fmt::format("{} h {:02} min", s / 3600, (s % 3600) / 60);
  return fmt::format("{} d {:02} h", s / 86400, (s % 86400) / 3600);
}

std::string format_key_size(const db::RedisKeyType& type, std::uint64_t n) {
  if (type.kind == Kind::String) {
    if (n < 1024) return fmt::format("{} B", n);
    if (n < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576);
  }
  if (type.kind == Kind::Other) return {};
  return fmt::format("{} ite{}", n, n == 1 ? "m" : "ns");
}

KeyTableRow key_table_row(std::uint32_t key_index, const KeyEntry& key, const KeyMeta* meta) {
  KeyTableRow row;
  row.key_index = key_index;
  row.name = db::bytes_display_text(*key.name);
  row.type_tag = db::key_type_tag(key.key_type);
  if (!meta) {
    row.preview = "…";
    return row;
  }
  row.has_meta = true;
  row.preview = meta->preview;
  if (meta->size) row.size = format_key_size(key.key_type, *meta->size);
  row.expires = meta->ttl_ms.has_value();
  row.ttl = meta->ttl_ms ? format_ttl(*meta->ttl_ms) : "—";
  return row;
}

}  // namespace tavoln::ui
