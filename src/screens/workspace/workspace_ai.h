// WorkspaceAi: the workspace's schema summaries for AI assistants, built on a copy of the
// connection in the background and put on the clipboard. WorkspaceModel owns one and forwards
// the sidebar's and the quick search's requests. UI thread only.
#pragma once

#include <string>

#include <QObject>

#include "db/connection.h"

namespace tavoln::ui {

class WorkspaceAi : public QObject {
  Q_OBJECT
 public:
  explicit WorkspaceAi(db::Connection connection, QObject* parent = nullptr);

  // The whole database's summary; a second request while one runs is dropped.
  void copy_schema();
  // One table with its row count and related tables.
  void copy_table(const std::string& table);
  bool running() const { return running_; }

 signals:
  // A whole-database summary started or ended.
  void changed();

 private:
  db::Connection connection_;
  bool running_ = false;
};

}  // namespace tavoln::ui
