// Opening the row a table-only link names: its key column from the table's structure.
#include "tabs/key_target.h"

#include <expected>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/schema/model.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"
#include "db/table_reads.h"

namespace tavoln::ui {

void open_key_target(QObject* owner, db::Connection connection, std::string table,
                     db::CellValue value, std::function<void(const ViewEvent&)> send) {
  // Worked out before the job is set up, because the first lambda takes the connection over by
  // move and the dialect could not be read from it afterwards.
  const db::QualifiedName target =
      db::relation_of_display_name(table, db::connection_dialect(connection));
  run_db_job(
      owner,
      [connection = std::move(connection), target] {
        return db::load_table_structure(connection, target);
      },
      [table = std::move(table), value = std::move(value),
       send = std::move(send)](std::expected<db::TableStructure, std::string> structure) {
        if (!structure) {
          send(view_event::Toast{
              fmt::format("Não foi possível abrir {}: {}", table, structure.error()),
              ToastKind::Error});
          return;
        }
        std::string column;
        // The link carries a single value, so a key of several columns, say (pedido, item), is
        // followed on pedido alone and may match several rows. The row id alias is asked for only
        // when the table has no primary key columns.
        if (const auto key = db::primary_key_columns(structure->columns); !key.empty())
          column = key.front()->name.str();
        else if (const auto alias = db::sqlite_rowid_alias(*structure))
          column = std::string(*alias);
        // Still empty when there is neither a key nor an alias: no column could be compared with
        // the value.
        if (column.empty()) {
          send(view_event::Toast{
              fmt::format("Não foi possível abrir {}: {}", table, db::kNoKeyForRow),
              ToastKind::Error});
          return;
        }
        // Sends the table name as the caller gave it, not the resolved target.
        send(view_event::OpenReferenced{table, column, value});
      });
}

}  // namespace tavoln::ui
