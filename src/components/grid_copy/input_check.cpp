// The ambiguous-number check of typed cell text.
#include "components/grid_copy/input_check.h"

#include <fmt/format.h>

#include "db/base/utf8.h"

namespace tavoln::ui {

// Recognises the unclear numbers by shape alone, after dropping one sign: "-12.500" becomes
// "12.500", with its point at 2 and a size of 6, so it matches, while "1234.500" and "1.000.000"
// do not. ambiguous_number_message runs the same check on trimmed text and words the refusal.
bool ambiguous_thousands(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  const std::size_t point = t.find('.');
  if (point == std::string_view::npos || point == 0 || point > 3) return false;
  if (t.size() != point + 4) return false;
  // "0.500" cannot be a thousands group.
  if (t.front() == '0') return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == point) continue;
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

std::optional<std::string> ambiguous_number_message(std::string_view text, db::TypeAffinity kind) {
  using db::TypeAffinity;
  if (kind != TypeAffinity::Integer && kind != TypeAffinity::Real && kind != TypeAffinity::Numeric)
    return std::nullopt;
  const std::string_view t = db::trim_unicode_whitespace(text);
  if (!ambiguous_thousands(t)) return std::nullopt;
  // The check has proved there is exactly one point, so the find below cannot fail. "-12.500"
  // offers "-12500" and "-12,500".
  std::string whole(t);
  std::erase(whole, '.');
  std::string decimal(t);
  decimal[decimal.find('.')] = ',';
  return fmt::format("\"{}\" é ambíguo: escreva {} para o milhar ou {} para a fração", t, whole,
                     decimal);
}

}  // namespace tavoln::ui
