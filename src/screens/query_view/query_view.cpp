// The query tab's view: layout, commands, background jobs and their results.
#include "screens/query_view/query_view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/data_grid.h"
#include "components/menu/menu.h"
#include "components/text_input/find_replace.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "components/ui/text_field.h"
#include "db/cancel.h"
#include "db/open.h"
#include "db/overloaded.h"
#include "db/script.h"
#include "db/sql/classify.h"
#include "db/sql/splitter.h"
#include "db/sql/view_sql.h"
#include "db/table_ops.h"
#include "db/utf8.h"
#include "host/host.h"
#include "screens/query_view/find_bar.h"
#include "screens/query_view/history_panel.h"
#include "screens/query_view/magics.h"
#include "screens/query_view/result_panel.h"
#include "screens/query_view/result_sources.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/keymap.h"
#include "store/saved_queries.h"
#include "store/settings_values.h"
#include "tabs/file_choosers.h"
#include "tabs/foreign_key_lookup.h"
#include "tabs/key_target.h"
#include "tabs/saved_query_export.h"

namespace tavoln::ui {

namespace {

constexpr const char* kManualFlag = "ui:manual-tx";

QString q(const std::string& s) { return QString::fromStdString(s); }

bool target_read_only(const db::DbTarget& target) {
  return std::visit([](const auto& t) { return t.read_only; }, target);
}

std::uint64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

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
  SplitHandle(std::function<void(int)> on_drag, QWidget* frame)
      : frame_(frame), on_drag_(std::move(on_drag)) {
    setObjectName("query-split");
    setFixedHeight(5);
    setCursor(Qt::SizeVerCursor);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), underMouse() ? color(ThemeRole::AccentSoft) : color(ThemeRole::Surface));
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
    p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton)
      on_drag_(static_cast<int>(mapTo(frame_, e->position().toPoint()).y()));
  }

 private:
  QWidget* frame_;
  std::function<void(int)> on_drag_;
};

QWidget* modal_title(const QString& text) {
  auto* l = new Strip([text](QPainter& p, const QRect& r) {
    p.setFont(ui_font(15, QFont::DemiBold));
    p.setPen(color(ThemeRole::Text));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
  });
  l->setFixedHeight(24);
  return l;
}

QWidget* wrapped_text(const QString& text, const QFont& font, ThemeRole tone) {
  auto* label = body_text(text);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color(tone));
  label->setPalette(pal);
  return label;
}

}  // namespace

QueryView::QueryView(db::Connection connection, std::string title, const std::string& sql,
                     QWidget* parent)
    : TabView(parent), title_(std::move(title)), state_(std::move(connection)) {
  setObjectName("query-view");
  set_key_context(this, "QueryView");
  setFocusPolicy(Qt::StrongFocus);
  const auto& flags = host().connection_store().collapsed;
  state_.manual_transaction = std::find(flags.begin(), flags.end(), kManualFlag) != flags.end();
  history_ = &host().query_history();
  state_.page_rows = std::max<std::uint64_t>(settings_values().result_page_rows(), 100);
  target_ = db::connection_identity(state_.connection);
  read_only_ = target_read_only(target_);
  history_db_ = db::connection_key(target_);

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
  editor_->view()->model().line_numbers = true;
  editor_->set_placeholder(editor_placeholder(shortcut_label("run-query", current_keybindings())));
  editor_->set_text(sql);
  eb->addWidget(editor_);
  editor_box_->setFixedHeight(editor_height_);
  find_bar_ = new FindBar(editor_->view(), [this](std::string text) {
    emit_events({view_event::Toast{std::move(text), ToastKind::Success}});
  });
  column->addWidget(find_bar_);
  column->addWidget(editor_box_);
  setFocusProxy(editor_);
  connect(editor_, &TextField::input_event, this, [this](TextInputEvent e) {
    if (e.kind == TextInputEvent::Kind::Changed) emit text_changed();
  });

  column->addWidget(new SplitHandle(
      [this](int y) {
        int fixed = 46 + (tx_bar_->isVisible() ? 36 : 0) + (find_bar_->isVisible() ? 40 : 0);
        const int upper = std::max(80, height() - fixed - 100);
        editor_height_ = std::clamp(y - fixed, 80, upper);
        editor_box_->setFixedHeight(editor_height_);
      },
      this));

  results_ = new ResultPanel;
  column->addWidget(results_, 1);
  connect(results_, &ResultPanel::step_selected, this, &QueryView::select_step);
  connect(results_, &ResultPanel::load_more_clicked, this,
          [this] { load_more_rows(state_.selected_run); });
  connect(results_, &ResultPanel::cancel_clicked, this, &QueryView::cancel_query);
  connect(results_, &ResultPanel::copy_error, this, [this](const QString& message) {
    QApplication::clipboard()->setText(message);
    emit_events({view_event::Toast{"Erro copiado", ToastKind::Success}});
  });

  if (KitEnv* env = kit_env()) {
    ActionRegistry& actions = env->actions();
    actions.register_on(this, "query_view::RunQuery", [this] { run_from_editor(false); });
    actions.register_on(this, "query_view::RunStatement", [this] { run_from_editor(true); });
    actions.register_on(this, "query_view::CancelQuery", [this] { cancel_query(); });
    actions.register_on(this, "query_view::SaveQuery",
                        [this] { emit_events({view_event::SaveQuery{}}); });
    actions.register_on(this, "query_view::FormatSql", [this] { format_sql(); });
    actions.register_on(this, "query_view::ToggleHistory",
                        [this] { set_history_open(!history_open()); });
    actions.register_on(this, "query_view::FindText", [this] { find_bar_->open(false); });
    actions.register_on(this, "query_view::ReplaceText", [this] { find_bar_->open(true); });
  }
  refresh();
  load_completion_schema();
}

QueryView::~QueryView() { close_modal(); }

QWidget* QueryView::toolbar() const { return toolbar_; }
QWidget* QueryView::transaction_bar() const { return tx_bar_; }

