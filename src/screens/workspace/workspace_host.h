// What the workspace's painted parts (tab bar, status bar, empty state, quick search) read of
// the workspace and ask it to do; WorkspaceScreen implements it by forwarding to its
// WorkspaceModel. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPoint>

#include "screens/workspace/quick_search.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

class WorkspaceHost {
 public:
  virtual ~WorkspaceHost() = default;

  virtual std::size_t tab_count() const = 0;
  virtual TabView* tab_view(std::size_t index) const = 0;
  virtual std::uint64_t tab_id(std::size_t index) const = 0;
  virtual std::optional<std::uint64_t> tab_copy_number(std::size_t index) const = 0;
  virtual std::optional<std::size_t> active() const = 0;
  // The tab whose context menu is open, if any.
  virtual std::optional<std::uint64_t> menu_tab_id() const = 0;
  virtual void activate_tab(std::size_t index) = 0;
  virtual void request_close_tab(std::size_t index) = 0;
  virtual void open_tab_menu(std::uint64_t id, QPoint at) = 0;
  virtual void new_query_tab() = 0;

  virtual bool sidebar_hidden() const = 0;
  virtual void set_sidebar_hidden(bool hidden) = 0;
  virtual void open_quick_search() = 0;
  virtual void request_schema_reload() = 0;
  virtual bool server_responding() const = 0;
  // describe_target of the live connection.
  virtual std::string connection_description() const = 0;
  virtual bool read_only() const = 0;
  virtual std::string title() const = 0;
  // The connection's badge colour: the saved connection's colour, else the engine's.
  virtual QColor badge_color() const = 0;

  virtual std::vector<QuickItem> quick_search_results() const = 0;
  virtual void run_quick_item(const QuickItem& item) = 0;
};

}  // namespace tavoln::ui
