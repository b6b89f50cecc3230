// What the name of a file to import says: its import format, the default name of a new table
// and the text that refuses a file of another kind. The workspace checks a file with them
// before it opens the import dialog, and the dialog uses them for a file it switches to.
// Pure functions; any thread; check_import_file alone reads the file system (the dialog's
// jobs call it on their worker threads, before the file is opened).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/import/import_types.h"

namespace tavoln::ui {

// The format of a file by its extension (csv, json, jsonl, sql in any case), or none.
std::optional<db::ImportFormat> import_format_from_path(std::string_view path);
// The default name of a new table: the file's stem, trimmed, other than letters and digits
// turned into "_"; "importacao" when nothing is left.
std::string table_name_from_path(std::string_view path);
// "\"notas.txt\" não pode ser importado: use um arquivo .csv, .json, .jsonl ou .sql".
std::string unsupported_file_message(std::string_view path);
// The last component of the path as text (invalid bytes shown as U+FFFD); empty without one.
std::string file_name_text(std::string_view path);
// Refuses what is not a regular file (a FIFO would hold the reader forever, a folder or device
// is nothing to import) before anything opens it; a link to a regular file is that file.
std::expected<void, std::string> check_import_file(std::string_view path);

}  // namespace tavoln::ui
