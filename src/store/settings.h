// The user's `Settings` record as "connections.json" stores it (page sizes, idle time, query
// time limit, Docker switches, shortcut overrides), with its JSON reader and writer.
// Values only; safe to copy between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "store/json.h"

namespace tavoln {

// Shortcut command id -> the user's keystroke texts, ordered by id.
using KeybindingOverrides = std::map<std::string, std::vector<std::string>>;

// Rows per page of a table tab unless the user sets another number.
inline constexpr std::uint64_t kDefaultTablePageRows = 500;

// The defaults are these initialisers (SettingsValues starts from a default record too).
struct Settings {
  std::uint64_t result_page_rows = 10000;
  std::uint64_t table_page_rows = kDefaultTablePageRows;
  std::uint32_t idle_minutes = 10;
  std::uint32_t query_timeout_secs = 0;
  bool docker = false;
  bool docker_stopped = false;
  KeybindingOverrides keybindings;
  bool operator==(const Settings&) const = default;
};

// Writes the "settings" object (fields in declared order, "keybindings" only when not empty).
void write_settings_json(JsonWriter& w, const Settings& settings);

// Every field may be missing; an array of up to seven values in field order is accepted too.
std::expected<Settings, std::string> read_settings(const JsonValue& v);

}  // namespace tavoln
