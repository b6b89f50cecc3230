// The readers of JSON documents (an array of row objects, or an object with one array per
// table) and of JSON Lines (one object per line, "_table" naming its table), streamed through
// the JSON scanner into an ImportSink. Runs on the thread reading ahead of an import run or a
// preview (import_reading), or on a caller's own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/import/import_reader.h"
#include "db/import/import_sink.h"
#include "db/import/import_types.h"

namespace tavoln::db {

// Only push_row is called. Parse errors read "JSON inválido na linha {} coluna {}: {}" in
// Portuguese; a number beyond the double range is kept as its text; a value or object past
// the limits stops the reading with an error naming its line.
std::expected<void, std::string> read_json_rows(ImportBufReader& reader, ImportSink& sink,
                                                const ImportLimits& limits = {});
// Only push_row is called. Parse errors read "Linha {}: JSON inválido na coluna {}: {}"; a
// line past the record's limit or a value past the field's is an error naming the line.
std::expected<void, std::string> read_json_lines(ImportBufReader& reader, ImportSink& sink,
                                                 const ImportLimits& limits = {});
// One member value from its raw JSON text.
ImportValue import_value_from_json(std::string_view raw);

}  // namespace tavoln::db
