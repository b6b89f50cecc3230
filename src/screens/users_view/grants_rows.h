// What the users tab's grants grid draws: the filtered, grouped rows (schema header, the
// schema's "all objects" row, one row per object) over a role's grants, and the quick grants
// the card's buttons apply to the edited grants (through the model). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "db/postgres/roles/roles.h"

namespace tavoln::ui {

enum class GrantRowKind : std::uint8_t { Schema, SchemaAll, Object };

struct GrantRow {
  GrantRowKind kind = GrantRowKind::Object;
  int schema = 0;  // index in `schemas`
  int object = 0;  // index in `objects` (Object rows)
  // SchemaAll rows: the schema's visible rows span [first, last) of the row list.
  int first = 0, last = 0;
};

// The lower-case key of every object, computed once per grants (filtering 10 000 objects on
// each keystroke must not lower-case them again).
struct GrantsIndex {
  std::vector<QString> lower_keys;
  // Objects of each schema, in read order; objects whose schema is not listed belong to none.
  std::vector<std::vector<int>> by_schema;
};

GrantsIndex index_grants(const db::RoleGrants& grants);

// The rows for `filter` (the filter input's text; trimmed and lower-cased here). An empty
// filter shows every schema, also one without objects; a filter shows only schemas with a
// match.
std::vector<GrantRow> grant_rows(const db::RoleGrants& grants, const GrantsIndex& index,
                                 const QString& filter);

// The not-owned objects among a SchemaAll row's visible objects.
std::vector<int> schema_all_targets(const db::RoleGrants& grants, const std::vector<GrantRow>& rows,
                                    const GrantRow& all);
// Checked: the targets are not empty and every one holds the column's privilege.
bool schema_all_checked(const db::RoleGrants& grants, const std::vector<int>& targets, int column);

// --- edits ----------------------------------------------------------------------------

enum class QuickGrant : std::uint8_t {
  Access,
  Create,
  ReadTables,
  WriteTables,
  AllTables,
  ReadViews,
  RevokeWrite,
  PresetRead,
  PresetWrite,
  PresetNone
};

// Acts on every object, whatever the filter shows.
void apply_quick_grant(db::RoleGrants& grants, QuickGrant code);

}  // namespace tavoln::ui
