// The users tab's permissions panel.
#include "screens/users_view/grants_panel.h"

#include <array>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form_blocks.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"
#include "screens/users_view/editor_parts.h"
#include "screens/users_view/grants_grid.h"
#include "screens/users_view/users_model.h"

namespace tavoln::ui {
namespace {

// Builds the permissions card from the model and sends clicks back to it as edits. The constructor
// makes the lasting widgets, the filter and the grid, and connects them once; redraw() discards
// and rebuilds the block above them, then hands the grid new rows. The privilege handlers do not
// change the grants themselves: they call the model, and the next redraw() shows the result.
// Folding the quick grants card is no model edit: it flips a stored flag and redraws. The quick
// buttons come from two constant tables joined by position.
struct QuickSpec {
  QuickGrant code;
  const char* id;
  const char* label;
  const char* tooltip;
  Icon icon;
};

// The order matters: kGroups picks its buttons out of this table by position. The ids are read as
// Latin-1 and the labels and tooltips as UTF-8, so accented text belongs only in the latter two.
constexpr std::array<QuickSpec, 10> kQuick = {{
    {QuickGrant::Access, "quick-access", "Conectar e ver os schemas",
     "CONNECT no banco + USAGE em todos os schemas", Icon::Key},
    {QuickGrant::Create, "quick-create", "Criar objetos nos schemas",
     "CREATE (e USAGE) em todos os schemas", Icon::Plus},
    {QuickGrant::ReadTables, "quick-read-tables", "Ler todas", "SELECT em todas as tabelas",
     Icon::Eye},
    {QuickGrant::WriteTables, "quick-write-tables", "Ler e escrever",
     "SELECT, INSERT, UPDATE e DELETE em todas as tabelas", Icon::Pencil},
    {QuickGrant::AllTables, "quick-all-tables", "Tudo",
     "Os 7 privilégios em todas as tabelas (inclui TRUNCATE, REFERENCES e TRIGGER)", Icon::Shield},
    {QuickGrant::ReadViews, "quick-read-views", "Ler todas",
     "SELECT em todas as views e views materializadas", Icon::View},
    {QuickGrant::RevokeWrite, "quick-revoke-write", "Tirar a escrita",
     "Tira INSERT, UPDATE, DELETE e TRUNCATE de tudo (mantém a leitura)", Icon::Undo},
    {QuickGrant::PresetRead, "preset-read", "Somente leitura",
     "Troca tudo por: SELECT em todas as tabelas e views (+ CONNECT e USAGE)", Icon::Eye},
    {QuickGrant::PresetWrite, "preset-write", "Leitura e escrita",
     "Troca tudo por: SELECT, INSERT, UPDATE e DELETE em tudo (+ CONNECT e USAGE)", Icon::Pencil},
    {QuickGrant::PresetNone, "preset-none", "Tirar tudo",
     "Tira todas as permissões diretas, inclusive CONNECT e USAGE", Icon::Close},
}};

// A captioned line of buttons: the kQuick entries from `first` up to, but not including, `first +
// count`.
struct QuickGroup {
  const char* caption;
  int first, count;
};
// {"TABELAS", 2, 3} takes entries 2, 3 and 4: ReadTables, WriteTables and AllTables. The counts 2
// + 3 + 1 + 4 cover the ten entries without gap or overlap, so an entry inserted in kQuick moves
// every later `first`.
constexpr std::array<QuickGroup, 4> kGroups = {
    {{"ACESSO", 0, 2}, {"TABELAS", 2, 3}, {"VIEWS", 5, 1}, {"EM TUDO", 6, 4}}};

// The quick grants card's frame: subtle fill, 1 px border, 8 px corners.
class QuickCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px line on whole pixels; on the integer edge antialiasing
    // would smear it over two.
    paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, hover_tint(),
                color(ThemeRole::Border));
  }
};

}  // namespace

