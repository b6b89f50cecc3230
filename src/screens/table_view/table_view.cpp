// The table tab's widgets over its model.
#include "screens/table_view/table_view.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/data_grid/cell_files.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_editor.h"
#include "components/filter_bar/filter_bar.h"
#include "components/toast/toast_layer.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/file_dialog.h"
#include "components/ui/kit_env.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/messages.h"
#include "db/open.h"
#include "db/schema/model.h"
#include "host/host.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// A fixed-height row on a themed background with a 1 px line at its top or bottom edge, and
// optionally the warning dot of pending changes at its left.
class BarFrame : public QWidget {
 public:
  // A height of 0 means no fixed height. The dot is only painted, it is not a widget, so the
  // layout has to leave room for it through the left margin.
  BarFrame(int height, ThemeRole background, ThemeRole line, bool line_on_top, bool dot,
           QWidget* parent)
      : QWidget(parent),
        background_(background),
        line_(line),
        line_on_top_(line_on_top),
        dot_(dot) {
    // The error bar passes 0 so that a long message can wrap and make the bar taller.
    if (height > 0) setFixedHeight(height);
    layout_ = new QHBoxLayout(this);
    // The dot is painted from x = 12 to x = 20, so a left margin of 30 leaves 10 px between it and
    // the first widget, the same as the spacing between widgets.
    layout_->setContentsMargins(dot ? 30 : 12, 0, 12, 0);
    layout_->setSpacing(10);
  }
  QHBoxLayout* row() { return layout_; }

 protected:
  // The roles are turned into colours at paint time, so a theme change needs a repaint and no
  // stored colour has to be updated.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color(background_));
    // With the line at the bottom of the 46 px toolbar it is drawn at y = 45, the last row inside
    // the widget.
    p.fillRect(QRect(0, line_on_top_ ? 0 : height() - 1, width(), 1), color(line_));
    if (dot_) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(ThemeRole::Warning));
      // Centred vertically: in the 44 px pending bar the top is (44 - 8) / 2 = 18, so the dot
      // covers 18 to 26.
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

// One line that ends in an ellipsis when its room is too narrow.
class ElidedLabel : public ThemedLabel {
 public:
  using ThemedLabel::ThemedLabel;
  // A minimum width of 0 lets the layout squeeze the label below the width of its text. With the
  // inherited hint the text would hold the panel wide and the ellipsis could not appear.
  QSize minimumSizeHint() const override { return {0, ThemedLabel::minimumSizeHint().height()}; }

 protected:
  // The text is shortened for the width at hand during painting, and text() keeps the whole
  // string, so a wider panel shows more again without setting the text anew.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color(role()));
    p.setFont(font());
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, r.width()));
  }
};

// The panel's read-only text, its colours read at paint time like the kit's labels.
class PanelText : public QPlainTextEdit {
 public:
  explicit PanelText(QWidget* parent) : QPlainTextEdit(parent) {
    setViewportMargins(14, 0, 14, 12);
  }

 protected:
  // The palette is changed only when a colour differs. Setting it asks for another repaint, so
  // doing it on each paint could keep the widget repainting without end.
  void paintEvent(QPaintEvent* event) override {
    const QColor base = color(ThemeRole::Surface);
    const QColor text = color(ThemeRole::SecondaryText);
    if (palette().color(QPalette::Base) != base || palette().color(QPalette::Text) != text) {
      QPalette p = palette();
      p.setColor(QPalette::Base, base);
      p.setColor(QPalette::Text, text);
      setPalette(p);
    }
    QPlainTextEdit::paintEvent(event);
  }
};

// Whether the loaded rows can be named again: a primary key or a free SQLite row id.
bool table_has_row_names(const db::TableStructure& s) {
  // The row buttons in sync() and the status bar's hint both ask this, so they agree on whether
  // rows can be edited.
  return !db::primary_key_columns(s.columns).empty() || db::sqlite_rowid_alias(s).has_value();
}

}  // namespace

