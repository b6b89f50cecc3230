// The query tab's view: layout, drawing from the model, modals, and input forwarded to it.
#include "screens/query_view/query_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "components/data_grid/data_grid.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/find_replace.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/file_dialog.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "screens/query_view/find_bar.h"
#include "screens/query_view/history_panel.h"
#include "screens/query_view/result_panel.h"
#include "store/keymap.h"
#include "store/settings_values.h"
#include "tabs/file_choosers.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {

namespace {

// Whole pixels rounded up: a text given its rounded-down advance is elided by a hair.
int text_width(const QFontMetricsF& fm, const QString& text) {
  return static_cast<int>(std::ceil(fm.horizontalAdvance(text)));
}

// With the fixed size of 5 by 30, the line sits at x = 2 and starts at y = (30 - 18) / 2 = 6,
// which leaves two free pixels on either side of it.
QWidget* divider() {
  auto* d = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(QRect(2, (r.height() - 18) / 2, 1, 18), color(ThemeRole::StrongBorder));
  });
  d->setFixedSize(5, 30);
  return d;
}

// The 5 px handle between the editor and the results; dragging it sets the editor's height.
// `frame` is the tab: the pointer's y is handed over in its coordinates.
class SplitHandle : public QWidget {
 public:
  // `frame` must be an ancestor of the handle by the time it is dragged, as mapTo() works only
  // towards a parent. The handle gets its own parent later, when it is added to a layout.
  SplitHandle(std::function<void(int)> on_drag, QWidget* frame)
      : frame_(frame), on_drag_(std::move(on_drag)) {
    setObjectName("query-split");
    setFixedHeight(5);
    setCursor(Qt::SizeVerCursor);
    // Hover tracking makes Qt repaint the handle when the pointer enters or leaves. paintEvent()
    // reads underMouse() and would otherwise keep a stale colour.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), underMouse() ? color(ThemeRole::AccentSoft) : color(ThemeRole::Surface));
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
    p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
  }
  // The handle itself moves while the editor grows or shrinks, so a y in its own coordinates would
  // shift under the pointer. Mapping to the frame gives a position that stays put during the drag.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton)
      on_drag_(static_cast<int>(mapTo(frame_, e->position().toPoint()).y()));
  }

 private:
  // Not owned; the tab that contains the handle.
  QWidget* frame_;
  std::function<void(int)> on_drag_;
};

}  // namespace

// Builds the widgets first, then connects the model, and calls refresh() last, because refresh()
// touches the toolbar, both bars, the editor's neighbours and the result panel without null
// checks. The model is a child of the view, so Qt deletes it along with the view.
QueryView::QueryView(db::Connection connection, std::string title, const std::string& sql,
                     QWidget* parent)
    : TabView(parent), model_(new QueryModel(std::move(connection), std::move(title), this)) {
  setObjectName("query-view");
  set_key_context(this, "QueryView");
  setFocusPolicy(Qt::StrongFocus);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  build_toolbar();
  root->addWidget(toolbar_);
  build_transaction_bar();
  root->addWidget(tx_bar_);
  // The body: the editor and its results, with the history panel at their right.
  body_ = new QHBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  root->addLayout(body_, 1);
  auto* main = new QWidget;
  main->setObjectName("query-main");
  auto* column = new QVBoxLayout(main);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  body_->addWidget(main, 1);

  editor_box_ = new Strip(
      [](QPainter& p, const QRect& r) { p.fillRect(r, color(ThemeRole::SunkenSurface)); });
  auto* eb = new QVBoxLayout(editor_box_);
  eb->setContentsMargins(0, 0, 0, 0);
  editor_ = new TextField(true);
  editor_->setObjectName("query-editor");
  editor_->set_highlight(HighlightMode::Sql);
  editor_->view()->set_sql_dialect(model_->dialect());
  editor_->view()->model().line_numbers = true;
  editor_->set_placeholder(editor_placeholder(shortcut_label("run-query", current_keybindings())));
  // Set before input_event is connected below, so loading the initial SQL cannot be reported as an
  // edit through text_changed.
  editor_->set_text(sql);
  // No Tab stop, as its Tab indents: the keys reach it through the tab's own focus, which the
  // view hands on to it (the focus proxy), and through the run buttons.
  editor_->view()->setFocusPolicy(Qt::ClickFocus);
  eb->addWidget(editor_);
  editor_box_->setFixedHeight(editor_height_);
  find_bar_ = new FindBar(editor_->view(), [this](std::string text) {
    model_->toast(std::move(text), ToastKind::Success);
  });
  column->addWidget(find_bar_);
  column->addWidget(editor_box_);
  // Focus given to the tab goes to the editor, so shortcuts and typing work as soon as the tab is
  // focused.
  setFocusProxy(editor_);
  connect(editor_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) emit text_changed();
  });

  column->addWidget(new SplitHandle(
      [this](int y) {
        // The height of what lies above the editor: the toolbar's 46, the transaction bar's 36
        // when shown, and the find bar when shown. Keep these numbers equal to the fixed heights
        // set in build_toolbar() and build_transaction_bar(), or the handle jumps away from the
        // pointer.
        int fixed = 46 + (tx_bar_->isVisible() ? 36 : 0) +
                    (find_bar_->isVisible() ? find_bar_->height() : 0);
        // Leaves 100 px below the editor for the handle and the results. In a tab 800 high with
        // the transaction bar shown, fixed is 82 and upper is 618, so a pointer at y = 400 gives
        // an editor of 318. In a tab 200 high, 200 - 46 - 100 = 54 is raised to 80: std::clamp
        // needs an upper bound no smaller than the lower one.
        const int upper = std::max(80, height() - fixed - 100);
        editor_height_ = std::clamp(y - fixed, 80, upper);
        editor_box_->setFixedHeight(editor_height_);
      },
      this));

  results_ = new ResultPanel;
  column->addWidget(results_, 1);
  connect(results_, &ResultPanel::step_selected, this, &QueryView::select_step);
  // The selected run is read at the moment of the click, so the request follows whichever step is
  // then on screen.
  connect(results_, &ResultPanel::load_more_clicked, this,
          [this] { load_more_rows(model_->state().selected_run); });
  connect(results_, &ResultPanel::cancel_clicked, this, &QueryView::cancel_query);
  connect(results_, &ResultPanel::copy_error, this, [this](const QString& message) {
    QApplication::clipboard()->setText(message);
    model_->toast("Erro copiado", ToastKind::Success);
  });

  // The model asks for its grids through this callback, which keeps the widgets on the view's
  // side: it passes a count and gets back the grid models to fill.
  model_->set_grid_keeper([this](std::size_t count) { return keep_grids(count); });
  connect(model_, &QueryModel::changed, this, &QueryView::refresh);
  connect(model_, &QueryModel::view_event, this, &TabView::view_event);
  // Connected before load_completion_schema() is called below, so the answer reaches
  // use_completion() however soon it comes.
  connect(model_, &QueryModel::completion_loaded, this, &QueryView::use_completion);
  build_actions();
  // The widgets start with no state from the model; this first call sets visibility, labels and
  // tooltips without waiting for a `changed` signal.
  refresh();
  load_completion_schema();
}

