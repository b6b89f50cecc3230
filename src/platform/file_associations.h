// The program as the user's opener of SQLite databases and SQL scripts: the entry
// "tavoln.desktop" in the applications folder and its lines under [Default Applications] in
// mimeapps.list, written and removed per kind. Called by the shell's integration step
// (app/desktop_integration) from a background job: blocking file work, never the UI thread.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_files.h"

namespace tavoln::platform {

enum class FileAssociationKind { Database, SqlScript };
inline constexpr std::array kFileAssociationKinds{FileAssociationKind::Database,
                                                  FileAssociationKind::SqlScript};

inline constexpr std::string_view kAssociationEntryName = "tavoln.desktop";

// The MIME types of a kind, in the order they are written. SQLite files are known by their
// magic, so no file-name globs are declared.
std::span<const std::string_view> association_mime_types(FileAssociationKind kind);

// Our entry, naming this executable and listing the kind's types, is the default for each
// of them. An entry naming a moved or deleted executable does not count.
bool is_file_associated(const DesktopSetup& setup, FileAssociationKind kind);

// Writes the brand icon, the entry (its MimeType with the kinds it held plus this one) and
// the kind's default lines, each only when it changes; stops at the first failure.
std::expected<void, std::string> register_file_association(const DesktopSetup& setup,
                                                           FileAssociationKind kind);

// Takes our id out of the kind's default lines (another program's default stays) and the
// kind's types out of the entry, deleting it when none is left.
std::expected<void, std::string> remove_file_association(const DesktopSetup& setup,
                                                         FileAssociationKind kind);

// Brings both kinds to the wanted state (Database first) and refreshes the desktop
// database after a change. The error texts of the kinds that failed, in that order.
std::vector<std::string> apply_file_associations(const DesktopSetup& setup, bool database,
                                                 bool sql_script);

}  // namespace tavoln::platform