db::QualifiedName table_name_for(db::DbKind dialect, const std::string& table) {
  return db::relation_of_display_name(table, dialect);
}

// Hidden columns are looked up under `table`, while the tab stores them under its own title. Both
// have to give the same name for one table, or the stored choice is not found again. The tab is
// made without a parent, so the caller takes it over.
TabView* new_table_tab(const db::Connection& connection, const std::string& table, bool is_view) {
  const db::DbKind dialect = db::connection_dialect(connection);
  std::vector<std::string> hidden;
  const DbPrefs prefs =
      find_db_prefs(host().prefs_store().entries, db::connection_identity(connection));
  // No entry for the table leaves the list empty, and the tab starts with no column hidden.
  if (auto it = prefs.hidden_columns.find(table); it != prefs.hidden_columns.end())
    hidden = it->second;
  return new TableView(connection, table_name_for(dialect, table), is_view, std::move(hidden));
}

// The order of the steps matters: the grid exists before the model that refers to it, the widgets
// exist before the model's signals are connected, and sync() comes last because it touches nearly
// all of them.
TableView::TableView(db::Connection connection, db::QualifiedName table, bool is_view,
                     std::vector<std::string> hidden_columns, QWidget* parent)
    : TabView(parent) {
  prefs_store_ = &host().prefs_store();
  set_key_context(this, "TableView");
  const db::DbKind dialect = db::connection_dialect(connection);
  // Only PostgreSQL puts the schema in the title. The title is also the key for hidden columns and
  // the table name in the saved session and in the tab's events, so changing its form would cut
  // the tab off from what was stored before.
  title_ = dialect == db::DbKind::Postgres ? db::display_qualified_name(table) : table.name;

  auto* layout = new QVBoxLayout(this);
  layout_ = layout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolbar_ = build_toolbar();
  filter_ = new FilterBar(dialect, this);

  auto* error_bar =
      new BarFrame(0, ThemeRole::DangerSoft, ThemeRole::DangerMedium, false, false, this);
  // Replaces the margins of the fixed-height bars, which have none above and below: this bar's
  // height comes from its text.
  error_bar->row()->setContentsMargins(14, 10, 14, 10);
  error_ = new ThemedLabel(QString(), ThemeRole::Text, 12, QFont::Normal, error_bar);
  error_->setFont(mono_font(12));
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* dismiss = new Button(QStringLiteral("dismiss-error"), ButtonVariant::Ghost, error_bar);
  dismiss->set_icon(Icon::Close).set_large(true).on_click([this] { model_->dismiss_error(); });
  error_bar->row()->addWidget(error_, 1);
  error_bar->row()->addWidget(dismiss, 0, Qt::AlignTop);
  error_bar_ = error_bar;
  // Stays hidden until sync() finds an error in the model.
  error_bar_->hide();

  // Made before the model, which keeps a reference to this grid's data model and installs its
  // event sink there. The grid must therefore live longer than the model.
  grid_ = new DataGrid(this);
  // The first page is read while the rest of the tab is built; its answer comes through the
  // event loop, after the constructor.
  model_ = std::make_unique<TableViewModel>(std::move(connection), std::move(table), is_view,
                                            grid_->model(), std::move(hidden_columns));
  // The `changed` signal emitted in here has no listener yet; the sync() at the end of the
  // constructor shows the loading state instead.
  model_->load_page(model_->page_rows(), false);

  auto* pending =
      new BarFrame(44, ThemeRole::RaisedSurface, ThemeRole::StrongBorder, true, true, this);
  pending_count_ = new ThemedLabel(QString(), ThemeRole::Text, 13, QFont::Normal, pending);
  pending->row()->addWidget(pending_count_);
  pending->row()->addWidget(new ThemedLabel(QStringLiteral("nada é gravado até você aplicar"),
                                            ThemeRole::MutedText, 12, QFont::Normal, pending));
  pending->row()->addStretch(1);
  saving_dots_ = loading_dots(QStringLiteral("saving"));
  saving_dots_->setParent(pending);
  saving_dots_->hide();
  pending->row()->addWidget(saving_dots_);
  copy_sql_ = new Button(QStringLiteral("copy-sql"), ButtonVariant::Ghost, pending);
  copy_sql_->set_label(QStringLiteral("Copiar SQL"))
      .set_icon(Icon::Copy)
      .set_large(true)
      .on_click([this] { model_->copy_changes_sql(); });
  pending->row()->addWidget(copy_sql_);
  pending->row()->addWidget(kbd(QStringLiteral("Esc")));
  discard_ = new Button(QStringLiteral("discard"), ButtonVariant::Bordered, pending);
  discard_->set_label(QStringLiteral("Descartar"))
      .set_icon(Icon::Undo)
      .set_large(true)
      .set_tooltip(QStringLiteral("Descartar todas as alterações (Esc)"))
      .on_click([this] {
        // The focus moves first: once nothing is pending, sync() hides this bar, and a button
        // hidden while it holds the focus would pass it on to some other widget.
        grid_->setFocus(Qt::OtherFocusReason);
        model_->discard_changes();
      });
  pending->row()->addWidget(discard_);
  apply_ = new Button(QStringLiteral("apply"), ButtonVariant::Accent, pending);
  apply_->set_label(QStringLiteral("Aplicar")).set_icon(Icon::Save).set_large(true).on_click([this] {
    // The keyboard goes back to the rows: the button is disabled while the save runs, which
    // would hand it to the next widget (the filter box), and a refused save is fixed there.
    grid_->setFocus(Qt::OtherFocusReason);
    model_->save_changes();
  });
  pending->row()->addSpacing(4);
  // The key is looked up once, while the tab is built. With no key bound to the action no hint is
  // made and save_key_ stays null.
  if (auto key = shortcut_label("save-changes", current_keybindings())) {
    save_key_ = kbd(QString::fromStdString(*key));
    save_key_->setParent(pending);
    pending->row()->addWidget(save_key_);
  }
  pending->row()->addWidget(apply_);
  pending_bar_ = pending;
  pending_bar_->hide();
  keep_toasts_above(pending_bar_);

  auto* status = new BarFrame(28, ThemeRole::Surface, ThemeRole::Border, true, false, this);
  status_left_ = new ThemedLabel(QString(), ThemeRole::MutedText, 11.5, QFont::Normal, status);
  load_ms_ = new ThemedLabel(QString(), ThemeRole::MutedText, 11.5, QFont::Normal, status);
  status_size_ = new ThemedLabel(QString(), ThemeRole::MutedText, 11.5, QFont::Normal, status);
  status->row()->addWidget(status_left_);
  // The stretch splits the bar: the description stays at the left, while the loading dots, the
  // time and the size are pushed to the right.
  status->row()->addStretch(1);
  table_loading_ = loading_dots(QStringLiteral("table-loading"));
  table_loading_->setParent(status);
  table_loading_->hide();
  status->row()->addWidget(table_loading_);
  status->row()->addWidget(load_ms_);
  status->row()->addWidget(status_size_);

  layout->addWidget(toolbar_);
  layout->addWidget(filter_);
  layout->addWidget(error_bar_);
  // The grid takes all the height the bars leave. The structure box is later inserted right behind
  // it with the same stretch.
  layout->addWidget(grid_, 1);
  layout->addWidget(pending_bar_);
  layout->addWidget(status);

  // The model calls this from load_structure() when it has no structure grid yet, so the panel
  // exists before the answer arrives, whoever started the read.
  model_->set_structure_grid_maker([this] { ensure_structure_panel(); });
  // The model's state reaches the widgets through this one signal. A model method that changes
  // something visible without emitting it leaves the tab out of date until the next redraw.
  connect(model_.get(), &TableViewModel::changed, this, &TableView::sync);
  connect(model_.get(), &TableViewModel::hidden_columns_changed, this,
          &TableView::store_hidden_columns_of_table);
  connect(model_.get(), &TableViewModel::view_event, this, &TabView::view_event);
  connect(model_.get(), &TableViewModel::filter_columns_changed, this,
          [this] { filter_->set_columns(model_->filter_columns()); });
  // The model loads the filtered rows itself in apply_filter(); this makes the filter bar show the
  // condition that is being applied.
  connect(model_.get(), &TableViewModel::filter_condition_set, this,
          [this](const std::string& column, db::FilterOp op, const std::string& value,
                 const std::string& where) {
            filter_->set_quick_filter(FilterRow{column, op, value}, where);
          });
  connect(model_.get(), &TableViewModel::filter_restored, this,
          [this](const FilterSnapshot& snapshot) { filter_->restore(snapshot); });
  connect(model_.get(), &TableViewModel::focus_grid_requested, this, [this] { grid_->setFocus(); });
  // No value means that the filter is taken off, and the model then reads the table without a
  // condition.
  connect(filter_, &FilterBar::apply_requested, this,
          [this](std::optional<std::string> where) { model_->apply_where(std::move(where)); });
  connect(filter_, &FilterBar::dismissed, this, [this] { grid_->setFocus(); });
  connect(model_.get(), &TableViewModel::save_cell_requested, this,
          &TableView::ask_where_to_save_cell);
  // Comes after the whole value of a cell has been read and put into the grid, so the editor opens
  // on the complete value.
  connect(model_.get(), &TableViewModel::edit_cell_requested, this,
          [this](RowRef row, std::size_t column, bool in_window) {
            grid_->editor().begin_edit(row, column, std::nullopt, in_window);
          });
  install_actions();
  // Brings the widgets in line with the model, whose first page is already being read.
  sync();
}

