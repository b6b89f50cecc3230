// The workspace's name prompt without widgets: what the name is for, the texts each opener
// fills in, the offered copy name of a table, and validating the typed name. Pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/prefs.h"

namespace tavoln::ui {

namespace prompt_kind {
struct SaveQuery {
  std::uint64_t tab_id = 0;
};
struct RenameQuery {
  std::uint64_t id = 0;
};
struct DuplicateTable {
  std::string table;
};
struct SaveAsQuery {
  std::string sql;
};
struct CreateView {
  std::string sql;
};
struct MoveToFolder {
  std::uint64_t id = 0;
};
struct SaveSnippet {
  std::string body;
};
struct RenameSnippet {
  std::uint64_t id = 0;
};
}  // namespace prompt_kind

using PromptKind =
    std::variant<prompt_kind::SaveQuery, prompt_kind::RenameQuery, prompt_kind::DuplicateTable,
                 prompt_kind::SaveAsQuery, prompt_kind::CreateView, prompt_kind::MoveToFolder,
                 prompt_kind::SaveSnippet, prompt_kind::RenameSnippet>;

struct PromptTexts {
  std::string title;
  std::string help;
  std::string confirm_label;
  std::optional<std::string> checkbox_label;
  bool checkbox_value = false;
  std::string initial_text;
};

PromptTexts save_query_prompt(std::string_view tab_title);
PromptTexts rename_query_prompt(std::string_view name);
PromptTexts duplicate_table_prompt(std::string_view table, const std::vector<std::string>& tables);
PromptTexts save_as_query_prompt(std::string_view table);
PromptTexts create_view_prompt(std::string initial_name);
PromptTexts move_to_folder_prompt(std::string_view name, std::string_view folder,
                                  const std::vector<SavedQuery>& queries);
PromptTexts save_snippet_prompt();
PromptTexts rename_snippet_prompt(std::string_view name);

// "{t}_copia", then "{t}_copia_2", "{t}_copia_3" … while a listed name equals it (ASCII case).
std::string free_copy_name(std::string_view table, const std::vector<std::string>& tables);

// The trimmed name, or the error shown in the prompt.
std::expected<std::string, std::string> validate_prompt_name(
    const PromptKind& kind, std::string_view text, const std::vector<std::string>& tables);

}  // namespace tavoln::ui