// The destructor's body runs before the members and the child widgets are destroyed, so the modal
// is closed while what it may refer to still exists.
QueryView::~QueryView() { close_modal(); }

// Registers the keyboard actions on this view. Without a kit environment nothing is registered,
// but the toolbar still works, since its buttons call the same methods directly.
void QueryView::build_actions() {
  if (KitEnv* env = kit_env()) {
    ActionRegistry& actions = env->actions();
    actions.register_on(this, "query_view::RunQuery", [this] { run_from_editor(false); });
    actions.register_on(this, "query_view::RunStatement", [this] { run_from_editor(true); });
    actions.register_on(this, "query_view::CancelQuery", [this] { cancel_query(); });
    actions.register_on(this, "query_view::SaveQuery", [this] { model_->request_save_query(); });
    actions.register_on(this, "query_view::FormatSql", [this] { format_sql(); });
    actions.register_on(this, "query_view::ToggleHistory",
                        [this] { set_history_open(!history_open()); });
    actions.register_on(this, "query_view::FindText", [this] { find_bar_->open(false); });
    actions.register_on(this, "query_view::ReplaceText", [this] { find_bar_->open(true); });
  }
}

QWidget* QueryView::toolbar() const { return toolbar_; }
QWidget* QueryView::transaction_bar() const { return tx_bar_; }

// An open transaction makes the tab dirty even when the text is saved, since its changes are not
// yet committed.
bool QueryView::tab_is_dirty() const { return has_unsaved_changes() || has_open_transaction(); }

void QueryView::focus_view() { editor_->focus(); }

std::string QueryView::editor_text() const { return editor_->text(); }

bool QueryView::has_unsaved_changes() const {
  return model_->changed_since_saved(editor_->view()->model().text);
}

void QueryView::bind_saved_query(const SavedQuery& query) {
  model_->bind_saved_query(query);
  update();
}

std::optional<SessionTab> QueryView::session_tab() const {
  return model_->session_tab(editor_text());
}

void QueryView::drop_own_connection() {
  model_->drop_idle_connection(std::chrono::steady_clock::duration::zero());
}

// The text goes straight into the input model, past the field's own input handling, so the redraw
// and the text_changed signal are issued here by hand. The result is true in every case.
bool QueryView::insert_editor_text(const std::string& text) {
  editor_->view()->model().type_text(text);
  editor_->view()->refresh();
  editor_->focus();
  emit text_changed();
  return true;
}

EditorText QueryView::editor_state() const {
  const TextInput& m = editor_->view()->model();
  // The caret is handed over as well because the start and end of a selection do not tell at which
  // end the caret stands.
  return EditorText{m.text.view(), m.selection.start, m.selection.end, m.caret()};
}

