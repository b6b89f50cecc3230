// The connections export file: its envelope ("format", "version", "connections"), the exact
// text the export writes, the reader the import uses, and the merge of imported connections
// into the saved list. Pure values; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/connections.h"

namespace tavoln {

inline constexpr std::string_view kExportFormat = "tavoln-connections";
inline constexpr std::uint32_t kExportVersion = 1;
inline constexpr std::string_view kExportFileName = "conexoes-tavoln.json";

struct ExportFile {
  std::string format;
  std::uint32_t version = 0;
  std::vector<ExportedConnection> connections;
  bool operator==(const ExportFile&) const = default;
};

// Every saved connection, in stored order (recent-only entries are not exported).
ExportFile build_export_file(const ConnectionStore& store);

// The file's text: indented UTF-8 JSON, no byte-order mark, no final line feed. Fails only
// for a path that is not UTF-8.
std::expected<std::string, std::string> write_export_file(const ExportFile& file);

// Reads the text with its leading byte-order marks already removed. Errors name the record
// ("struct ExportFile", "struct ExportedConnection") and the line and column; "format" and
// "version" are not checked here.
std::expected<ExportFile, std::string> read_export_file(std::string_view text);

// Trimmed names equal when only ASCII letters are folded.
bool same_connection_name(std::string_view a, std::string_view b);

struct ImportCounts {
  std::size_t imported = 0;
  std::size_t existing = 0;
};

// Appends each connection not already saved (same connection key and same name), in file
// order; connections added earlier by the same call count as saved. Does not save.
ImportCounts merge_imported_connections(ConnectionStore& store,
                                        const std::vector<ExportedConnection>& connections);

}  // namespace tavoln
