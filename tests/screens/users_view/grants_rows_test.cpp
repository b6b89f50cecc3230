// The grants grid's rows (filter, grouping by schema kept apart from the name, the "all
// objects" row's targets) and the quick grants over a table of cases.
#include "screens/users_view/grants_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavoln::ui {
namespace {

using db::ObjectKind;
using db::RoleGrants;

db::ObjectGrant object(std::string schema, std::string name, ObjectKind kind = ObjectKind::Table,
                       bool owner = false) {
  db::ObjectGrant o;
  o.table = {std::move(schema), std::move(name)};
  o.kind = kind;
  o.owner = owner;
  if (owner) o.privileges = db::TablePrivileges::all();
  return o;
}

RoleGrants sample() {
  RoleGrants g;
  g.schemas = {{"public", false, false, false},
               {"a.b", false, false, false},
               {"vendas", false, false, false},
               {"vazio", false, false, false},
               {"meu", true, true, true}};
  g.objects = {object("public", "pedidos"),
               object("public", "a.b"),  // shown as public.a.b
               object("public", "resumo", ObjectKind::View),
               object("a.b", "c"),
               object("vendas", "pedidos"),
               object("vendas", "Clientes", ObjectKind::PartitionedTable),
               object("vendas", "mv", ObjectKind::MaterializedView),
               object("meu", "proprio", ObjectKind::Table, true),
               object("sumido", "orfao")};
  return g;
}

// The rows as text: "S:schema", "A:schema", "O:key".
std::vector<std::string> shown(const RoleGrants& g, const QString& filter) {
  const GrantsIndex index = index_grants(g);
  std::vector<std::string> out;
  for (const GrantRow& r : grant_rows(g, index, filter)) {
    const std::string& schema = g.schemas[static_cast<std::size_t>(r.schema)].name;
    switch (r.kind) {
      case GrantRowKind::Schema: out.push_back("S:" + schema); break;
      case GrantRowKind::SchemaAll: out.push_back("A:" + schema); break;
      case GrantRowKind::Object:
        out.push_back("O:" + g.objects[static_cast<std::size_t>(r.object)].key());
        break;
    }
  }
  return out;
}

TEST(GrantsRows, FilterAndGroupingTable) {
  const RoleGrants g = sample();
  struct Case {
    const char* filter;
    std::vector<std::string> rows;
  } cases[] = {
      // Every schema, an empty one too (header only); an object of an unlisted schema never.
      {"",
       {"S:public", "A:public", "O:pedidos", "O:public.a.b", "O:resumo", "S:a.b", "A:a.b",
        "O:a.b.c", "S:vendas", "A:vendas", "O:vendas.pedidos", "O:vendas.Clientes", "O:vendas.mv",
        "S:vazio", "S:meu", "A:meu", "O:meu.proprio"}},
      // Capitals between spaces find what the trimmed lower-case form finds.
      {"  PEDIDOS ",
       {"S:public", "A:public", "O:pedidos", "S:vendas", "A:vendas", "O:vendas.pedidos"}},
      // A schema's name and a dot finds its objects; "public" only names in it.
      {"vendas.", {"S:vendas", "A:vendas", "O:vendas.pedidos", "O:vendas.Clientes", "O:vendas.mv"}},
      {"public", {"S:public", "A:public", "O:public.a.b"}},
      // The schema "a.b" holding "c" is not the table "a.b" of public, and the other way round.
      {"a.b.c", {"S:a.b", "A:a.b", "O:a.b.c"}},
      {"clientes", {"S:vendas", "A:vendas", "O:vendas.Clientes"}},
      {"nada disso", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(shown(g, QString::fromUtf8(c.filter)), c.rows);
  }
}

TEST(GrantsRows, AllObjectsRowActsOnTheVisibleNotOwnedOnes) {
  RoleGrants g = sample();
  g.objects[4].privileges[0] = true;  // vendas.pedidos SELECT
  const GrantsIndex index = index_grants(g);
  struct Case {
    const char* filter;
    const char* schema;
    std::vector<std::string> targets;
    bool select_checked;
  } cases[] = {
      {"", "vendas", {"vendas.pedidos", "vendas.Clientes", "vendas.mv"}, false},
      {"pedidos", "vendas", {"vendas.pedidos"}, true},
      // Every visible object owned: nothing to act on, never checked.
      {"", "meu", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.schema);
    const auto rows = grant_rows(g, index, QString::fromUtf8(c.filter));
    const GrantRow* all = nullptr;
    for (const GrantRow& r : rows)
      if (r.kind == GrantRowKind::SchemaAll &&
          g.schemas[static_cast<std::size_t>(r.schema)].name == c.schema)
        all = &r;
    ASSERT_NE(all, nullptr);
    std::vector<std::string> keys;
    const auto targets = schema_all_targets(g, rows, *all);
    for (int o : targets) keys.push_back(g.objects[static_cast<std::size_t>(o)].key());
    EXPECT_EQ(keys, c.targets);
    EXPECT_EQ(schema_all_checked(g, targets, 0), c.select_checked);
  }
}

// A compact picture of grants: CONNECT, then per schema usage/create, then per object its
// seven flags.
std::string flags(const RoleGrants& g) {
  std::string s = g.connect ? "C" : "c";
  for (const auto& sc : g.schemas)
    s += std::string(" ") + (sc.usage ? "U" : "u") + (sc.create ? "R" : "r");
  for (const auto& o : g.objects) {
    s += ' ';
    for (std::size_t i = 0; i < 7; ++i) s += o.privileges[i] ? '1' : '0';
  }
  return s;
}

TEST(GrantsRows, QuickGrantsTable) {
  RoleGrants g;
  g.schemas = {{"public", false, false, true}, {"meu", true, false, false}};
  g.objects = {object("public", "t"), object("public", "v", ObjectKind::View),
               object("meu", "p", ObjectKind::Table, true)};
  g.objects[0].privileges[5] = true;  // REFERENCES already held on t
  struct Case {
    QuickGrant code;
    const char* after;
  } cases[] = {
      {QuickGrant::Access, "C UR Ur 0000010 0000000 1111111"},
      {QuickGrant::Create, "C UR UR 0000010 0000000 1111111"},
      {QuickGrant::ReadTables, "C UR ur 1000010 0000000 1111111"},
      {QuickGrant::WriteTables, "C UR ur 1111010 0000000 1111111"},
      {QuickGrant::AllTables, "C UR ur 1111111 0000000 1111111"},
      {QuickGrant::ReadViews, "C UR ur 0000010 1000000 1111111"},
      {QuickGrant::RevokeWrite, "c uR ur 0000010 0000000 1111111"},
      // The presets keep CREATE and skip owned schemas and objects.
      {QuickGrant::PresetRead, "C UR ur 1000000 1000000 1111111"},
      {QuickGrant::PresetWrite, "C UR ur 1111000 1111000 1111111"},
      {QuickGrant::PresetNone, "c ur ur 0000000 0000000 1111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    RoleGrants edited = g;
    apply_quick_grant(edited, c.code);
    EXPECT_EQ(flags(edited), c.after);
  }
}

TEST(GrantsRows, ReadAllTablesOnlyViewsChangesNothing) {
  RoleGrants g;
  g.schemas = {{"public", false, false, false}};
  g.objects = {object("public", "v", ObjectKind::View)};
  RoleGrants edited = g;
  apply_quick_grant(edited, QuickGrant::ReadTables);
  EXPECT_EQ(edited, g);
}

}  // namespace
}  // namespace tavoln::ui