void QueryView::format_sql() {
  // A false result leaves the view alone: no redraw, no focus change and no toast.
  if (format_editor_sql(editor_->view()->model())) {
    editor_->view()->refresh();
    editor_->focus();
    model_->toast(std::string(kFormattedToast), ToastKind::Success);
  }
}

void QueryView::save_snippet() {
  const TextInput& m = editor_->view()->model();
  // A view into the editor's own text, not a copy. The selection's start and size are byte offsets
  // into it: a selection of 4 bytes from offset 7 becomes substr(7, 4), and an empty selection
  // means the whole text.
  const std::string_view whole = m.text;
  model_->save_snippet(m.selection.empty() ? whole
                                           : whole.substr(m.selection.start, m.selection.size()));
}

void QueryView::save_sql_file() {
  const std::filesystem::path folder =
      saved_query_export_folder(std::nullopt, model_->target()).value_or(std::filesystem::path());
  // The callback holds the model weakly and a copy of the text as it was when the dialog was
  // opened. Edits made while the dialog is up are therefore not written, and the writer is a
  // static function so that it can be called even when the model is gone.
  QPointer<QueryModel> model(model_);
  // The dialog answers to the window, so a tab closed meanwhile still gets its file written.
  pick_new_file(window(), folder, qs(sanitize_file_name(model_->title(), db::ExportFormat::Sql)),
                [model, text = editor_->text()](const std::string& chosen) {
                  QueryModel::write_sql_text(model, std::filesystem::path(chosen), text);
                });
}

void QueryView::write_sql_file_to(const std::filesystem::path& path) {
  model_->write_sql_file_to(path, editor_->text());
}

void QueryView::use_completion() {
  TextInput& m = editor_->view()->model();
  // An open list could still offer names from the schema that is being replaced, so it is closed
  // before the new one goes in.
  m.close_completions();
  // Nothing drawn changes: laying a long script out again here stalled the next keystroke.
  m.use_sql_completion({model_->completion_schema(), model_->completion_snippets(),
                        model_->dialect(), nullptr, nullptr});
}

// --- history panel -------------------------------------------------------------------

void QueryView::set_history(QueryHistory* history) {
  model_->set_history(history);
  if (history_panel_) {
    const bool open = history_open();
    // The pointer is cleared before the delete, so history_open() answers false and
    // set_history_open() builds a new panel instead of touching the old one.
    delete std::exchange(history_panel_, nullptr);
    if (open) set_history_open(true);
  }
}

// Asks isHidden() rather than isVisible(): a panel left open in a tab that is itself not on screen
// is not visible, yet still counts as open.
bool QueryView::history_open() const { return history_panel_ && !history_panel_->isHidden(); }

// Closing hides the panel and keeps it for the next opening; the first opening creates it. Both
// paths end in refresh(), which updates the history button's selected state and fits the toolbar
// again.
void QueryView::set_history_open(bool open) {
  if (!open) {
    if (history_panel_) history_panel_->hide();
    // The focus may have been inside the panel that was just hidden, so it is given back to the
    // editor.
    editor_->focus();
    refresh();
    return;
  }
  if (!history_panel_) {
    history_panel_ = new HistoryPanel(model_->history(), model_->history_db());
    history_panel_->hide();
    body_->addWidget(history_panel_);
    connect(history_panel_, &HistoryPanel::load_requested, this, &QueryView::load_history_item);
    connect(history_panel_, &HistoryPanel::open_requested, model_,
            &QueryModel::open_history_item_in_tab);
    connect(history_panel_, &HistoryPanel::copy_requested, model_, &QueryModel::copy_history_item);
    connect(history_panel_, &HistoryPanel::clear_requested, model_,
            &QueryModel::clear_connection_history_items);
    connect(history_panel_, &HistoryPanel::close_requested, this,
            [this] { set_history_open(false); });
  }
  history_panel_->show();
  // Comes after show(), since a hidden widget cannot take the keyboard focus right away.
  history_panel_->reset_and_focus();
  refresh();
}

void QueryView::load_history_item(const std::string& sql) {
  // The toast below promises that Ctrl+Z brings the old text back, so whatever replaces the text
  // here has to remain undoable.
  editor_->replace_all(sql);
  editor_->focus();
  model_->toast("Consulta do histórico no editor (Ctrl+Z desfaz)", ToastKind::Success);
}

// --- toolbar and bars ----------------------------------------------------------------

