// The row details panel.
#include "components/data_grid/row_details.h"

#include <fmt/format.h>

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/data_grid/copy_formats.h"
#include "components/syntax/syntax.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"
#include "components/ui/check_box.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "db/base/text_encoding.h"
#include "db/sql/quoting.h"

namespace tavoln::ui {

namespace {

// Accepts "_id" in any letter case; the underscore is required, so "paid" does not match.
bool ascii_ends_with_id(std::string_view name) {
  if (name.size() < 3) return false;
  const std::string_view tail = name.substr(name.size() - 3);
  return tail[0] == '_' && (tail[1] == 'i' || tail[1] == 'I') && (tail[2] == 'd' || tail[2] == 'D');
}

// Text that holds a valid JSON object or array is embedded as nested JSON instead of a quoted
// string. Only a first non-blank '{' or '[' leads to the parse, so ordinary text is not parsed and
// a text such as "42" remains a string.
std::string details_value_text(const db::CellValue& v) {
  if (const auto* t = std::get_if<db::TextValue>(&v.v)) {
    const std::string_view s = t->text.view();
    const std::size_t first = s.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string_view::npos && (s[first] == '{' || s[first] == '[') && !json_error(s))
      return reindent_json(s, false);
  }
  return cell_json_value(v);
}

std::optional<RowRef> shown_row(const DataGridModel& grid) {
  const auto& sel = grid.selection();
  if (!sel) return std::nullopt;
  // A lone block without row limits selects whole columns. If it has no column limits either, or
  // covers just one column, no particular row is meant and the panel shows its empty state.
  if (sel->blocks.size() == 1 && !sel->blocks[0].rows) {
    const auto& cols = sel->blocks[0].columns;
    if (!cols || cols->first == cols->second) return std::nullopt;
  }
  // The active cell may lie outside the present rows or columns, so it is checked before row_ref()
  // is called.
  if (sel->active.row >= grid.total_rows() || sel->active.column >= grid.columns().size())
    return std::nullopt;
  return grid.shape().row_ref(sel->active.row);
}

// A foreign key of the shown row: the name its record gets in the JSON, the column it comes from
// and a copy of the lookup's state.
struct Related {
  std::string key;
  std::size_t column = 0;
  RelatedState state;
};

// Takes a callback rather than declaring a signal, so this local class needs no Q_OBJECT.
class ClickRow : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && on_click) on_click();
  }
};

}  // namespace

// Names the related record after its key column: "customer_id" and "customerId" both give
// "customer". When no name can be cut out, or the short one is taken, the table is added, as in
// "owner (users)".
std::string related_key_name(const DataGridModel& grid, std::size_t column,
                             const std::string& target_table) {
  const std::string name =
      column < grid.columns().size() ? grid.columns()[column].name.str() : std::string();
  std::optional<std::string> base;
  // The length limits keep at least one character, so columns named just "_id" or "Id" never give
  // an empty key.
  if (name.size() >= 4 && ascii_ends_with_id(name)) {
    base = name.substr(0, name.size() - 3);
  } else if (name.size() >= 3 && name.ends_with("Id")) {
    base = name.substr(0, name.size() - 2);
  }
  // If the row already has a column called "customer", using that name again would put the same
  // key twice in the object.
  if (base && std::ranges::none_of(grid.columns(),
                                   [&](const GridColumn& c) { return c.name.view() == *base; }))
    return *base;
  const std::size_t dot = target_table.find('.');
  // Drops everything up to the first dot: "shop.customers" becomes "customers".
  const std::string table = dot == std::string::npos ? target_table : target_table.substr(dot + 1);
  return fmt::format("{} ({})", name, table);
}

