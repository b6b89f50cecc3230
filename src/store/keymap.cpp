// Keystroke syntax, the shortcut and fixed binding tables, and the display texts.
#include "keymap.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/base/text_case.h"
#include "store/json.h"

namespace tavoln {

namespace {

// The parser looks a key up here after lowering it to ASCII lower case, so "Enter" matches "enter"
// and an entry with a capital letter could not match. A key of several characters is accepted just
// when it stands here or is a function key. The array size is written out and has to change with
// the list.
constexpr std::array<std::string_view, 17> kNamedKeys = {
    "enter",  "tab",      "space", "escape", "backspace", "delete", "insert", "home",       "end",
    "pageup", "pagedown", "up",    "down",   "left",      "right",  "menu",   "printscreen"};

// Expects lower-case text. Accepts f1 to f35: "f12" passes with 12, "f36" is out of range. A
// leading zero is refused, so "f05" does not become a second spelling of "f5", and a lone "f" is
// too short and counts as a single character instead.
bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key[0] != 'f' || key[1] == '0') return false;
  const auto n = db::parse_int<unsigned>(key.substr(1));
  return n && *n >= 1 && *n <= 35;
}

// One code point, printable (not a control character or a space).
bool is_single_character(std::string_view key) {
  // UTF-8 validity comes first because the next lines trust the lead byte to tell the sequence
  // length. On invalid text, a stray continuation byte would fall through to the length 4 case.
  if (key.empty() || !is_valid_utf8(key)) return false;
  unsigned char c = static_cast<unsigned char>(key[0]);
  // The lead byte gives the length of the first code point, and the text passes if that is its
  // whole length. "ç" starts with 0xC3, so 2 bytes are expected and 2 are there; "ab" expects 1
  // and has 2, so it fails.
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  if (len != key.size()) return false;
  // A literal space is refused here (0x20), which leaves the word "space" as the way to write that
  // key.
  return !(len == 1 && (c <= 0x20 || c == 0x7F));
}

// One row of the fixed tables. The keystroke is in input syntax, where "secondary-a" is allowed;
// append_fixed turns it into canonical text. An empty context is passed on as an empty string. The
// views point at string literals, so rows own nothing.
struct FixedBinding {
  std::string_view context;
  std::string_view keystroke;
  std::string_view action;
};

// Kept apart from kFixed because text_input_key_bindings returns this table by itself, while
// all_key_bindings includes it among the others. Two keystrokes may share an action:
// "secondary-shift-z" and "secondary-y" both give Redo.
constexpr FixedBinding kTextInput[] = {
    {"TextInput", "backspace", "text_input::Backspace"},
    {"TextInput", "shift-backspace", "text_input::Backspace"},
    {"TextInput", "delete", "text_input::Delete"},
    {"TextInput", "ctrl-backspace", "text_input::DeleteWordLeft"},
    {"TextInput", "ctrl-delete", "text_input::DeleteWordRight"},
    {"TextInput", "left", "text_input::Left"},
    {"TextInput", "right", "text_input::Right"},
    {"TextInput", "up", "text_input::Up"},
    {"TextInput", "down", "text_input::Down"},
    {"TextInput", "ctrl-left", "text_input::WordLeft"},
    {"TextInput", "ctrl-right", "text_input::WordRight"},
    {"TextInput", "shift-left", "text_input::SelectLeft"},
    {"TextInput", "shift-right", "text_input::SelectRight"},
    {"TextInput", "shift-up", "text_input::SelectUp"},
    {"TextInput", "shift-down", "text_input::SelectDown"},
    {"TextInput", "ctrl-shift-left", "text_input::SelectWordLeft"},
    {"TextInput", "ctrl-shift-right", "text_input::SelectWordRight"},
    {"TextInput", "home", "text_input::Home"},
    {"TextInput", "end", "text_input::End"},
    {"TextInput", "shift-home", "text_input::SelectHome"},
    {"TextInput", "shift-end", "text_input::SelectEnd"},
    {"TextInput", "ctrl-home", "text_input::DocStart"},
    {"TextInput", "ctrl-end", "text_input::DocEnd"},
    {"TextInput", "ctrl-shift-home", "text_input::SelectDocStart"},
    {"TextInput", "ctrl-shift-end", "text_input::SelectDocEnd"},
    {"TextInput", "enter", "text_input::Enter"},
    {"TextInput", "tab", "text_input::Tab"},
    {"TextInput", "shift-tab", "text_input::ShiftTab"},
    {"TextInput", "escape", "text_input::Escape"},
    {"TextInput", "secondary-a", "text_input::SelectAll"},
    {"TextInput", "secondary-v", "text_input::Paste"},
    {"TextInput", "secondary-c", "text_input::Copy"},
    {"TextInput", "secondary-x", "text_input::Cut"},
    {"TextInput", "secondary-z", "text_input::Undo"},
    {"TextInput", "secondary-shift-z", "text_input::Redo"},
    {"TextInput", "secondary-y", "text_input::Redo"},
    {"TextInput", "ctrl-space", "text_input::ShowCompletions"},
};

