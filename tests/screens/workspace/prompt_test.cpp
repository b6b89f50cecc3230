// Name prompt texts and validation.
#include "screens/workspace/prompt.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// A blank name is an error for SaveQuery but an accepted empty string for MoveToFolder, where it
// takes the query out of its folder. Surrounding spaces are cut and inner ones kept, so "  x y  "
// becomes "x y". The clash with existing tables counts for views and table copies, while saved
// queries and snippets may share a table's name.
TEST(WorkspacePrompt, Validation) {
  const std::vector<std::string> tables = {"clientes", "ação"};
  struct Case {
    PromptKind kind;
    std::string text;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {prompt_kind::SaveQuery{1}, "   ", std::unexpected(std::string("Digite um nome"))},
      {prompt_kind::SaveQuery{1}, "  x y  ", std::string("x y")},
      {prompt_kind::MoveToFolder{1}, "  ", std::string()},
      {prompt_kind::CreateView{"SELECT 1"}, "CLIENTES",
       std::unexpected(std::string("Já existe uma tabela ou view com esse nome"))},
      {prompt_kind::DuplicateTable{"t"}, "clientes",
       std::unexpected(std::string("Já existe uma tabela ou view com esse nome"))},
      {prompt_kind::CreateView{"SELECT 1"}, "AÇÃO", std::string("AÇÃO")},  // non-ASCII case differs
      {prompt_kind::SaveAsQuery{"SELECT 1"}, "clientes", std::string("clientes")},
      {prompt_kind::RenameSnippet{2}, "clientes", std::string("clientes")},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_prompt_name(c.kind, c.text, tables), c.result);
}

TEST(WorkspacePrompt, CopyNamesAndFolders) {
  EXPECT_EQ(free_copy_name("t", {"t"}), "t_copia");
  // A taken name is found whatever its ASCII case: T_COPIA blocks t_copia, so the number 2 is
  // tried next.
  EXPECT_EQ(free_copy_name("t", {"t", "T_COPIA"}), "t_copia_2");
  EXPECT_EQ(free_copy_name("t", {"t_copia", "t_copia_2"}), "t_copia_3");
  auto dup = duplicate_table_prompt("t", {});
  EXPECT_EQ(dup.checkbox_label, "Copiar também os dados");
  EXPECT_TRUE(dup.checkbox_value);
  // The last field is the folder. From b, a, b and an empty one the help lists "a, b": sorted,
  // without repeats or blanks.
  std::vector<SavedQuery> queries = {
      {1, "a", "", 0, "b"}, {2, "c", "", 0, "a"}, {3, "d", "", 0, "b"}, {4, "e", "", 0, ""}};
  EXPECT_TRUE(move_to_folder_prompt("a", "b", queries).help.ends_with(" Pastas existentes: a, b."));
  EXPECT_TRUE(move_to_folder_prompt("a", "", {}).help.ends_with("tirar da pasta."));
}

}  // namespace
}  // namespace tavoln::ui
