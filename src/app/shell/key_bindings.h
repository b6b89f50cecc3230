// Installs the program's key bindings (keymap.h) into the action registry: keystroke texts
// become QKeySequence ("secondary" is Ctrl here). UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include <QKeySequence>

#include "components/ui/actions.h"
#include "store/keymap.h"

namespace tavoln::ui {

// The key sequence of a keystroke text, or none when it does not parse or has no Qt
// equivalent (the "fn" modifier).
std::optional<QKeySequence> to_key_sequence(std::string_view keystroke);

// Replaces the registry's whole binding table with all_key_bindings(overrides), in order;
// keystrokes without a Qt equivalent are skipped.
void bind_all_keys(ActionRegistry& registry, const KeybindingOverrides& overrides);

}  // namespace tavoln::ui
