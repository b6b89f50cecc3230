// ASCII case helpers: only the 26 Latin letters change case, every other byte (UTF-8
// sequences included) stays as it is; for keywords, type names, file extensions and hex text.
// Called from every layer above platform; pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavoln::db {

constexpr char ascii_to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void ascii_lower_in_place(std::string& s) {
  for (char& c : s) c = ascii_to_lower(c);
}

inline void ascii_upper_in_place(std::string& s) {
  for (char& c : s) c = ascii_to_upper(c);
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  ascii_upper_in_place(out);
  return out;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_to_lower(a[i]) != ascii_to_lower(b[i])) return false;
  return true;
}

constexpr bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace tavoln::db
