// The import run: opens the file with the right reader, opens one transaction on the given
// connection, runs the rows through the engine's writer, and commits or rolls back; plus the
// lists the dialog needs to offer an existing table as target. Blocking: call from background
// work only, with a connection of the job's own.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/import/import_types.h"
#include "db/schema/model.h"

namespace tavoln::db {

// A failed run: the message, the causes to show after it (each after ": "), and whether the
// run stopped because the dialog cancelled it (then nothing else of it is shown).
struct ImportRunError {
  std::string message;
  std::vector<std::string> causes;
  bool cancelled = false;
  // What the server had already committed by itself and stays written (MySQL commits before
  // an ALTER or a script's DDL); empty when nothing of the run was written.
  std::string kept;
};

// The whole import of `path` inside one transaction (options with target and table filled).
std::expected<ImportResult, ImportRunError> run_import(const ImportOptions& options,
                                                       const std::string& path,
                                                       const Connection& connection,
                                                       std::shared_ptr<ImportProgress> progress);

// The tables and views the connection's engine lists (PostgreSQL: by display name); the
// dialog filters them.
std::expected<std::vector<TableEntry>, std::string> list_import_target_tables(
    const Connection& connection);

// The structure of the table the dialog offers as target.
std::expected<TableStructure, std::string> load_import_target_structure(
    const Connection& connection, std::string_view table);

}  // namespace tavoln::db
