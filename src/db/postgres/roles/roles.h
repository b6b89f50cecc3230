// PostgreSQL roles as the users tab edits them: one role, its memberships, and what it may do
// in the connected database (CONNECT, schema USAGE/CREATE, table privileges), with the two
// catalogue reads that fill them. Called from the users tab's model; the reads block on the
// network and hold the client lock for their whole run: background work only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/postgres/session.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

struct RoleInfo {
  std::string name;
  bool can_login = false;  // a user; a role that cannot log in is a group
  bool superuser = false;
  bool create_db = false;
  bool create_role = false;
  bool inherit = true;
  std::int32_t conn_limit = -1;  // -1: no limit
  // The expiry as the server renders rolvaliduntil; none for NULL or "infinity".
  std::optional<std::string> valid_until;
  std::vector<std::string> member_of;  // groups, by name
  friend bool operator==(const RoleInfo&, const RoleInfo&) = default;
};

// The seven table privileges, in the fixed order every grid and statement uses.
enum class TablePrivilege : std::uint8_t {
  Select = 0,
  Insert = 1,
  Update = 2,
  Delete = 3,
  Truncate = 4,
  References = 5,
  Trigger = 6
};
inline constexpr std::size_t kTablePrivilegeCount = 7;
inline constexpr std::array<const char*, kTablePrivilegeCount> kTablePrivilegeWords = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES", "TRIGGER"};

struct TablePrivileges {
  std::array<bool, kTablePrivilegeCount> flags{};  // indexed by TablePrivilege
  bool has(TablePrivilege p) const { return flags[static_cast<std::size_t>(p)]; }
  void set(TablePrivilege p, bool on) { flags[static_cast<std::size_t>(p)] = on; }
  bool operator[](std::size_t column) const { return flags[column]; }
  bool& operator[](std::size_t column) { return flags[column]; }
  static TablePrivileges all() {
    TablePrivileges p;
    p.flags.fill(true);
    return p;
  }
  friend bool operator==(const TablePrivileges&, const TablePrivileges&) = default;
};

enum class ObjectKind : std::uint8_t {
  Table = 0,
  PartitionedTable = 1,
  ForeignTable = 2,
  View = 3,
  MaterializedView = 4
};

// The kind of a catalogue relkind: only a one-letter "p", "f", "v" or "m" is anything but Table.
ObjectKind object_kind_of_relkind(std::string_view relkind);

struct SchemaGrant {
  std::string name;
  bool owner = false;
  bool usage = false;
  bool create = false;
  friend bool operator==(const SchemaGrant&, const SchemaGrant&) = default;
};

// One table-like object. Schema and name stay apart (a schema "a.b" holding a table "c" is not
// the table "b.c" of schema "a"); key() is only the text shown and filtered on.
struct ObjectGrant {
  QualifiedName table;  // schema always filled
  ObjectKind kind = ObjectKind::Table;
  bool owner = false;
  TablePrivileges privileges;  // all seven when owner
  std::string key() const { return display_qualified_name(table.schema, table.name); }
  friend bool operator==(const ObjectGrant&, const ObjectGrant&) = default;
};

struct RoleGrants {
  std::string role;  // the role the read was for ("" for a new role)
  std::string database;
  bool connect = false;
  std::vector<SchemaGrant> schemas;  // "public" first, then by name
  std::vector<ObjectGrant> objects;  // per schema: tables, partitioned, foreign, views, matviews
  friend bool operator==(const RoleGrants&, const RoleGrants&) = default;
};

// Every role but the predefined "pg_" ones, by lower-case name.
std::expected<std::vector<RoleInfo>, std::string> list_roles(const PostgresConnection& pg);

// What `role` holds directly in the connected database. A name no role has (the empty name
// too) gives every schema and object with every flag false.
std::expected<RoleGrants, std::string> read_role_grants(const PostgresConnection& pg,
                                                        const std::string& role);

}  // namespace tavoln::db
