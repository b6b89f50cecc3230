// The diagram tab's toolbar, canvas, context menu and actions.
#include "screens/erd/erd_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/menu/menu.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/check_box.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/erd/erd_canvas.h"
#include "screens/erd/erd_model.h"

namespace tavoln::ui {

namespace {

// Lays a toolbar over the canvas and ties both to one ErdModel. Clicks and keyboard actions go
// straight to the model and change no widget themselves. The model answers with changed(), and
// refresh() then reads the toolbar's whole state back from it, so the widgets hold no state of
// their own to keep in step. The context menu follows the same path: the model says which table it
// is open for, and sync_menu() opens, replaces or closes the popup to match.
Button* icon_button(QWidget* parent, const char* id, Icon icon, const char* tooltip,
                    std::function<void()> click) {
  auto* b = new Button(QString::fromLatin1(id), ButtonVariant::Ghost, parent);
  b->set_icon(icon).set_tooltip(QString::fromUtf8(tooltip)).on_click(std::move(click));
  return b;
}

}  // namespace

// The order matters: the model exists before the canvas that takes it, and build_toolbar() has to
// run before refresh(), which writes to the toolbar's widgets without null checks. The closing
// refresh() fills the texts and disabled states that build_toolbar() leaves blank, without waiting
// for the first changed().
ErdView::ErdView(const db::Connection& connection, std::optional<std::string> focus,
                 QWidget* parent)
    : TabView(parent), model_(new ErdModel(connection, std::move(focus), this)) {
  setObjectName(QStringLiteral("erd-view"));
  set_key_context(this, "ErdView");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("erd-toolbar"));
  bar->setFixedHeight(46);
  build_toolbar(bar);
  column->addWidget(bar);
  canvas_ = new ErdCanvas(model_, this);
  column->addWidget(canvas_, 1);
  // No focus proxy: Qt's Tab would enter the view at its proxy and pass over the toolbar's
  // controls before it. Tab meets them in their reading order, then the canvas.
  connect(model_, &ErdModel::changed, this, &ErdView::refresh);
  connect(model_, &ErdModel::view_event, this, &TabView::view_event);
  connect(model_, &ErdModel::copy_requested, this, [](const std::string& text) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(qs(text));
  });
  install_actions();
  refresh();
}

ContextMenu* ErdView::open_menu() const { return menu_; }

// With a focus table "orders" the title is "ERD: orders"; without one the tab shows the whole
// database.
std::string ErdView::tab_title() const {
  return model_->focus() ? "ERD: " + *model_->focus() : "ERD do banco";
}

// Just the focus table goes into the session entry; depth, zoom and the keys-only flag are not
// part of it.
std::optional<SessionTab> ErdView::session_tab() const { return ErdTab{model_->focus()}; }

void ErdView::focus_view() { canvas_->setFocus(); }

// The bar is 46 px high, so the border at y = 45 is its last pixel row. The toolbar layout's
// bottom margin of 1 keeps its widgets off that line; change the three numbers together.
void ErdView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRectF(0, 45, width(), 1), color(ThemeRole::Border));
}

void ErdView::build_toolbar(QWidget* bar) {
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(14, 0, 14, 1);
  row->setSpacing(6);
  row->addWidget(new IconMark(Icon::Diagram, 16, ThemeRole::SecondaryText, bar));
  row->addWidget(
      new ThemedLabel(QStringLiteral("Diagrama ER"), ThemeRole::Text, 13, QFont::DemiBold, bar));
  subject_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 12, QFont::Normal, bar);
  subject_->setObjectName(QStringLiteral("erd-subject"));
  row->addWidget(subject_);
  counts_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 12, QFont::Normal, bar);
  counts_->setObjectName(QStringLiteral("erd-counts"));
  row->addSpacing(6);
  row->addWidget(counts_);
  row->addStretch(1);

  // The depth label, number and buttons share one widget so that refresh() can hide them together
  // when there is no focus table.
  depth_group_ = new QWidget(bar);
  auto* depth_row = new QHBoxLayout(depth_group_);
  depth_row->setContentsMargins(0, 0, 0, 0);
  depth_row->setSpacing(6);
  depth_row->addWidget(new ThemedLabel(QStringLiteral("Profundidade"), ThemeRole::SecondaryText, 12,
                                       QFont::Normal, depth_group_));
  depth_less_ = icon_button(depth_group_, "erd-depth-less", Icon::Minimize,
                            "Menos tabelas vizinhas", [this] { model_->depth_less(); });
  depth_row->addWidget(depth_less_);
  depth_ = new ThemedLabel(QString(), ThemeRole::Text, 12, QFont::DemiBold, depth_group_);
  depth_->setObjectName(QStringLiteral("erd-depth"));
  depth_row->addWidget(depth_);
  depth_more_ = icon_button(depth_group_, "erd-depth-more", Icon::Plus,
                            "Mais tabelas vizinhas (as vizinhas das vizinhas)",
                            [this] { model_->depth_more(); });
  depth_row->addWidget(depth_more_);
  row->addWidget(depth_group_);

  // "Só chaves": the kit's check box with its text, a Tab stop.
  keys_only_ = new CheckBox(QStringLiteral("erd-keys-only"), false, bar);
  keys_only_->set_label(QStringLiteral("Só chaves"));
  keys_only_->take_keyboard_clicks();
  // The click just asks the model to toggle; the mark is set from keys_only() in refresh().
  connect(keys_only_, &ClickableWidget::clicked, this, [this] { model_->toggle_keys_only(); });
  row->addWidget(keys_only_);
  arrange_ = new Button(QStringLiteral("erd-arrange"), ButtonVariant::Ghost, bar);
  arrange_->set_label(QStringLiteral("Organizar")).on_click([this] { model_->rearrange(); });
  row->addWidget(arrange_);
  fit_ = icon_button(bar, "erd-fit", Icon::Expand, "Ajustar à tela (Ctrl+0)",
                     [this] { model_->fit_view(true); });
  row->addWidget(fit_);
  // Zooming out multiplies by the reciprocal of the zoom-in step, so one step each way cancels
  // out.
  zoom_out_ =
      icon_button(bar, "erd-zoom-out", Icon::Minimize, "Diminuir o zoom (Ctrl+−, ou Ctrl+roda)",
                  [this] { model_->zoom_by(1.0f / db::kErdZoomStep); });
  row->addWidget(zoom_out_);
  zoom_reset_ = new Button(QStringLiteral("erd-zoom-reset"), ButtonVariant::Ghost, bar);
  // The reset is a relative zoom too: at 0.5 the factor is 1 / 0.5 = 2, which gives 1.0.
  zoom_reset_->set_tooltip(QStringLiteral("Voltar para 100%")).on_click([this] {
    model_->zoom_reset();
  });
  row->addWidget(zoom_reset_);
  zoom_in_ = icon_button(bar, "erd-zoom-in", Icon::Plus, "Aumentar o zoom (Ctrl+=, ou Ctrl+roda)",
                         [this] { model_->zoom_by(db::kErdZoomStep); });
  row->addWidget(zoom_in_);
  reload_ = icon_button(bar, "erd-reload", Icon::Refresh, "Ler a estrutura do banco de novo",
                        [this] { model_->load(); });
  row->addWidget(reload_);
}

