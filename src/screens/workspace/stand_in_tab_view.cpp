// The stand-in tab view: the caption of a tab kind that has no view of its own yet.
#include "screens/workspace/stand_in_tab_view.h"

#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {

StandInTabView::StandInTabView(TabKind kind, std::string title, std::string table, bool is_view,
                               QWidget* parent)
    : TabView(parent),
      kind_(kind),
      title_(std::move(title)),
      table_(std::move(table)),
      is_view_(is_view) {
  // Strong focus lets a click or the Tab key put the keyboard here; a plain QWidget accepts
  // neither.
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(QStringLiteral("stand-in-view"));
}

// Only the Table kind looks past kind_, at is_view_. The switch has no default, so compilers that
// check enum switches can point out a newly added kind; the final return covers a value outside
// the listed ones.
Icon StandInTabView::tab_icon() const {
  switch (kind_) {
    case TabKind::Table: return is_view_ ? Icon::View : Icon::Table;
    case TabKind::Query: return Icon::Code;
    case TabKind::Designer: return Icon::Pencil;
    case TabKind::Users:
    case TabKind::MysqlUsers: return Icon::Users;
    case TabKind::Erd: return Icon::Diagram;
    case TabKind::Compare: return Icon::Columns;
    case TabKind::Activity: return Icon::Zap;
  }
  return Icon::Code;
}

// Overwrites caption and text together with the id. unbind_saved_query() later drops only the id,
// so the tab keeps the caption and SQL it took here.
void StandInTabView::bind_saved_query(const SavedQuery& q) {
  bound_ = q.id;
  title_ = q.name;
  sql_ = q.sql;
}

// Each kind stores just its own facts: sql_ and bound_ reach only a QueryTab, focus_ only an
// ErdTab. Designer, Compare and Activity fall to the default and yield no session entry.
std::optional<SessionTab> StandInTabView::session_tab() const {
  switch (kind_) {
    case TabKind::Table: return TableTab{table_, is_view_, std::nullopt};
    case TabKind::Query: return QueryTab{title_, sql_, bound_, false};
    case TabKind::Users:
    case TabKind::MysqlUsers: return UsersTab{};
    case TabKind::Erd: return ErdTab{focus_};
    default: return std::nullopt;
  }
}

void StandInTabView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.setPen(color(ThemeRole::MutedText));
  p.setFont(ui_font(13));
  p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(title_));
}

}  // namespace tavoln::ui