void QueryView::build_toolbar() {
  toolbar_ = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(r, color(ThemeRole::Surface));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
  });
  toolbar_->setObjectName("query-toolbar");
  toolbar_->setFixedHeight(46);
  auto* row = new QHBoxLayout(toolbar_);
  // The bottom margin of 1 keeps the buttons off the border line painted along the strip's last
  // pixel row.
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(8);
  const KeybindingOverrides keys = current_keybindings();
  // Holds `keys` by reference, so it may be called while the toolbar is being built but must not
  // be kept in a click handler.
  auto tip = [&](const char* text, const char* id) {
    return qs(label_with_shortcut(text, id, keys));
  };

  // The cancel button and the running label take the place of the run and explain buttons while a
  // query runs; refresh() switches between the two sets.
  cancel_ = new Button("cancel-query", ButtonVariant::Bordered);
  cancel_->set_large(true).set_label("Cancelar").set_icon(Icon::Stop);
  cancel_->set_icon_color(color(ThemeRole::Danger));
  cancel_->set_tooltip(tip("Interrompe a consulta", "cancel-query"));
  cancel_->on_click([this] { cancel_query(); });
  row->addWidget(cancel_);
  running_label_ = new Strip([](QPainter& p, const QRect& r) {
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::SecondaryText));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, "Executando…");
  });
  running_label_->setObjectName("query-running");
  running_label_->setFixedWidth(90);
  row->addWidget(running_label_);

  run_query_ = new Button("run-query", ButtonVariant::Accent);
  run_query_->set_large(true).set_label("Executar").set_icon(Icon::Play);
  run_query_->set_tooltip(tip("Executa tudo, ou só a seleção", "run-query"));
  run_query_->on_click([this] {
    // The click may have moved the focus to the button; the editor gets it back so that typing can
    // go on while the query runs.
    editor_->focus();
    run_from_editor(false);
  });
  row->addWidget(run_query_);
  run_statement_ = new Button("run-statement", ButtonVariant::Bordered);
  run_statement_->set_large(true).set_icon(Icon::PlayLine);
  // Set through set_toolbar_label(), not set_label(), which records the full text and lets
  // fit_toolbar() drop it when space is short. Buttons labelled directly, such as the run and
  // cancel buttons, keep their text at any width.
  set_toolbar_label(run_statement_, "Comando atual");
  run_statement_->set_tooltip(tip("Executa o comando sob o cursor", "run-statement"));
  run_statement_->on_click([this] {
    editor_->focus();
    run_from_editor(true);
  });
  row->addWidget(run_statement_);
  explain_ = new Button("explain-query", ButtonVariant::Ghost);
  explain_->set_large(true).set_icon(Icon::Diagram);
  set_toolbar_label(explain_, "Explicar");
  explain_->set_tooltip(
      "O plano de execução do comando sob o cursor, em árvore (as partes mais caras em destaque)");
  explain_->on_click([this] {
    // SQLite goes straight to the plan without execution; the other dialects offer a choice
    // between that and running the statement.
    if (model_->dialect() == db::DbKind::Sqlite) {
      explain_statement(false);
      return;
    }
    QWidget* win = window();
    // The menu is placed in the window's coordinates, 4 px below the button's lower left corner.
    const QPoint at = explain_->mapTo(win, QPoint(0, explain_->height() + 4));
    auto* menu = new ContextMenu(
        win, at,
        {MenuItem::action(
             "Plano estimado (não executa)", [this] { explain_statement(false); }, Icon::Diagram),
         MenuItem::action(
             "Plano com execução (EXPLAIN ANALYZE, só leituras)",
             [this] { explain_statement(true); }, Icon::Diagram)},
        210);
    menu->show_overlay();
  });
  row->addWidget(explain_);
  row->addWidget(divider());

  // This button and the three after it are created here but join the row further down, behind the
  // transaction button and its divider. The order on screen comes from the addWidget() calls, not
  // from the order of creation.
  save_query_ = new Button("save-query", ButtonVariant::Ghost);
  save_query_->set_large(true).set_icon(Icon::Save);
  set_toolbar_label(save_query_, "Salvar");
  save_query_->on_click([this] { model_->request_save_query(); });
  auto* format = new Button("format-sql", ButtonVariant::Ghost);
  format->set_large(true).set_icon(Icon::Sparkles);
  format->set_tooltip(tip("Formatar o SQL (a seleção ou tudo)", "format-sql"));
  format->on_click([this] { format_sql(); });
  auto* snippet = new Button("save-snippet", ButtonVariant::Ghost);
  snippet->set_large(true).set_icon(Icon::Clipboard);
  snippet->set_tooltip(
      "Guardar a seleção (ou tudo) como snippet: fica na barra lateral e no auto-complete, em "
      "todas as conexões");
  snippet->on_click([this] { save_snippet(); });
  auto* save_file = new Button("export-query", ButtonVariant::Ghost);
  save_file->set_large(true).set_icon(Icon::Download);
  save_file->set_tooltip("Salvar o texto do editor num arquivo .sql");
  save_file->on_click([this] { save_sql_file(); });

  tx_mode_ = new Button("tx-mode", ButtonVariant::Ghost);
  tx_mode_->set_large(true).set_icon(Icon::Commit);
  tx_mode_->on_click([this] { toggle_manual_tx(); });
  row->addWidget(tx_mode_);
  tx_divider_ = divider();
  row->addWidget(tx_divider_);
  // Decided once, while building: refresh() changes this button's label and icon colour but not
  // its visibility, so the button and its divider stay hidden on a read-only connection.
  if (model_->read_only()) {
    tx_mode_->hide();
    tx_divider_->hide();
  }
  row->addWidget(save_query_);
  row->addWidget(format);
  row->addWidget(snippet);
  row->addWidget(save_file);
  export_ = new Button("export-result", ButtonVariant::Ghost);
  export_->set_large(true).set_icon(Icon::Upload);
  set_toolbar_label(export_, "Resultado");
  export_->set_tooltip("Exportar as linhas do resultado (CSV, JSON, JSONL ou INSERTs)");
  export_->on_click([this] {
    QWidget* win = window();
    const QPoint at = export_->mapTo(win, QPoint(0, export_->height() + 4));
    std::vector<MenuItem> items;
    for (const ExportChoice& c : export_choices()) {
      // Copied for each entry, because the menu action runs long after the loop and its list of
      // choices are gone.
      const db::ExportOptions o = c.options;
      items.push_back(MenuItem::action(
          c.label, [this, o] { open_export_dialog(o); }, Icon::Download));
    }
    auto* menu = new ContextMenu(win, at, std::move(items), 210);
    menu->show_overlay();
  });
  row->addWidget(export_);
  export_cancel_button_ = new Button("export-cancel", ButtonVariant::Ghost);
  export_cancel_button_->set_large(true).set_label("Cancelar").set_icon(Icon::Stop);
  export_cancel_button_->set_tooltip("Parar a exportação (o arquivo pela metade é apagado)");
  export_cancel_button_->on_click([this] { cancel_export(); });
  row->addWidget(export_cancel_button_);
  chart_button_ = new Button("toggle-chart", ButtonVariant::Ghost);
  chart_button_->set_large(true);
  chart_button_->on_click([this] { toggle_result_chart(); });
  row->addWidget(chart_button_);
  create_view_ = new Button("create-view", ButtonVariant::Ghost);
  create_view_->set_large(true).set_icon(Icon::View);
  set_toolbar_label(create_view_, "Criar view");
  create_view_->on_click([this] { request_create_view(); });
  row->addWidget(create_view_);
  // The summary takes the rest of the row and draws itself against its right end.

  summary_ = new Strip([this](QPainter& p, const QRect& r) {
    // status_fit() is also empty while a query runs; the running label takes over then.
    if (model_->state().running) return;
    p.setFont(ui_font(12));
    // Painting, the tooltip and the status_* accessors all use status_fit(), so what they report
    // matches what is drawn at the same width.
    const StatusFit fit = status_fit(r.width());
    if (!fit.elapsed.isEmpty()) {
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(QRect(r.width() - fit.elapsed_width, 0, fit.elapsed_width, r.height()),
                 Qt::AlignVCenter | Qt::AlignRight, fit.elapsed);
    }
    if (auto s = model_->state().outcome_summary()) {
      p.setPen(color(ThemeRole::SecondaryText));
      p.drawText(QRect(fit.text_left, 0, fit.text_width, r.height()),
                 Qt::AlignVCenter | Qt::AlignLeft, fit.shown);
      const ThemeRole tone = s->tone == SummaryTone::Success   ? ThemeRole::Success
                             : s->tone == SummaryTone::Warning ? ThemeRole::Warning
                             : s->tone == SummaryTone::Danger  ? ThemeRole::Danger
                                                               : ThemeRole::Accent;
      if (fit.icon) paint_icon(p, QRectF(*fit.icon), s->icon, 14, color(tone));
    } else if (!fit.shown.isEmpty()) {
      // With no outcome yet, the shortcut hint is drawn in a muted colour and without an icon,
      // ending where the summary's text would end.
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(QRect(0, 0, fit.text_left + fit.text_width, r.height()),
                 Qt::AlignVCenter | Qt::AlignRight, fit.shown);
    }
  });
  summary_->setObjectName("query-summary");
  summary_->setMinimumWidth(
      0);  // it elides (its tooltip then holds the text) before a button gives way
  // The strip can change width while the view does not, for instance when a button appears, so its
  // own resize events are watched to keep the tooltip right.
  summary_->installEventFilter(this);
  row->addWidget(summary_, 1);
  row->addWidget(divider());
  history_button_ = new Button("toggle-history", ButtonVariant::Ghost);
  history_button_->set_large(true).set_icon(Icon::History);
  history_button_->set_tooltip(tip("Histórico de consultas desta conexão", "toggle-history"));
  history_button_->on_click([this] { set_history_open(!history_open()); });
  row->addWidget(history_button_);
  // Buttons keep their whole labels; the summary gives way first.
  for (Button* b : toolbar_->findChildren<Button*>())
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes a button's full label without undoing the fitting: a button already shown as icon only
// stays so until fit_toolbar() decides again. If the export button is compact when its label
// becomes "Exportando…", only the stored label changes.
void QueryView::set_toolbar_label(Button* button, const QString& label) {
  // Must be read before the label is stored below. A button not yet in the map has an empty label
  // because it never had one, not because it was compacted, so its first label is shown.
  const bool compact = full_labels_.contains(button) && button->label().isEmpty();
  full_labels_[button] = label;
  button->set_label(compact ? QString() : label);
}