// The same two keystrokes and actions also stand in kTextInput with a context. These copies carry
// none, and just all_key_bindings adds them.
constexpr FixedBinding kContextFree[] = {
    {"", "tab", "text_input::Tab"},
    {"", "shift-tab", "text_input::ShiftTab"},
};

// These bindings ignore the user's overrides, since append_fixed never sees them. The same
// keystroke may stand in several rows as long as the context tells them apart: "escape" cancels in
// DataGrid, discards changes in TableView and dismisses a menu in Workspace.
constexpr FixedBinding kFixed[] = {
    // An open dropdown's list closes before the dialog or screen around it.
    {"DropdownOpen", "escape", "dropdown::Close"},
    // Input methods here often take Ctrl+Space; a second way to ask for completions.
    {"TextInput", "secondary-i", "text_input::ShowCompletions"},
    {"Home", "enter", "home::ConnectConnection"},
    {"DataGrid", "up", "data_grid::MoveUp"},
    {"DataGrid", "down", "data_grid::MoveDown"},
    {"DataGrid", "left", "data_grid::MoveLeft"},
    {"DataGrid", "right", "data_grid::MoveRight"},
    {"DataGrid", "pageup", "data_grid::PageUp"},
    {"DataGrid", "pagedown", "data_grid::PageDown"},
    {"DataGrid", "ctrl-home", "data_grid::FirstRow"},
    {"DataGrid", "ctrl-end", "data_grid::LastRow"},
    {"DataGrid", "enter", "data_grid::EditCell"},
    {"DataGrid", "f2", "data_grid::EditCell"},
    {"DataGrid", "escape", "data_grid::Cancel"},
    {"DataGrid", "secondary-a", "data_grid::SelectAll"},
    {"DataGrid", "ctrl-up", "data_grid::MoveToTop"},
    {"DataGrid", "ctrl-down", "data_grid::MoveToBottom"},
    {"DataGrid", "ctrl-left", "data_grid::MoveToLeftEdge"},
    {"DataGrid", "ctrl-right", "data_grid::MoveToRightEdge"},
    {"DataGrid", "ctrl-shift-up", "data_grid::SelectToTop"},
    {"DataGrid", "ctrl-shift-down", "data_grid::SelectToBottom"},
    {"DataGrid", "ctrl-shift-left", "data_grid::SelectToLeftEdge"},
    {"DataGrid", "ctrl-shift-right", "data_grid::SelectToRightEdge"},
    {"DataGrid", "shift-up", "data_grid::ExtendUp"},
    {"DataGrid", "shift-down", "data_grid::ExtendDown"},
    {"DataGrid", "shift-left", "data_grid::ExtendLeft"},
    {"DataGrid", "shift-right", "data_grid::ExtendRight"},
    {"LongEditor", "secondary-enter", "data_grid::CommitLongEdit"},
    {"TableView", "escape", "table_view::DiscardChanges"},
    // While the discard's toast shows, Ctrl+Z is its "Desfazer" (a field's own undo is nearer).
    {"TableView", "secondary-z", "table_view::UndoDiscard"},
    {"ConfirmModal", "enter", "workspace::ConfirmModal"},
    {"ConfirmModal", "escape", "workspace::CancelModal"},
    {"Workspace", "escape", "workspace::DismissMenu"},
    {"QuickSearch", "down", "workspace::QuickSearchNext"},
    {"QuickSearch", "up", "workspace::QuickSearchPrev"},
    {"RedisScreen", "escape", "redis_view::DismissRedisMenu"},
    {"RedisConsole", "up", "redis_console::HistoryPrev"},
    {"RedisConsole", "down", "redis_console::HistoryNext"},
    {"ExportDialog", "enter", "export_dialog::StartExport"},
    {"ExportDialog", "escape", "export_dialog::CloseDialog"},
    {"ImportDialog", "enter", "import_dialog::StartImport"},
    {"ImportDialog", "escape", "import_dialog::CloseImport"},
    {"ErdView", "escape", "erd::ClearSelection"},
};

