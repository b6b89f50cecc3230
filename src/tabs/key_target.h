// Following a link that names only a table: the row is opened on the table's first key column
// (a SQLite table without one: its row id), so the structure is read first. Shared by the
// table and query tabs. UI thread only; the structure is read on the pool.
#pragma once

#include <functional>
#include <string>

#include <QObject>

#include "db/base/cell_value.h"
#include "db/connection.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

// Reads `table`'s structure and hands `send` the OpenReferenced event, or the error toast
// "Não foi possível abrir {}: {}". Nothing is sent once `owner` is gone.
void open_key_target(QObject* owner, db::Connection connection, std::string table,
                     db::CellValue value, std::function<void(const ViewEvent&)> send);

}  // namespace tavoln::ui