bool QueryView::tab_is_dirty() const { return has_unsaved_changes() || has_open_transaction(); }

void QueryView::focus_view() { editor_->focus(); }

std::string QueryView::editor_text() const { return editor_->text(); }

void QueryView::bind_saved_query(const SavedQuery& query) {
  saved_query_ = SavedQueryBinding{query.id, query.sql};
  title_ = query.name;
  update();
}

std::optional<SessionTab> QueryView::session_tab() const {
  return QueryTab{title_, editor_text(), bound_query_id(), state_.manual_transaction};
}

std::optional<TabView::IdleFacts> QueryView::idle_facts() const {
  IdleFacts f;
  f.has_own_connection = state_.own_connection.has_value();
  f.busy = state_.running || state_.opening_connection || state_.finishing_transaction ||
           state_.loading_more.has_value();
  f.stateful_session = state_.stateful_session;
  f.transaction_open = has_open_transaction();
  f.shared_fallback = state_.connection_fallback;
  f.last_activity = state_.last_run_at;
  return f;
}

void QueryView::drop_own_connection() {
  drop_idle_connection(std::chrono::steady_clock::duration::zero());
}

bool QueryView::insert_editor_text(const std::string& text) {
  editor_->view()->model().type_text(text);
  editor_->view()->refresh();
  editor_->focus();
  emit text_changed();
  return true;
}

bool QueryView::has_unsaved_changes() const {
  // Asked on every keystroke (the tab strip's dirty dot): compare in place, never copy.
  return saved_query_ && std::string_view(editor_->view()->model().text) != saved_query_->sql;
}

void QueryView::format_sql() {
  if (format_editor_sql(editor_->view()->model())) {
    editor_->view()->refresh();
    editor_->focus();
    emit_events({view_event::Toast{std::string(kFormattedToast), ToastKind::Success}});
  }
}

void QueryView::save_snippet() {
  const TextInput& m = editor_->view()->model();
  const std::string_view whole = m.text;
  const std::string_view source =
      m.selection.empty() ? whole : whole.substr(m.selection.start, m.selection.size());
  const std::string_view body = db::trim_unicode_whitespace(source);
  if (body.empty()) {
    emit_events({view_event::Toast{"Escreva (ou selecione) o SQL que vai virar snippet",
                                   ToastKind::Error}});
    return;
  }
  emit_events({view_event::SaveSnippet{std::string(body)}});
}

void QueryView::save_sql_file() {
  const std::filesystem::path folder =
      saved_query_export_folder(std::nullopt, target_).value_or(std::filesystem::path());
  QPointer<QueryView> self(this);
  // The dialog answers to the window, so a tab closed meanwhile still gets its file written.
  pick_new_file(window(), folder, q(sanitize_file_name(title_, ExportFormat::Sql)),
                [self, text = editor_->text()](const std::string& chosen) {
                  write_sql_text(self, std::filesystem::path(chosen), text);
                });
}

void QueryView::write_sql_file_to(const std::filesystem::path& path) {
  write_sql_text(this, path, editor_->text());
}

void QueryView::write_sql_text(const QPointer<QueryView>& view, const std::filesystem::path& path,
                               std::string text) {
  if (!text.ends_with('\n')) text.push_back('\n');
  QObject* owner = view ? static_cast<QObject*>(view.data()) : QCoreApplication::instance();
  run_job(
      owner, [path, text = std::move(text)] { return write_sql_file(path, text); },
      [view, path](const std::expected<void, std::string>& written) {
        if (!view) return;
        view->emit_events(
            {written ? view_event::Toast{exported_text(path), ToastKind::Success}
                     : view_event::Toast{export_failed_text(written.error()), ToastKind::Error}});
      });
}

// --- history panel -------------------------------------------------------------------

void QueryView::set_history(QueryHistory* history) {
  history_ = history;
  if (history_panel_) {
    const bool open = history_open();
    delete std::exchange(history_panel_, nullptr);
    if (open) set_history_open(true);
  }
}

bool QueryView::history_open() const { return history_panel_ && !history_panel_->isHidden(); }

void QueryView::set_history_open(bool open) {
  if (!open) {
    if (history_panel_) history_panel_->hide();
    editor_->focus();
    refresh();
    return;
  }
  if (!history_panel_) {
    history_panel_ = new HistoryPanel(history_, history_db_);
    history_panel_->hide();
    body_->addWidget(history_panel_);
    connect(history_panel_, &HistoryPanel::load_requested, this, &QueryView::load_history_item);
    connect(history_panel_, &HistoryPanel::open_requested, this,
            &QueryView::open_history_item_in_tab);
    connect(history_panel_, &HistoryPanel::copy_requested, this, &QueryView::copy_history_item);
    connect(history_panel_, &HistoryPanel::clear_requested, this,
            &QueryView::clear_connection_history_items);
    connect(history_panel_, &HistoryPanel::close_requested, this,
            [this] { set_history_open(false); });
  }
  history_panel_->show();
  history_panel_->reset_and_focus();
  refresh();
}

void QueryView::load_history_item(const std::string& sql) {
  editor_->replace_all(sql);
  editor_->focus();
  emit_events(
      {view_event::Toast{"Consulta do histórico no editor (Ctrl+Z desfaz)", ToastKind::Success}});
}

void QueryView::open_history_item_in_tab(const std::string& sql) {
  emit_events({view_event::OpenQuery{sql}});
}

void QueryView::copy_history_item(const std::string& sql) {
  QApplication::clipboard()->setText(q(sql));
  emit_events({view_event::Toast{"SQL copiado", ToastKind::Success}});
}

void QueryView::clear_connection_history_items() {
  if (!history_) return;
  clear_connection_history(*history_, history_db_);
  emit_events({view_event::Toast{"Histórico desta conexão apagado", ToastKind::Success}});
}

