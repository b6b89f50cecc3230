// The program's key bindings without Qt: the keystroke text syntax ("secondary-shift-n",
// parsed to the canonical "ctrl-shift-n"), the shortcut table the user can rebind, the fixed
// bindings, the full list bind_all_keys registers, and the shortcut display texts
// ("Ctrl+Shift+N"). Constant tables and pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace tavoln {

struct Keystroke {
  bool fn = false;
  bool ctrl = false;  // also "secondary", the platform's command modifier here
  bool alt = false;
  bool win = false;
  bool shift = false;
  std::string key;  // lower-case name ("enter", "f5", "pageup") or one character ("n", "-")
  bool operator==(const Keystroke&) const = default;
};

// Words joined by "-", the last one the key; "secondary--" names the "-" key.
std::optional<Keystroke> parse_keystroke_text(std::string_view text);
// "fn-", "ctrl-", "alt-", "win-", "shift-" as set, then the key.
std::string canonical_keystroke_text(const Keystroke& k);

// The canonical text, or none when the text does not parse.
std::optional<std::string> parse_keystroke(std::string_view text);
// The canonical texts of the valid ones, in their order.
std::vector<std::string> parse_keystrokes(std::span<const std::string> texts);

// One row of the shortcut table.
struct ShortcutCommand {
  std::string_view id;
  std::string_view group;
  std::string_view label;
  std::vector<std::string_view> default_keystrokes;
  std::string_view context;  // "" for every context
  std::string_view action;
};

// The 41 commands, in the order the settings dialog lists them.
std::span<const ShortcutCommand> shortcut_table();
const ShortcutCommand* find_shortcut_command(std::string_view id);

// The command's effective canonical keystrokes: the user's override when there is one
// (invalid texts dropped; an empty list means no shortcut), else its defaults.
std::vector<std::string> command_keystrokes(const ShortcutCommand& command,
                                            const KeybindingOverrides& overrides);

struct KeyBinding {
  std::string keystroke;  // canonical
  std::string action;
  std::string context;  // "" for every context
  bool operator==(const KeyBinding&) const = default;
};

// The 37 editor bindings, all in the TextInput context (Ctrl+I, a second keystroke for
// completions, is among the other fixed bindings).
std::vector<KeyBinding> text_input_key_bindings();

// Everything bind_all_keys registers, in order: "tab" and "shift-tab", the editor bindings,
// the other fixed bindings, then the shortcut table with the overrides applied.
std::vector<KeyBinding> all_key_bindings(const KeybindingOverrides& overrides);

// "Ctrl+Shift+N", "F5", "Ctrl+-"; a text that does not parse comes back unchanged.
std::string keystroke_label(std::string_view text);
// The label of the command's first current keystroke, or none.
std::optional<std::string> shortcut_label(std::string_view id,
                                          const KeybindingOverrides& overrides);
// "Nova janela (Ctrl+Shift+N)", or the label alone.
std::string label_with_shortcut(std::string_view label, std::string_view id,
                                const KeybindingOverrides& overrides);

}  // namespace tavoln