// Lays the status out from the right end: elapsed time, a 12 px gap, the text, and the icon to the
// left of it. Say width is 300, the elapsed time takes 40 and the text needs 150, with an icon:
// right is 248, room is 228, the text starts at 98 and the icon at 78. If the text needed 400, it
// would be cut to 228, start at 20 and have its icon at 0.
QueryView::StatusFit QueryView::status_fit(int width) const {
  StatusFit fit;
  const QueryTabState& state = model_->state();
  if (state.running) return fit;
  const QFontMetricsF fm(ui_font(12));
  int right = width;
  if (state.elapsed_last) {
    fit.elapsed = qs(format_elapsed(*state.elapsed_last));
    fit.elapsed_width = text_width(fm, fit.elapsed);
    right -= fit.elapsed_width + 12;
  }
  const bool with_icon = state.outcome_summary().has_value();
  if (auto s = state.outcome_summary()) {
    // The run shortcut is offered only when there is no outcome to show; without a shortcut
    // either, the text stays empty and needs no width.
    fit.text = qs(s->text);
  } else if (auto key = shortcut_label("run-query", current_keybindings())) {
    fit.text = qs(*key + " executar");
  }
  const int need = text_width(fm, fit.text);
  // The icon's 20 px (14 and a gap) come out of the text's room, left of the text.
  const int room = std::max(0, right - (with_icon ? 20 : 0));
  fit.text_width = std::min(need, room);
  fit.text_left = right - fit.text_width;
  // With an icon, the text starts at 20 or later whenever there is room for it. A smaller value
  // means less than 20 px were left beside the elapsed time, and then the icon is left out.
  if (with_icon && fit.text_left >= 20)
    fit.icon = QRect(fit.text_left - 20, (summary_ ? summary_->height() - 14 : 0) / 2, 14, 14);
  fit.elided = need > room;
  fit.shown = fit.elided ? fm.elidedText(fit.text, Qt::ElideRight, room) : fit.text;
  // The width at which nothing is elided, whatever width was passed in. With 40 for the elapsed
  // time, an icon and 150 of text it is 52 + 20 + 150 = 222; laid out at 222, the text gets
  // exactly its 150.
  fit.natural =
      (state.elapsed_last ? fit.elapsed_width + 12 : 0) + (state.outcome_summary() ? 20 : 0) + need;
  return fit;
}

