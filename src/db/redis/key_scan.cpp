// The key listing's load step over the client's pipeline, and its pure helpers.
#include "db/redis/key_scan.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/redis/errors.h"

namespace tavoln::db {

namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// SCAN's cursor comes back as a bulk string of an unsigned 64-bit number.
std::uint64_t reply_cursor(const RespValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v.v)) return static_cast<std::uint64_t>(*n);
  if (auto text = reply_to_string(v))
    return parse_int<std::uint64_t>(trim(*text), PlusSign::Accepted).value_or(0);
  return 0;
}

// A SCAN reply's names onto `found`; returns its cursor.
std::uint64_t read_scan_reply(RespValue reply, std::vector<std::string>& found) {
  std::vector<RespValue> parts = reply_into_list(std::move(reply));
  if (parts.size() > 1) {
    for (RespValue& k : reply_into_list(std::move(parts[1]))) {
      if (auto* bulk = std::get_if<RespBulk>(&k.v)) found.push_back(std::move(bulk->bytes));
      else if (auto* simple = std::get_if<RespSimple>(&k.v))
        found.push_back(std::move(simple->text));
    }
  }
  return !parts.empty() ? reply_cursor(parts[0]) : 0;
}

}  // namespace

std::string key_scan_pattern(std::string_view filter) {
  const std::string_view t = trim(filter);
  if (t.empty()) return "*";
  if (t.find_first_of("*?[") != std::string_view::npos) return std::string(t);
  std::string out = "*";
  for (char c : t) {
    if (c == '\\' || c == ']') out += '\\';
    out += c;
  }
  out += '*';
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> parse_keyspace(std::string_view info) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const auto& [field, value] : parse_info(info)) {
    if (!field.starts_with("db")) continue;
    const auto db = parse_int<std::uint32_t>(std::string_view(field).substr(2), PlusSign::Accepted);
    if (!db) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (!entry.starts_with("keys=")) continue;
      if (auto n = parse_int<std::uint64_t>(entry.substr(5), PlusSign::Accepted))
        out.emplace_back(*db, *n);
      break;
    }
  }
  return out;
}

std::expected<RedisKeyPage, std::string> scan_keys(RedisClient& client,
                                                   const RedisScanRequest& request,
                                                   const RedisScanLimits& limits) {
  const auto started = limits.now();
  const std::string pattern = key_scan_pattern(request.filter);
  bool type_option = request.type_filter.has_value();
  const auto scan_command = [&](std::uint64_t at) {
    RedisCommand scan{"SCAN", std::to_string(at), "MATCH", pattern, "COUNT", "1000"};
    if (type_option) {
      scan.push_back("TYPE");
      scan.push_back(key_type_name(*request.type_filter));
    }
    return scan;
  };
  std::vector<std::string> found;
  std::uint64_t cursor = request.cursor;
  bool scan = true;
  if (request.ahead) {
    found = *request.ahead;
    scan = cursor != 0 && found.size() < limits.max_keys;
  }
  while (scan) {
    auto replies = redis_run_pipeline(client, {scan_command(cursor)});
    if (!replies) return std::unexpected(replies.error());
    RespValue& reply = replies->front();
    if (const auto* error = std::get_if<RespError>(&reply.v)) {
      // Servers before the TYPE option call it a syntax error: filter on our side instead.
      if (type_option && mentions_syntax(error->text)) {
        type_option = false;
        continue;
      }
      return std::unexpected(redis_error_text(error->text));
    }
    cursor = read_scan_reply(std::move(reply), found);
    scan = !(cursor == 0 || found.size() >= limits.max_keys ||
             limits.now() - started > limits.max_time);
  }

  // The types, the next step's SCAN and the counts in one write: one round trip per step
  // once the scan is under way.
  std::vector<RedisCommand> batch;
  batch.reserve(found.size() + 3);
  for (const std::string& name : found) batch.push_back({"TYPE", name});
  const bool send_ahead = cursor != 0;
  if (send_ahead) batch.push_back(scan_command(cursor));
  if (request.with_counts) {
    batch.push_back({"DBSIZE"});
    batch.push_back({"INFO", "keyspace"});
  }
  RedisKeyPage page;
  page.next_cursor = cursor;
  if (batch.empty()) return page;
  auto replies = redis_run_pipeline(client, batch);
  if (!replies) return std::unexpected(replies.error());

  page.keys.reserve(found.size());
  // The step's names live in one block the entries share: a listing of a million keys
  // holds a block per step, not an allocation per name among the replies' short-lived ones.
  const auto names = std::make_shared<const std::vector<std::string>>(std::move(found));
  for (std::size_t i = 0; i < names->size(); ++i) {
    RespValue& v = (*replies)[i];
    std::string_view text;
    if (const auto* simple = std::get_if<RespSimple>(&v.v)) text = simple->text;
    else if (const auto* bulk = std::get_if<RespBulk>(&v.v)) text = bulk->bytes;
    else continue;  // no answer
    if (text == "none") continue;  // gone since the scan
    RedisKeyType type = parse_key_type(text);
    if (request.type_filter && !type_option && !(type == *request.type_filter)) continue;
    page.keys.push_back(RedisKeyEntry{std::move(type), RedisKeyName(names, &(*names)[i])});
  }
  std::size_t next = names->size();
  if (send_ahead) {
    RespValue& reply = (*replies)[next++];
    // A failed SCAN sent ahead is sent again by the next step, from the same cursor.
    if (!std::holds_alternative<RespError>(reply.v)) {
      page.ahead.emplace();
      page.next_cursor = read_scan_reply(std::move(reply), *page.ahead);
    }
  }
  if (request.with_counts) {
    page.has_counts = true;
    if (const auto n = reply_as_i64((*replies)[next]))
      page.total_keys = static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    if (!std::holds_alternative<RespError>((*replies)[next + 1].v))
      page.keyspace = parse_keyspace(reply_to_string((*replies)[next + 1]).value_or(""));
  }
  return page;
}

}  // namespace tavoln::db