// Builds all that the panel shows for the active row without touching a widget. The grid is not
// const because request_related() is called on it. The lookups still to be made are returned in
// `requests`, and the caller has to post them.
DetailsContent build_row_details(DataGridModel& grid, bool ids_only) {
  DetailsContent out;
  const auto& meta = grid.settings().column_meta;
  // Set before the early return, so the switch for related records stays available while no row is
  // shown.
  out.has_targets =
      std::ranges::any_of(meta, [](const ColumnMeta& m) { return m.goto_target.has_value(); });
  out.row = shown_row(grid);
  if (!out.row) {
    out.title = "Detalhes";
    return out;
  }
  out.title = out.row->kind == RowRef::Kind::New ? std::string("Linha nova")
                                                 : fmt::format("Linha {}", out.row->index + 1);
  // Goes over all columns of the grid, not just the visible ones.
  std::vector<std::size_t> every;
  for (std::size_t c = 0; c < grid.columns().size(); ++c) every.push_back(c);
  const auto values = target_values(grid, {*out.row}, every).front();

  std::vector<Related> related;
  if (!ids_only) {
    for (std::size_t i = 0; i < meta.size() && i < values.size(); ++i) {
      if (!meta[i].goto_target) continue;
      const db::CellValue& v = values[i];
      const auto tag = v.tag();
      // NULL has tag 0 and points to no record. Tags above 4 are not looked up either; such cells
      // show only their own value.
      if (tag < 1 || tag > 4) continue;
      const RelatedKey key{i, db::value_literal_text(v)};
      // This must run before related_records().at(key) below, which throws when the key has no
      // entry. A true result queues a lookup; otherwise the state already held for the key is
      // used.
      if (grid.request_related(key))
        out.requests.push_back(
            RelatedLookup{meta[i].goto_target->table, meta[i].goto_target->column, v, i});
      related.push_back({related_key_name(grid, i, meta[i].goto_target->table), i,
                         grid.related_records().at(key)});
    }
  }

  std::string pairs;
  // `key` is quoted and escaped here, but `value` must already be valid JSON.
  const auto add = [&](std::string_view key, std::string_view value) {
    if (!pairs.empty()) pairs.push_back(',');
    pairs += db::json_string_literal(key);
    pairs.push_back(':');
    pairs += value;
  };
  for (std::size_t i = 0; i < values.size() && i < grid.columns().size(); ++i) {
    // A found record replaces the raw key. For customer_id = 7 the result is "customer": {…} when
    // found, "customer_id": 7 followed by "customer": null when the record is missing, and
    // "customer_id": 7 alone while the lookup is pending or has failed.
    const bool found = std::ranges::any_of(related, [&](const Related& r) {
      return r.column == i && std::holds_alternative<RelatedFound>(r.state);
    });
    if (!found) add(grid.columns()[i].name.view(), details_value_text(values[i]));
    for (const Related& r : related) {
      if (r.column != i) continue;
      std::visit(db::Overloaded{
                     [&](const RelatedFound& f) {
                       std::string object = "{";
                       for (std::size_t j = 0; j < f.cells.size(); ++j) {
                         if (j > 0) object.push_back(',');
                         object += db::json_string_literal(f.cells[j].first.view());
                         object.push_back(':');
                         object += details_value_text(f.cells[j].second);
                       }
                       object.push_back('}');
                       add(r.key, object);
                     },
                     [&](const RelatedMissing&) { add(r.key, "null"); },
                     [](const RelatedPending&) {},
                     [](const RelatedFailed&) {},
                 },
                 r.state);
    }
  }
  out.json = reindent_json("{" + pairs + "}", true);
  // Pending and failed lookups leave no trace in the JSON, so they are passed on separately for
  // the loading dots and the warning icon.
  for (const Related& r : related) {
    std::visit(
        db::Overloaded{
            [&](const RelatedPending&) { out.loading = true; },
            [&](const RelatedFailed& f) { out.failures.push_back(r.key + ": " + f.message); },
            [](const RelatedFound&) {},
            [](const RelatedMissing&) {},
        },
        r.state);
  }
  return out;
}

