// The import dialog's preview section (the grid with the column mapping, or a script's
// head), and the bodies shown while an import runs and after it finished.
#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/base/overloaded.h"
#include "screens/import_dialog/import_dialog.h"
#include "screens/import_dialog/import_widgets.h"

namespace tavoln::ui {

namespace {

// Width in pixels shared by the mapping cells and the sample cells. It keeps the header and the
// rows aligned without a table layout, so both cell builders must use the same value. Five columns
// make a grid 750 wide.
constexpr int kCellWidth = 150;

ThemedLabel* text_in(const QString& text, ThemeRole role, qreal size, int weight = QFont::Normal) {
  return new ThemedLabel(text, role, size, weight);
}

// Both cell builders ask this, so an ignored column is dimmed from its header cell down to its
// last sample.
bool ignored(const ColumnMapping& m) { return std::holds_alternative<column_mapping::Ignored>(m); }

// The grid's fonts, made once per grid rather than once per cell.
struct GridFonts {
  QFont name = ui_font(12, QFont::DemiBold);
  QFont line = mono_font(10.5);
  // Must stay declared after line: members are initialised in declaration order, and this one
  // measures that font.
  int line_height = QFontMetrics(line).height();
  QFont cell = mono_font(11.5);
};

// Builds one header cell in two lines: the file's column name above, and below it what the import
// does with that column. The lower text and its colour come from the mapping's alternative.
QWidget* mapping_cell(const std::string& column, const ColumnMapping& mapping,
                      const GridFonts& fonts) {
  auto* cell = new DialogBox(std::nullopt, ThemeRole::Border, 0, DialogBox::Edge::Right);
  cell->setObjectName(QStringLiteral("import-mapping-cell"));
  cell->setFixedWidth(kCellWidth);
  auto* col = new QVBoxLayout(cell);
  col->setContentsMargins(8, 5, 8, 5);
  col->setSpacing(1);
  col->addWidget(new ElidedText(qs(shown_name(column)), ThemeRole::Text, fonts.name));
  struct Line {
    std::string text;
    ThemeRole role;
  };
  const Line line =
      std::visit(db::Overloaded{[](const column_mapping::NewColumn& m) {
                                  return Line{m.type_name, ThemeRole::HueViolet};
                                },
                                [&](const column_mapping::Column& m) {
                                  // The check mark means the target is the file's own name, with
                                  // case ignored by ascii_iequals. The arrow names a target that
                                  // is called something else, as happens when columns are matched
                                  // by position.
                                  return db::ascii_iequals(m.target, column)
                                             ? Line{"✓ existe", ThemeRole::Success}
                                             : Line{"→ " + m.target, ThemeRole::Success};
                                },
                                [](const column_mapping::Ignored&) {
                                  return Line{"ignorada", ThemeRole::MutedText};
                                },
                                [](const column_mapping::Unresolved&) {
                                  // An unresolved mapping has nothing to say yet, so the lower
                                  // line stays empty.
                                  return Line{"", ThemeRole::MutedText};
                                }},
                 mapping);
  auto* second = new ElidedText(qs(shown_name(line.text)), line.role, fonts.line);
  second->setObjectName(QStringLiteral("import-mapping-line"));
  // Reserves the lower line even when its text is empty, so the header keeps its height once the
  // mapping becomes known.
  second->setMinimumHeight(fonts.line_height);
  col->addWidget(second);
  if (ignored(mapping)) set_opacity(cell, 0.5);
  return cell;
}

// Builds one sample cell on a single line, cut short with an ellipsis if it does not fit. The
// colour separates a real null, drawn muted, from a text value that happens to spell NULL.
QWidget* preview_cell(const db::ImportValue& value, const ColumnMapping& mapping,
                      const GridFonts& fonts) {
  auto* cell = new DialogBox(std::nullopt, ThemeRole::Border, 0, DialogBox::Edge::Right);
  cell->setObjectName(QStringLiteral("import-preview-cell"));
  // The fixed height makes each sample row equally tall whatever its values hold.
  cell->setFixedSize(kCellWidth, 24);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(8, 0, 8, 0);
  row->addWidget(new ElidedText(qs(shown_name(preview_cell_text(value))),
                                value.is_null() ? ThemeRole::MutedText : ThemeRole::SecondaryText,
                                fonts.cell));
  if (ignored(mapping)) set_opacity(cell, 0.4);
  return cell;
}

}  // namespace

// Picks one body from the model's state, testing from the top and taking the first case that
// applies, so the order of the checks matters. Returns nullptr when there is neither a load, an
// error nor a preview, and the caller has to cope with that.
QWidget* ImportDialog::build_preview_section() {
  const auto& preview = model_.preview();
  // The dots appear only when there is no preview to show. During a reload the earlier preview
  // stays in place, which avoids a flicker on each option change.
  if (model_.preview_loading() && !preview) {
    DialogSection* s = dialog_section_title(QStringLiteral("Prévia"));
    QVBoxLayout* l = nullptr;
    QWidget* h = column_of(l, 0, QMargins(0, 10, 0, 10));
    h->setObjectName(QStringLiteral("import-preview-loading"));
    l->addWidget(loading_dots(QStringLiteral("import-preview-loading-dots")), 0, Qt::AlignLeft);
    s->add(h);
    return s;
  }
  // An error wins over a preview that the model may still hold.
  if (const auto& error = model_.preview_error()) {
    DialogSection* s = dialog_section_title(QStringLiteral("Prévia"));
    s->add(notice_box(qs(*error), true));
    return s;
  }
  if (!preview) return nullptr;
  // A script has text instead of tables, so it must leave here before the table index is looked
  // at.
  if (preview->sql_text) return build_sql_head(*preview->sql_text);
  // Covers a file without tables as well, since index 0 is not below size 0. The indexing further
  // down relies on this check.
  if (model_.preview_table() >= preview->tables.size()) {
    DialogSection* s = dialog_section_title(QStringLiteral("Prévia"));
    s->add(caption_text(QStringLiteral("O arquivo não tem nenhuma linha para importar.")));
    return s;
  }
  std::string key = table_preview_key();
  // As long as the key is equal the same widget is handed out again. That saves building the whole
  // grid on each redraw and keeps the widget's own state, such as how far it is scrolled sideways.
  if (table_preview_ && key == table_preview_key_) return table_preview_;
  // deleteLater leaves the old grid alive until control is back in the event loop, so events still
  // being handled for it do not reach a destroyed widget.
  if (table_preview_) table_preview_->deleteLater();
  table_preview_ = build_table_preview(preview->tables[model_.preview_table()]);
  // The key and the widget must change together; a key stored without its widget would make the
  // next call return the wrong grid.
  table_preview_key_ = std::move(key);
  return table_preview_;
}

// Describes as text what the table preview is drawn from, so that two equal keys mean the grid can
// be reused. The sampled values are not part of it; preview_generation stands for them. Anything
// new that build_table_preview reads has to be added here, or the old grid stays on screen after
// it changes.
std::string ImportDialog::table_preview_key() const {
  const db::ImportOptions& o = model_.options();
  // The font keys are included because the cells take their fonts when they are built, so a
  // changed font needs new cells.
  std::string key =
      fmt::format("{}|{}|{}|{}|{}|{}|{}", model_.preview_generation(), model_.preview_table(),
                  o.header, static_cast<int>(o.format), model_.new_table(),
                  ui_font(12).key().toStdString(), mono_font(11.5).key().toStdString());
  for (const ColumnMapping& m : model_.shown_mappings()) {
    // The alternative's index goes in front of its text, so a new column of type "date" and a
    // target column called "date" give different keys. Ignored and unresolved columns add the
    // index alone.
    key += fmt::format("|{}:", m.index());
    std::visit(db::Overloaded{[&](const column_mapping::NewColumn& c) { key += c.type_name; },
                              [&](const column_mapping::Column& c) { key += c.target; },
                              [](const auto&) {}},
               m);
  }
  return key;
}

// Builds the section from top to bottom: the row count beside the title, the header and sample
// rows inside a box that scrolls sideways, then the notes about what the reading found. The caller
// keeps the result in table_preview_.
QWidget* ImportDialog::build_table_preview(const db::PreviewTable& t) {
  // A truncated reading knows only how many rows it has read, so the text speaks of the first rows
  // and not of the file's total. A full reading of one row gives "1 linha no arquivo", and one of
  // 20 gives "20 linhas no arquivo".
  const std::string count =
      t.truncated ? fmt::format("primeiras {} linhas lidas", format_thousands(t.rows_read))
                  : fmt::format("{} linha{} no arquivo", format_thousands(t.rows_read),
                                t.rows_read == 1 ? "" : "s");
  auto* extra = text_in(qs(count), ThemeRole::MutedText, 12);
  extra->setObjectName(QStringLiteral("import-preview-count"));
  DialogSection* s = dialog_section_title(QStringLiteral("Prévia"), extra);
  // Taken once, so the header, the sample cells and the summary below all describe the same
  // mapping.
  const std::vector<ColumnMapping> mappings = model_.shown_mappings();
  const GridFonts fonts;

  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("import-preview-grid"));
  auto* gl = new QVBoxLayout(grid);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->setSpacing(0);
  auto* header = new DialogBox(std::nullopt, ThemeRole::Border, 0, DialogBox::Edge::Bottom);
  auto* hl = new QHBoxLayout(header);
  // The bottom margin of 1 leaves room for the header's lower edge, which the cells would
  // otherwise cover.
  hl->setContentsMargins(0, 0, 0, 1);
  hl->setSpacing(0);
  // Walks the file's columns rather than the mappings. A column without a mapping gets a default
  // one instead of a read past the end of the vector.
  for (std::size_t j = 0; j < t.columns.size(); ++j)
    hl->addWidget(
        mapping_cell(t.columns[j], j < mappings.size() ? mappings[j] : ColumnMapping{}, fonts));
  // Takes the width left over on the right, so the fixed cells stay packed to the left.
  hl->addStretch(1);
  gl->addWidget(header);
  for (const std::vector<db::ImportValue>& sample : t.sample_rows) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    // A sample row may be shorter or longer than the column list. Five values over three columns
    // draw three cells, and two values leave the third place blank.
    const std::size_t n = std::min(sample.size(), t.columns.size());
    for (std::size_t j = 0; j < n; ++j)
      rl->addWidget(
          preview_cell(sample[j], j < mappings.size() ? mappings[j] : ColumnMapping{}, fonts));
    rl->addStretch(1);
    gl->addWidget(row);
  }
  // Stops the resizable scroll area from squeezing the grid below its columns, and is read again
  // below to decide whether a scroll bar needs room.
  grid->setMinimumWidth(kCellWidth * static_cast<int>(t.columns.size()));

  auto* box = new DialogBox(ThemeRole::SunkenSurface, ThemeRole::Border, 7);
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(1, 1, 1, 1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("import-preview"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The area is given the full height of the grid further down, so there is nothing to scroll
  // vertically.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(grid);
  // Has to come after setWidget, because QScrollArea turns the widget's background filling on
  // there. With it on, the grid would paint over the sunken surface of the box.
  grid->setAutoFillBackground(false);
  grid->adjustSize();
  // Adds the scroll bar's height only for grids wider than 640, so the bar does not cover the last
  // row. Four columns make 600 and add nothing; five make 750 and add it.
  const int bar =
      grid->minimumWidth() > 640 ? scroll->horizontalScrollBar()->sizeHint().height() : 0;
  scroll->setFixedHeight(grid->sizeHint().height() + bar);
  bl->addWidget(scroll);
  s->add(box);

  // What the reading did to the file's shape and numbers, told before anything is written.
  const auto note = [&](const std::string& text, const char* id, bool warning) {
    QHBoxLayout* nl = nullptr;
    QWidget* line = row_of(nl, 6);
    line->setObjectName(QString::fromLatin1(id));
    if (warning) nl->addWidget(new IconMark(Icon::Alert, 13, ThemeRole::Warning));
    auto* label = text_in(qs(text), warning ? ThemeRole::Warning : ThemeRole::MutedText, 12);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    nl->addWidget(label, 1);
    s->add(line);
  };
  // The ragged row texts compare with the header, so they make sense only for CSV read with one.
  // Two zero counts give an empty text and no line.
  if (model_.options().header && model_.options().format == db::ImportFormat::Csv) {
    const std::string ragged = ragged_rows_text(t.short_rows, t.long_rows);
    if (!ragged.empty()) note(ragged, "import-preview-ragged", true);
  }
  if (!t.decimal_comma_columns.empty())
    note(decimal_comma_text(t.decimal_comma_columns), "import-preview-decimal-comma", false);
  // There is no summary while the columns are all new or unresolved, and then no line is added.
  if (auto summary = mapping_summary(mappings)) {
    QHBoxLayout* ml = nullptr;
    QWidget* line = row_of(ml, 6);
    line->setObjectName(QStringLiteral("import-mapping-summary"));
    if (summary->warning) ml->addWidget(new IconMark(Icon::Alert, 13, ThemeRole::Warning));
    auto* text = text_in(qs(summary->text),
                         summary->warning ? ThemeRole::Warning : ThemeRole::MutedText, 12);
    text->setWordWrap(true);
    ml->addWidget(text, 1);
    s->add(line);
  }
  if (model_.new_table() || t.name)
    s->add(caption_text(
        QStringLiteral("Os tipos das colunas novas são deduzidos das primeiras 1.000 linhas.")));
  return s;
}

// Shows the start of a script as one wrapping label per line, in a box that scrolls vertically,
// with the model's caption on transactions below it.
QWidget* ImportDialog::build_sql_head(const std::string& text) {
  DialogSection* s = dialog_section_title(QStringLiteral("Prévia"));
  auto* box = new DialogBox(ThemeRole::SunkenSurface, ThemeRole::Border, 7);
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(1, 1, 1, 1);
  auto* lines = new QWidget;
  auto* ll = new QVBoxLayout(lines);
  ll->setContentsMargins(10, 10, 10, 10);
  ll->setSpacing(0);
  std::size_t start = 0;
  // Splits at each line feed and stops after the piece that has none behind it. "a\nb" gives two
  // labels, a text that ends in a line feed gets a last empty one, and an empty text still gives
  // one label.
  while (true) {
    const std::size_t lf = text.find('\n', start);
    const std::string piece =
        text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    auto* line = new ThemedLabel(qs(shown_name(piece)), ThemeRole::SecondaryText, 11.5);
    line->setFont(mono_font(11.5));
    line->setWordWrap(true);
    // Keeps blank script lines as tall as a line of text, so the spacing of the script survives.
    line->setMinimumHeight(16);
    // Without this, Qt could take SQL that contains tags for rich text and render it.
    line->setTextFormat(Qt::PlainText);
    ll->addWidget(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("import-sql-head"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  lines->setAutoFillBackground(false);
  scroll->setWidget(lines);
  // A short script takes only the height it needs; a longer one scrolls inside 220 pixels.
  scroll->setMaximumHeight(220);
  bl->addWidget(scroll);
  s->add(box);
  auto* caption = caption_text(qs(model_.script_caption()));
  caption->setWordWrap(true);
  s->add(caption);
  return s;
}

// --- while running and after -------------------------------------------------------------

bool ImportDialog::update_progress() {
  // Refreshes the progress body in place instead of rebuilding it. Returns false, with nothing
  // changed, when the widgets on screen do not fit the current state, so the caller knows that a
  // redraw is needed.
  const auto* run = std::get_if<import_state::Running>(&model_.state());
  // The body on screen must belong to this same state and show the same cancel request; otherwise
  // changing its numbers would leave the rest of it out of date.
  if (!run || shown_state_ != model_.state().index() || shown_cancel_ != run->cancel_requested ||
      !content_)
    return false;
  // The widgets are found by the object names that build_progress gives them, so a name must be
  // changed in both places. All three are checked before the first write, which rules out a half
  // updated body.
  auto* track = content_->findChild<ProgressTrack*>(QStringLiteral("import-progress-bar"));
  auto* rows_label = content_->findChild<QLabel*>(QStringLiteral("import-progress-rows"));
  auto* percent = content_->findChild<QLabel*>(QStringLiteral("import-progress-percent"));
  if (!track || !rows_label || !percent) return false;
  // Each counter is read once per tick, as a redraw reads them.
  const std::uint64_t done = run->progress->done.load();
  const std::uint64_t total = run->progress->total.load();
  const std::uint64_t rows = run->progress->rows.load();
  const float fraction = progress_fraction(done, total);
  track->set_fraction(fraction);
  const QString rows_text = qs(count_with_unit(rows, model_.options().format));
  // Sets the text only when it differs, since ticks often produce the same text and a new one may
  // cause layout and painting.
  if (rows_label->text() != rows_text) rows_label->setText(rows_text);
  // The percentage is rounded, so 249 of 250 gives 99.6 and reads "100%" while the import is still
  // running.
  const QString percent_text = qs(fmt::format("{:.0f}%", fraction * 100.0f));
  if (percent->text() != percent_text) percent->setText(percent_text);
  return true;
}

// Builds the running body: the file's name, the bar, and below it the count on the left and the
// percentage on the right. The object names of the bar and the two labels are what update_progress
// looks for.
QWidget* ImportDialog::build_progress(const import_state::Running& run) {
  QVBoxLayout* col = nullptr;
  QWidget* w = column_of(col, 10, QMargins(0, 18, 0, 18));
  w->setObjectName(QStringLiteral("import-progress"));
  auto* title =
      new ElidedText(qs("Importando \"" + shown_name(file_name_text(model_.path())) + "\""),
                     ThemeRole::Text, ui_font(13));
  title->setObjectName(QStringLiteral("import-progress-title"));
  col->addWidget(title);
  // Each counter is read once per redraw; update_progress writes the same texts on each tick.
  const std::uint64_t done = run.progress->done.load();
  const std::uint64_t total = run.progress->total.load();
  const std::uint64_t rows = run.progress->rows.load();
  const float fraction = progress_fraction(done, total);
  auto* track = new ProgressTrack(fraction);
  track->setObjectName(QStringLiteral("import-progress-bar"));
  col->addWidget(track);
  QHBoxLayout* rl = nullptr;
  QWidget* counts = row_of(rl, 8);
  auto* left = new ThemedLabel(qs(count_with_unit(rows, model_.options().format)),
                               ThemeRole::MutedText, 11.5);
  left->setFont(mono_font(11.5));
  left->setObjectName(QStringLiteral("import-progress-rows"));
  auto* right =
      new ThemedLabel(qs(fmt::format("{:.0f}%", fraction * 100.0f)), ThemeRole::MutedText, 11.5);
  right->setFont(mono_font(11.5));
  right->setObjectName(QStringLiteral("import-progress-percent"));
  rl->addWidget(left);
  rl->addStretch(1);
  rl->addWidget(right);
  col->addWidget(counts);
  return w;
}

// Builds the finished body. The icon, title and summary are always there; each line after them
// appears only if the result has something to report, so a plain import stays at three elements.
QWidget* ImportDialog::build_result(const import_state::Done& done) {
  const db::ImportResult& r = done.result;
  const db::ImportFormat format = model_.options().format;
  QVBoxLayout* col = nullptr;
  QWidget* w = column_of(col, 8, QMargins(0, 22, 0, 22));
  w->setObjectName(QStringLiteral("import-result"));
  // A script's data block that did not load leaves its table short: not a finished import.
  const bool short_of_data = !r.skipped_copies.empty();
  col->addWidget(
      short_of_data ? new IconDisc(44, Icon::Alert, 22, ThemeRole::WarningSoft, ThemeRole::Warning)
                    : new IconDisc(44, Icon::Check, 22, ThemeRole::SuccessSoft, ThemeRole::Success),
      0, Qt::AlignHCenter);
  auto* title = text_in(short_of_data ? QStringLiteral("Importação incompleta")
                                      : QStringLiteral("Importação concluída"),
                        ThemeRole::Text, 15, QFont::DemiBold);
  title->setObjectName(QStringLiteral("import-result-title"));
  col->addWidget(title, 0, Qt::AlignHCenter);
  auto* summary = text_in(qs(import_summary_text(r, format)), ThemeRole::SecondaryText, 13);
  summary->setObjectName(QStringLiteral("import-result-summary"));
  col->addWidget(summary, 0, Qt::AlignHCenter);
  // A centred line at most 560 wide that wraps.
  auto line = [&](const std::string& text, const char* id) {
    auto* l = text_in(qs(text), ThemeRole::MutedText, 12);
    l->setObjectName(QString::fromLatin1(id));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setMaximumWidth(560);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QHBoxLayout* row = nullptr;
    QWidget* holder_row = row_of(row, 0);
    row->addStretch(1);
    // The label's stretch of 100 against 1 on each side gives it nearly the whole width until it
    // reaches its maximum, and the two sides then share the rest equally. In a row 800 wide the
    // label takes 560 and each side 120.
    row->addWidget(l, 100);
    row->addStretch(1);
    col->addWidget(holder_row);
  };
  if (short_of_data) {
    // At most six names are listed and the rest are counted: eight skipped blocks give six names
    // and " e mais 2". The minimum also keeps begin() + shown inside the vector when there are
    // fewer.
    const std::size_t shown = std::min<std::size_t>(6, r.skipped_copies.size());
    std::string list = fmt::format(
        "{}", fmt::join(r.skipped_copies.begin(), r.skipped_copies.begin() + shown, ", "));
    if (r.skipped_copies.size() > 6) list += fmt::format(" e mais {}", r.skipped_copies.size() - 6);
    line("Dados não carregados (o COPY falhou e foi pulado): " + list,
         "import-result-skipped-data");
  }
  // Only tables that the import itself created are named; those that already existed appear just
  // in the summary's counts.
  std::vector<std::string> created;
  for (const db::TableImportCount& t : r.tables)
    if (t.created) created.push_back(t.name);
  if (!created.empty())
    line(fmt::format("Tabela{} criada{}: {}", created.size() == 1 ? "" : "s",
                     created.size() == 1 ? "" : "s", fmt::join(created, ", ")),
         "import-result-created");
  if (!r.ignored_fields.empty()) {
    // The same limit of six as for skipped data, so a file with many unknown fields does not fill
    // the dialog.
    const std::size_t shown = std::min<std::size_t>(6, r.ignored_fields.size());
    std::string list = fmt::format(
        "{}", fmt::join(r.ignored_fields.begin(), r.ignored_fields.begin() + shown, ", "));
    if (r.ignored_fields.size() > 6) list += fmt::format(" e mais {}", r.ignored_fields.size() - 6);
    line("Campos ignorados (não existem na tabela): " + list, "import-result-ignored");
  }
  if (!r.retyped_columns.empty())
    line(fmt::format("Coluna{} com o tipo trocado (havia valores que não cabiam no tipo das "
                     "primeiras linhas): {}",
                     r.retyped_columns.size() == 1 ? "" : "s", fmt::join(r.retyped_columns, ", ")),
         "import-result-retyped");
  // The three escaped bytes are the UTF-8 form of U+FFFD, the replacement character, so the line
  // shows the very sign the user will find in the data.
  if (r.replaced_characters > 0)
    line(fmt::format("{} caractere{} inválido{} trocado{} por \xEF\xBF\xBD",
                     format_thousands(r.replaced_characters), r.replaced_characters == 1 ? "" : "s",
                     r.replaced_characters == 1 ? "" : "s", r.replaced_characters == 1 ? "" : "s"),
         "import-result-replaced");
  if (r.error_count > 0) {
    auto* box = new DialogBox(ThemeRole::WarningSoft, ThemeRole::Border, 7);
    box->setObjectName(QStringLiteral("import-result-errors"));
    // Kept in a member so that other methods of the dialog can reach the box. It is not assigned
    // when the import had no errors.
    error_box_ = box;
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(12, 12, 12, 12);
    bl->setSpacing(4);
    QHBoxLayout* hl = nullptr;
    QWidget* head = row_of(hl, 6);
    hl->addWidget(new IconMark(Icon::Alert, 14, ThemeRole::Warning));
    // The heading takes its number from error_count and not from the length of the message list
    // below, so the two need not be equal.
    hl->addWidget(text_in(qs(skipped_errors_text(r.error_count, format)), ThemeRole::Text, 13), 1);
    bl->addWidget(head);
    for (const std::string& e : r.errors) {
      auto* l = new ThemedLabel(qs(e), ThemeRole::SecondaryText, 11.5);
      l->setFont(mono_font(11.5));
      l->setWordWrap(true);
      // Error messages may contain angle brackets, which must appear as they are.
      l->setTextFormat(Qt::PlainText);
      bl->addWidget(l);
    }
    col->addWidget(box);
  }
  return w;
}

}  // namespace tavoln::ui
