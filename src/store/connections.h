// The connection store behind "connections.json": saved and recent connections, remembered
// interface strings, font zoom and settings; its file form (writer, reader with the older
// "connections" list merged in), the export-file entry, and the store's operations.
// The store lives on the UI thread; saving serialises there and writes in the background.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "store/target.h"

namespace tavoln {

enum class ConnectionColor : std::uint8_t {
  Default,
  Green,
  Teal,
  Yellow,
  Orange,
  Red,
  Pink,
  Purple,
  Gray
};
inline constexpr std::array<std::string_view, 9> kConnectionColorNames = {
    "default", "green", "teal", "yellow", "orange", "red", "pink", "purple", "gray"};

struct SavedConnection {
  std::uint64_t id = 0;
  DbTarget target;
  std::string name;
  ConnectionColor color = ConnectionColor::Default;
  std::string category;
  std::uint64_t last_opened = 0;
  bool operator==(const SavedConnection&) const = default;
};

struct RecentConnection {
  DbTarget target;
  std::uint64_t opened = 0;
  std::uint32_t count = 0;
  // The saved connection this entry was opened as; none for a connection opened unsaved (or an
  // entry of an older file). Two saved connections to one target are two entries.
  std::optional<std::uint64_t> saved_id = std::nullopt;
  bool operator==(const RecentConnection&) const = default;
};

// The entry of `collapsed` by which older versions know that the first start's walk-through
// ended. They read nothing else, so a store whose walk-through ended is still written with it.
inline constexpr const char* kOnboardingDoneFlag = "ui:onboarding-done";

struct ConnectionStore {
  std::vector<SavedConnection> saved;
  std::vector<RecentConnection> history;
  std::vector<std::string> collapsed;  // collapsed groups and "ui:" flags
  // The first start's walk-through ended ("onboarding_done", or kOnboardingDoneFlag in
  // `collapsed` in a file of an older version).
  bool onboarding_done = false;
  std::int32_t font_zoom = 0;
  Settings settings;
  // None when the file could not be set aside at start-up: never written this run.
  std::optional<std::filesystem::path> path;
};

// One entry of a connections export file (its envelope belongs to the home screen).
struct ExportedConnection {
  DbTarget target;
  std::string name;
  ConnectionColor color = ConnectionColor::Default;
  std::string category;
  bool operator==(const ExportedConnection&) const = default;
};

// The whole text of "connections.json", or "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> write_store_json(const ConnectionStore& store);

// Reads "connections.json" text (leading U+FEFF already removed) and merges the older
// "connections" list into "history" and "saved". The result has no path.
std::expected<ConnectionStore, std::string> read_store_json(std::string_view text);

// Start-up loading of the file at `path` (missing: empty store; unreadable: set aside).
ConnectionStore load_connection_store(const std::filesystem::path& path);

// Writes the store in the background when it has a path; failures are reported once.
void save_connection_store(const ConnectionStore& store);

void write_color_json(JsonWriter& w, ConnectionColor color);
std::expected<ConnectionColor, std::string> read_color_value(const JsonValue& v);

// An export entry as an object (target members, "name", "color", "category").
void write_exported_connection(JsonWriter& w, const ExportedConnection& c);
std::expected<ExportedConnection, std::string> read_exported_connection(const JsonValue& v);

// Adds `text` to `collapsed`, or removes every copy of it when present. Does not save.
void toggle_stored_flag(ConnectionStore& store, std::string_view text);

// The distinct non-empty categories of the saved connections, in first-use order.
std::vector<std::string> connection_categories(const ConnectionStore& store);

// Trims name and category, reuses an existing category that differs only in ASCII case,
// replaces the entry with the same id (keeping its last opening) or appends it with a new
// id. Returns the id. Does not save.
std::uint64_t upsert_saved_connection(ConnectionStore& store, SavedConnection connection);

// "enums.json" in the data folder (not created here).
std::optional<std::filesystem::path> enums_cache_path();

}  // namespace tavoln
