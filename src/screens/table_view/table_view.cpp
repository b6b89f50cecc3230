// The table tab's widgets over its model.
#include "screens/table_view/table_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/data_grid/data_grid.h"
#include "components/filter_bar/filter_bar.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"
#include "db/schema/model.h"

namespace tavoln::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A fixed-height row on a themed background with a 1 px line at its top or bottom edge, and
// optionally the warning dot of pending changes at its left.
class BarFrame : public QWidget {
 public:
  BarFrame(int height, ThemeRole background, ThemeRole line, bool line_on_top, bool dot,
           QWidget* parent)
      : QWidget(parent),
        background_(background),
        line_(line),
        line_on_top_(line_on_top),
        dot_(dot) {
    if (height > 0) setFixedHeight(height);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(dot ? 30 : 12, 0, 12, 0);
    layout_->setSpacing(10);
  }
  QHBoxLayout* row() { return layout_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color(background_));
    p.fillRect(QRect(0, line_on_top_ ? 0 : height() - 1, width(), 1), color(line_));
    if (dot_) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(slot::warning));
      p.drawEllipse(QRectF(12, (height() - 8) / 2.0, 8, 8));
    }
  }

 private:
  ThemeRole background_;
  ThemeRole line_;
  bool line_on_top_;
  bool dot_;
  QHBoxLayout* layout_ = nullptr;
};

// Whether the loaded rows can be named again: a primary key or a free SQLite row id.
bool table_has_row_names(const db::TableStructure& s) {
  return !db::primary_key_columns(s.columns).empty() || db::sqlite_rowid_alias(s).has_value();
}

}  // namespace

db::QualifiedName table_name_for(db::DbKind dialect, const std::string& table) {
  return db::relation_of_display_name(table, dialect);
}

TabView* new_table_tab(const db::Connection& connection, const std::string& table, bool is_view) {
  const db::DbKind dialect = db::connection_dialect(connection);
  auto* view = new TableView(connection, table_name_for(dialect, table), is_view);
  return view;
}

TableView::TableView(db::Connection connection, db::QualifiedName table, bool is_view,
                     std::vector<std::string> hidden_columns, QWidget* parent)
    : TabView(parent) {
  set_key_context(this, "TableView");
  const db::DbKind dialect = db::connection_dialect(connection);
  title_ = dialect == db::DbKind::Postgres ? db::display_qualified_name(table) : table.name;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  filter_ = new FilterBar(dialect, this);

  auto* error_bar = new BarFrame(0, slot::danger_soft, ThemeRole::DangerMedium, false, false, this);
  error_bar->row()->setContentsMargins(14, 10, 14, 10);
  error_ = new ThemedLabel(QString(), slot::text_primary, 12, QFont::Normal, error_bar);
  error_->setFont(mono_font(12));
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* dismiss = new Button(QStringLiteral("dismiss-error"), ButtonVariant::Ghost, error_bar);
  dismiss->set_icon(Icon::Close).set_large(true).on_click([this] { model_->dismiss_error(); });
  error_bar->row()->addWidget(error_, 1);
  error_bar->row()->addWidget(dismiss, 0, Qt::AlignTop);
  error_bar_ = error_bar;
  error_bar_->hide();

  grid_ = new DataGrid(this);

  auto* pending = new BarFrame(44, slot::bg_surface, slot::border_strong, true, true, this);
  pending_count_ = new ThemedLabel(QString(), slot::text_primary, 13, QFont::Normal, pending);
  pending->row()->addWidget(pending_count_);
  pending->row()->addWidget(new ThemedLabel(QStringLiteral("nada é gravado até você aplicar"),
                                            slot::text_muted, 12, QFont::Normal, pending));
  pending->row()->addStretch(1);
  pending->row()->addWidget(kbd(QStringLiteral("Esc")));
  discard_ = new Button(QStringLiteral("discard"), ButtonVariant::Bordered, pending);
  discard_->set_label(QStringLiteral("Descartar"))
      .set_icon(Icon::Undo)
      .set_large(true)
      .set_tooltip(QStringLiteral("Descartar todas as alterações (Esc)"))
      .on_click([this] { model_->discard_changes(); });
  pending->row()->addWidget(discard_);
  apply_ = new Button(QStringLiteral("apply"), ButtonVariant::Accent, pending);
  apply_->set_label(QStringLiteral("Aplicar")).set_icon(Icon::Save).set_large(true).on_click([this] {
    model_->save_changes();
  });
  pending->row()->addSpacing(4);
  pending->row()->addWidget(apply_);
  pending_bar_ = pending;
  pending_bar_->hide();

  auto* status = new BarFrame(28, slot::bg_panel, slot::border, true, false, this);
  status_left_ = new ThemedLabel(QString(), slot::text_muted, 11.5, QFont::Normal, status);
  load_ms_ = new ThemedLabel(QString(), slot::text_muted, 11.5, QFont::Normal, status);
  status_size_ = new ThemedLabel(QString(), slot::text_muted, 11.5, QFont::Normal, status);
  status->row()->addWidget(status_left_);
  status->row()->addStretch(1);
  status->row()->addWidget(load_ms_);
  status->row()->addWidget(status_size_);

  layout->addWidget(filter_);
  layout->addWidget(error_bar_);
  layout->addWidget(grid_, 1);
  layout->addWidget(pending_bar_);
  layout->addWidget(status);
  filter_->add_condition(false);

  model_ = std::make_unique<TableViewModel>(std::move(connection), std::move(table), is_view,
                                            grid_->model(), std::move(hidden_columns));
  connect(model_.get(), &TableViewModel::changed, this, &TableView::sync);
  connect(model_.get(), &TableViewModel::view_event, this, &TabView::view_event);
  connect(model_.get(), &TableViewModel::filter_columns_changed, this, [this] {
    std::vector<db::FilterColumn> columns;
    for (const std::string& name : model_->filter_columns()) columns.push_back({name});
    filter_->set_columns(std::move(columns));
  });
  connect(model_.get(), &TableViewModel::filter_condition_set, this,
          [this](const std::string& column, db::FilterOp op, const std::string& value,
                 const std::string& where) {
            FilterSnapshot one;
            one.rows.push_back(FilterRow{column, op, value});
            one.applied = where;
            filter_->restore(one);
          });
  connect(model_.get(), &TableViewModel::filter_restored, this,
          [this](const FilterSnapshot& snapshot) { filter_->restore(snapshot); });
  connect(model_.get(), &TableViewModel::focus_grid_requested, this, [this] { grid_->setFocus(); });
  connect(filter_, &FilterBar::apply_requested, this,
          [this](std::optional<std::string> where) { model_->apply_where(std::move(where)); });
  connect(filter_, &FilterBar::dismissed, this, [this] { grid_->setFocus(); });
  install_actions();
  model_->load_page(model_->page_rows(), false);
}