// The one list of commands whose keystrokes the user can override. The id is the key looked up in
// the overrides, so after renaming an id an override filed under the old name no longer applies.
// The order of default keystrokes matters: shortcut_label shows the first one that parses.
// Defaults may repeat across contexts, as "secondary-s" does for QueryView, TableView,
// TableDesigner and Home.
const std::vector<ShortcutCommand>& table() {
  // Built on the first call and kept until the program ends, never changed after that. The span
  // from shortcut_table and the pointers from find_shortcut_command point into it and rely on
  // this.
  static const std::vector<ShortcutCommand> rows = {
      {"new-window", "Geral", "Nova janela", {"secondary-shift-n"}, "", "app::NewWindow"},
      {"quick-search", "Geral", "Busca rápida", {"secondary-k"}, "", "app::QuickSearch"},
      {"open-settings", "Geral", "Abrir as configurações", {"secondary-,"}, "", "app::OpenSettings"},
      {"font-bigger",
       "Geral",
       "Aumentar a fonte do editor e da grade",
       {"secondary-=", "secondary-+"},
       "",
       "app::FontBigger"},
      {"font-smaller",
       "Geral",
       "Diminuir a fonte do editor e da grade",
       {"secondary--"},
       "",
       "app::FontSmaller"},
      {"font-reset", "Geral", "Fonte no tamanho padrão", {"secondary-0"}, "", "app::FontReset"},
      {"new-query",
       "Área de trabalho",
       "Nova consulta",
       {"secondary-t"},
       "Workspace",
       "workspace::NewQuery"},
      {"new-table",
       "Área de trabalho",
       "Nova tabela",
       {"secondary-alt-n"},
       "Workspace",
       "workspace::NewTable"},
      {"close-tab",
       "Área de trabalho",
       "Fechar aba",
       {"secondary-w"},
       "Workspace",
       "workspace::CloseTab"},
      {"next-tab",
       "Área de trabalho",
       "Próxima aba",
       {"ctrl-tab"},
       "Workspace",
       "workspace::NextTab"},
      {"prev-tab",
       "Área de trabalho",
       "Aba anterior",
       {"ctrl-shift-tab"},
       "Workspace",
       "workspace::PrevTab"},
      {"refresh-schema",
       "Área de trabalho",
       "Recarregar a estrutura do banco",
       {"secondary-shift-r"},
       "Workspace",
       "workspace::RefreshSchema"},
      {"focus-sidebar-filter",
       "Área de trabalho",
       "Filtrar a barra lateral",
       {"secondary-p"},
       "Workspace",
       "workspace::FocusSidebarFilter"},
      {"toggle-sidebar",
       "Área de trabalho",
       "Mostrar/ocultar a barra lateral",
       {"secondary-b"},
       "Workspace",
       "workspace::ToggleSidebar"},
      {"run-query",
       "Editor de consultas",
       "Executar a consulta",
       {"secondary-enter", "f5"},
       "QueryView",
       "query_view::RunQuery"},
      {"run-statement",
       "Editor de consultas",
       "Executar só o comando do cursor",
       {"secondary-shift-enter"},
       "QueryView",
       "query_view::RunStatement"},
      {"cancel-query",
       "Editor de consultas",
       "Cancelar a execução",
       {"secondary-."},
       "QueryView",
       "query_view::CancelQuery"},
      {"save-query",
       "Editor de consultas",
       "Salvar a consulta",
       {"secondary-s"},
       "QueryView",
       "query_view::SaveQuery"},
      {"toggle-history",
       "Editor de consultas",
       "Mostrar/ocultar o histórico",
       {"secondary-shift-h"},
       "QueryView",
       "query_view::ToggleHistory"},
      {"format-sql",
       "Editor de consultas",
       "Formatar o SQL",
       {"secondary-shift-f"},
       "QueryView",
       "query_view::FormatSql"},
      {"find-text",
       "Editor de consultas",
       "Localizar",
       {"secondary-f"},
       "QueryView",
       "query_view::FindText"},
      {"replace-text",
       "Editor de consultas",
       "Substituir",
       {"secondary-h"},
       "QueryView",
       "query_view::ReplaceText"},
      {"refresh-data",
       "Dados da tabela",
       "Recarregar os dados",
       {"f5"},
       "TableView",
       "table_view::RefreshData"},
      {"focus-filter",
       "Dados da tabela",
       "Ir para o filtro",
       {"secondary-f"},
       "TableView",
       "table_view::FocusFilter"},
      {"save-changes",
       "Dados da tabela",
       "Gravar as alterações",
       {"secondary-s"},
       "TableView",
       "table_view::SaveChanges"},
      {"copy-cell",
       "Grade de dados",
       "Copiar as células selecionadas",
       {"secondary-c"},
       "DataGrid",
       "data_grid::CopyCell"},
      {"copy-row",
       "Grade de dados",
       "Copiar as linhas inteiras",
       {"secondary-shift-c"},
       "DataGrid",
       "data_grid::CopyRow"},
      {"paste-cells",
       "Grade de dados",
       "Colar nas células",
       {"secondary-v"},
       "DataGrid",
       "data_grid::PasteCells"},
      {"edit-in-modal",
       "Grade de dados",
       "Editar a célula numa janela",
       {"shift-enter"},
       "DataGrid",
       "data_grid::EditInModal"},
      {"add-row", "Grade de dados", "Nova linha", {"insert"}, "DataGrid", "data_grid::AddRow"},
      {"clone-row",
       "Grade de dados",
       "Duplicar a linha",
       {"secondary-d"},
       "DataGrid",
       "data_grid::CloneRow"},
      {"delete-row",
       "Grade de dados",
       "Excluir as linhas",
       {"delete"},
       "DataGrid",
       "data_grid::DeleteRow"},
      {"save-structure",
       "Estrutura da tabela",
       "Gravar a estrutura",
       {"secondary-s"},
       "TableDesigner",
       "table_designer::SaveStructure"},
      {"save-connection",
       "Tela inicial",
       "Salvar a conexão",
       {"secondary-s"},
       "Home",
       "home::SaveConnection"},
      {"test-connection",
       "Tela inicial",
       "Testar a conexão",
       {"secondary-t"},
       "Home",
       "home::TestConnection"},
      {"refresh-keys",
       "Redis",
       "Recarregar as chaves",
       {"f5", "secondary-shift-r"},
       "RedisScreen",
       "redis_view::RefreshKeys"},
      {"focus-key-filter",
       "Redis",
       "Filtrar as chaves",
       {"secondary-p"},
       "RedisScreen",
       "redis_view::FocusKeyFilter"},
      {"new-key", "Redis", "Nova chave", {"secondary-n"}, "RedisScreen", "redis_view::NewKey"},
      {"erd-zoom-in",
       "Diagrama ER",
       "Aproximar",
       {"secondary-=", "secondary-+"},
       "ErdView",
       "erd::ZoomIn"},
      {"erd-zoom-out", "Diagrama ER", "Afastar", {"secondary--"}, "ErdView", "erd::ZoomOut"},
      {"erd-fit",
       "Diagrama ER",
       "Encaixar o diagrama na tela",
       {"secondary-0"},
       "ErdView",
       "erd::FitView"},
  };
  return rows;
}

