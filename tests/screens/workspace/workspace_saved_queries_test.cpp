// The workspace's saved queries alone, over a tab list on a real SQLite file and the test's
// shell: a query tab saved under a typed name is bound to it, renamed and moved in the store,
// exported with its tab's text, and unbound when the query is deleted.
#include "screens/workspace/workspace_saved_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/globals.h"
#include "db/open.h"
#include "db/sqlite/connection.h"
#include "host/host.h"
#include "store/identity.h"
#include "store/saved_queries.h"
#include "support/test_shell.h"

namespace tavoln::ui {
namespace {

bool toasted(const std::string& text) {
  for (const auto& t : test::shell().toasts.toasts())
    if (t.message == text) return true;
  return std::ranges::any_of(test::shell().pending_toasts,
                             [&](const auto& q) { return q.text == text; });
}

TEST(WorkspaceSavedQueries, ASavedTabIsBoundRenamedAndUnbound) {
  auto c = db::open_sqlite_file(test::shell_dir() / "consultas.db", true, false);
  ASSERT_TRUE(c) << c.error();
  const std::string key = connection_key(db::connection_identity(*c));
  WorkspaceSchema schema;
  std::vector<SavedQuery> none;
  WorkspaceTabs tabs(
      *c, key, schema,
      {[](GuardedOperation, std::string_view) { return true; }, [](PendingConfirm) {},
       [&]() -> const std::vector<SavedQuery>& { return none; }});
  std::vector<PromptKind> prompts;
  std::optional<PendingConfirm> asked;
  WorkspaceSavedQueries saved(
      key, db::connection_identity(*c), {}, tabs,
      {[&](const PromptTexts&, PromptKind k) { prompts.push_back(k); },
       [&](PendingConfirm confirm) { asked = std::move(confirm); },
       [] { return std::optional<std::filesystem::path>(); }, [](const std::filesystem::path&) {}});

  tabs.open_query_tab("Relatório", "SELECT 42");
  const std::uint64_t tab = tabs.tab_id(0);
  // Not bound yet: "Salvar" asks for a name.
  saved.save_tab(tab);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<prompt_kind::SaveQuery>(prompts.front()));

  saved.save_tab_as(tab, "Total");
  ASSERT_EQ(saved.queries().size(), 1u);
  const SavedQuery query = saved.queries().front();
  EXPECT_EQ(query.sql, "SELECT 42");
  EXPECT_EQ(tabs.tab_view(0)->bound_query_id(), query.id);
  EXPECT_EQ(saved_queries_of(host().prefs_store(), key).size(), 1u);
  EXPECT_TRUE(toasted("Consulta \"Total\" salva"));
  EXPECT_TRUE(tabs.session_save_pending());

  saved.rename_query(query.id, "Soma");
  saved.move_query(query.id, "Relatórios");
  EXPECT_EQ(saved.queries().front().name, "Soma");
  EXPECT_EQ(saved.queries().front().folder, "Relatórios");
  EXPECT_EQ(saved.saved_query_export(saved.queries().front()).text, "SELECT 42");

  saved.request_delete_query(saved.queries().front());
  ASSERT_TRUE(asked);
  EXPECT_TRUE(std::holds_alternative<confirm_action::DeleteSavedQuery>(asked->action));
  saved.delete_query(query.id);
  EXPECT_TRUE(saved.queries().empty());
  EXPECT_FALSE(tabs.tab_view(0)->bound_query_id());
  EXPECT_TRUE(toasted("Consulta \"Soma\" excluída"));
}

}  // namespace
}  // namespace tavoln::ui
