// The grants grid's rows and edits.
#include "screens/users_view/grants_rows.h"

#include "db/base/text_case.h"

#include <algorithm>
#include <unordered_map>

namespace tavoln::ui {

using db::ObjectKind;
using db::RoleGrants;

// Turns a role's grants into the flat list of rows the grid draws, and carries out the bulk edits.
// index_grants does the costly part, lower-casing the keys and grouping the objects by schema;
// grant_rows then filters over that index on every call. Rows and index refer to schemas and
// objects by position, so they are valid only with the grants they were built from. The bulk edits
// change the grants in place and leave the privileges of owned objects alone.
GrantsIndex index_grants(const RoleGrants& grants) {
  GrantsIndex index;
  index.lower_keys.reserve(grants.objects.size());
  index.by_schema.resize(grants.schemas.size());
  std::unordered_map<std::string, int> schema_at;
  // If a schema name came twice, try_emplace would keep the first position and the objects would
  // gather there.
  for (std::size_t i = 0; i < grants.schemas.size(); ++i)
    schema_at.try_emplace(grants.schemas[i].name, static_cast<int>(i));
  for (std::size_t i = 0; i < grants.objects.size(); ++i) {
    const auto& o = grants.objects[i];
    // Added for every object, also one whose schema is not listed, so that lower_keys[i] stays the
    // key of objects[i].
    index.lower_keys.push_back(QString::fromStdString(db::unicode_lower(o.key())));
    if (auto it = schema_at.find(o.table.schema); it != schema_at.end())
      index.by_schema[static_cast<std::size_t>(it->second)].push_back(static_cast<int>(i));
  }
  return index;
}

std::vector<GrantRow> grant_rows(const RoleGrants& grants, const GrantsIndex& index,
                                 const QString& filter) {
  const QString f = QString::fromStdString(db::unicode_lower(filter.trimmed().toStdString()));
  std::vector<GrantRow> rows;
  std::vector<int> visible;
  for (std::size_t s = 0; s < grants.schemas.size() && s < index.by_schema.size(); ++s) {
    visible.clear();
    for (int o : index.by_schema[s])
      if (f.isEmpty() || index.lower_keys[static_cast<std::size_t>(o)].contains(f))
        visible.push_back(o);
    if (!f.isEmpty() && visible.empty()) continue;
    const int schema = static_cast<int>(s);
    rows.push_back({GrantRowKind::Schema, schema, 0, 0, 0});
    // A schema without visible objects gets no "all objects" row, so a SchemaAll span is never
    // empty.
    if (visible.empty()) continue;
    // The SchemaAll row is not in the list yet, hence the + 1. With the schema header at row 0 and
    // three visible objects, `first` is 2 and `last` is 5.
    const int first = static_cast<int>(rows.size()) + 1;
    rows.push_back(
        {GrantRowKind::SchemaAll, schema, 0, first, first + static_cast<int>(visible.size())});
    for (int o : visible) rows.push_back({GrantRowKind::Object, schema, o, 0, 0});
  }
  return rows;
}

std::vector<int> schema_all_targets(const RoleGrants& grants, const std::vector<GrantRow>& rows,
                                    const GrantRow& all) {
  std::vector<int> out;
  for (int r = all.first; r < all.last && r < static_cast<int>(rows.size()); ++r) {
    const int o = rows[static_cast<std::size_t>(r)].object;
    if (!grants.objects[static_cast<std::size_t>(o)].owner) out.push_back(o);
  }
  return out;
}

bool schema_all_checked(const RoleGrants& grants, const std::vector<int>& targets, int column) {
  // all_of is true for an empty range, so without this a schema whose objects are all owned would
  // show as checked.
  if (targets.empty()) return false;
  return std::ranges::all_of(targets, [&](int o) {
    return grants.objects[static_cast<std::size_t>(o)].privileges[static_cast<std::size_t>(column)];
  });
}

namespace {

// Every other kind counts as a table in the bulk edits.
bool is_view_kind(ObjectKind k) {
  return k == ObjectKind::View || k == ObjectKind::MaterializedView;
}

// Adds `privileges` to the not-owned objects of the class; when any was marked, CONNECT and
// the USAGE of their schemas come with them.
void mark_objects_in_schema(RoleGrants& g, bool views, std::initializer_list<int> privileges) {
  std::vector<std::string> schemas;
  for (auto& o : g.objects) {
    if (o.owner || is_view_kind(o.kind) != views) continue;
    for (int p : privileges) o.privileges[static_cast<std::size_t>(p)] = true;
    if (std::ranges::find(schemas, o.table.schema) == schemas.end())
      schemas.push_back(o.table.schema);
  }
  // With no matching object even CONNECT stays as it was: ReadViews changes nothing in a database
  // without views.
  if (schemas.empty()) return;
  g.connect = true;
  for (auto& s : g.schemas)
    if (std::ranges::find(schemas, s.name) != schemas.end()) s.usage = true;
}

// Replaces where mark_objects_in_schema adds: an object with privileges 0 and 1 is left with 0
// alone after PresetRead. CREATE on schemas is cleared only when `on` is false; the other presets
// keep it.
void preset(RoleGrants& g, bool on, std::initializer_list<int> privileges) {
  g.connect = on;
  for (auto& s : g.schemas) {
    if (s.owner) continue;
    s.usage = on;
    if (!on) s.create = false;
  }
  for (auto& o : g.objects) {
    if (o.owner) continue;
    o.privileges = {};
    for (int p : privileges) o.privileges[static_cast<std::size_t>(p)] = true;
  }
}

}  // namespace

void apply_quick_grant(RoleGrants& g, QuickGrant code) {
  switch (code) {
    case QuickGrant::Access:
    case QuickGrant::Create:
      g.connect = true;
      for (auto& s : g.schemas) {
        s.usage = true;
        if (code == QuickGrant::Create) s.create = true;
      }
      return;
    case QuickGrant::ReadTables: mark_objects_in_schema(g, false, {0}); return;
    case QuickGrant::WriteTables: mark_objects_in_schema(g, false, {0, 1, 2, 3}); return;
    case QuickGrant::AllTables: mark_objects_in_schema(g, false, {0, 1, 2, 3, 4, 5, 6}); return;
    case QuickGrant::ReadViews: mark_objects_in_schema(g, true, {0}); return;
    // Privileges 0, 5 and 6 stay, as do CONNECT and the schemas' pills.
    case QuickGrant::RevokeWrite:
      for (auto& o : g.objects) {
        if (o.owner) continue;
        for (int p : {1, 2, 3, 4}) o.privileges[static_cast<std::size_t>(p)] = false;
      }
      return;
    case QuickGrant::PresetRead: preset(g, true, {0}); return;
    case QuickGrant::PresetWrite: preset(g, true, {0, 1, 2, 3}); return;
    case QuickGrant::PresetNone: preset(g, false, {}); return;
  }
}

}  // namespace tavoln::ui
