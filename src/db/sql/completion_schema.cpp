// Part of the SQL completion module (completion.h): names from the schema, looked up, quoted
// when the dialect needs it and described.
#include <unicode/uchar.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/text_case.h"
#include "db/sql/completion.h"
#include "db/sql/completion_parts.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace sql_completion {

namespace {

char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c0 < 0x80) return c0;
  std::size_t n = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return 0xFFFD;
  char32_t cp = c0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

bool alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
bool numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string table_detail(const CompletionTable& t) { return t.is_view ? "view" : "tabela"; }
CompletionKind table_kind(const CompletionTable& t) {
  return t.is_view ? CompletionKind::View : CompletionKind::Table;
}

}  // namespace sql_completion

using namespace sql_completion;

std::string unquote_ident(std::string_view t) {
  if (t.empty()) return {};
  auto strip = [&](char q) {
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == q) ++a;
    while (b > a && t[b - 1] == q) --b;
    std::string out;
    for (std::size_t i = a; i < b; ++i) {
      out.push_back(t[i]);
      if (t[i] == q && i + 1 < b && t[i + 1] == q) ++i;
    }
    return out;
  };
  if (t.front() == '"') return strip('"');
  if (t.front() == '`') return strip('`');
  if (t.front() == '[') {
    std::size_t a = 0, b = t.size();
    while (a < b && t[a] == '[') ++a;
    while (b > a && t[b - 1] == ']') --b;
    return std::string(t.substr(a, b - a));
  }
  return std::string(t);
}

const CompletionTable* find_table_by_name(std::span<const CompletionTable> tables,
                                          std::string_view name, DbKind dialect) {
  if (dialect == DbKind::Postgres && name.size() > 7 && ascii_istarts_with(name, "public."))
    name.remove_prefix(7);
  for (const auto& t : tables) {
    if (ascii_iequals(t.name, name)) return &t;
  }
  if (dialect == DbKind::Postgres) {
    for (const auto& t : tables) {
      if (ascii_iequals(after_first_dot(t.name), name)) return &t;
    }
  }
  return nullptr;
}

std::string quote_ident_if_needed(std::string_view name, DbKind dialect) {
  bool plain = !name.empty();
  for (std::size_t i = 0; plain && i < name.size();) {
    std::size_t len = 1;
    char32_t c = decode(name, i, len);
    bool ascii_letter = c < 0x80 && is_ascii_alpha(static_cast<unsigned char>(c));
    bool alpha = ascii_letter || c == '_' || (c >= 0xAA && alphabetic(c));
    if (i == 0 && !alpha) plain = false;
    if (!alpha && !(c < 0x80 && is_ascii_digit(static_cast<unsigned char>(c))) &&
        !(c >= 0xB2 && numeric(c))) {
      plain = false;
    }
    if (dialect == DbKind::Postgres) {
      if (c >= 'A' && c <= 'Z') plain = false;
      if (c >= 0xC0 && c <= 0x1F3FF && u_isUUppercase(static_cast<UChar32>(c))) plain = false;
    }
    i += len;
  }
  if (plain && is_sql_keyword(name)) plain = false;
  return plain ? std::string(name) : quote_ident(dialect, name);
}

std::string quote_qualified_if_needed(std::string_view name, DbKind dialect) {
  const QualifiedName relation = relation_of_display_name(name, dialect);
  if (relation.schema.empty()) return quote_ident_if_needed(relation.name, dialect);
  return quote_ident_if_needed(relation.schema, dialect) + "." +
         quote_ident_if_needed(relation.name, dialect);
}

void add_completion_column(std::vector<CompletionTable>& out, std::string table, bool view,
                           const std::optional<CompletionColumn>& column) {
  if (out.empty() || out.back().name != table)
    out.push_back(CompletionTable{std::move(table), {}, view});
  if (column) out.back().columns.push_back(*column);
}

}  // namespace tavoln::db
