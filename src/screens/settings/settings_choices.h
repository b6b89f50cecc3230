// What the general settings tab offers: the choice lists of its five dropdowns with the value
// each label stands for, the index of a value in force, and the font row's texts. Used by
// SettingsDialogModel and its view. Pure functions over constant tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/settings.h"

namespace tavoln::ui {

// The five dropdowns of the general tab, in the order they are drawn.
enum class SettingsChoice : std::uint8_t { Theme, ResultRows, TableRows, Timeout, Idle };

struct ChoiceList {
  std::vector<std::string> labels;
  std::vector<std::uint64_t> values;  // what the setting receives, one per label
};

const ChoiceList& choice_list(SettingsChoice which);
// The index of `value` in the list, or none when no label carries it.
std::optional<std::size_t> choice_index(SettingsChoice which, std::uint64_t value);

struct NumericChoices {
  std::vector<std::string> labels;
  std::optional<std::size_t> selected;
};
// "{} linhas" with the thousands written with "." (1.000), and the index of `current`.
NumericChoices numeric_choices(const std::vector<std::uint64_t>& presets, std::uint64_t current);

// The value the dropdown's setting holds in `settings` (the theme is not in the record).
std::uint64_t setting_value(SettingsChoice which, const Settings& settings);
// Writes `value` into the dropdown's field of `settings`.
void set_setting_value(SettingsChoice which, std::uint64_t value, Settings& settings);

// "Também pelo teclado: Ctrl+= aumenta, …", or the plain description when no font command
// has a keystroke.
std::string font_row_description(const KeybindingOverrides& overrides);
// "Diminuir" / "Aumentar", with the first keystroke of the command in parentheses.
std::string zoom_button_tooltip(const std::string& label, const char* command_id,
                                const KeybindingOverrides& overrides);
// "125%".
std::string zoom_percent_text(int step);

}  // namespace tavoln::ui
