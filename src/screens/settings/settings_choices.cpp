// The general tab's choice lists and the font row's texts.
#include "screens/settings/settings_choices.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "components/ui/style.h"
#include "store/keymap.h"

namespace tavoln::ui {
namespace {

// Pairs each dropdown label with the number its setting stores, and converts between list
// position, stored number and Settings field. choice_list builds the five lists on the first call
// and then hands out references to them; choice_index searches those same lists, so a position
// found there fits the dropdown's labels. setting_value and set_setting_value pick the record's
// field for a choice and leave the theme out. The font texts are put together anew on each call
// from the overrides passed in.
const std::vector<std::uint64_t> kResultRows = {1000, 5000, 10000, 50000, 100000};
const std::vector<std::uint64_t> kTableRows = {100, 250, 500, 1000, 5000};

// The values repeat the label positions; both lists must keep the same length and order.
ChoiceList make_theme() { return {{"Seguir o sistema", "Escuro", "Claro"}, {0, 1, 2}}; }

ChoiceList make_rows(const std::vector<std::uint64_t>& presets) {
  // No preset is 0, so nothing gets selected; only the labels are wanted here.
  return {numeric_choices(presets, 0).labels, presets};
}

ChoiceList make_idle() {
  ChoiceList list{{"Nunca"}, {0}};
  // Minutes, stored as shown; the 0 already in the list stands for "Nunca".
  for (std::uint64_t m : {5, 10, 30, 60}) {
    list.labels.push_back(fmt::format("Depois de {} minutos", m));
    list.values.push_back(m);
  }
  return list;
}

ChoiceList make_timeout() {
  ChoiceList list{{"Sem limite"}, {0}};
  for (std::uint64_t s : {10, 30}) {
    list.labels.push_back(fmt::format("{} segundos", s));
    list.values.push_back(s);
  }
  // Still seconds, only the label changes unit: 300 reads "5 min". The division drops remainders,
  // so a value added here must be a multiple of 60.
  for (std::uint64_t s : {60, 300, 900}) {
    list.labels.push_back(fmt::format("{} min", s / 60));
    list.values.push_back(s);
  }
  return list;
}

struct FontCommand {
  const char* id;
  const char* word;
};
constexpr std::array<FontCommand, 3> kFontCommands = {
    {{"font-bigger", "aumenta"}, {"font-smaller", "diminui"}, {"font-reset", "volta ao padrão"}}};

}  // namespace

const ChoiceList& choice_list(SettingsChoice which) {
  // Function statics: initialised once even when threads race, and the returned references stay
  // valid until the program exits.
  static const ChoiceList theme = make_theme();
  static const ChoiceList result_rows = make_rows(kResultRows);
  static const ChoiceList table_rows = make_rows(kTableRows);
  static const ChoiceList idle = make_idle();
  static const ChoiceList timeout = make_timeout();
  switch (which) {
    case SettingsChoice::Theme: return theme;
    case SettingsChoice::ResultRows: return result_rows;
    case SettingsChoice::TableRows: return table_rows;
    case SettingsChoice::Timeout: return timeout;
    case SettingsChoice::Idle: return idle;
  }
  return theme;
}

std::optional<std::size_t> choice_index(SettingsChoice which, std::uint64_t value) {
  const std::vector<std::uint64_t>& values = choice_list(which).values;
  // Exact match only: for Timeout, 60 gives index 3, while 45 gives none.
  auto it = std::ranges::find(values, value);
  if (it == values.end()) return std::nullopt;
  return static_cast<std::size_t>(it - values.begin());
}

NumericChoices numeric_choices(const std::vector<std::uint64_t>& presets, std::uint64_t current) {
  NumericChoices out;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    out.labels.push_back(fmt::format("{} linhas", format_thousands(presets[i])));
    // With duplicate presets the last match would win.
    if (presets[i] == current) out.selected = i;
  }
  return out;
}

std::uint64_t setting_value(SettingsChoice which, const Settings& settings) {
  switch (which) {
    case SettingsChoice::Theme: return 0;
    case SettingsChoice::ResultRows: return settings.result_page_rows;
    case SettingsChoice::TableRows: return settings.table_page_rows;
    case SettingsChoice::Timeout: return settings.query_timeout_secs;
    case SettingsChoice::Idle: return settings.idle_minutes;
  }
  return 0;
}

void set_setting_value(SettingsChoice which, std::uint64_t value, Settings& settings) {
  switch (which) {
    case SettingsChoice::Theme: break;
    case SettingsChoice::ResultRows: settings.result_page_rows = value; break;
    case SettingsChoice::TableRows: settings.table_page_rows = value; break;
    case SettingsChoice::Timeout:
      // The cast keeps 32 bits; the list's largest value, 900, fits.
      settings.query_timeout_secs = static_cast<std::uint32_t>(value);
      break;
    case SettingsChoice::Idle: settings.idle_minutes = static_cast<std::uint32_t>(value); break;
  }
}

std::string font_row_description(const KeybindingOverrides& overrides) {
  std::vector<std::string> items;
  for (const FontCommand& c : kFontCommands) {
    // A command without a keystroke is left out; the others keep the table's order.
    if (auto key = shortcut_label(c.id, overrides)) items.push_back(*key + " " + c.word);
  }
  if (items.empty()) return "O tamanho do texto no editor de SQL e nas grades de dados";
  return fmt::format("Também pelo teclado: {}", fmt::join(items, ", "));
}

std::string zoom_button_tooltip(const std::string& label, const char* command_id,
                                const KeybindingOverrides& overrides) {
  if (auto key = shortcut_label(command_id, overrides)) return fmt::format("{} ({})", label, *key);
  return label;
}

std::string zoom_percent_text(int step) { return fmt::format("{}%", zoom_percent(step)); }

}  // namespace tavoln::ui