// The dialog answers through a callback, so the row index may be used long after the request.
// save_cell_to_file() checks its range again at that time.
void TableView::ask_where_to_save_cell(const std::string& column, std::size_t row) {
  ask_save_path(this, save_start_folder(last_save_folder_),
                model_->cell_file_suggestion(column, row),
                [this, column, row](std::filesystem::path path, std::string shown) {
                  // Has to come before the next line, which moves the path away. The folder is
                  // remembered only once a path was chosen.
                  last_save_folder_ = path.parent_path();
                  model_->save_cell_to_file(std::move(path), std::move(shown), row, column);
                });
}

// The members go before the child widgets, which Qt deletes in the base class. The model can
// therefore still detach its event sink from the grid in its own destructor.
TableView::~TableView() = default;

// Runs before the grid and the model exist. The handlers reach them through `this` at the time of
// a click, so nothing in here may use them directly.
QWidget* TableView::build_toolbar() {
  auto* bar = new BarFrame(46, ThemeRole::Surface, ThemeRole::Border, false, false, this);
  QHBoxLayout* row = bar->row();
  QWidget* modes = choice_track();
  modes->setParent(bar);
  mode_data_ = new Button(QStringLiteral("mode-data"), ButtonVariant::Ghost, modes);
  mode_data_->set_label(QStringLiteral("Dados"))
      .set_icon(Icon::Table)
      .set_large(true)
      .on_click([this] { model_->set_structure_mode(false); });
  mode_structure_ = new Button(QStringLiteral("mode-structure"), ButtonVariant::Ghost, modes);
  mode_structure_->set_label(QStringLiteral("Estrutura"))
      .set_icon(Icon::Columns)
      .set_large(true)
      .on_click([this] { model_->set_structure_mode(true); });
  modes->layout()->addWidget(mode_data_);
  modes->layout()->addWidget(mode_structure_);
  row->addWidget(modes);
  row->addStretch(1);

  // Buttons appear in the order of these calls. The id becomes the name under which button() finds
  // them, so it has to stay unique within the tab.
  auto button = [bar, row](const char* id, ButtonVariant variant, Icon icon) {
    auto* b = new Button(QString::fromLatin1(id), variant, bar);
    b->set_icon(icon);
    row->addWidget(b);
    return b;
  };
  edit_structure_ = button("edit-structure", ButtonVariant::Bordered, Icon::Pencil);
  edit_structure_->set_label(QStringLiteral("Editar estrutura")).on_click([this] {
    // Sends the title, which is the workspace's name for the table, with the schema where there is
    // one.
    emit view_event(view_event::EditStructure{title_});
  });
  save_as_query_ = button("save-as-query", ButtonVariant::Ghost, Icon::Save);
  save_as_query_->on_click([this] { model_->open_as_query(); });
  create_view_ = button("create-view", ButtonVariant::Ghost, Icon::View);
  create_view_->on_click([this] { model_->create_view_from_query(); });
  columns_ = button("columns-filter", ButtonVariant::Ghost, Icon::Columns);
  columns_->set_tooltip(QStringLiteral("Escolher quais colunas aparecem na grade"))
      .set_label(QStringLiteral("Colunas"))
      .on_click([this] { grid_->open_column_chooser(); });
  add_row_ = button("add-row", ButtonVariant::Bordered, Icon::Plus);
  add_row_->set_label(QStringLiteral("Linha"))
      .set_tooltip(QStringLiteral("Nova linha (Insert)"))
      .on_click([this] { grid_->add_row(); });
  delete_row_ = button("delete-row", ButtonVariant::Ghost, Icon::Trash);
  delete_row_->set_tooltip(QStringLiteral("Excluir a linha selecionada (Delete)")).on_click([this] {
    grid_->toggle_delete_selected();
  });
  refresh_ = button("refresh-data", ButtonVariant::Ghost, Icon::Refresh);
  // Like the save key, the shortcut in this tooltip is the one bound when the tab was built.
  refresh_
      ->set_tooltip(qs(label_with_shortcut("Recarregar", "refresh-data", current_keybindings())))
      .on_click([this] { model_->refresh(); });
  return bar;
}

