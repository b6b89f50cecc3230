// The key-binding editor's rules over the shortcut table (store/keymap.h): which commands a
// search shows and in which sections, the lone-key rule, the conflict scan between key
// contexts that clash, and what one captured keystroke does. Used by SettingsDialogModel; pure
// functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/keymap.h"

namespace tavoln::ui {

struct ShortcutSection {
  std::string_view group;
  std::vector<const ShortcutCommand*> commands;  // in table order
};

// The sections a search shows: the query trimmed and lower-cased matches a command's label,
// its group or the display text of one of its current keystrokes (never its id).
std::vector<ShortcutSection> shortcut_sections(std::string_view query,
                                               const KeybindingOverrides& overrides);

// A keystroke without Ctrl, Alt, Win or Fn is taken only when it is an F key or one of the
// command's own defaults. `canonical` is a parsed keystroke.
bool lone_key_allowed(const ShortcutCommand& command, std::string_view canonical);

// Whether a keystroke bound in `context` cannot take effect while a command of `holder` keeps
// it: the same context, or a global binding against a connection screen's (Workspace,
// RedisScreen), which wins all over that screen. A view's context (QueryView, DataGrid…)
// covers only part of a screen and the home screen comes before connecting, so a global
// binding still runs elsewhere; a screen's binding over a global one runs on its screen.
bool key_contexts_clash(std::string_view context, std::string_view holder);

// The first other command whose binding keeps this one's `canonical` from taking effect
// (key_contexts_clash), or null.
const ShortcutCommand* find_conflict(const ShortcutCommand& command, std::string_view canonical,
                                     const KeybindingOverrides& overrides);

// What one key press during a capture does.
namespace capture {
// A modifier alone, a key without a name, a text that does not parse: keep waiting.
struct Ignore {};
// Escape alone, or a keystroke the command already holds: the capture ends unchanged.
struct End {};
// The lone-key rule refused it: the message is shown and the capture keeps waiting.
struct Reject {
  std::string message;
};
// Another command of the same context holds it: the message and "Usar aqui".
struct Conflict {
  std::string message;
  std::string keystroke;
  const ShortcutCommand* other;
};
// Taken: the command's new keystrokes, the pressed one appended.
struct Add {
  std::vector<std::string> keystrokes;
};
}  // namespace capture
using CaptureStep =
    std::variant<capture::Ignore, capture::End, capture::Reject, capture::Conflict, capture::Add>;

// `pressed.key` is empty for a modifier pressed alone.
CaptureStep capture_step(const ShortcutCommand& command, const Keystroke& pressed,
                         const KeybindingOverrides& overrides);

// `keystrokes` without every entry equal to `text`.
std::vector<std::string> without_keystroke(std::vector<std::string> keystrokes,
                                           std::string_view text);

// The reset button's tooltip: "Voltar ao padrão (Ctrl+=, Ctrl++)".
std::string reset_tooltip(const ShortcutCommand& command);

}  // namespace tavoln::ui