GrantsPanel::GrantsPanel(UsersModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("grants-panel"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  card_ = section_card(QStringLiteral("Permissões neste banco"));
  card_->setObjectName(QStringLiteral("grants-card"));
  l->addWidget(card_);
  filter_box_ = new QWidget;
  auto* fl = new QHBoxLayout(filter_box_);
  fl->setContentsMargins(0, 0, 0, 0);
  filter_ = new TextField(false);
  filter_->setObjectName(QStringLiteral("grants-filter"));
  filter_->set_placeholder("Filtrar tabelas…");
  filter_->setFixedWidth(280);
  fl->addWidget(filter_);
  fl->addStretch(1);
  grid_ = new GrantsGrid;
  card_->add(filter_box_);
  card_->add(grid_);
  // The grid takes the spare height of the card, as it scrolls its own rows.
  card_->body()->setStretchFactor(grid_, 1);
  connect(filter_, &TextField::input_event, this, [this](TextInputEvent e) {
    // Other input events leave the text as it was, so they need no new filtering.
    if (e.kind == TextInputEvent::Kind::Changed || e.kind == TextInputEvent::Kind::Pasted)
      model_.set_grants_filter(filter_->text());
  });
  connect(grid_, &GrantsGrid::object_clicked, this, [this](int object, int column) {
    const auto& form = model_.form();
    // The grants are absent while they load or after a failed read. The check must come first,
    // since the grid's number is used as an index into `objects`.
    if (!form || !form->edited_grants) return;
    model_.toggle_object_privilege(
        form->edited_grants->objects[static_cast<std::size_t>(object)].table,
        static_cast<db::TablePrivilege>(column));
  });
  connect(grid_, &GrantsGrid::schema_pill_clicked, this, [this](int schema, int which) {
    const auto& form = model_.form();
    if (!form || !form->edited_grants) return;
    // Pill 1 is CREATE and pill 0 is USAGE, as the grid numbers them.
    model_.toggle_schema_privilege(
        form->edited_grants->schemas[static_cast<std::size_t>(schema)].name, which == 1);
  });
  connect(grid_, &GrantsGrid::schema_all_clicked, this, &GrantsPanel::on_schema_all);
}

// Brings the row's objects to one state for the column: if all hold the privilege it is removed,
// otherwise it is given to all. With SELECT on 3 of 4 tables, the first click marks all 4 and the
// next clears all 4.
void GrantsPanel::on_schema_all(int row, int column) {
  const auto& form = model_.form();
  if (!form || !form->edited_grants) return;
  const db::RoleGrants& g = *form->edited_grants;
  const auto& rows = grid_->rows();
  // The targets come from the rows the grid shows now, so with a filter on, the objects it hides
  // keep their privileges.
  const std::vector<int> targets = schema_all_targets(g, rows, rows[static_cast<std::size_t>(row)]);
  // Empty when the role owns every object in the row's span; there is nothing to change.
  if (targets.empty()) return;
  const bool all = schema_all_checked(g, targets, column);
  // The names are copied out before the model call, so the edit does not read its targets through
  // references into the grants it is changing.
  std::vector<db::QualifiedName> names;
  names.reserve(targets.size());
  for (int o : targets) names.push_back(g.objects[static_cast<std::size_t>(o)].table);
  model_.set_objects_privilege(names, static_cast<db::TablePrivilege>(column), !all);
}

// Returns a card without a parent; the caller's layout adopts it. It is built anew on each redraw,
// so the folded state lives in the stored flag and not in the widget.
QWidget* GrantsPanel::quick_grants_card(bool editable) {
  // Without a kit environment there is no stored flag, and the card is shown open.
  const bool collapsed = kit_env() && kit_env()->stored_flag(kQuickGrantsFlag);
  auto* card = new QuickCard;
  card->setObjectName(QStringLiteral("quick-grants"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(8);
  auto* header = new ClickableWidget;
  header->setObjectName(QStringLiteral("quick-grants-toggle"));
  header->setCursor(Qt::PointingHandCursor);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(6);
  hl->addWidget(new IconMark(Icon::Sparkles, 13, ThemeRole::Accent));
  auto* title =
      new ThemedLabel(QStringLiteral("Gatilhos rápidos"), ThemeRole::Text, 12, QFont::DemiBold);
  // The label lets clicks through to the header below it, so the title folds the card too.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  hl->addWidget(title, 1);
  auto* chip = new Button(QStringLiteral("quick-grants-chip"), ButtonVariant::Ghost);
  chip->set_label(collapsed ? QStringLiteral("Mostrar") : QStringLiteral("Ocultar"))
      .set_icon(collapsed ? Icon::ChevronRight : Icon::ChevronDown);
  hl->addWidget(chip);
  QPointer<GrantsPanel> self(this);
  // Shared by the header and its chip. The flag is flipped before the redraw because the rebuilt
  // card reads it to choose between its two forms.
  const auto toggle = [self] {
    if (!self) return;
    if (KitEnv* env = kit_env()) env->toggle_stored_flag(kQuickGrantsFlag);
    self->redraw();
  };
  connect(header, &ClickableWidget::clicked, this, toggle);
  chip->on_click(toggle);
  col->addWidget(header);
  // Folded, the card is its header alone; the hint and the buttons are not even created.
  if (collapsed) return card;
  auto* hint = hint_text(
      QStringLiteral("Os de \"permitir\" somam ao que já está marcado (e ligam o CONNECT e o USAGE "
                     "necessários). Os de \"em tudo\" trocam tudo."));
  hint->setWordWrap(true);
  col->addWidget(hint);
  for (const QuickGroup& g : kGroups) {
    auto* line = new QWidget;
    auto* ll = new QHBoxLayout(line);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(8);
    auto* caption = new ThemedLabel(QString::fromUtf8(g.caption), ThemeRole::SecondaryText, 10.5,
                                    QFont::Medium);
    caption->setFixedWidth(70);
    caption->setContentsMargins(0, 5, 0, 0);
    // Aligned to the top, the caption stays beside the first line of buttons when the flow wraps
    // them.
    ll->addWidget(caption, 0, Qt::AlignTop);
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(buttons, 6);
    for (int i = g.first; i < g.first + g.count; ++i) {
      const QuickSpec& q = kQuick[static_cast<std::size_t>(i)];
      auto* b = new Button(QString::fromLatin1(q.id), ButtonVariant::Bordered);
      b->set_label(QString::fromUtf8(q.label))
          .set_icon(q.icon)
          .set_tooltip(QString::fromUtf8(q.tooltip))
          .set_disabled(!editable);
      const QuickGrant code = q.code;
      // The guarded pointer turns null if the model is destroyed, and a late click then does
      // nothing.
      QPointer<UsersModel> m(&model_);
      b->on_click([m, code] {
        if (m) m->edit_grants([code](db::RoleGrants& grants) { apply_quick_grant(grants, code); });
      });
      flow->addWidget(b);
    }
    ll->addWidget(buttons, 1);
    col->addWidget(line);
  }
  return card;
}

// Handles three states: no form, a form whose grants are not there, and a form with grants. Only
// the last one builds the top block and shows the filter and the grid.
void GrantsPanel::redraw() {
  const auto& form = model_.form();
  // The rebuilt block goes away once the click that rebuilt it has returned.
  const QString focused = focused_name_within({top_});
  // Both pointers are cleared at once, because the early returns below may leave without building
  // a replacement.
  for (QWidget** w : {&top_, &state_}) {
    retire_widget(*w);
    *w = nullptr;
  }
  const bool editable = !model_.read_only();
  if (!form) {
    // The grid holds a bare pointer to the grants, so it is emptied here rather than left with the
    // previous form's.
    grid_->set_rows(nullptr, {}, editable);
    return;
  }
  if (!form->edited_grants) {
    filter_box_->hide();
    grid_->hide();
    // No grants and no error means the read is still under way, hence the dots.
    if (form->grants_error) {
      auto* error =
          new ThemedLabel(QString::fromStdString(*form->grants_error), ThemeRole::Danger, 12);
      error->setObjectName(QStringLiteral("grants-error"));
      error->setWordWrap(true);
      state_ = error;
    } else {
      state_ = loading_dots(QStringLiteral("grants-loading"));
    }
    // Index 1 keeps the body's first item in place and pushes the later ones down.
    card_->body()->insertWidget(1, state_, 0, Qt::AlignLeft);
    state_->show();
    grid_->set_rows(nullptr, {}, editable);
    return;
  }
  const db::RoleGrants& g = *form->edited_grants;
  top_ = new QWidget;
  top_layout_ = new QVBoxLayout(top_);
  top_layout_->setContentsMargins(0, 0, 0, 0);
  top_layout_->setSpacing(12);
  if (form->role.superuser) {
    auto* h = hint_text(
        QStringLiteral("Superusuário: as permissões abaixo não fazem diferença (ele pode tudo)."));
    h->setObjectName(QStringLiteral("superuser-note"));
    h->setWordWrap(true);
    top_layout_->addWidget(h);
  }
  auto* direct =
      hint_text(QStringLiteral("Só as permissões dadas DIRETAMENTE a este usuário. As "
                               "que ele recebe pelos grupos não aparecem aqui."));
  direct->setWordWrap(true);
  top_layout_->addWidget(direct);
  top_layout_->addWidget(quick_grants_card(editable));
  QPointer<UsersModel> m(&model_);
  top_layout_->addWidget(check_row(
      QStringLiteral("grant-connect"), g.connect, editable,
      QStringLiteral("Pode conectar neste banco (CONNECT)"),
      QStringLiteral("Por padrão o Postgres deixa todo mundo conectar (via PUBLIC); marque para "
                     "garantir mesmo que isso mude."),
      [m] {
        if (m) m->toggle_connect();
      }));
  card_->body()->insertWidget(1, top_);
  // Shown now rather than on a later pass of the event loop, so that refocus_by_name below finds
  // visible widgets.
  top_->show();
  filter_box_->show();
  grid_->show();
  // An equal text is not written back, so a redraw that follows typing leaves the field alone.
  if (filter_->text() != model_.grants_filter()) filter_->set_text(model_.grants_filter());
  // The index depends on names and schemas, not on privileges, so ticking a cell does not outdate
  // it. The count is compared as well as the stamp, which catches a list that changes length under
  // the same form.
  if (form->stamp != index_stamp_ || g.objects.size() != index_objects_) {
    index_ = index_grants(g);
    index_stamp_ = form->stamp;
    index_objects_ = g.objects.size();
  }
  // The rows hold positions in this same `g`, so the grid gets the grants and the rows together.
  grid_->set_rows(&g, grant_rows(g, index_, QString::fromStdString(model_.grants_filter())),
                  editable);
  refocus_by_name(top_, focused);
}

}  // namespace tavoln::ui
