// WorkspaceSchema: the object lists the workspace knows (tables and views, routines), fed by
// the sidebar's loader, newest load only; the quick search, the prompts and the data dialogs
// read them. WorkspaceModel owns one; the screen's sidebar wiring answers its reload requests.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>

#include "db/schema/model.h"
#include "screens/workspace/quick_search.h"

namespace tavoln::ui {

class WorkspaceSchema : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Each load takes a generation; only the newest load's result is applied.
  std::uint64_t begin_load() { return ++generation_; }
  bool apply_load(std::uint64_t generation, std::vector<db::TableEntry> tables,
                  std::vector<quick_item::Routine> routines);
  // Asks the sidebar's loader for the object lists again.
  void reload() { emit reload_requested(); }

  const std::vector<db::TableEntry>& tables() const { return tables_; }
  const std::vector<quick_item::Routine>& routines() const { return routines_; }
  std::vector<std::string> table_names() const;
  // Whether `name` is listed as a view.
  bool listed_as_view(std::string_view name) const;

 signals:
  // A load was applied.
  void changed();
  void reload_requested();

 private:
  std::vector<db::TableEntry> tables_;
  std::vector<quick_item::Routine> routines_;
  std::uint64_t generation_ = 0;
  std::uint64_t applied_generation_ = 0;
};

}  // namespace tavoln::ui
