// Relation texts split into schema and name.
#include "db/postgres/names.h"

namespace tavoln::db {

std::pair<std::string, std::string> split_pg_relation(std::string_view relation) {
  std::size_t dot = relation.find('.');
  if (dot == std::string_view::npos) return {"public", std::string(relation)};
  return {std::string(relation.substr(0, dot)), std::string(relation.substr(dot + 1))};
}

}  // namespace tavoln::db
