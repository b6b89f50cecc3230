// Wildcard matching, placeholder filling and cause joining for the message tables.
#include "db/base/message_patterns.h"

#include <fmt/format.h>

namespace tavoln::db {

// Matches a message against a pattern with "*" wildcards, then builds new text from the captures
// or joins a cause to a message. The pattern is cut at its stars into literal pieces: the first
// must open the message, the last must close it, and those between are found leftmost and in
// order, with no second try. Captures come out in star order, which is the numbering the two fill
// functions use.
std::optional<std::vector<std::string>> wildcard_match(std::string_view message,
                                                       std::string_view pattern) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t star = pattern.find('*', from);
    if (star == std::string_view::npos) {
      parts.push_back(pattern.substr(from));
      break;
    }
    parts.push_back(pattern.substr(from, star - from));
    from = star + 1;
  }
  std::vector<std::string> captures;
  // Without a star the match is plain equality; success is an empty list, not nullopt.
  if (parts.size() == 1) {
    if (message == pattern) return captures;
    return std::nullopt;
  }
  if (!message.starts_with(parts.front())) return std::nullopt;
  std::string_view rest = message.substr(parts.front().size());
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    std::size_t at = rest.find(parts[i]);
    if (at == std::string_view::npos) return std::nullopt;
    captures.emplace_back(rest.substr(0, at));
    rest = rest.substr(at + parts[i].size());
  }
  std::string_view last = parts.back();
  // `rest` starts after the pieces already used, so "a*a" refuses "a".
  if (rest.size() < last.size() || !rest.ends_with(last)) return std::nullopt;
  captures.emplace_back(rest.substr(0, rest.size() - last.size()));
  return captures;
}

std::string fill_message_placeholders(std::string_view tmpl,
                                      const std::vector<std::string>& captures) {
  std::string out(tmpl);
  for (std::size_t i = 0; i < captures.size(); ++i) {
    std::string_view c = captures[i];
    auto quote = [](char ch) { return ch == '"' || ch == '\'' || ch == '`'; };
    while (!c.empty() && quote(c.front())) c.remove_prefix(1);
    while (!c.empty() && quote(c.back())) c.remove_suffix(1);
    const std::string placeholder = fmt::format("{{{}}}", i);
    std::string next;
    std::size_t pos = 0;
    for (;;) {
      std::size_t at = out.find(placeholder, pos);
      if (at == std::string::npos) break;
      next.append(out, pos, at - pos);
      next.append(c);
      // Searching resumes after the inserted capture, so one that holds its own placeholder cannot
      // loop.
      pos = at + placeholder.size();
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  return out;
}

std::string fill_verbatim(std::string_view tmpl, const std::vector<std::string>& captures) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{') {
      std::size_t close = tmpl.find('}', i + 1);
      // One or two digits only: "{12}" has close - i == 3, while "{}" and "{123}" stay literal.
      if (close != std::string_view::npos && close > i + 1 && close - i <= 3) {
        std::size_t n = 0;
        bool digits = true;
        for (std::size_t k = i + 1; k < close; ++k) {
          if (tmpl[k] < '0' || tmpl[k] > '9') digits = false;
          else n = n * 10 + std::size_t(tmpl[k] - '0');
        }
        // A number with no capture keeps its braces in the output.
        if (digits && n < captures.size()) {
          out += captures[n];
          i = close;
          continue;
        }
      }
    }
    out += tmpl[i];
  }
  return out;
}

std::string with_cause(std::string_view message, std::string_view cause) {
  std::string out(message);
  if (!cause.empty()) {
    out += ": ";
    out += cause;
  }
  return out;
}

}  // namespace tavoln::db