std::optional<std::string> QueryView::view_source_sql() const {
  if (!state_.statement_runs || state_.selected_run >= state_.statement_runs->size())
    return std::nullopt;
  const StatementRun& run = (*state_.statement_runs)[state_.selected_run];
  if (run.outcome != RunKind::Rows) return std::nullopt;
  return db::view_candidate_sql(run.sql, state_.dialect);
}

void QueryView::request_create_view() {
  if (auto sql = view_source_sql())
    emit_events({view_event::CreateView{std::move(*sql), db::view_name_suggestion(title_)}});
  else
    emit_events({view_event::Toast{"Execute um SELECT válido para criar uma view com ele",
                                   ToastKind::Error}});
}

void QueryView::emit_events(const std::vector<ViewEvent>& events) {
  for (const ViewEvent& e : events) emit view_event(e);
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
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(8);
  const KeybindingOverrides keys = current_keybindings();
  auto tip = [&](const char* text, const char* id) {
    return q(label_with_shortcut(text, id, keys));
  };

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
    editor_->focus();
    run_from_editor(false);
  });
  row->addWidget(run_query_);
  run_statement_ = new Button("run-statement", ButtonVariant::Bordered);
  run_statement_->set_large(true).set_label("Comando atual").set_icon(Icon::PlayLine);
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
    if (state_.dialect == db::DbKind::Sqlite) {
      explain_statement(false);
      return;
    }
    QWidget* win = window();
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

  save_query_ = new Button("save-query", ButtonVariant::Ghost);
  save_query_->set_large(true).set_icon(Icon::Save);
  set_toolbar_label(save_query_, "Salvar");
  save_query_->on_click([this] { emit_events({view_event::SaveQuery{}}); });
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
  if (read_only_) {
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
      const ExportOptions o = c.options;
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
    if (state_.running) return;
    int right = r.width();
    p.setFont(ui_font(12));
    if (state_.elapsed_last) {
      const QString t = q(format_elapsed(*state_.elapsed_last));
      const int w = p.fontMetrics().horizontalAdvance(t);
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(QRect(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignRight, t);
      right -= w + 12;
    }
    if (auto s = state_.outcome_summary()) {
      const QString t = q(s->text);
      const int w = std::min(p.fontMetrics().horizontalAdvance(t), right - 20);
      p.setPen(color(ThemeRole::SecondaryText));
      p.drawText(QRect(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(t, Qt::ElideRight, w));
      const ThemeRole tone = s->tone == SummaryTone::Success   ? ThemeRole::Success
                             : s->tone == SummaryTone::Warning ? ThemeRole::Warning
                             : s->tone == SummaryTone::Danger  ? ThemeRole::Danger
                                                               : ThemeRole::Accent;
      paint_icon(p, QRectF(right - w - 20, (r.height() - 14) / 2.0, 14, 14), s->icon, 14,
                 color(tone));
    } else if (auto key = shortcut_label("run-query", current_keybindings())) {
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(QRect(0, 0, right, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                 q(*key + " executar"));
    }
  });
  summary_->setObjectName("query-summary");
  summary_->setMinimumWidth(80);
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

void QueryView::set_toolbar_label(Button* button, const QString& label) {
  const bool compact = full_labels_.contains(button) && button->label().isEmpty();
  full_labels_[button] = label;
  button->set_label(compact ? QString() : label);
}

int QueryView::summary_natural_width() const {
  if (state_.running) return 0;
  const QFontMetrics fm(ui_font(12));
  int w = 0;
  if (state_.elapsed_last) w += fm.horizontalAdvance(q(format_elapsed(*state_.elapsed_last))) + 12;
  if (auto s = state_.outcome_summary()) w += 20 + fm.horizontalAdvance(q(s->text));
  else if (auto key = shortcut_label("run-query", current_keybindings()))
    w += fm.horizontalAdvance(q(*key + " executar"));
  return w;
}

// When the toolbar is too narrow for every label and the summary, ghost buttons keep only their
// icons (their tooltips still say what they do), the least used first; the summary elides
// only after that.
void QueryView::fit_toolbar() {
  auto* row = static_cast<QHBoxLayout*>(toolbar_->layout());
  const QMargins margins = row->contentsMargins();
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
    if (w && w->isHidden()) continue;
    ++items;
    if (!w) continue;
    if (w == summary_) needed += std::max(summary_->minimumWidth(), summary_natural_width());
    else if (auto* b = qobject_cast<Button*>(w); b && full_labels_.contains(b))
      needed += hint(b, full_labels_[b]);
    else needed += std::max(w->minimumWidth(), w->sizeHint().width());
  }
  needed += row->spacing() * std::max(0, items - 1);
  std::set<Button*> compact;
  for (Button* b : {create_view_, chart_button_, export_, save_query_, explain_, tx_mode_}) {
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
    const bool failed = state_.transaction_state == db::TransactionState::Aborted;
    p.fillRect(r, color(failed ? ThemeRole::DangerSoft : ThemeRole::WarningSoft));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
    paint_icon(p, QRectF(12, (r.height() - 15) / 2.0, 15, 15), failed ? Icon::Alert : Icon::Commit,
               15, color(failed ? ThemeRole::Danger : ThemeRole::Warning));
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

void QueryView::refresh() {
  const bool running = state_.running;
  cancel_->setVisible(running);
  running_label_->setVisible(running);
  run_query_->setVisible(!running);
  run_statement_->setVisible(!running);
  explain_->setVisible(!running);
  const bool manual = state_.manual_transaction;
  set_toolbar_label(tx_mode_, manual ? "Transação manual" : "Auto-commit");
  tx_mode_->set_selected(manual);
  tx_mode_->set_icon_color(color(manual ? ThemeRole::Warning : ThemeRole::MutedText));
  tx_mode_->set_tooltip(
      manual ? "Transação manual: o que você executar fica numa transação até clicar em Confirmar "
               "(COMMIT) ou Desfazer (ROLLBACK). Clique para voltar ao auto-commit."
             : "Auto-commit: cada comando é confirmado assim que roda. Clique para usar transação "
               "manual (confirmar ou desfazer depois).");
  save_query_->set_tooltip(q(label_with_shortcut(
      saved_query_ ? "Salvar alterações da consulta" : "Salvar consulta na barra lateral",
      "save-query", current_keybindings())));
  const bool has_rows = shown_rows_run() && shown_rows_run()->rows_loaded > 0;
  export_->setVisible(has_rows && !running);
  set_toolbar_label(export_, exporting() ? "Exportando…" : "Resultado");
  export_->set_disabled(exporting());
  export_cancel_button_->setVisible(exporting());
  // A chart belongs to one run of one result: a new run or EXPLAIN drops it.
  if (chart_ && (chart_token_ != state_.run_counter || !state_.statement_runs ||
                 chart_run_ >= state_.statement_runs->size()))
    delete chart_.data();
  const bool chart_shown = chart_ && chart_run_ == state_.selected_run;
  chart_button_->setVisible(has_rows && !running);
  set_toolbar_label(chart_button_, chart_shown ? "Tabela" : "Gráfico");
  chart_button_->set_icon(chart_shown ? Icon::Table : Icon::Diagram);
  chart_button_->set_tooltip(chart_shown
                                 ? "Voltar para a grade"
                                 : "Gráfico rápido (barras ou linha) das linhas carregadas");
  create_view_->setVisible(!read_only_ && !running && view_source_sql());
  create_view_->set_tooltip(state_.statement_runs && state_.statement_runs->size() > 1
                                ? "Criar uma view com o SELECT do resultado selecionado"
                                : "Criar uma view com o SELECT executado");
  const auto tx = state_.transaction_state;
  tx_bar_->setVisible(tx != db::TransactionState::None);
  tx_busy_->setVisible(state_.finishing_transaction);
  tx_commit_->setVisible(tx == db::TransactionState::Open);
  const bool busy = state_.finishing_transaction || running;
  tx_commit_->set_disabled(busy);
  tx_rollback_->set_disabled(busy);
  tx_bar_->update();
  fit_toolbar();
  summary_->update();
  history_button_->set_selected(history_open());
  if (history_open()) history_panel_->refresh();
  results_->show_state(state_);
  if (chart_) {
    chart_->setVisible(chart_shown);
    if (chart_shown) {
      for (DataGrid* g : results_->grids()) g->hide();
      chart_->update();
    }
  }
}

// --- running ------------------------------------------------------------------------

void QueryView::run_from_editor(bool statement_only) {
  if (state_.running || state_.loading_more || pending_sql_ || prompt_params_) return;
  const TextInput& m = editor_->view()->model();
  std::string sql = run_text(m.text, m.selection.start, m.selection.end, m.caret(), statement_only,
                             state_.dialect);
  if (is_blank(sql)) return;
  if (db::split_statements(sql, state_.dialect).empty()) {
    emit_events({view_event::Toast{kOnlyComments, ToastKind::Error}});
    return;
  }
  std::vector<QueryParam> params = find_placeholders(sql, state_.dialect);
  if (params.empty()) {
    run_checked(std::move(sql));
    return;
  }
  // The parameter prompt.
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title(params.size() == 1 ? "Valor do parâmetro" : "Valores dos parâmetros"));
  prompt_inputs_.clear();
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto* r = new QHBoxLayout;
    r->setSpacing(10);
    auto* name = wrapped_text(q(params[i].name), mono_font(13), ThemeRole::Text);
    name->setFixedWidth(120);
    r->addWidget(name);
    auto* input = new TextField(false);
    input->setObjectName(QString("param-%1").arg(i));
    input->set_placeholder("Valor (vazio = texto vazio, NULL = nulo)");
    std::string key = params[i].name;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto it = last_param_values_.find(key); it != last_param_values_.end())
      input->set_text(it->second);
    connect(input, &TextField::input_event, this, [this, i](TextInputEvent e) {
      if (e.kind == TextInputEvent::Kind::Submitted) {
        if (i + 1 < prompt_inputs_.size()) prompt_inputs_[i + 1]->focus();
        else run_with_parameters();
      } else if (e.kind == TextInputEvent::Kind::Cancelled) {
        close_parameter_prompt();
      }
    });
    r->addWidget(input, 1);
    col->addLayout(r);
    prompt_inputs_.push_back(input);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("params-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this] { close_parameter_prompt(); });
  buttons->addWidget(cancel);
  auto* run = new Button("params-run", ButtonVariant::Accent);
  run->set_label("Executar").set_icon(Icon::Play);
  run->on_click([this] { run_with_parameters(); });
  buttons->addWidget(run);
  col->addLayout(buttons);
  prompt_params_.emplace(std::move(sql), std::move(params));
  open_modal_frame(480, content, [this] { close_parameter_prompt(); });
  if (!prompt_inputs_.empty()) prompt_inputs_.front()->focus();
}

void QueryView::close_parameter_prompt() {
  if (!prompt_params_) return;
  prompt_params_.reset();
  prompt_inputs_.clear();
  close_modal();
  editor_->focus();
}

void QueryView::run_with_parameters() {
  if (!prompt_params_) return;
  auto [sql, params] = std::move(*prompt_params_);
  prompt_params_.reset();
  std::vector<std::string> literals;
  for (std::size_t i = 0; i < params.size() && i < prompt_inputs_.size(); ++i) {
    const std::string raw = prompt_inputs_[i]->text();
    literals.push_back(value_literal(raw, state_.dialect));
    std::string key = params[i].name;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    last_param_values_[key] = raw;
  }
  prompt_inputs_.clear();
  close_modal();
  editor_->focus();
  run_checked(substitute_params(sql, params, literals));
}

void QueryView::run_checked(std::string sql) {
  // Read-only connections are asked too: the user's own SQL can switch read-only mode off.
  std::vector<StatementWarning> warnings = destructive_warnings(sql, state_.dialect);
  if (warnings.empty()) {
    start_run(std::move(sql));
    return;
  }
  const std::size_t n = warnings.size();
  auto* content = new QWidget;
  set_key_context(content, "ConfirmModal");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title(n == 1 ? QString("Executar um comando destrutivo?")
                                    : q(fmt::format("Executar {} comandos destrutivos?", n))));
  col->addWidget(wrapped_text(
      "Depois de executar não dá para desfazer. Confira antes de continuar:", ui_font(13),
      ThemeRole::SecondaryText));
  for (const StatementWarning& w : warnings) {
    col->addWidget(wrapped_text(q(w.warning), ui_font(12, QFont::DemiBold), ThemeRole::Danger));
    std::string shown = one_line_sql(w.statement);
    if (shown.size() > 300) shown = shown.substr(0, 300) + "…";
    col->addWidget(wrapped_text(q(shown), mono_font(12), ThemeRole::Text));
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("danger-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this] { cancel_confirmation(); });
  buttons->addWidget(cancel);
  auto* confirm = new Button("danger-confirm", ButtonVariant::Danger);
  confirm->set_label("Executar mesmo assim").set_icon(Icon::Alert);
  confirm->on_click([this] { confirm_destructive_run(); });
  buttons->addWidget(confirm);
  col->addLayout(buttons);
  if (KitEnv* env = kit_env()) {
    env->actions().register_on(content, "workspace::CancelModal",
                               [this] { cancel_confirmation(); });
    env->actions().register_on(content, "workspace::ConfirmModal", [] {});
  }
  pending_sql_ = std::move(sql);
  pending_warnings_ = std::move(warnings);
  open_modal_frame(540, content, [this] { cancel_confirmation(); });
  cancel->setFocus();
}

void QueryView::confirm_destructive_run() {
  if (!pending_sql_) return;
  std::string sql = std::move(*pending_sql_);
  pending_sql_.reset();
  pending_warnings_.clear();
  close_modal();
  editor_->focus();
  start_run(std::move(sql));
}

void QueryView::cancel_confirmation() {
  if (!pending_sql_) return;
  pending_sql_.reset();
  pending_warnings_.clear();
  close_modal();
  editor_->focus();
}

void QueryView::open_modal_frame(int width, QWidget* content, std::function<void()> dismiss) {
  close_modal();
  modal_ = new ModalFrame(window(), width, content, std::move(dismiss));
  modal_->open();
}

void QueryView::close_modal() {
  if (!modal_) return;
  ModalFrame* m = std::exchange(modal_, nullptr);
  m->hide();
  m->deleteLater();
}

void QueryView::start_run(std::string sql) {
  const std::uint64_t token = state_.begin_run();
  refresh();
  if (state_.own_connection) {
    execute_run(std::move(sql));
    return;
  }
  state_.opening_connection = true;
  db::Connection shared = db::clone_connection(state_.connection);
  run_db_job(
      this,
      [shared]() -> std::expected<db::Connection, std::string> {
        return db::open_query_connection(shared);
      },
      [this, sql = std::move(sql),
       token](std::expected<db::Connection, std::string> opened) mutable {
        Effects fx;
        if (!opened)
          fx.events.emplace_back(
              view_event::Toast{"Não foi possível abrir uma conexão só para esta aba (" +
                                    opened.error() + "). Ela vai usar a conexão principal.",
                                ToastKind::Error});
        std::optional<db::Connection> conn;
        if (opened) conn = std::move(*opened);
        const bool go = state_.connection_opened(std::move(conn), sql, fx);
        apply_effects(std::move(fx));
        if (go && state_.is_current(token)) execute_run(std::move(sql));
        else refresh();
      });
}

void QueryView::execute_run(std::string sql) {
  QueryTabState::Prepared prepared = state_.prepare_run(std::move(sql));
  const bool schema_changing = prepared.schema_changing;
  run_db_job(
      this, [request = std::move(prepared.request)] { return run_job(request); },
      [this, schema_changing](RunOutcome outcome) {
        apply_effects(
            state_.apply_run(std::move(outcome), schema_changing, history_db_, unix_now()));
        refresh();
      });
}

void QueryView::apply_effects(Effects fx) {
  if (fx.grid_count) {
    results_->set_grid_count(*fx.grid_count, [this](DataGrid* grid) {
      QPointer<DataGrid> guard(grid);
      grid->model().settings.empty_text = db::SharedText("A consulta não retornou linhas");
      grid->model().settings.dialect = state_.dialect;
      grid->model().set_event_sink([this, guard](const DataGridEvent& e) {
        if (guard) on_grid_event(guard, e);
      });
    });
  }
  std::shared_ptr<const FormatLabels> labels;
  if (fx.enum_labels) labels = std::make_shared<const FormatLabels>(grid_labels(*fx.enum_labels));
  std::vector<QPointer<DataGrid>> sourced;
  std::vector<std::vector<ColumnSource>> sources;
  std::vector<std::vector<std::optional<ColumnFormat>>> run_formats;
  for (GridFill& fill : fx.fills) {
    if (fill.index >= results_->grids().size()) continue;
    DataGrid* grid = results_->grids()[fill.index];
    if (fill.replace) {
      MagicColumns magic = apply_column_magics(std::move(fill.columns));
      std::vector<ColumnSource>& kept = sources.emplace_back();
      for (std::size_t i = 0; i < magic.columns.size(); ++i) {
        ColumnSource source;
        if (const auto& origin = magic.columns[i].origin) {
          source.origin_table = origin->table;
          source.origin_column = origin->column;
        }
        if (i < magic.gotos.size()) source.goto_parts = magic.gotos[i];
        kept.push_back(std::move(source));
      }
      sourced.emplace_back(grid);
      DataGridModel& model = grid->model();
      model.settings.column_meta.clear();  // the links arrive with the result sources
      model.set_result(std::move(magic.columns), std::move(fill.rows), fill.load_more);
      if (labels) model.settings.format_labels = labels;
      if (!magic.formats.empty())
        apply_format_widths(model, magic.formats, *model.settings.format_labels,
                            zoom_percent(font_zoom_step()));
      run_formats.push_back(magic.formats);
      model.settings.formats = std::move(magic.formats);
    } else grid->model().append_rows_filtered(std::move(fill.rows), fill.load_more);
    grid->refresh();
  }
  if (fx.enum_labels) {
    const std::vector<std::string> missing = missing_enum_names(run_formats, *fx.enum_labels);
    if (!missing.empty()) {
      const auto path = enums_cache_path();
      fx.events.emplace_back(view_event::Toast{
          fmt::format("Enum não encontrado: {} (defina em {})", fmt::join(missing, ", "),
                      path ? path->string() : std::string()),
          ToastKind::Error});
    }
  }
  if (needs_result_sources(sources)) start_result_sources(std::move(sourced), std::move(sources));
  if (fx.history && history_) record_history_run(*history_, std::move(*fx.history));
  emit_events(fx.events);
  if (fx.reload_completion) load_completion_schema();
}

void QueryView::on_grid_event(DataGrid* grid, const DataGridEvent& event) {
  std::visit(db::Overloaded{
                 [&](const SortRequested& e) {
                   grid->model().sort_in_memory(e.column, e.direction);
                   grid->refresh();
                 },
                 [&](const LoadMore&) {
                   const auto& grids = results_->grids();
                   const auto it = std::find(grids.begin(), grids.end(), grid);
                   if (it == grids.end() || !state_.statement_runs) return;
                   const auto index = static_cast<std::size_t>(it - grids.begin());
                   for (std::size_t i = 0; i < state_.statement_runs->size(); ++i) {
                     const StatementRun& r = (*state_.statement_runs)[i];
                     if (r.outcome == RunKind::Rows && r.result_index == index) {
                       post_to_ui(this, [this, i] { load_more_rows(i); });
                       return;
                     }
                   }
                 },
                 [&](const Notice& e) {
                   emit_events(
                       {view_event::Toast{e.text, e.error ? ToastKind::Error : ToastKind::Notice}});
                 },
                 [](const EditsChanged&) {},         // results are read-only
                 [](const HiddenColumnsChanged&) {}, // not kept for query results
                 [](const FilterRequested&) {},      // result grids filter locally
                 [&](const OpenForeignKey& e) {
                   if (e.second)
                     emit_events({view_event::OpenReferenced{e.first, *e.second, e.value}});
                   else
                     open_key_target(this, db::clone_connection(state_.connection), e.first,
                                     e.value, [this](const ViewEvent& v) { emit_events({v}); });
                 },
                 [&](const FetchRelated& e) { look_up_related(grid, e.lookups); },
                 [](const SaveCellRequested&) {}, // results are read-only
             },
             event);
}

// Answers that arrive after another run started are dropped: that run's grids
// hold other rows (and a new result empties the details cache).
void QueryView::look_up_related(DataGrid* grid, const std::vector<RelatedLookup>& lookups) {
  if (lookups.empty()) return;
  const std::uint64_t token = state_.run_counter;
  QPointer<DataGrid> guard(grid);
  run_job(
      this,
      [connection = db::clone_connection(state_.connection), lookups] {
        return foreign_key_lookup_job(connection, lookups);
      },
      [this, guard, token](std::vector<RelatedAnswer> answers) {
        if (!guard || !state_.is_current(token)) return;
        keep_related_answers(guard->model(), std::move(answers), true);
        guard->refresh();
      });
}

void QueryView::start_result_sources(std::vector<QPointer<DataGrid>> grids,
                                     std::vector<std::vector<ColumnSource>> sources) {
  std::vector<std::string> known;
  if (completion_schema_)
    for (const db::CompletionTable& t : *completion_schema_) known.push_back(t.name);
  const std::uint64_t token = state_.run_counter;
  run_job(
      this,
      [sources = std::move(sources), known = std::move(known),
       conn = db::clone_connection(state_.connection)] {
        return result_source_job(sources, known, conn);
      },
      [this, token, grids = std::move(grids)](std::vector<std::vector<ColumnLink>> links) {
        if (!state_.is_current(token)) return;
        for (std::size_t i = 0; i < grids.size() && i < links.size(); ++i) {
          if (!grids[i] || links[i].empty()) continue;
          std::vector<ColumnMeta>& meta = grids[i]->model().settings.column_meta;
          meta.clear();
          for (const ColumnLink& link : links[i]) meta.push_back(column_meta_of(link));
          grids[i]->refresh();
        }
      });
}

void QueryView::load_more_rows(std::size_t run) {
  std::optional<LoadMoreRequest> request = state_.begin_load_more(run);
  if (!request) return;
  refresh();
  db::Connection shared = db::clone_connection(state_.connection);
  struct Fetched {
    std::expected<db::QueryRows, std::string> rows;
    std::optional<db::Connection> used;
    ConnectionOrigin origin = ConnectionOrigin::Slot;
  };
  run_db_job(
      this,
      [request = *request, shared]() -> Fetched {
        Fetched f{std::unexpected(std::string()), std::nullopt, ConnectionOrigin::Slot};
        db::Connection conn;
        if (request.own) {
          conn = *request.own;
        } else if (auto opened = db::open_query_connection(shared)) {
          conn = std::move(*opened);
          f.origin = ConnectionOrigin::Opened;
        } else {
          conn = shared;
          f.origin = ConnectionOrigin::Shared;
        }
        f.rows = db::run_script(conn, request.sql, request.skip, request.limit);
        f.used = std::move(conn);
        return f;
      },
      [this, request = *request](Fetched f) {
        apply_effects(
            state_.apply_more_rows(request, std::move(f.rows), std::move(f.used), f.origin));
        refresh();
      });
}

void QueryView::select_step(std::size_t run) {
  if (!state_.statement_runs || run >= state_.statement_runs->size()) return;
  state_.selected_run = run;
  refresh();
}

void QueryView::cancel_query() {
  if (auto conn = state_.cancel()) db::cancel_running_query(*conn);
}

void QueryView::explain_statement(bool analyze) {
  if (state_.running || state_.loading_more) return;
  const TextInput& m = editor_->view()->model();
  std::string sql =
      run_text(m.text, m.selection.start, m.selection.end, m.caret(), true, state_.dialect);
  if (is_blank(sql)) {
    emit_events({view_event::Toast{"Ponha o cursor num comando (ou selecione um) para explicar",
                                   ToastKind::Error}});
    return;
  }
  // A selection holding several statements is never explained: EXPLAIN would only cover the
  // first, and the engine might run the rest.
  if (db::split_statements(sql, state_.dialect).size() > 1) {
    emit_events({view_event::Toast{"Selecione um comando só para explicar", ToastKind::Error}});
    return;
  }
  state_.begin_run();
  state_.last_run_at = std::chrono::steady_clock::now();
  refresh();
  struct Explained {
    std::string sql;
    std::expected<db::QueryPlan, std::string> plan;
    std::optional<db::Connection> used;
    ConnectionOrigin origin = ConnectionOrigin::Slot;
    std::chrono::nanoseconds elapsed{0};
  };
  db::Connection shared = db::clone_connection(state_.connection);
  std::optional<db::Connection> slot = state_.own_connection;
  run_db_job(
      this,
      [sql = std::move(sql), shared, slot, analyze]() -> Explained {
        const auto start = std::chrono::steady_clock::now();
        Explained e{sql, std::unexpected(std::string()), std::nullopt, ConnectionOrigin::Slot, {}};
        db::Connection conn;
        if (slot) {
          conn = *slot;
        } else if (auto opened = db::open_query_connection(shared)) {
          conn = std::move(*opened);
          e.origin = ConnectionOrigin::Opened;
        } else {
          conn = shared;
          e.origin = ConnectionOrigin::Shared;
        }
        std::string_view text = sql;
        db::StatementSpan t = db::trim_range(text, 0, text.size());
        text = t.text(text);
        while (!text.empty() && text.back() == ';') {
          text.remove_suffix(1);
          db::StatementSpan t2 = db::trim_range(text, 0, text.size());
          text = t2.text(text);
        }
        const db::DbKind dialect = db::connection_dialect(conn);
        if (text.empty()) e.plan = std::unexpected(std::string("Nada para explicar"));
        else if (analyze && !db::is_read_only_statement(text, dialect))
          e.plan = std::unexpected(std::string(db::kAnalyzeOnlyReads));
        else e.plan = db::explain_plan(conn, text, analyze);
        e.used = std::move(conn);
        e.elapsed = db::elapsed_since(start);
        return e;
      },
      [this](Explained e) {
        apply_effects(state_.apply_explain(std::move(e.sql), std::move(e.plan), e.elapsed,
                                           std::move(e.used), e.origin));
        refresh();
      });
}

void QueryView::finish_transaction(bool commit) {
  std::optional<db::Connection> conn = state_.begin_finish_transaction();
  if (!conn) return;
  refresh();
  const std::uint64_t generation = state_.connection_generation;
  run_db_job(
      this,
      [conn = *conn, commit, generation]() -> std::optional<QueryTabState::FinishResult> {
        (void)db::ping_or_reconnect(conn);
        if (db::reconnect_count(conn) != generation) return std::nullopt;
        QueryTabState::FinishResult r;
        if (auto done = db::execute_script(conn, commit ? "COMMIT" : "ROLLBACK"); !done)
          r.error = done.error();
        auto tx = db::in_transaction(conn);
        r.state = tx ? *tx : db::TransactionState::None;
        return r;
      },
      [this, commit](std::optional<QueryTabState::FinishResult> r) {
        apply_effects(state_.apply_finish_transaction(commit, std::move(r)));
        refresh();
      });
}

void QueryView::toggle_manual_tx() {
  Effects fx = state_.toggle_manual_transaction();
  ConnectionStore& store = host().connection_store();
  const bool stored = std::find(store.collapsed.begin(), store.collapsed.end(), kManualFlag) !=
                      store.collapsed.end();
  if (stored != state_.manual_transaction) {
    toggle_stored_flag(store, kManualFlag);
    save_connection_store(store);
    emit host().connections_changed();
  }
  apply_effects(std::move(fx));
  refresh();
}

void QueryView::check_lost_transaction() {
  if (state_.transaction_state == db::TransactionState::None || state_.running ||
      state_.finishing_transaction || !state_.own_connection)
    return;
  const std::uint64_t g = state_.connection_generation;
  db::Connection conn = *state_.own_connection;
  run_db_job(
      this,
      [conn, g] {
        (void)db::ping_or_reconnect(conn);
        return db::reconnect_count(conn) != g;
      },
      [this, g](bool lost) {
        if (!lost || state_.connection_generation != g ||
            state_.transaction_state == db::TransactionState::None || state_.running ||
            state_.finishing_transaction || !state_.own_connection)
          return;
        state_.connection_generation = db::reconnect_count(*state_.own_connection);
        state_.transaction_state = db::TransactionState::None;
        emit_events({view_event::TransactionChanged{},
                     view_event::Toast{kTransactionLost, ToastKind::Error}});
        refresh();
      });
}

bool QueryView::drop_idle_connection(std::chrono::steady_clock::duration idle_limit) {
  if (state_.running || state_.opening_connection || state_.finishing_transaction ||
      state_.loading_more || state_.stateful_session ||
      state_.transaction_state != db::TransactionState::None || state_.connection_fallback ||
      !state_.own_connection)
    return false;
  if (std::chrono::steady_clock::now() - state_.last_run_at < idle_limit) return false;
  state_.own_connection.reset();
  return true;
}

void QueryView::confirm_close(std::function<void(bool)> done) {
  if (!has_open_transaction()) {
    done(true);
    return;
  }
  auto shared_done = std::make_shared<std::function<void(bool)>>(std::move(done));
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title("Fechar a aba com uma transação aberta?"));
  col->addWidget(wrapped_text(
      "O que a transação mudou ainda não foi confirmado: fechar a aba desfaz tudo (ROLLBACK).",
      ui_font(13), ThemeRole::SecondaryText));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("close-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this, shared_done] {
    close_modal();
    (*shared_done)(false);
  });
  buttons->addWidget(cancel);
  auto* confirm = new Button("close-confirm", ButtonVariant::Danger);
  confirm->set_label("Desfazer e fechar");
  confirm->on_click([this, shared_done] {
    close_modal();
    (*shared_done)(true);
  });
  buttons->addWidget(confirm);
  col->addLayout(buttons);
  open_modal_frame(480, content, [this, shared_done] {
    close_modal();
    (*shared_done)(false);
  });
}

const StatementRun* QueryView::shown_rows_run() const {
  if (!state_.statement_runs || state_.selected_run >= state_.statement_runs->size())
    return nullptr;
  const StatementRun& r = (*state_.statement_runs)[state_.selected_run];
  return r.outcome == RunKind::Rows ? &r : nullptr;
}

void QueryView::open_export_dialog(const ExportOptions& options) {
  if (!shown_rows_run() || exporting()) return;
  QString folder;
  for (auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
    folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty()) break;
  }
  if (folder.isEmpty())
    if (const auto* file = std::get_if<db::SqliteTarget>(&target_))
      folder = q(std::filesystem::path(file->path).parent_path().string());
  auto* dialog = new QFileDialog(window());
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!folder.isEmpty()) dialog->setDirectory(folder);
  dialog->selectFile(q(sanitize_file_name(title_, options.format)));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QueryView> self(this);
  connect(dialog, &QFileDialog::fileSelected, this, [self, options](const QString& chosen) {
    if (self && !chosen.isEmpty()) self->export_result_to(options, chosen.toStdString());
  });
  dialog->open();
}

