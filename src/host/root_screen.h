// The screen slot of a main window: RootScreen is what the root view asks of the screen it
// shows (the onboarding, home, workspace and Redis screens implement it), and EmptyScreen
// stands in until those screens exist. Also what a screen tells the tools menu and the rule
// of which tools it offers. UI thread only; tool_available is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QWidget>

#include "db/sql/dialect.h"

namespace tavoln::ui {

// The screens a window switches between, in this order: a command that needs an open
// connection is available from Workspace on.
enum class UiScreen : std::uint8_t { Onboarding = 0, Home = 1, Workspace = 2, Redis = 3 };

// What a connection screen asks of its root view, and what it keeps while it asks to be left.
struct ScreenRequest {
  // Quit: the program ends; the quit closes the window itself once every window agreed.
  enum class Kind : std::uint8_t { Disconnect, CloseWindow, OpenPath, Quit };
  Kind kind = Kind::Disconnect;
  std::string path;  // OpenPath only
};

enum class ToolKind : std::uint8_t { Backup, Restore, Users, Import, ActivityMonitor };

// The eight commands of the "Ferramentas" submenu, carried out by the SQL workspace.
enum class ToolCommand : std::uint8_t {
  Backup,
  Restore,
  Export,
  Import,
  Diagram,
  ActivityMonitor,
  Compare,
  Users
};

// The open connection of a SQL workspace, as far as the tools menu reads it.
struct WorkspaceConnectionFacts {
  db::DbKind dialect = db::DbKind::Sqlite;
  bool read_only = false;
};

// One screen shown by the root view. The screens of their own modules derive from it; until
// they exist the root view shows an EmptyScreen of the right kind.
class RootScreen : public QWidget {
  Q_OBJECT
 public:
  explicit RootScreen(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual UiScreen kind() const = 0;
  // The title bar's title: connection name for a workspace, address for Redis, "" otherwise.
  virtual std::string title() const { return {}; }
  // True when the screen may be left now. False: it shows its own confirmation, keeps the
  // request and emits `leave_confirmed` once the user agrees, `leave_cancelled` when not.
  virtual bool confirm_leave(const ScreenRequest&) { return true; }
  // Saves what a workspace keeps across runs before the screen goes.
  virtual void close_workspace() {}
  virtual std::optional<WorkspaceConnectionFacts> connection_facts() const { return std::nullopt; }
  virtual void open_quick_search() {}
  virtual void run_tool_command(ToolCommand) {}
  virtual void open_import_dialog(const std::string&) {}
  // A script the program was given opens in a new query tab titled `title`; it is not run.
  virtual void open_script(const std::string& /*title*/, const std::string& /*sql*/) {}

 signals:
  void leave_confirmed(tavoln::ui::ScreenRequest request);
  void leave_cancelled(tavoln::ui::ScreenRequest request);
  // title() reads differently now (the Redis screen after a database switch).
  void title_changed();
};

class EmptyScreen : public RootScreen {
  Q_OBJECT
 public:
  explicit EmptyScreen(UiScreen kind, QWidget* parent = nullptr)
      : RootScreen(parent), kind_(kind) {}
  UiScreen kind() const override { return kind_; }

 private:
  UiScreen kind_;
};

// Whether a tool of the "Ferramentas" submenu can be used on this screen.
bool tool_available(UiScreen screen, const std::optional<WorkspaceConnectionFacts>& facts,
                    ToolKind tool);

}  // namespace tavoln::ui