QString QueryView::status_text_shown() const { return status_fit(summary_->width()).shown; }

std::optional<QRect> QueryView::status_icon_shown() const {
  return status_fit(summary_->width()).icon;
}

QRect QueryView::status_text_box() const {
  const StatusFit fit = status_fit(summary_->width());
  return QRect(fit.text_left, 0, fit.text_width, summary_->height());
}

// The width passed is irrelevant, as `natural` does not depend on it.
int QueryView::summary_natural_width() const { return status_fit(0).natural; }

// The status's tooltip holds its whole text while it is elided, and nothing otherwise.
void QueryView::update_status_tip() {
  const StatusFit fit = status_fit(summary_->width());
  const QString tip = fit.elided ? fit.text : QString();
  if (summary_->toolTip() != tip) summary_->setToolTip(tip);
}

bool QueryView::eventFilter(QObject* watched, QEvent* event) {
  // Only observes: the event still goes on to the base class, so the strip handles its resize as
  // usual.
  if (watched == summary_ && event->type() == QEvent::Resize) update_status_tip();
  return TabView::eventFilter(watched, event);
}

// When the toolbar is too narrow for every label and the summary, ghost buttons keep only their
// icons (their tooltips still say what they do), the least used first, then "Comando atual";
// the summary elides only after that.
void QueryView::fit_toolbar() {
  auto* row = static_cast<QHBoxLayout*>(toolbar_->layout());
  const QMargins margins = row->contentsMargins();
  // Measures a button as if it carried the given label: the label is set, the size hint read, and
  // the old label restored before returning.
  auto hint = [](Button* b, const QString& label) {
    const QString shown = b->label();
    b->set_label(label);
    const int w = b->sizeHint().width();
    b->set_label(shown);
    return w;
  };
  int needed = margins.left() + margins.right();
  int items = 0;
  for (int i = 0; i < row->count(); ++i) {
    QWidget* w = row->itemAt(i)->widget();
    // isHidden() and not isVisible(), because before the tab is shown none of its widgets are
    // visible, and all of them would drop out of the sum.
    if (w && w->isHidden()) continue;
    ++items;
    // An item without a widget adds no width of its own but still counts for the spacing.
    if (!w) continue;
    if (w == summary_) needed += std::max(summary_->minimumWidth(), summary_natural_width());
    else if (auto* b = qobject_cast<Button*>(w); b && full_labels_.contains(b))
      needed += hint(b, full_labels_[b]);
    else needed += std::max(w->minimumWidth(), w->sizeHint().width());
  }
  // Spacing lies between items, so ten items add nine gaps: 72 px at a spacing of 8.
  needed += row->spacing() * std::max(0, items - 1);
  std::set<Button*> compact;
  for (Button* b :
       {create_view_, chart_button_, export_, save_query_, explain_, tx_mode_, run_statement_}) {
    // Stops as soon as the rest fits. With 1000 needed and 900 available, dropping a first label
    // worth 70 leaves 930, and a second worth 50 leaves 880; the buttons after that keep their
    // labels. Hidden ones are skipped, as their width was never part of the sum.
    if (needed <= toolbar_->width()) break;
    if (b->isHidden()) continue;
    needed -= hint(b, full_labels_[b]) - hint(b, QString());
    compact.insert(b);
  }
  for (const auto& [button, label] : full_labels_) {
    const QString want = compact.contains(button) ? QString() : label;
    if (button->label() != want) button->set_label(want);
  }
}

