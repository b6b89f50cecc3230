// PostgreSQL branch of the structure change plan: one ALTER TABLE per action, plus the
// stand-alone sequence, identity and rename statements. Pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/schema/model.h"

namespace tavoln::db {

// The plan for an existing PostgreSQL table; only statements and notes are filled.
// REQUIRES: the design passed validate_design (plan_structure_change checks it).
std::expected<StructureChangePlan, std::string> pg_alter_statements(const TableStructure& table,
                                                                    const TableDesign& design);

// The sequence a serial default draws from, as a quoted name ("s"."seq" or "seq"): the
// literal of nextval('...'::regclass) unquoted, then each identifier part re-quoted. None
// when the default has another form or its name does not read as an identifier chain.
std::optional<std::string> serial_sequence_of_default(std::string_view default_text);

}  // namespace tavoln::db