// Builds the widgets without content: the rows come from the model's structure read, and the
// panel's text and selected button from sync(). The box is not in the tab's layout until
// ensure_structure_panel() puts it there.
QWidget* TableView::build_structure_panel() {
  auto* box = new QWidget(this);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  structure_grid_ = new DataGrid(box);
  structure_grid_->setObjectName(QStringLiteral("structure-grid"));
  column->addWidget(structure_grid_, 1);

  auto* panel = new BarFrame(260, ThemeRole::Surface, ThemeRole::Border, true, false, box);
  panel->setObjectName(QStringLiteral("ddl-panel"));
  auto* panel_column = new QVBoxLayout;
  panel_column->setContentsMargins(0, 0, 0, 0);
  panel_column->setSpacing(0);
  // The top margin of 1 keeps the content off the line that BarFrame paints at y = 0; with a
  // margin of 0 the header and the text would start on top of it.
  panel->row()->setContentsMargins(0, 1, 0, 0);
  panel->row()->addLayout(panel_column);

  auto* header = new QWidget(panel);
  header->setFixedHeight(42);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(12, 0, 12, 0);
  header_row->setSpacing(10);
  QWidget* modes = choice_track();
  modes->setParent(header);
  view_ddl_ = new Button(QStringLiteral("view-ddl"), ButtonVariant::Ghost, modes);
  // Panel mode 0 is the DDL and mode 1 is the summary for AI chats. sync() and copy_panel_text()
  // use the same numbers.
  view_ddl_->set_label(QStringLiteral("DDL")).set_icon(Icon::Code).set_large(true).on_click([this] {
    model_->set_ddl_panel_mode(0);
  });
  view_llm_ = new Button(QStringLiteral("view-llm"), ButtonVariant::Ghost, modes);
  view_llm_->set_label(QStringLiteral("Para IA"))
      .set_icon(Icon::Sparkles)
      .set_large(true)
      .on_click([this] { model_->set_ddl_panel_mode(1); });
  modes->layout()->addWidget(view_ddl_);
  modes->layout()->addWidget(view_llm_);
  header_row->addWidget(modes);
  // Takes the room between the switch and the copy button, and shortens its text when that is not
  // enough.
  ddl_hint_ = new ElidedLabel(QString(), ThemeRole::MutedText, 12, QFont::Normal, header);
  ddl_hint_->setObjectName(QStringLiteral("ddl-hint"));
  header_row->addWidget(ddl_hint_, 1);
  auto* copy = new Button(QStringLiteral("copy-ddl"), ButtonVariant::Bordered, header);
  copy->set_label(QStringLiteral("Copiar")).set_icon(Icon::Copy).set_large(true).on_click([this] {
    model_->copy_panel_text();
  });
  header_row->addWidget(copy);
  panel_column->addWidget(header);

  ddl_text_ = new PanelText(panel);
  ddl_text_->setObjectName(QStringLiteral("ddl-text"));
  ddl_text_->setReadOnly(true);
  ddl_text_->setFrameShape(QFrame::NoFrame);
  ddl_text_->setFont(mono_font(12.5));
  // Long lines of DDL wrap at the panel's width, so there is no need to scroll sideways.
  ddl_text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  panel_column->addWidget(ddl_text_, 1);
  column->addWidget(panel);
  return box;
}