void QueryView::resizeEvent(QResizeEvent* event) {
  TabView::resizeEvent(event);
  fit_toolbar();
}

void QueryView::build_transaction_bar() {
  tx_bar_ = new Strip([this](QPainter& p, const QRect& r) {
    const bool failed = model_->state().transaction_state == db::TransactionState::Aborted;
    p.fillRect(r, color(failed ? ThemeRole::DangerSoft : ThemeRole::WarningSoft));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
    paint_icon(p, QRectF(12, (r.height() - 15) / 2.0, 15, 15), failed ? Icon::Alert : Icon::Commit,
               15, color(failed ? ThemeRole::Danger : ThemeRole::Warning));
    // The message ends 10 px before the leftmost visible control. In a bar 800 wide with the
    // buttons at 600 and 700 and no dots, right is min(788, 590, 690) = 590. The text starts at
    // 37, after the 12 px margin, the 15 px icon and a 10 px gap, which leaves it 553.
    int right = r.width() - 12;
    for (QWidget* w :
         {tx_busy_, static_cast<QWidget*>(tx_commit_), static_cast<QWidget*>(tx_rollback_)})
      if (w && w->isVisible()) right = std::min(right, w->x() - 10);
    const QString text =
        failed ? "Um comando falhou dentro da transação: o banco recusa os próximos até você "
                 "desfazê-la."
               : "Transação aberta: as alterações só valem (e só aparecem nas outras abas) depois "
                 "de confirmar.";
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::Text));
    p.drawText(QRect(37, 0, right - 37, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text, Qt::ElideRight, right - 37));
  });
  tx_bar_->setObjectName("tx-bar");
  tx_bar_->setFixedHeight(36);
  auto* row = new QHBoxLayout(tx_bar_);
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(10);
  // Pushes the controls to the right end, as the message on the left is painted and takes no part
  // in the layout.
  row->addStretch(1);
  tx_busy_ = loading_dots("tx-busy");
  row->addWidget(tx_busy_);
  tx_commit_ = new Button("tx-commit", ButtonVariant::Accent);
  tx_commit_->set_label("Confirmar").set_icon(Icon::Check);
  tx_commit_->set_tooltip("Grava as alterações da transação (COMMIT)");
  tx_commit_->on_click([this] { finish_transaction(true); });
  row->addWidget(tx_commit_);
  tx_rollback_ = new Button("tx-rollback", ButtonVariant::Bordered);
  tx_rollback_->set_label("Desfazer").set_icon(Icon::Undo);
  tx_rollback_->set_tooltip("Descarta tudo o que a transação mudou (ROLLBACK)");
  tx_rollback_->on_click([this] { finish_transaction(false); });
  row->addWidget(tx_rollback_);
}