// Fixed bindings are constants; one that does not parse is a defect of this file.
void append_fixed(std::vector<KeyBinding>& out, std::span<const FixedBinding> rows) {
  // Rows are appended in table order after whatever the vector already holds.
  for (const FixedBinding& b : rows) {
    std::optional<std::string> k = parse_keystroke(b.keystroke);
    // Stops the whole program rather than skipping the row, so a mistyped constant shows up the
    // first time the bindings are built and not as a key that silently does nothing. User texts
    // take the other path, parse_keystrokes, which skips what it cannot read.
    if (!k) {
      fmt::print(stderr, "keystroke fixa inválida: {}\n", b.keystroke);
      std::abort();
    }
    out.push_back({std::move(*k), std::string(b.action), std::string(b.context)});
  }
}

}  // namespace

// Reads modifiers joined by '-' with the key last, and returns nullopt for anything it does not
// fully understand. The text is first split into modifiers and key, then the modifiers are read
// word by word, then the key is checked and lowered. Modifiers may come in any order and may
// repeat, since each one just sets a flag.
std::optional<Keystroke> parse_keystroke_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view mods;
  std::string_view key;
  // The minus key is also the separator, so it needs its own cases before the general split. A
  // lone "-" is the key itself. In "secondary--" the last '-' is the key and the one before it the
  // separator, leaving "secondary" as modifiers. A bare "--" has no modifier and is refused.
  if (text == "-") {
    key = "-";
  } else if (text.ends_with("--")) {
    key = "-";
    mods = text.substr(0, text.size() - 2);
    if (mods.empty()) return std::nullopt;
  } else {
    // Splits at the last '-', so "ctrl-shift-n" gives the key "n" and the modifiers "ctrl-shift".
    // Text without a '-' is all key. A leading separator, as in "-a", leaves no modifier and is
    // refused.
    std::size_t dash = text.rfind('-');
    if (dash == std::string_view::npos) {
      key = text;
    } else {
      key = text.substr(dash + 1);
      mods = text.substr(0, dash);
      if (mods.empty()) return std::nullopt;
    }
  }
  // Reached by text that ends in a single separator, such as "ctrl-".
  if (key.empty()) return std::nullopt;
  Keystroke k;
  while (!mods.empty()) {
    std::size_t dash = mods.find('-');
    std::string_view word = mods.substr(0, dash);
    mods = dash == std::string_view::npos ? std::string_view() : mods.substr(dash + 1);
    // A separator with nothing after it means an empty modifier word. "ctrl--a" splits into the
    // key "a" and the modifiers "ctrl-", and is refused here.
    if (dash != std::string_view::npos && mods.empty()) return std::nullopt;
    // "secondary" and "ctrl" set the same flag, so the difference is gone after parsing and the
    // canonical text says "ctrl". Modifier words match in lower case, unlike the key, which is
    // lowered below.
    if (word == "ctrl" || word == "secondary") k.ctrl = true;
    else if (word == "alt") k.alt = true;
    else if (word == "shift") k.shift = true;
    else if (word == "fn") k.fn = true;
    else if (word == "win" || word == "super" || word == "cmd") k.win = true;
    else return std::nullopt;
  }
  std::string lowered = db::ascii_lower(key);
  bool named = std::find(kNamedKeys.begin(), kNamedKeys.end(), lowered) != kNamedKeys.end();
  if (!named && !is_function_key(lowered) && !is_single_character(key)) return std::nullopt;
  // A capital letter does not stand for shift: "ctrl-S" is stored as ctrl with the key "s", the
  // same as "ctrl-s". Shift has to be written out.
  k.key = is_single_character(key) ? db::ascii_lower(key) : lowered;
  return k;
}