// Can be called as often as needed: after the first time it returns at once. sync(), the model and
// the accessors all rely on that.
void TableView::ensure_structure_panel() {
  if (structure_box_) return;
  structure_box_ = build_structure_panel();
  structure_box_->hide();
  // Placed directly after the data grid with the same stretch. sync() shows one of the two at a
  // time, so the one shown fills the middle of the tab.
  layout_->insertWidget(layout_->indexOf(grid_) + 1, structure_box_, 1);
  // From here on the model can fill the structure grid. load_structure() makes sure that this has
  // happened before its job starts.
  model_->set_structure_grid(structure_grid_->model());
}

// Searches all descendants, so buttons of the structure panel such as "view-ddl" are found only
// once the panel has been built.
Button* TableView::button(const char* id) const {
  return findChild<Button*>(QString::fromLatin1(id));
}

// Before the first switch to structure mode there is no text widget, and the answer is an empty
// string.
QString TableView::ddl_shown() const { return ddl_text_ ? ddl_text_->toPlainText() : QString(); }

void TableView::focus_view() {
  if (model_->structure_mode()) structure_grid().setFocus();
  else grid_->setFocus();
}

void TableView::reload_rows(bool reset) {
  // The table may have changed under the tab: the sort goes (its column may be gone) and the
  // structure is read again where it shows.
  if (reset) {
    // The sort must be cleared before load_page() below, which copies it into its request.
    model_->clear_sort();
    // A tab showing its rows does not read the structure now; with the mark taken back, the next
    // switch to structure mode does.
    model_->reset_structure_requested();
    if (model_->structure_mode()) model_->load_structure();
  }
  // The last argument marks a reload: the table's structure is read afresh, and a filter on a
  // vanished column is dropped instead of failing. The read starts again at the first page.
  model_->load_page(model_->page_rows(), false, true);
}