TableView::~TableView() = default;

void TableView::focus_view() { grid_->setFocus(); }

void TableView::reload_rows(bool /*reset*/) { model_->load_page(model_->page_rows(), false); }

void TableView::install_actions() {
  KitEnv* env = kit_env();
  if (!env) return;
  ActionRegistry& registry = env->actions();
  registry.register_on(this, "table_view::RefreshData", [this] { model_->refresh(); });
  registry.register_on(this, "table_view::FocusFilter", [this] {
    if (!model_->structure_mode()) filter_->focus();
  });
  registry.register_on(this, "table_view::SaveChanges", [this] { model_->save_changes(); });
  registry.register_on(this, "table_view::DiscardChanges", [this] {
    // Nothing to discard: Escape belongs to the views around the tab.
    if (!model_->discard_action()) {
      if (KitEnv* e = kit_env(); e && parentWidget())
        e->actions().trigger(parentWidget(), "table_view::DiscardChanges");
    }
  });
}

QString TableView::status_left() const {
  const TableViewModel& m = *model_;
  std::vector<std::string> parts;
  parts.push_back(fmt::format("{} {}", m.is_view() ? "view (somente leitura)" : "tabela", title_));
  if (const auto& sort = m.sort())
    parts.push_back(fmt::format("· ordenado por {} {}", sort->first, sort->second ? "↓" : "↑"));
  if (m.applied_where()) parts.emplace_back("· filtrado");
  const std::size_t hidden = m.hidden_columns().size();
  if (hidden > 0) {
    const char* s = hidden == 1 ? "" : "s";
    parts.push_back(fmt::format("· {} coluna{} oculta{}", hidden, s, s));
  }
  if (!m.is_view()) {
    if (m.read_only()) parts.emplace_back("· conexão somente leitura");
    else if (m.structure() && !table_has_row_names(*m.structure()))
      parts.emplace_back("· sem chave primária: somente leitura");
    else parts.emplace_back("· duplo clique ou Enter para editar");
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "  ") + part;
  return qs(out);
}

QString TableView::status_size() const { return status_size_->text(); }

QString TableView::pending_text() const {
  return pending_bar_->isHidden() ? QString() : pending_count_->text();
}

QString TableView::error_text() const {
  return error_bar_->isHidden() ? QString() : error_->text();
}

void TableView::sync() {
  filter_->set_applied(model_->applied_where());
  const auto& error = model_->error();
  error_->setText(error ? qs(*error) : QString());
  error_bar_->setVisible(error.has_value());

  const std::size_t n = grid_->model().pending_edit_counts();
  pending_count_->setText(
      qs(fmt::format("{} alteraç{} pendente{}", n, n == 1 ? "ão" : "ões", n == 1 ? "" : "s")));
  pending_bar_->setVisible(n > 0);
  discard_->set_disabled(model_->saving());
  apply_->set_disabled(model_->saving());

  status_left_->setText(status_left());
  const auto& ms = model_->last_load_ms();
  load_ms_->setText(ms ? qs(fmt::format("{} ms", *ms)) : QString());
  load_ms_->setVisible(ms.has_value());
  status_size_->setText(qs(model_->status_text()));
  grid_->refresh();
}

}  // namespace tavoln::ui