// The fixed modifier order gives equal keystrokes equal text, so they can be compared as strings:
// "shift-ctrl-a" and "secondary-shift-A" both become "ctrl-shift-a". The result parses back to the
// same keystroke, including the minus key, which gives "ctrl--".
std::string canonical_keystroke_text(const Keystroke& k) {
  std::string out;
  if (k.fn) out += "fn-";
  if (k.ctrl) out += "ctrl-";
  if (k.alt) out += "alt-";
  if (k.win) out += "win-";
  if (k.shift) out += "shift-";
  out += k.key;
  return out;
}

// Canonical text goes through unchanged, so applying this twice does no harm. Callers rely on that
// when they pass stored results on to keystroke_label.
std::optional<std::string> parse_keystroke(std::string_view text) {
  auto k = parse_keystroke_text(text);
  if (!k) return std::nullopt;
  return canonical_keystroke_text(*k);
}

// Texts that do not parse are left out without a report, so the result may be shorter than the
// input or empty. Order is kept, and so are duplicates: "ctrl-k" and "secondary-k" yield "ctrl-k"
// twice.
std::vector<std::string> parse_keystrokes(std::span<const std::string> texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    if (auto k = parse_keystroke(t)) out.push_back(std::move(*k));
  }
  return out;
}

std::span<const ShortcutCommand> shortcut_table() { return table(); }

