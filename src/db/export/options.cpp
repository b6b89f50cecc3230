// Names and texts of the export's shared records.
#include "db/export/options.h"

#include "db/base/overloaded.h"

namespace tavoln::db {

const char* export_extension(ExportFormat format) {
  // There is no default label, so a compiler can warn when a new format has no case here.
  switch (format) {
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Json: return "json";
    case ExportFormat::Jsonl: return "jsonl";
    case ExportFormat::Sql: return "sql";
  }
  // Reached only by a value outside the enumerators.
  return "csv";
}

std::string export_error_text(const ExportError& error) {
  return std::visit(Overloaded{
                        [](const ExportCancelled&) { return std::string(ExportCancelled::kText); },
                        [](const ExportFailure& f) {
                          // A chain of "a" and "b" gives "a: b". The separator depends on the text
                          // so far, so an empty first part leaves no leading ": ".
                          std::string out;
                          for (const auto& part : f.chain) {
                            if (!out.empty()) out += ": ";
                            out += part;
                          }
                          return out;
                        },
                    },
                    error);
}

// Goes by the variant's type, so a failure whose text equals the cancel text still counts as a
// failure.
bool is_export_cancelled(const ExportError& error) {
  return std::holds_alternative<ExportCancelled>(error);
}

}  // namespace tavoln::db