void TableView::reload_after_restore() { reload_rows(true); }

// The state has two sources: what is typed in the filter bar lives in the widget, while the
// applied filter, the sort and the mode live in the model. The two filters can differ while a
// condition has not been applied.
std::optional<TableViewState> TableView::table_state() const {
  return model_->state(filter_->snapshot());
}

std::optional<SessionTab> TableView::session_tab() const {
  return SessionTab{TableTab{title_, model_->is_view(), model_->state(filter_->snapshot())}};
}

void TableView::restore_table_state(const TableViewState& state) { model_->restore_state(state); }

// Stored per table under the workspace's name for it; the file is written in the background.
void TableView::store_hidden_columns_of_table(const std::vector<std::string>& names) {
  if (!prefs_store_) return;
  DbPrefsStore& store = *prefs_store_;
  // The entries in memory change first and are then handed over whole for writing, so a tab opened
  // right afterwards already finds the new choice.
  store_hidden_columns(store.entries, db::connection_identity(model_->connection()), title_, names);
  save_db_prefs(store.path, store.entries);
}

// Without a kit environment the tab works with its buttons alone, as no keyboard action is
// registered.
void TableView::install_actions() {
  KitEnv* env = kit_env();
  if (!env) return;
  ActionRegistry& registry = env->actions();
  registry.register_on(this, "table_view::RefreshData", [this] { model_->refresh(); });
  // In structure mode the filter bar is hidden, so the key does nothing there.
  registry.register_on(this, "table_view::FocusFilter", [this] {
    if (!model_->structure_mode()) filter_->focus();
  });
  registry.register_on(this, "table_view::SaveChanges", [this] { model_->save_changes(); });
  registry.register_on(this, "table_view::UndoDiscard", [this] { model_->undo_discard_action(); });
  registry.register_on(this, "table_view::DiscardChanges", [this] {
    // Nothing to discard: Escape belongs to the views around the tab.
    if (!model_->discard_action()) {
      // The action is triggered from the parent widget, not from the tab, which would run this
      // same handler again. The environment is asked for anew because it may be gone by the time
      // the key is pressed.
      if (KitEnv* e = kit_env(); e && parentWidget())
        e->actions().trigger(parentWidget(), "table_view::DiscardChanges");
    }
  });
}

