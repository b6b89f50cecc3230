// The users tab's left column: the users and groups sections with their counts and "+"
// buttons, the "Novo ..." row of a role not saved yet, and one row per role with its
// membership summary. Rebuilt from the UsersModel on every redraw; clicks go to the model.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "db/roles.h"
#include "screens/users_view/editor_parts.h"

class QVBoxLayout;

namespace tavoln::ui {

class UsersModel;

// "sem grupos", "em a, b", "nenhum membro", "1 membro", "3 membros", with the prefix
// "superusuário · " for a superuser.
std::string role_summary(const db::RoleInfo& role, const std::vector<db::RoleInfo>& all);

// One row of the list (a role, or the "Novo ..." row): icon, name and summary cut with "…".
// A role's row takes the keyboard focus and opens on Space or Enter.
class RoleRow : public ClickableWidget {
  Q_OBJECT
 public:
  RoleRow(const QString& id, bool group, const QString& name, const QString& summary, bool selected,
          bool clickable, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  const QString& name() const { return name_; }
  const QString& summary() const { return summary_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool group_;
  QString name_, summary_;
  bool selected_;
};

// Appends both sections to `into` (users, then groups).
void add_role_sections(QVBoxLayout* into, UsersModel& model);

}  // namespace tavoln::ui
