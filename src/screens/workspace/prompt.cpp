// Name prompt texts and validation.
#include "screens/workspace/prompt.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// Supplies the wording and starting text of each name prompt and checks what the user typed. An
// opener picks one of the text builders; on confirmation, validate_prompt_name applies the rule
// that fits the prompt's kind. The name offered for a table copy and the later check both go
// through this lookup, so an offered name passes as long as the table list is unchanged. The
// comparison ignores ASCII case only, so names that differ in the case of an accented letter count
// as different.
bool listed(std::string_view name, const std::vector<std::string>& tables) {
  return std::ranges::any_of(tables,
                             [&](const std::string& t) { return db::ascii_iequals(t, name); });
}

}  // namespace

PromptTexts save_query_prompt(std::string_view tab_title) {
  return {"Salvar consulta",
          "Ela fica na barra lateral, em \"Consultas\", e pode ser aberta depois.",
          "Salvar",
          std::nullopt,
          false,
          std::string(tab_title)};
}

PromptTexts rename_query_prompt(std::string_view name) {
  return {"Renomear consulta",
          fmt::format("Novo nome para \"{}\".", name),
          "Renomear",
          std::nullopt,
          false,
          std::string(name)};
}

// The only prompt with a checkbox, and it starts ticked: confirming without touching anything asks
// for the data as well. The initial text is already a free name.
PromptTexts duplicate_table_prompt(std::string_view table, const std::vector<std::string>& tables) {
  return {fmt::format("Duplicar \"{}\"", table),
          "Cria uma tabela nova com a mesma estrutura e os mesmos índices.",
          "Duplicar",
          std::string("Copiar também os dados"),
          true,
          free_copy_name(table, tables)};
}

PromptTexts save_as_query_prompt(std::string_view table) {
  return {"Salvar como consulta",
          "O SELECT com o filtro, a ordenação e as colunas visíveis fica em \"Consultas\", na "
          "barra lateral.",
          "Salvar",
          std::nullopt,
          false,
          std::string(table)};
}

PromptTexts create_view_prompt(std::string initial_name) {
  return {"Criar view",
          "A view guarda este SELECT e aparece em \"Views\", na barra lateral. Ela sempre mostra "
          "os dados atuais das tabelas.",
          "Criar view",
          std::nullopt,
          false,
          std::move(initial_name)};
}

PromptTexts move_to_folder_prompt(std::string_view name, std::string_view folder,
                                  const std::vector<SavedQuery>& queries) {
  // The set removes duplicates and sorts: queries in folders b, a, none and b give "Pastas
  // existentes: a, b." Queries outside folders are skipped, or an empty entry would show up in the
  // list.
  std::set<std::string> folders;
  for (const SavedQuery& q : queries)
    if (!q.folder.empty()) folders.insert(q.folder);
  std::string help = fmt::format(
      "Nome da pasta para \"{}\" (uma pasta nova é criada). Deixe vazio para tirar da pasta.",
      name);
  if (!folders.empty()) {
    std::string list;
    for (const std::string& f : folders) {
      if (!list.empty()) list += ", ";
      list += f;
    }
    help += fmt::format(" Pastas existentes: {}.", list);
  }
  // The current folder is prefilled, so confirming unchanged keeps the query where it is, and
  // clearing the field takes it out.
  return {"Mover para pasta", std::move(help), "Mover", std::nullopt, false, std::string(folder)};
}

PromptTexts save_snippet_prompt() {
  return {"Salvar snippet",
          "Fica em \"Snippets\", na barra lateral, em todas as conexões. No editor, digite o "
          "começo do nome para inserir pelo auto-complete. Um nome que já existe é substituído.",
          "Salvar",
          std::nullopt,
          false,
          std::string()};
}

PromptTexts rename_snippet_prompt(std::string_view name) {
  return {"Renomear snippet",
          fmt::format("Novo nome para \"{}\".", name),
          "Renomear",
          std::nullopt,
          false,
          std::string(name)};
}

std::string free_copy_name(std::string_view table, const std::vector<std::string>& tables) {
  std::string candidate = fmt::format("{}_copia", table);
  // Ends because the list is finite and each n gives a new candidate. With pedidos_copia and
  // PEDIDOS_COPIA_2 listed, pedidos yields pedidos_copia_3.
  for (int n = 2; listed(candidate, tables); ++n) candidate = fmt::format("{}_copia_{}", table, n);
  return candidate;
}

std::expected<std::string, std::string> validate_prompt_name(
    const PromptKind& kind, std::string_view text, const std::vector<std::string>& tables) {
  // A folder may be empty (out of folders); a table or view copy must not clash with one.
  enum class Rule : std::uint8_t { Folder, Name, ObjectName };
  // No catch-all lambda, so a new prompt kind must be given a rule before this compiles. Snippets
  // and queries get Name, which doesn't look for duplicates; only names that become database
  // objects do.
  const Rule rule =
      std::visit(db::Overloaded{[](const prompt_kind::SaveQuery&) { return Rule::Name; },
                                [](const prompt_kind::RenameQuery&) { return Rule::Name; },
                                [](const prompt_kind::DuplicateTable&) { return Rule::ObjectName; },
                                [](const prompt_kind::SaveAsQuery&) { return Rule::Name; },
                                [](const prompt_kind::CreateView&) { return Rule::ObjectName; },
                                [](const prompt_kind::MoveToFolder&) { return Rule::Folder; },
                                [](const prompt_kind::SaveSnippet&) { return Rule::Name; },
                                [](const prompt_kind::RenameSnippet&) { return Rule::Name; }},
                 kind);
  // Trimming comes before the checks, so a name of blanks counts as empty: an error for most
  // kinds, "no folder" for a folder.
  std::string name(db::trim_unicode_whitespace(text));
  if (rule == Rule::Folder) return name;
  if (name.empty()) return std::unexpected(std::string("Digite um nome"));
  // "Clientes" is refused when "clientes" is listed, even if the database itself would tell the
  // two apart.
  if (rule == Rule::ObjectName && listed(name, tables))
    return std::unexpected(std::string("Já existe uma tabela ou view com esse nome"));
  return name;
}

}  // namespace tavoln::ui