// The actions are bound to this view and make the same model calls as the buttons, without looking
// at whether a button is disabled.
void ErdView::install_actions() {
  ActionRegistry& registry = host().action_registry();
  registry.register_on(this, "erd::ZoomIn", [this] { model_->zoom_by(db::kErdZoomStep); });
  registry.register_on(this, "erd::ZoomOut", [this] { model_->zoom_by(1.0f / db::kErdZoomStep); });
  registry.register_on(this, "erd::FitView", [this] { model_->fit_view(true); });
  registry.register_on(this, "erd::ClearSelection", [this] { model_->clear_selection(); });
}

// Runs on each changed(), whatever the cause, so it must stay cheap and must not call anything on
// the model that emits changed() unconditionally.
void ErdView::refresh() {
  const ErdModel& m = *model_;
  subject_->setText(qs(shown_name(m.subject())));
  const auto counts = m.counts_text();
  counts_->setVisible(counts.has_value());
  if (counts) counts_->setText(qs(*counts));
  depth_group_->setVisible(m.focus().has_value());
  depth_->setText(QString::number(qulonglong(m.depth())));
  // Depth 1 is the smallest neighbourhood, so "less" works from 2 up; "more" depends on whether
  // the graph has tables beyond the present depth.
  depth_less_->set_disabled(m.depth() < 2);
  depth_more_->set_disabled(!m.more_beyond());
  keys_only_->set_checked(m.keys_only());
  // The boxes are empty before the first placement and while a large layout runs, and there is
  // nothing to arrange or fit then.
  arrange_->set_tooltip(qs(m.arrange_tooltip())).set_disabled(m.boxes().empty());
  fit_->set_disabled(m.boxes().empty());
  zoom_out_->set_disabled(m.zoom() <= db::kErdMinZoom);
  zoom_in_->set_disabled(m.zoom() >= db::kErdMaxZoom);
  zoom_reset_->set_label(qs(m.zoom_text()));
  reload_->set_disabled(m.loading());
  sync_menu();
}

// Brings the popup in line with the model's context_menu(): none wanted closes it, the same table
// leaves it alone, another table replaces it.
void ErdView::sync_menu() {
  const auto& want = model_->context_menu();
  if (!want) {
    if (menu_) menu_->close_menu();
    menu_table_.reset();
    return;
  }
  // changed() also arrives for reasons unrelated to the menu; without this return each one would
  // rebuild the popup under the pointer.
  if (menu_ && menu_table_ == want->table) return;
  if (menu_) {
    ContextMenu* old = menu_;
    menu_ = nullptr;
    old->close_menu();
  }
  // Copied by value because the entries run later, when the model's context_menu() may already be
  // empty.
  const std::size_t table = want->table;
  std::vector<MenuItem> items;
  for (ErdModel::MenuCommand c : model_->menu_commands(table)) {
    auto run = [this, table, c] { model_->run_menu_command(table, c); };
    switch (c) {
      case ErdModel::MenuCommand::OpenTable:
        items.push_back(MenuItem::action("Abrir dados", run, Icon::Table));
        break;
      case ErdModel::MenuCommand::OpenDiagram:
        items.push_back(MenuItem::action("Diagrama desta tabela", run, Icon::Diagram));
        break;
      case ErdModel::MenuCommand::Separator: items.push_back(MenuItem::separator()); break;
      case ErdModel::MenuCommand::CopyName:
        items.push_back(MenuItem::action("Copiar nome", run, Icon::Copy));
        break;
    }
  }
  menu_table_ = table;
  // The popup is made on the window, not on this view, so its close callback may come after the
  // view is gone; the QPointer is null then.
  QPointer<ErdView> self(this);
  menu_ = new ContextMenu(window(), want->window_pos.toPoint(), std::move(items), 210, [self] {
    if (!self) return;
    // The members are cleared before the model is told, so a refresh caused by dismiss_menu()
    // finds no popup to close. Without dismiss_menu() the model would still want the menu, and the
    // next refresh would open it again.
    self->menu_table_.reset();
    self->menu_ = nullptr;
    self->model_->dismiss_menu();
  });
}

}  // namespace tavoln::ui
