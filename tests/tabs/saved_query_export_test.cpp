// Where a saved query's export starts and what the workspace says afterwards.
#include "tabs/saved_query_export.h"

#include <gtest/gtest.h>

#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

// The home starts out empty and gains one folder at a time, so the order of the steps matters:
// each new folder must win over the result before it.
TEST(SavedQueryExport, StartFolderPrefersTheLastExportThenKnownFolders) {
  const auto home = tavoln::test::fresh_temp_dir("saved_query_export_home");
  tavoln::test::ScopedEnv env_home("HOME", home.string());
  tavoln::test::ScopedEnv xdg("XDG_CONFIG_HOME", (home / "config").string());
  const db::DbTarget file = db::SqliteTarget{"/dados/loja.db", false};
  EXPECT_EQ(saved_query_export_folder(std::filesystem::path("/tmp/x"), file),
            std::filesystem::path("/tmp/x"));
  // No Downloads or Documents folder in this home: the database file's folder.
  EXPECT_EQ(saved_query_export_folder(std::nullopt, file), std::filesystem::path("/dados"));
  // A server connection has no file whose folder could serve, so with no known folder either there
  // is no suggestion at all.
  EXPECT_EQ(saved_query_export_folder(std::nullopt, db::PgConfig{}), std::nullopt);
  std::filesystem::create_directories(home / "Documents");
  EXPECT_EQ(saved_query_export_folder(std::nullopt, file), home / "Documents");
  // `Documents` still exists here, which proves that `Downloads` is preferred to it.
  std::filesystem::create_directories(home / "Downloads");
  EXPECT_EQ(saved_query_export_folder(std::nullopt, file), home / "Downloads");
  // The slash in the query's name becomes an underscore, otherwise `Vendas` would be read as a
  // subfolder. The accented letter is kept.
  EXPECT_EQ(saved_query_export_path(home, "Vendas/mês"), home / "Vendas_mês.sql");
}

TEST(SavedQueryExport, Texts) {
  EXPECT_EQ(exported_text("/tmp/a.sql"), "Consulta exportada para /tmp/a.sql");
  EXPECT_EQ(export_failed_text("disco cheio"), "Não foi possível exportar: disco cheio");
  EXPECT_EQ(moved_to_folder_text("a", "Relatórios"), "\"a\" movida para a pasta \"Relatórios\"");
  // An empty folder name means the query was taken out of its folder, which has a wording of its
  // own.
  EXPECT_EQ(moved_to_folder_text("a", ""), "\"a\" agora está fora de pastas");
}

}  // namespace
}  // namespace tavoln::ui
