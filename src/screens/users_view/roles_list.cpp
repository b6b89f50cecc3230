// The roles list of the users tab.
#include "screens/users_view/roles_list.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "screens/users_view/users_model.h"

namespace tavoln::ui {
// Turns the roles held by the UsersModel into two runs of rows, first those that can log in, then
// the groups. Both sections filter the same list by can_login, so a role lands in exactly one of
// them, and role_summary looks through the whole list for its counts. The widgets keep no link to
// later model states: a redraw has to build them anew, and add_role_sections only appends, so the
// caller must empty the layout first. Clicks go back to the model through new_role and
// open_role_form.
std::string role_summary(const db::RoleInfo& role, const std::vector<db::RoleInfo>& all) {
  std::string text;
  if (role.can_login) {
    if (role.member_of.empty()) {
      text = "sem grupos";
    } else {
      text = "em ";
      for (std::size_t i = 0; i < role.member_of.size(); ++i)
        text += (i ? ", " : "") + shown_name(role.member_of[i]);
    }
  } else {
    // A group does not know its members, so they are counted from the other side: each role
    // listing this name in member_of counts once. With a in {ops} and b in {ops, dev}, ops gives
    // "2 membros" and dev "1 membro". Only direct memberships count.
    const auto n = std::ranges::count_if(all, [&](const db::RoleInfo& r) {
      return std::ranges::find(r.member_of, role.name) != r.member_of.end();
    });
    text = n == 0 ? "nenhum membro" : n == 1 ? "1 membro" : std::to_string(n) + " membros";
  }
  return role.superuser ? "superusuário · " + text : text;
}

// The tooltip carries the whole name because paintEvent may cut it. The fixed vertical policy
// holds the row at the height from sizeHint.
RoleRow::RoleRow(const QString& id, bool group, const QString& name, const QString& summary,
                 bool selected, bool clickable, QWidget* parent)
    : ClickableWidget(parent), group_(group), name_(name), summary_(summary), selected_(selected) {
  take_key_clicks(this, clickable);
  setObjectName(id);
  setToolTip(name);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height is one line of each font plus 6 above and 6 below. paintEvent places its text by the
// same fonts and margins, so change both together or the summary gets clipped.
QSize RoleRow::sizeHint() const {
  const int h = 6 + QFontMetrics(ui_font(13)).height() + QFontMetrics(ui_font(11)).height() + 6;
  return {200, h};
}

void RoleRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover, so the selected row does not change its background under the mouse.
  if (selected_) paint_panel(p, QRectF(rect()), 5, color(ThemeRole::AccentSoft), Qt::transparent);
  else if (hovered()) paint_panel(p, QRectF(rect()), 5, hover_tint(), Qt::transparent);
  const QRectF icon_box(8, (height() - 15) / 2.0, 15, 15);
  paint_icon(p, icon_box, group_ ? Icon::Users : Icon::User, 15,
             color(selected_ ? ThemeRole::Accent : ThemeRole::MutedText));
  const int x = 8 + 15 + 9;
  // Text starts at 32, so a row 200 wide leaves 160 for it. Below 40 the difference would be
  // negative, hence the floor of 0.
  const int room = std::max(0, width() - x - 8);
  const QFont nf = ui_font(13), sf = ui_font(11);
  const int nh = QFontMetrics(nf).height();
  p.setFont(nf);
  p.setPen(color(ThemeRole::Text));
  p.drawText(QRect(x, 6, room, nh), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(nf).elidedText(name_, Qt::ElideRight, room));
  p.setFont(sf);
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(QRect(x, 6 + nh, room, QFontMetrics(sf).height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(sf).elidedText(summary_, Qt::ElideRight, room));
  paint_focus(p, QRectF(rect()), 5);
}

namespace {

void add_section(QVBoxLayout* into, UsersModel& model, bool is_group) {
  // The click handlers may outlive the model; the guarded pointer is null by then and the click
  // does nothing.
  QPointer<UsersModel> m(&model);
  const RoleSelection sel = model.selection();
  const auto& roles = model.roles();
  // can_login != is_group picks this section's roles. An unsaved role is not in the list and so is
  // not counted.
  const int count = static_cast<int>(
      std::ranges::count_if(roles, [&](const db::RoleInfo& r) { return r.can_login != is_group; }));

  auto* header = new QWidget;
  header->setObjectName(is_group ? QStringLiteral("groups-header")
                                 : QStringLiteral("users-header"));
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(8, 10, 2, 4);
  hl->setSpacing(6);
  auto* title = new ThemedLabel(is_group ? QStringLiteral("GRUPOS") : QStringLiteral("USUÁRIOS"),
                                ThemeRole::MutedText, 10.5, QFont::DemiBold);
  hl->addWidget(title, 1);
  auto* counter = new ThemedLabel(QString::number(count), ThemeRole::MutedText, 10.5);
  counter->setObjectName(is_group ? QStringLiteral("groups-count") : QStringLiteral("users-count"));
  hl->addWidget(counter);
  auto* plus = new Button(is_group ? QStringLiteral("new-group") : QStringLiteral("new-user"),
                          ButtonVariant::Ghost);
  plus->set_icon(Icon::Plus)
      .set_tooltip(is_group ? QStringLiteral("Novo grupo") : QStringLiteral("Novo usuário"))
      .set_disabled(model.read_only());
  plus->on_click([m, is_group] {
    if (m) m->new_role(is_group);
  });
  hl->addWidget(plus);
  into->addWidget(header);

  // The unsaved role exists only as the open form, so its row is drawn selected and not clickable.
  const bool new_here = sel.kind == RoleSelection::Kind::NewRole && sel.new_is_group == is_group;
  if (new_here) {
    into->addWidget(new RoleRow(
        is_group ? QStringLiteral("role-new-group") : QStringLiteral("role-new-user"), is_group,
        is_group ? QStringLiteral("Novo grupo") : QStringLiteral("Novo usuário"),
        QStringLiteral("ainda não salvo"), true, false));
  }
  // The hint waits for the end of loading, so a list still being read is not reported as empty,
  // and it gives way to the unsaved role's row.
  if (count == 0 && !model.loading() && !new_here) {
    auto* empty = hint_text(is_group ? QStringLiteral("Nenhum grupo ainda. Grupos reúnem "
                                                      "permissões para dar a vários usuários "
                                                      "de uma vez.")
                                     : QStringLiteral("Nenhum usuário."));
    empty->setObjectName(is_group ? QStringLiteral("groups-empty") : QStringLiteral("users-empty"));
    empty->setWordWrap(true);
    empty->setContentsMargins(8, 4, 8, 4);
    into->addWidget(empty);
  }
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const db::RoleInfo& r = roles[i];
    if (r.can_login == is_group) continue;
    // Compared by the real name, not by the text shown_name returns for display.
    const bool selected = sel.kind == RoleSelection::Kind::Existing && sel.name == r.name;
    // The object name uses the index in the full list, not in the section: users at 0 and 2 with a
    // group at 1 give role-0 and role-2 above, role-1 below.
    auto* row = new RoleRow(QStringLiteral("role-%1").arg(i), !r.can_login, qs(shown_name(r.name)),
                            qs(role_summary(r, roles)), selected, true);
    // The role as drawn: a later reload does not change what this row opens.
    QObject::connect(row, &ClickableWidget::clicked, row, [m, r] {
      if (m) m->open_role_form(r);
    });
    into->addWidget(row);
  }
}

}  // namespace

void add_role_sections(QVBoxLayout* into, UsersModel& model) {
  add_section(into, model, false);
  add_section(into, model, true);
}

}  // namespace tavoln::ui