RowDetailsPanel::RowDetailsPanel(GridHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("row-details"));
  setFixedWidth(kDetailsPanelWidth);
  setFont(ui_font(13));
  auto* column = new QVBoxLayout(this);
  // The left margin of 1 leaves free the pixel column where paintEvent() draws the border.
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  // paintEvent() draws the separator at y = 40, just below this header, so the two numbers have to
  // change together.
  header->setFixedHeight(40);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(14, 0, 14, 0);
  hl->setSpacing(8);
  auto* icon = new QWidget(header);
  icon->setFixedSize(14, 14);
  // paintEvent() finds this placeholder by its name and draws the icon there; renaming it makes
  // the icon disappear.
  icon->setObjectName(QStringLiteral("details-icon"));
  hl->addWidget(icon);
  title_ = new ThemedLabel(QString(), ThemeRole::Text, 13, 600, header);
  title_->setObjectName(QStringLiteral("details-title"));
  hl->addWidget(title_);
  loading_ = new LoadingDots(QStringLiteral("details-spinner"), header);
  loading_->setToolTip(QStringLiteral("Buscando os registros das chaves estrangeiras"));
  hl->addWidget(loading_);
  failed_ = new QWidget(header);
  failed_->setObjectName(QStringLiteral("details-failed"));
  failed_->setFixedSize(14, 14);
  hl->addWidget(failed_);
  hl->addStretch(1);
  auto* json_label = new ThemedLabel(QStringLiteral("JSON"), ThemeRole::MutedText, 11, 400, header);
  hl->addWidget(json_label);
  copy_ = new SmallIconButton(QStringLiteral("details-copy"), Icon::Copy,
                              QStringLiteral("Copiar tudo (ou selecione um trecho e use Ctrl+C)"),
                              false, header);
  hl->addWidget(copy_);
  auto* close = new SmallIconButton(QStringLiteral("details-close"), Icon::Close,
                                    QStringLiteral("Fechar painel"), false, header);
  hl->addWidget(close);
  column->addWidget(header);

  auto* expand = new ClickRow(this);
  expand_ = expand;
  expand->setObjectName(QStringLiteral("details-expand"));
  expand->setFixedHeight(32);
  expand->setCursor(Qt::PointingHandCursor);
  expand->setToolTip(QStringLiteral(
      "Marcado: cada chave estrangeira mostra o registro para onde aponta (como um JOIN). "
      "Desmarcado: só os ids, como estão na tabela."));
  auto* el = new QHBoxLayout(expand);
  el->setContentsMargins(14, 0, 14, 0);
  el->setSpacing(8);
  // Checked while related records are shown.
  auto* box = new CheckBox(QStringLiteral("details-expand-box"), false, expand);
  expand_box_ = box;
  el->addWidget(box);
  el->addWidget(new ThemedLabel(QStringLiteral("Registros relacionados"), ThemeRole::SecondaryText,
                                13, 400, expand));
  el->addStretch(1);
  column->addWidget(expand);

  view_ = new TextField(true, this);
  view_->setObjectName(QStringLiteral("details-view"));
  view_->set_wrap(true);
  view_->set_highlight(HighlightMode::Json);
  // Text can be selected and copied, but not edited. The model is changed directly, so the view is
  // refreshed afterwards.
  view_->view()->model().read_only = true;
  view_->view()->refresh();
  column->addWidget(view_, 1);
  empty_ = new ThemedLabel(QStringLiteral("Selecione uma célula ou linha"), ThemeRole::MutedText,
                           13, 400, this);
  empty_->setObjectName(QStringLiteral("details-empty"));
  empty_->setContentsMargins(24, 24, 24, 24);
  empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(empty_, 1);

  connect(copy_, &SmallIconButton::clicked, this, &RowDetailsPanel::copy_details_json);
  connect(close, &SmallIconButton::clicked, this, &RowDetailsPanel::close_requested);
  expand->on_click = [this] { toggle_details_ids_only(); };
  // The row and its box run the same method. The box's mark is set by sync() from the stored flag.
  connect(box, &ClickableWidget::clicked, this, [this] { toggle_details_ids_only(); });
  connect(view_, &TextField::input_event, this, [this](TextInputEvent e) {
    // Escape in the view hands the keyboard back to the grid.
    if (e.kind == TextInputEvent::Kind::Cancelled) host_.grid_widget()->setFocus();
  });
}