// Returns nullptr for an unknown id. The pointer refers to the static table, so the caller does
// not own it and may keep it.
const ShortcutCommand* find_shortcut_command(std::string_view id) {
  for (const ShortcutCommand& c : table()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::vector<std::string> command_keystrokes(const ShortcutCommand& command,
                                            const KeybindingOverrides& overrides) {
  // An override replaces the defaults as a whole and is not merged with them. An empty list
  // therefore leaves the command without a keystroke, and so does a list in which nothing parses;
  // the defaults do not come back.
  if (auto it = overrides.find(std::string(command.id)); it != overrides.end()) {
    return parse_keystrokes(it->second);
  }
  std::vector<std::string> out;
  for (std::string_view d : command.default_keystrokes) {
    if (auto k = parse_keystroke(d)) out.push_back(std::move(*k));
  }
  return out;
}

// Leaves out the context-free tab bindings and the extra "secondary-i" binding from kFixed.
std::vector<KeyBinding> text_input_key_bindings() {
  std::vector<KeyBinding> out;
  append_fixed(out, kTextInput);
  return out;
}

// Fixed bindings come first, then the commands in table order. Clashes are not resolved here: with
// the defaults "f5" appears for QueryView, TableView and RedisScreen, and the context is what
// separates them. Overrides are read at the time of the call, so a later change to them needs a
// new list.
std::vector<KeyBinding> all_key_bindings(const KeybindingOverrides& overrides) {
  std::vector<KeyBinding> out;
  append_fixed(out, kContextFree);
  append_fixed(out, kTextInput);
  append_fixed(out, kFixed);
  for (const ShortcutCommand& c : table()) {
    // One binding per keystroke: "run-query" adds two by default, "ctrl-enter" and "f5", and a
    // command with an empty override adds none. The loop owns the returned vector, so its strings
    // can be moved out.
    for (std::string& k : command_keystrokes(c, overrides)) {
      out.push_back({std::move(k), std::string(c.action), std::string(c.context)});
    }
  }
  return out;
}

// Turns a keystroke into display text, so "secondary-shift-n" becomes "Ctrl+Shift+N". Text that
// does not parse is shown as it stands. The modifier order differs from the canonical one, and the
// '+' joins make this text unfit for parsing again.
std::string keystroke_label(std::string_view text) {
  auto k = parse_keystroke_text(text);
  if (!k) return std::string(text);
  std::vector<std::string> parts;
  if (k->ctrl) parts.emplace_back("Ctrl");
  if (k->alt) parts.emplace_back("Alt");
  if (k->shift) parts.emplace_back("Shift");
  if (k->win) parts.emplace_back("Win");
  if (k->fn) parts.emplace_back("Fn");
  // Has no entry for "menu" and "printscreen", which the parser also accepts; they get their name
  // from the fallback below. A key added to kNamedKeys without an entry here is shown the same
  // way.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"up", "↑"},        {"down", "↓"},        {"left", "←"},
      {"right", "→"},     {"tab", "Tab"},       {"end", "End"},
      {"home", "Home"},   {"enter", "Enter"},   {"space", "Espaço"},
      {"escape", "Esc"},  {"delete", "Delete"}, {"insert", "Insert"},
      {"pageup", "PgUp"}, {"pagedown", "PgDn"}, {"backspace", "Backspace"}};
  std::string name;
  for (const auto& [key, shown] : kNames) {
    if (k->key == key) name = shown;
  }
  if (name.empty()) {
    // "f5" becomes "F5" and "ç" becomes "Ç". Unicode upper-casing is used because a key may be a
    // letter outside ASCII.
    if (is_function_key(k->key) || is_single_character(k->key)) {
      name = db::unicode_upper(k->key);
    } else {
      // Upper-cases the first character and keeps the rest, so "menu" becomes "Menu". The loop
      // steps over UTF-8 continuation bytes (those of the form 10xxxxxx) so that a character is
      // not cut in half.
      std::size_t first = 1;
      while (first < k->key.size() && (static_cast<unsigned char>(k->key[first]) & 0xC0) == 0x80)
        ++first;
      name = db::unicode_upper(std::string_view(k->key).substr(0, first)) + k->key.substr(first);
    }
  }
  parts.push_back(std::move(name));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first. The plus key itself comes out as
    // "Ctrl++".
    if (i) out += '+';
    out += parts[i];
  }
  return out;
}

// Shows just the first usable keystroke, so "font-bigger" gives "Ctrl+=" and not its second
// default. Returns nullopt both for an unknown id and for a command left without keystrokes, and
// callers cannot tell the two apart.
std::optional<std::string> shortcut_label(std::string_view id,
                                          const KeybindingOverrides& overrides) {
  const ShortcutCommand* c = find_shortcut_command(id);
  if (!c) return std::nullopt;
  std::vector<std::string> keys = command_keystrokes(*c, overrides);
  if (keys.empty()) return std::nullopt;
  return keystroke_label(keys.front());
}

// With the defaults, "Nova consulta" and the id "new-query" give "Nova consulta (Ctrl+T)". When
// there is no shortcut to show, the label comes back alone, without empty parentheses.
std::string label_with_shortcut(std::string_view label, std::string_view id,
                                const KeybindingOverrides& overrides) {
  if (auto s = shortcut_label(id, overrides)) return fmt::format("{} ({})", label, *s);
  return std::string(label);
}

}  // namespace tavoln
