// The file name an export proposes or plans for a table or a query tab's title: one place for
// the table export dialog and the query tab. Pure: any thread.
#pragma once

#include <string>
#include <string_view>

#include "db/export/options.h"

namespace tavoln::db {

// Characters no file system takes (controls, <>:"/\|?*) become "_", white space is trimmed,
// trailing dots and spaces dropped, "exportacao" when nothing is left; then the extension.
std::string sanitize_file_name(std::string_view name, ExportFormat format);

}  // namespace tavoln::db