// Brings all widgets in line with the model's state and runs on each `changed` signal, so it must
// be cheap to repeat and must not rely on what was shown before. Visibility and labels come first,
// then fit_toolbar(), which measures them, and the results last.
void QueryView::refresh() {
  const QueryTabState& state = model_->state();
  const bool running = state.running;
  cancel_->setVisible(running);
  running_label_->setVisible(running);
  run_query_->setVisible(!running);
  run_statement_->setVisible(!running);
  explain_->setVisible(!running);
  const bool manual = state.manual_transaction;
  set_toolbar_label(tx_mode_, manual ? "Transação manual" : "Auto-commit");
  tx_mode_->set_selected(manual);
  tx_mode_->set_icon_color(color(manual ? ThemeRole::Warning : ThemeRole::MutedText));
  tx_mode_->set_tooltip(
      manual ? "Transação manual: o que você executar fica numa transação até clicar em Confirmar "
               "(COMMIT) ou Desfazer (ROLLBACK). Clique para voltar ao auto-commit."
             : "Auto-commit: cada comando é confirmado assim que roda. Clique para usar transação "
               "manual (confirmar ou desfazer depois).");
  save_query_->set_tooltip(qs(label_with_shortcut(
      model_->saved_query() ? "Salvar alterações da consulta" : "Salvar consulta na barra lateral",
      "save-query", current_keybindings())));
  // Null when there is no run with rows to show; a run that returned no rows is treated the same
  // way by the export and chart buttons.
  const StatementRun* shown = model_->shown_rows_run();
  const bool has_rows = shown && shown->rows_loaded > 0;
  export_->setVisible(has_rows && !running);
  set_toolbar_label(export_, exporting() ? "Exportando…" : "Resultado");
  export_->set_disabled(exporting());
  export_cancel_button_->setVisible(exporting());
  // A chart belongs to one run of one result: a new run or EXPLAIN drops it.
  if (chart_ && (chart_token_ != state.run_counter || !state.statement_runs ||
                 chart_run_ >= state.statement_runs->size()))
    delete chart_.data();
  // The chart may have been deleted just above; this relies on chart_ reading as null from then
  // on. A chart that belongs to another step of the same run is kept but hidden, and comes back
  // when its step is selected.
  const bool chart_shown = chart_ && chart_run_ == state.selected_run;
  chart_button_->setVisible(has_rows && !running);
  set_toolbar_label(chart_button_, chart_shown ? "Tabela" : "Gráfico");
  chart_button_->set_icon(chart_shown ? Icon::Table : Icon::Diagram);
  chart_button_->set_tooltip(chart_shown
                                 ? "Voltar para a grade"
                                 : "Gráfico rápido (barras ou linha) das linhas carregadas");
  // Needs a writable connection, no running query and a SELECT that view_source_sql() can supply.
  create_view_->setVisible(!model_->read_only() && !running && view_source_sql());
  create_view_->set_tooltip(state.statement_runs && state.statement_runs->size() > 1
                                ? "Criar uma view com o SELECT do resultado selecionado"
                                : "Criar uma view com o SELECT executado");
  const auto tx = state.transaction_state;
  tx_bar_->setVisible(tx != db::TransactionState::None);
  tx_busy_->setVisible(state.finishing_transaction);
  // An aborted transaction cannot be committed, so the bar then offers only the rollback.
  tx_commit_->setVisible(tx == db::TransactionState::Open);
  const bool busy = state.finishing_transaction || running;
  tx_commit_->set_disabled(busy);
  tx_rollback_->set_disabled(busy);
  tx_bar_->update();
  // Has to come after the visibility and label changes above, because it adds up the widths of the
  // buttons that are not hidden.
  fit_toolbar();
  update_status_tip();
  summary_->update();
  history_button_->set_selected(history_open());
  if (history_open()) history_panel_->refresh();
  results_->show_state(state);
  for (DataGrid* g : results_->grids()) g->refresh();
  if (chart_) {
    chart_->setVisible(chart_shown);
    if (chart_shown) {
      // Done after show_state() and the grid refresh, so that the chart has the last word on
      // whether the grids are seen while it stands in for them.
      for (DataGrid* g : results_->grids()) g->hide();
      chart_->update();
    }
  }
}

// --- results -------------------------------------------------------------------------

std::vector<DataGridModel*> QueryView::keep_grids(std::size_t count) {
  results_->set_grid_count(count, [this](DataGrid* grid) {
    // The weak pointer keeps the sink from reaching into a grid that has been destroyed.
    QPointer<DataGrid> guard(grid);
    grid->model().set_event_sink([this, guard](const DataGridEvent& e) {
      if (guard) model_->handle_grid_event(guard->model(), e);
    });
  });
  std::vector<DataGridModel*> out;
  for (DataGrid* g : results_->grids()) out.push_back(&g->model());
  return out;
}

void QueryView::open_export_dialog(const db::ExportOptions& options) {
  // Nothing to export without a result that has rows, and one export at a time.
  if (!model_->shown_rows_run() || exporting()) return;
  // The dialog belongs to the window and can outlive the tab, so its answer is dropped when the
  // view is gone.
  QPointer<QueryView> self(this);
  const QString name = qs(sanitize_file_name(model_->title(), options.format));
  choose_file(window(),
              {FileChooser::Mode::Save,
               save_start_folder(last_export_folder_),
               save_chooser_filters(name),
               name,
               {}},
              [self, options](const std::filesystem::path& chosen) {
                if (!self) return;
                // Remembered so that the next export from this tab opens in the same folder.
                self->last_export_folder_ = chosen.parent_path();
                self->export_result_to(options, chosen.string());
              });
}

// Removes the chart if it shows the selected step; otherwise replaces any chart of another step
// with one for this step. It does nothing when there are no rows or the step has no grid.
void QueryView::toggle_result_chart() {
  const StatementRun* run = model_->shown_rows_run();
  if (!run || run->result_index >= results_->grids().size()) return;
  if (chart_ && chart_run_ == model_->state().selected_run) {
    delete chart_.data();
  } else {
    delete chart_.data();
    // The chart reads from the grid of the selected result and lives in the same area, where
    // refresh() shows one or the other.
    chart_ = new ChartView(results_->grids()[run->result_index], results_->grid_area());
    results_->grid_area()->layout()->addWidget(chart_);
    // These two values tie the chart to its step and to this execution; refresh() compares them
    // and deletes the chart once another run has begun.
    chart_run_ = model_->state().selected_run;
    chart_token_ = model_->state().run_counter;
  }
  refresh();
}

}  // namespace tavoln::ui