void QueryView::export_result_to(const ExportOptions& options, const std::filesystem::path& path) {
  const StatementRun* run = shown_rows_run();
  if (!run || exporting() || run->result_index >= results_->grids().size()) return;
  const DataGridModel& grid = results_->grids()[run->result_index]->model();
  ExportRequest request;
  request.path = path;
  for (const GridColumn& c : grid.columns()) request.columns.push_back(c.name.str());
  request.sql = run->sql;
  request.dialect = state_.dialect;
  request.options = options;
  request.shared = db::clone_connection(state_.connection);
  if (state_.own_connection) request.connection = db::clone_connection(*state_.own_connection);
  // Every row of the result only when running it again cannot write and no local filter
  // narrows what the user sees.
  request.re_run = run->more && run->re_runnable && grid.local_filters().empty() &&
                   db::is_read_only_statement(run->sql, state_.dialect);
  if (!request.re_run)
    for (std::size_t i = 0; i < grid.loaded_row_count(); ++i) {
      for (std::size_t c = 0; c < grid.columns().size(); ++c) {
        const auto cell = grid.loaded_cell(i, c);
        request.rows.add(cell ? *cell : db::CellValue::null());
      }
      request.rows.end_row();
    }
  export_cancel_ = request.cancel;
  export_session_ = request.session;
  refresh();
  auto cancel = request.cancel;
  run_db_job(
      this,
      [request = std::move(request)]() mutable { return export_query_result(std::move(request)); },
      [this, cancel, path](std::expected<ExportStats, std::string> done) {
        export_cancel_.reset();
        export_session_.reset();
        if (!done && cancel->load())
          emit_events({view_event::Toast{"Exportação cancelada (o arquivo incompleto foi apagado)",
                                         ToastKind::Success}});
        else if (!done)
          emit_events(
              {view_event::Toast{"Não foi possível exportar: " + done.error(), ToastKind::Error}});
        else emit_events({view_event::Toast{export_done_text(*done, path), ToastKind::Success}});
        refresh();
      });
}