// Brings the panel in line with the grid: rebuilds the content, posts the lookups it needs, then
// updates the widgets. Can be called repeatedly, since the text view is only touched when its
// content differs.
void RowDetailsPanel::sync() {
  const KitEnv* env = kit_env();
  // Without a KitEnv the flag counts as unset and related records are shown.
  const bool ids_only = env && env->stored_flag(kDetailsIdsOnlyFlag);
  content_ = build_row_details(host_.grid_model(), ids_only);
  if (!content_.requests.empty())
    host_.grid_model().post_event(FetchRelated{std::move(content_.requests)});
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  content_.requests.clear();

  const auto now = std::make_pair(content_.row, content_.json);
  // Setting the same text again on each sync could disturb the reader's selection, so it is
  // skipped when row and JSON are unchanged.
  if (shown_ != now) {
    // Only a different row sends the view back to the start. When a lookup's result changes the
    // JSON of the same row, the caret is not moved to the top here.
    const bool moved = !shown_ || shown_->first != content_.row;
    view_->set_text(content_.json);
    if (moved) {
      TextInput& m = view_->view()->model();
      m.select_range(0, 0);
      m.scroll_to_caret = true;
      view_->view()->refresh();
    }
    shown_ = now;
  }
  title_->setText(QString::fromStdString(content_.title));
  loading_->setVisible(content_.loading);
  std::string failures;
  for (const auto& f : content_.failures) {
    if (!failures.empty()) failures.push_back('\n');
    failures += f;
  }
  failed_->setVisible(!failures.empty());
  failed_->setToolTip(failures.empty() ? QString()
                                       : QString::fromStdString(fmt::format(
                                             "Não foi possível buscar:\n{}", failures)));
  copy_->setEnabled(content_.row.has_value());
  expand_->setVisible(content_.has_targets);
  // The flag means "ids only" and the box means "show related records", hence the negation.
  expand_box_->set_checked(!ids_only);
  view_->setVisible(content_.row.has_value());
  empty_->setVisible(!content_.row.has_value());
  update();
}

// Copies the JSON built by the last sync(), whole and whatever is selected in the view. Records
// still pending at that moment are not in it.
void RowDetailsPanel::copy_details_json() {
  if (!content_.row) return;
  write_clipboard_text(content_.json);
  host_.grid_model().post_event(Notice{"JSON da linha copiado", false});
}

void RowDetailsPanel::toggle_details_ids_only() {
  // Only the stored flag changes here; the box and the JSON follow at the next sync(), which reads
  // it again.
  if (KitEnv* env = kit_env()) env->toggle_stored_flag(kDetailsIdsOnlyFlag);
  host_.redraw_grid();
}

// Draws the background, the lines and two icons for the whole panel. Plain child QWidgets fill no
// background by default, so what is painted beneath them shows through.
void RowDetailsPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Surface));
  p.fillRect(QRect(0, 0, 1, height()), color(ThemeRole::Border));
  p.fillRect(QRect(0, 40, width(), 1), color(ThemeRole::Border));
  const QWidget* icon = findChild<QWidget*>(QStringLiteral("details-icon"));
  if (icon) paint_icon(p, icon->geometry(), Icon::PanelRight, 14, color(ThemeRole::Accent));
  // geometry() is relative to the header, so the header's position is added to get panel
  // coordinates.
  if (failed_->isVisible())
    paint_icon(p, failed_->geometry().translated(failed_->parentWidget()->pos()), Icon::Alert, 14,
               color(ThemeRole::Warning));
}

}  // namespace tavoln::ui
