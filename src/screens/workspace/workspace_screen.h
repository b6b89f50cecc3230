// The SQL workspace of one open PostgreSQL, MySQL, MariaDB or SQLite connection: the screen a
// main window shows once a connection opens. It owns the connection, the open tabs and their
// views (tab_view.h) and the schema sidebar. Built by the root view; UI thread only.
#pragma once

#include <optional>
#include <string>

#include "app/window/root_screen.h"
#include "db/connection.h"
#include "db/target.h"

namespace tavoln::ui {

class WorkspaceScreen : public RootScreen {
  Q_OBJECT
 public:
  // `saved`: the saved connection behind the workspace, when it was opened from one; else the
  // connection's own identity stands for it.
  WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                  QWidget* parent = nullptr);

  UiScreen kind() const override { return UiScreen::Workspace; }
  std::string title() const override;
  std::optional<WorkspaceConnectionFacts> connection_facts() const override;

  const db::Connection& connection() const { return connection_; }
  const db::DbTarget& target() const { return target_; }

 signals:
  // A database switch opened a new connection: the root view builds a new workspace for it in
  // place of this one.
  void connection_replaced(tavoln::db::Connection connection, tavoln::db::DbTarget target);

 private:
  db::Connection connection_;
  db::DbTarget target_;
};

}  // namespace tavoln::ui