void QueryView::toggle_result_chart() {
  const StatementRun* run = shown_rows_run();
  if (!run || run->result_index >= results_->grids().size()) return;
  if (chart_ && chart_run_ == state_.selected_run) {
    delete chart_.data();
  } else {
    delete chart_.data();
    chart_ = new ChartView(results_->grids()[run->result_index], results_->grid_area());
    results_->grid_area()->layout()->addWidget(chart_);
    chart_run_ = state_.selected_run;
    chart_token_ = state_.run_counter;
  }
  refresh();
}

void QueryView::cancel_export() {
  if (!export_cancel_) return;
  if (!export_cancel_->exchange(true)) {
    std::optional<db::Connection> conn;
    {
      std::lock_guard lock(export_session_->mutex);
      conn = export_session_->connection;
    }
    if (conn) db::cancel_running_query(*conn);
  }
  refresh();
}

void QueryView::load_completion_schema() {
  db::Connection conn = db::clone_connection(state_.connection);
  run_job(
      this, [conn] { return db::read_completion_schema(conn); },
      [this](std::expected<std::vector<db::CompletionTable>, std::string> tables) {
        if (!tables) return;  // completion keeps the list it had
        completion_schema_ =
            std::make_shared<const std::vector<db::CompletionTable>>(std::move(*tables));
        auto snippets = std::make_shared<std::vector<db::CompletionSnippet>>();
        for (const Snippet& s : host().snippet_store().snippets)
          snippets->push_back({s.name, s.body});
        TextInput& m = editor_->view()->model();
        m.close_completions();
        m.use_sql_completion({completion_schema_, snippets, state_.dialect, nullptr});
        editor_->view()->refresh();
      });
}

}  // namespace tavoln::ui
