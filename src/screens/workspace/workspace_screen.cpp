// The workspace screen's construction and what the root view reads of it.
#include "screens/workspace/workspace_screen.h"

#include <utility>

#include "db/open.h"
#include "store/identity.h"

namespace tavoln::ui {

WorkspaceScreen::WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                                 QWidget* parent)
    : RootScreen(parent),
      connection_(std::move(connection)),
      target_(saved ? std::move(*saved) : db::connection_identity(connection_)) {}

std::string WorkspaceScreen::title() const { return target_short_name(target_); }

std::optional<WorkspaceConnectionFacts> WorkspaceScreen::connection_facts() const {
  const bool read_only = std::visit([](const auto& t) { return t.read_only; }, target_);
  return WorkspaceConnectionFacts{db::connection_dialect(connection_), read_only};
}

}  // namespace tavoln::ui
