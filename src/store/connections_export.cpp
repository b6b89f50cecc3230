// The connections export file: envelope, writer, reader and merge.
#include "store/connections_export.h"

#include <array>

#include "db/base/ascii.h"
#include "platform/try.h"
#include "store/identity.h"

namespace tavoln {

// Turns the saved connections into a portable file and brings such a file back into a store.
// Export runs from build_export_file to write_export_file, import from read_export_file to
// merge_imported_connections. Ids and last openings stay behind, so the merge recognises a
// connection by target key and name and leaves the rest to upsert_saved_connection.
ExportFile build_export_file(const ConnectionStore& store) {
  ExportFile file{std::string(kExportFormat), kExportVersion, {}};
  file.connections.reserve(store.saved.size());
  for (const SavedConnection& s : store.saved) {
    file.connections.push_back({s.target, s.name, s.color, s.category});
  }
  return file;
}

std::expected<std::string, std::string> write_export_file(const ExportFile& file) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.member("format", file.format);
  w.member_uint("version", file.version);
  w.key("connections");
  w.begin_array();
  for (const ExportedConnection& c : file.connections) write_exported_connection(w, c);
  w.end_array();
  w.end_object();
  return std::move(w).finish();
}

std::expected<ExportFile, std::string> read_export_file(std::string_view text) {
  TAVOLN_TRY(JsonValue root, parse_json(text));
  static constexpr std::array<std::string_view, 3> kNames = {"format", "version", "connections"};
  TAVOLN_TRY(RecordReader r, RecordReader::open(root, "struct ExportFile", kNames));
  ExportFile file;
  TAVOLN_TRY(const JsonValue* format, r.required(0));
  TAVOLN_TRY(file.format, read_string(*format));
  TAVOLN_TRY(const JsonValue* version, r.required(1));
  TAVOLN_TRY(file.version, read_u32(*version));
  TAVOLN_TRY(const JsonValue* list, r.required(2));
  TAVOLN_TRY(file.connections, read_list<ExportedConnection>(*list, read_exported_connection));
  return file;
}

// " Prod " equals "PROD", but "São" and "SÃO" differ because their accented letters are not ASCII.
bool same_connection_name(std::string_view a, std::string_view b) {
  return db::ascii_iequals(trim_unicode_whitespace(a), trim_unicode_whitespace(b));
}

ImportCounts merge_imported_connections(ConnectionStore& store,
                                        const std::vector<ExportedConnection>& connections) {
  ImportCounts counts;
  for (const ExportedConnection& c : connections) {
    const std::string key = connection_key(c.target);
    bool saved = false;
    // Searches the live list, which grows during the loop, so a connection listed twice in the
    // file is imported once and counted once as existing. One target under two names gives two
    // entries.
    for (const SavedConnection& s : store.saved) {
      if (connection_key(s.target) == key && same_connection_name(s.name, c.name)) {
        saved = true;
        break;
      }
    }
    if (saved) {
      ++counts.existing;
      continue;
    }
    // Id 0 asks for a new entry, so an import never replaces a saved one. The last opening passed
    // as 0 may still be filled from the history.
    upsert_saved_connection(store, {0, c.target, c.name, c.color, c.category, 0});
    ++counts.imported;
  }
  return counts;
}

}  // namespace tavoln