// Collects the parts that apply and joins them with two spaces, for example "tabela pedidos  ·
// ordenado por total ↓  · filtrado  · duplo clique ou Enter para editar".
QString TableView::status_left() const {
  const TableViewModel& m = *model_;
  std::vector<std::string> parts;
  parts.push_back(
      fmt::format("{} {}", m.is_view() ? "view (somente leitura)" : "tabela", shown_name(title_)));
  if (const auto& sort = m.sort()) {
    parts.push_back(
        fmt::format("· ordenado por {} {}", shown_name(sort->first), sort->second ? "↓" : "↑"));
  }
  if (m.applied_where()) parts.emplace_back("· filtrado");
  if (m.filter_refused()) parts.emplace_back("· filtro não aplicado");
  const std::size_t hidden = m.structure_mode() ? 0 : m.hidden_columns().size();
  if (hidden > 0) {
    // One suffix serves both words: 1 gives "1 coluna oculta" and 3 gives "3 colunas ocultas".
    const char* s = db::plural_s(hidden);
    parts.push_back(fmt::format("· {} coluna{} oculta{}", format_thousands(hidden), s, s));
  }
  // One hint is chosen, in order of weight: a read-only connection comes before a missing key, and
  // the missing key can be told only once the structure has been read.
  if (!m.is_view() && !m.structure_mode()) {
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

// isHidden() tells what sync() decided. isVisible() would also be false while a parent, such as a
// tab in the background, is not shown. The same goes for the two texts below.
bool TableView::shows_loading() const { return !table_loading_->isHidden(); }

QString TableView::pending_text() const {
  return pending_bar_->isHidden() ? QString() : pending_count_->text();
}

QString TableView::error_text() const {
  return error_bar_->isHidden() ? QString() : error_->text();
}

// Sets the widgets from the model's whole state instead of tracking what changed, so it can run at
// any time and any number of times.
void TableView::sync() {
  const TableViewModel& m = *model_;
  const bool structure = m.structure_mode();
  // Must come first: the size text further down uses structure_grid_ without a check in structure
  // mode.
  if (structure) ensure_structure_panel();
  mode_data_->set_selected(!structure);
  mode_structure_->set_selected(structure);
  edit_structure_->setVisible(structure && !m.is_view() && !m.read_only());

  const bool filtered = m.applied_where().has_value();
  const bool subset = m.has_filter_or_hidden_columns();
  // A query or view made from the unfiltered table with all its columns would only repeat the
  // table, so both buttons need a filter or a hidden column.
  save_as_query_->setVisible(!structure && subset);
  save_as_query_->set_tooltip(filtered
                                  ? QStringLiteral("Salvar esta tabela filtrada como consulta…")
                                  : QStringLiteral("Salvar estas colunas como consulta…"));
  // Creating a view writes to the database, hence the extra condition that the connection is not
  // read-only.
  create_view_->setVisible(!structure && subset && !m.read_only());
  create_view_->set_tooltip(filtered ? QStringLiteral("Criar uma view com este filtro…")
                                     : QStringLiteral("Criar uma view com estas colunas…"));
  std::size_t hidden = 0;
  // Counts what the grid hides at the moment. As long as no page has brought columns, the label is
  // plain "Colunas".
  for (const GridColumn& c : grid_->model().columns()) hidden += c.hidden ? 1 : 0;
  columns_->setVisible(!structure);
  columns_->set_label(hidden == 0
                          ? QStringLiteral("Colunas")
                          : qs(fmt::format("Colunas · {} oculta{}", format_thousands(hidden),
                                           db::plural_s(hidden))));
  columns_->set_text_role(hidden > 0 ? std::optional<ThemeRole>(ThemeRole::Accent) : std::nullopt);
  // The structure is unknown until the first page arrives, so the row buttons stay hidden until
  // editing is known to be possible.
  const bool editable =
      !m.is_view() && !m.read_only() && m.structure() && table_has_row_names(*m.structure());
  add_row_->setVisible(!structure && editable);
  delete_row_->setVisible(!structure && editable);

  filter_->setVisible(!structure);
  grid_->setVisible(!structure);
  if (structure_box_) {
    structure_box_->setVisible(structure);
    const int panel = m.ddl_panel_mode();
    view_ddl_->set_selected(panel == 0);
    view_llm_->set_selected(panel == 1);
    ddl_hint_->setText(
        panel == 0
            ? QStringLiteral("O comando original que criou a tabela")
            : QStringLiteral("Resumo compacto, com relacionamentos, para colar num chat de IA"));
    const auto& shown = panel == 0 ? m.ddl_text() : m.ai_summary_text();
    const QString text = shown ? qs(*shown) : QString();
    // Setting the text also resets the selection and the scroll position. The comparison keeps
    // them through redraws that have nothing to do with this panel.
    if (ddl_text_->toPlainText() != text) ddl_text_->setPlainText(text);
  }
  filter_->set_applied(model_->applied_where());
  const auto& error = model_->error();
  error_->setText(error ? qs(*error) : QString());
  error_bar_->setVisible(error.has_value());

  const std::size_t n = grid_->model().pending_edit_counts();
  pending_count_->setText(
      qs(format_thousands(n) + (n == 1 ? " alteração pendente" : " alterações pendentes")));
  // Switching to structure mode hides the bar but keeps the edits; it comes back with the rows.
  // The text reads "1 alteração pendente" for one and "2 alterações pendentes" for two.
  pending_bar_->setVisible(!structure && n > 0);
  saving_dots_->setVisible(model_->saving());
  // Edits being written must not be discarded under the running save. discard_changes() does not
  // check for that itself and relies on this button being disabled.
  discard_->set_disabled(model_->saving());
  apply_->set_disabled(model_->saving());

  status_left_->setText(status_left());
  table_loading_->setVisible(m.loading() || m.loading_more());
  const auto& ms = model_->last_load_ms();
  load_ms_->setText(ms ? qs(format_thousands(*ms) + " ms") : QString());
  load_ms_->setVisible(ms.has_value());
  // The structure grid has one row per column of the table, so its row count is the number of
  // columns.
  status_size_->setText(
      structure ? qs(format_thousands(structure_grid_->model().loaded_row_count()) + " colunas")
                : qs(model_->status_text()));
  grid_->refresh();
  if (structure_grid_) structure_grid_->refresh();

  // Redraws also happen for loading and counting. Comparing with the last state keeps those from
  // making the workspace redraw its tabs and save its session. last_state_ starts empty, so the
  // first call always counts as a change.
  auto state = table_state();
  const bool dirty = tab_is_dirty();
  if (state != last_state_ || dirty != last_dirty_) {
    last_state_ = std::move(state);
    last_dirty_ = dirty;
    emit text_changed();
  }
}

}  // namespace tavoln::ui
