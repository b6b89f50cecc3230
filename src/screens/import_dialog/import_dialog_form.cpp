// The import dialog's form while idle: format, CSV options, the file's tables, the
// destination, the preview (import_dialog_preview.cpp), the error policy and the status line.
#include <fmt/format.h>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/import_dialog/import_dialog.h"
#include "screens/import_dialog/import_widgets.h"

namespace tavoln::ui {

namespace {

// Turns the model's current state into the idle form's widgets. build_form() asks the model which
// sections apply and stacks what the section builders return. A click travels the other way: its
// callback calls one model_ operation, which emits changed() when something is to be redrawn, so a
// selected chip or a ticked box shows the model's value at build time. name_field_ and
// filter_field_ are not made here: the dialog holds them, and build_destination_section() only
// places and shows the one that the chosen mode needs.
ThemedLabel* text_in(const QString& text, ThemeRole role, qreal size, int weight = QFont::Normal) {
  return new ThemedLabel(text, role, size, weight);
}

// The id names the control and stays put while the label may follow the state, as with the
// automatic encoding chip, whose text gains the detected encoding.
Button* chip(const QString& id, const QString& label, bool selected, std::function<void()> click,
             std::optional<Icon> icon = std::nullopt) {
  auto* b = new Button(id, ButtonVariant::Ghost);
  b->set_label(label).set_selected(selected).set_icon(icon);
  b->on_click(std::move(click));
  return b;
}

// A format card: it shows the format, it cannot be clicked (the file decides).
QWidget* format_card(const FormatTexts& t, bool current) {
  auto* card = new DialogBox(current ? ThemeRole::AccentSoft : ThemeRole::SunkenSurface,
                             current ? ThemeRole::Accent : ThemeRole::Border, 7);
  card->setObjectName(QStringLiteral("import-format-") + QString::fromLatin1(t.name));
  card->setFixedHeight(46);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  col->addStretch(1);
  col->addWidget(text_in(QString::fromUtf8(t.name),
                         current ? ThemeRole::Text : ThemeRole::SecondaryText, 13, QFont::DemiBold),
                 0, Qt::AlignHCenter);
  auto* ext = new ThemedLabel(QStringLiteral(".") + QString::fromLatin1(t.extension),
                              ThemeRole::MutedText, 10.5);
  ext->setFont(mono_font(10.5));
  col->addWidget(ext, 0, Qt::AlignHCenter);
  col->addStretch(1);
  // The other formats stay on show at 45 % opacity, so the row holds the same cards whatever the
  // file is.
  if (!current) set_opacity(card, 0.45);
  return card;
}

}  // namespace

// The order of the calls is the order on screen. Which sections appear depends on the analysis:
// without a preview, has_unnamed_rows() is true, so a CSV file shows its destination at once,
// while the list of file tables waits for a preview that holds a named table.
QWidget* ImportDialog::build_form() {
  QVBoxLayout* col = nullptr;
  QWidget* form = column_of(col, 18);
  form->setObjectName(QStringLiteral("import-form"));
  col->addWidget(build_format_section());
  if (model_.options().format == db::ImportFormat::Csv) col->addWidget(build_csv_section());
  // These two conditions are independent. A file with both named tables and rows without a name
  // gets both sections: the first for the tables it names, the second for the remaining rows.
  if (model_.has_named_tables()) col->addWidget(build_file_tables_section());
  if (model_.shows_destination()) col->addWidget(build_destination_section());
  // A null return means there is no preview to place, and the form goes on without it.
  if (QWidget* preview = build_preview_section()) {
    col->addWidget(preview);
    preview->show();  // a kept preview was hidden while it waited outside the form
  }
  col->addWidget(build_error_section());
  if (const auto& status = model_.status()) {
    NoticeBox* box = notice_box(qs(status->text), status->is_error);
    // Only an error is remembered in error_box_. A plain notice, such as the one after a cancelled
    // import, is drawn but leaves the pointer alone.
    if (status->is_error) error_box_ = box;
    col->addWidget(box);
  }
  return form;
}

QWidget* ImportDialog::build_format_section() {
  DialogSection* s = dialog_section_title(QStringLiteral("Formato"));
  QHBoxLayout* cards = nullptr;
  QWidget* row = row_of(cards, 8);
  // Equal stretch factors give the cards equal widths, whatever the length of the format names.
  for (const FormatTexts& t : kFormatTexts)
    cards->addWidget(format_card(t, t.format == model_.options().format), 1);
  s->add(row);
  const FormatTexts& current = format_texts(model_.options().format);
  // fmt works on the UTF-8 bytes of the source text, so the result has to go through fromUtf8;
  // fromLatin1 would turn "·" and "ã" into two characters each.
  auto* line = text_in(QString::fromUtf8(fmt::format("{} · definido pela extensão .{} do arquivo",
                                                     current.description, current.extension)),
                       ThemeRole::MutedText, 12);
  line->setWordWrap(true);
  s->add(line);
  return s;
}

QWidget* ImportDialog::build_csv_section() {
  DialogSection* s = dialog_section_title(QStringLiteral("Opções do CSV"));
  // A chosen delimiter starts a new analysis without detection, so the file is read with what the
  // user picked instead of being guessed again.
  QWidget* delimiters = dialog_panel();
  for (db::CsvDelimiter d : kCsvDelimiters)
    delimiters->layout()->addWidget(
        delimiter_chip(QStringLiteral("import-delimiter-"), d, model_.options().delimiter,
                       [this](db::CsvDelimiter v) { model_.set_delimiter(v); }));
  QHBoxLayout* dl = nullptr;
  QWidget* drow = row_of(dl, 0);
  dl->addWidget(delimiters);
  // The stretch takes up the spare width, which leaves the panel at its own width on the left.
  dl->addStretch(1);
  s->add(form_row(QStringLiteral("Delimitador"), drow));

  QWidget* encodings = dialog_panel();
  for (db::ImportEncoding e :
       {db::ImportEncoding::Auto, db::ImportEncoding::Utf8, db::ImportEncoding::Windows1252}) {
    // After detection the automatic chip reads "Automática: " plus the encoding found. Picking a
    // fixed encoding does not reset that finding, so the chip can go on showing it while another
    // one is selected.
    std::string label = encoding_label(e);
    if (e == db::ImportEncoding::Auto && model_.detected_encoding())
      label = "Automática: " + encoding_label(*model_.detected_encoding());
    const std::string_view name = encoding_variant_name(e);
    // The name is a string_view, which need not end in a zero byte, so its length is passed along.
    // The lambda copies `e` because the loop variable is gone by the time of a click.
    encodings->layout()->addWidget(
        chip(QStringLiteral("import-encoding-") + QString::fromLatin1(name.data(), name.size()),
             qs(label), model_.options().encoding == e, [this, e] { model_.set_encoding(e); }));
  }
  QHBoxLayout* el = nullptr;
  QWidget* erow = row_of(el, 0);
  el->addWidget(encodings);
  el->addStretch(1);
  s->add(form_row(QStringLiteral("Codificação"), erow));

  s->add(option_checkbox(
      QStringLiteral("import-header"), model_.options().header,
      QStringLiteral("A primeira linha é o cabeçalho"),
      QStringLiteral("Os nomes das colunas vêm dela (senão: coluna_1, coluna_2…, ou a ordem da "
                     "tabela)"),
      [this] { model_.toggle_header(); }));
  s->add(option_checkbox(
      QStringLiteral("import-empty-null"), model_.options().empty_as_null,
      QStringLiteral("Campos vazios viram NULL"),
      QStringLiteral("Campo sem nada entre os delimitadores vira NULL (como a exportação do "
                     "Tavoln grava); \"\" continua texto vazio"),
      [this] { model_.toggle_empty_as_null(); }));
  // With ";" between fields, 1,5 can stand as one unquoted field; with "," as the delimiter the
  // same text would be two fields, 1 and 5. That is why the choice depends on the delimiter and
  // comes and goes with it.
  if (model_.offers_decimal_comma())
    s->add(option_checkbox(
        QStringLiteral("import-decimal-comma"), model_.options().decimal_comma,
        QStringLiteral("Ler vírgula decimal como número"),
        QStringLiteral("Uma coluna só de números como 1,5 vira número (como o CSV para o Excel "
                       "em português grava); desmarque para manter o texto"),
        [this] { model_.toggle_decimal_comma(); }));
  // Without a header has_ragged_rows() is false, so start_import() has nothing to refuse and this
  // choice would not change its check.
  if (model_.options().header)
    s->add(option_checkbox(
        QStringLiteral("import-accept-ragged"), model_.options().accept_ragged,
        QStringLiteral("Aceitar linhas com outro número de campos"),
        QStringLiteral("Campos que faltam ficam NULL; campos a mais viram colunas novas "
                       "(coluna_4…). Sem isso, uma linha assim recusa o arquivo"),
        [this] { model_.toggle_accept_ragged(); }));
  return s;
}

// Needs a preview: the optional is dereferenced without a test, and build_form() calls this only
// after has_named_tables(), which is false without one. `tables` refers to the model's own
// preview, which a later analysis replaces, so the callbacks hold an index and no reference into
// it.
QWidget* ImportDialog::build_file_tables_section() {
  const auto& tables = model_.preview()->tables;
  auto* count = text_in(
      QString::fromUtf8(fmt::format("{} tabela{}", tables.size(), tables.size() == 1 ? "" : "s")),
      ThemeRole::MutedText, 12);
  DialogSection* s = dialog_section_title(QStringLiteral("Tabelas no arquivo"), count);
  QVBoxLayout* list = nullptr;
  QWidget* rows = column_of(list, 2);
  // Gathered over the whole list because the truncate choice under it makes sense only if at least
  // one named table is already in the database.
  bool any_exists = false;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const db::PreviewTable& t = tables[i];
    const bool exists = model_.file_table_exists(t);
    any_exists = any_exists || exists;
    // The highlighted row is the table the preview shows. It does not mean that only this one is
    // imported.
    auto* row = new ListRow(
        QStringLiteral("import-file-table-%1").arg(i),
        i == model_.preview_table() ? std::optional(ThemeRole::PressedOverlay) : std::nullopt);
    row->row()->addWidget(new IconMark(Icon::Table, 14, ThemeRole::MutedText));
    auto* name = new ElidedText(t.name ? qs(*t.name) : QStringLiteral("Linhas sem \"_table\""),
                                ThemeRole::Text, ui_font(13));
    row->row()->addWidget(name, 1);
    row->row()->addWidget(
        text_in(QStringLiteral("%1 colunas").arg(t.columns.size()), ThemeRole::MutedText, 12));
    // The missing name is tested first: file_table_exists() is false for such rows, so they would
    // otherwise be labelled "nova" although they go to the chosen destination.
    QString state = !t.name  ? QStringLiteral("vão para o destino")
                    : exists ? QStringLiteral("existente · acrescenta")
                             : QStringLiteral("nova");
    // `!exists` also holds for rows without a name, hence the extra test: the success colour is
    // for tables the import creates.
    row->row()->addWidget(
        text_in(state, t.name && !exists ? ThemeRole::Success : ThemeRole::MutedText, 12));
    connect(row, &ClickableWidget::clicked, this, [this, i] { model_.show_file_table(i); });
    list->addWidget(row);
  }
  s->add(rows);
  // This box and "import-truncate" in the destination section share the flag options().truncate.
  // When a file brings both sections, ticking one ticks the other as well.
  if (any_exists)
    s->add(option_checkbox(QStringLiteral("import-truncate-all"), model_.options().truncate,
                           QStringLiteral("Esvaziar as tabelas que já existem antes de importar"),
                           QStringLiteral("As linhas atuais delas são apagadas e substituídas "
                                          "pelas do arquivo"),
                           [this] { model_.toggle_truncate(); }));
  return s;
}

QWidget* ImportDialog::build_destination_section() {
  DialogSection* s = dialog_section_title(QStringLiteral("Destino"));
  QWidget* modes = dialog_panel();
  modes->layout()->addWidget(chip(
      QStringLiteral("import-target-new"), QStringLiteral("Nova tabela"), model_.new_table(),
      [this] { model_.choose_new_table(); }, Icon::Plus));
  Button* existing = chip(
      QStringLiteral("import-target-existing"), QStringLiteral("Tabela existente"),
      !model_.new_table(), [this] { model_.choose_existing_mode(); }, Icon::Table);
  // The list can be empty at first and fill up once the background listing answers; the redraw
  // after that enables the chip.
  if (model_.tables().empty())
    existing->set_disabled(true).set_tooltip(QStringLiteral("O banco ainda não tem tabelas"));
  else existing->set_tooltip(QStringLiteral("Acrescentar as linhas numa tabela que já existe"));
  modes->layout()->addWidget(existing);
  QHBoxLayout* ml = nullptr;
  QWidget* mrow = row_of(ml, 0);
  ml->addWidget(modes);
  ml->addStretch(1);
  QVBoxLayout* body = nullptr;
  QWidget* bw = column_of(body, 10);
  body->addWidget(mrow);

  // Just one of the two held fields is placed per build: the name field for a new table, the
  // filter field for an existing one.
  if (model_.new_table()) {
    QHBoxLayout* nl = nullptr;
    QWidget* nrow = row_of(nl, 12);
    auto* label = text_in(QStringLiteral("Nome"), ThemeRole::SecondaryText, 13);
    label->setFixedWidth(90);
    nl->addWidget(label);
    name_field_->setMinimumWidth(0);
    nl->addWidget(name_field_, 1);
    // Qt hides a widget when it moves to a new parent, and the held field moves into a fresh row
    // here, so it has to be shown again.
    name_field_->show();
    body->addWidget(nrow);
    // A hint while typing, with a shortcut. It blocks nothing by itself; the check that stops a
    // run is in checked_target().
    if (auto clash = model_.clashing_table()) {
      QHBoxLayout* cl = nullptr;
      QWidget* crow = row_of(cl, 8);
      crow->setObjectName(QStringLiteral("import-clash"));
      cl->addWidget(new IconMark(Icon::Alert, 13, ThemeRole::Warning));
      auto* text = text_in(qs("Já existe uma tabela \"" + *clash + "\"."), ThemeRole::Warning, 12);
      text->setWordWrap(true);
      cl->addWidget(text, 1);
      // The callback outlives `clash`, so it gets its own copy of the name. Clicking switches to
      // existing mode with this table as the target.
      const std::string name = *clash;
      cl->addWidget(chip(QStringLiteral("import-use-existing"), QStringLiteral("Acrescentar nela"),
                         false, [this, name] { model_.choose_table(name); }));
      body->addWidget(crow);
    }
  } else {
    auto* box = new DialogBox(ThemeRole::SunkenSurface, ThemeRole::Border, 7);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    QVBoxLayout* fl = nullptr;
    QWidget* fh = column_of(fl, 0, QMargins(6, 6, 6, 6));
    fl->addWidget(filter_field_);
    filter_field_->show();
    bl->addWidget(fh);
    QVBoxLayout* ll = nullptr;
    QWidget* list = column_of(ll, 0, QMargins(6, 0, 6, 6));
    list->setObjectName(QStringLiteral("import-tables"));
    // The filter limits the rows on show and nothing else: a target that it hides remains chosen,
    // and no row is marked then.
    const std::vector<std::string> shown = model_.filtered_tables();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::string& t = shown[i];
      const bool selected = model_.target_table() && *model_.target_table() == t;
      // The number is the position in the filtered list, so "import-table-0" can be a different
      // table after each change of the filter.
      auto* row = new ListRow(QStringLiteral("import-table-%1").arg(i),
                              selected ? std::optional(ThemeRole::AccentSoft) : std::nullopt);
      // Plays the part of a radio button: the inner dot is added only in the row whose name equals
      // the target.
      auto* marker = new DialogBox(ThemeRole::SunkenSurface,
                                   selected ? ThemeRole::Accent : ThemeRole::StrongBorder, 7);
      marker->setFixedSize(14, 14);
      if (selected) {
        auto* ml2 = new QHBoxLayout(marker);
        ml2->setContentsMargins(0, 0, 0, 0);
        auto* dot = new DialogBox(ThemeRole::Accent, std::nullopt, 3);
        dot->setFixedSize(6, 6);
        ml2->addWidget(dot, 0, Qt::AlignCenter);
      }
      row->row()->addWidget(marker);
      row->row()->addWidget(new IconMark(Icon::Table, 14, ThemeRole::MutedText));
      row->row()->addWidget(
          new ElidedText(qs(t), selected ? ThemeRole::Text : ThemeRole::SecondaryText, ui_font(13)),
          1);
      // `t` refers into `shown`, which dies with this call; the capture by value copies the string
      // for later clicks.
      connect(row, &ClickableWidget::clicked, this, [this, t] { model_.choose_table(t); });
      ll->addWidget(row);
    }
    // Reached when the filter matches nothing and also when the database has no tables at all.
    if (shown.empty()) {
      auto* none = text_in(QStringLiteral("Nada encontrado."), ThemeRole::MutedText, 12);
      none->setContentsMargins(8, 6, 8, 6);
      ll->addWidget(none);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // Has to come after setWidget(), which turns the widget's background filling on. Set earlier,
    // it would be undone and the list would paint over the box's surface.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(150);
    // Read after the rows are in, so the hint covers them. A list that wants 90 px gets a minimum
    // of 90 and needs no scrolling; one that wants 400 px is held at 150 and scrolls.
    scroll->setMinimumHeight(std::min(150, list->sizeHint().height()));
    bl->addWidget(scroll);
    body->addWidget(box);
    body->addWidget(option_checkbox(
        QStringLiteral("import-truncate"), model_.options().truncate,
        QStringLiteral("Esvaziar a tabela antes de importar"),
        QStringLiteral("As linhas atuais são apagadas e substituídas pelas do arquivo"),
        [this] { model_.toggle_truncate(); }));
  }
  s->add(bw);
  return s;
}

// A script changes only the wording, from rows to commands; both kinds of file set the same
// on_error option.
QWidget* ImportDialog::build_error_section() {
  const bool sql = model_.options().format == db::ImportFormat::Sql;
  DialogSection* s = dialog_section_title(sql ? QStringLiteral("Se um comando falhar")
                                              : QStringLiteral("Se uma linha der erro"));
  // Both chips derive from this one value, so exactly one is selected, and a policy other than
  // Skip shows as "Desfazer tudo".
  const bool skip = model_.options().on_error == db::ImportErrorPolicy::Skip;
  QWidget* panel = dialog_panel();
  panel->layout()->addWidget(
      chip(QStringLiteral("import-errors-abort"), QStringLiteral("Desfazer tudo"), !skip,
           [this] { model_.set_error_policy(db::ImportErrorPolicy::Abort); }));
  panel->layout()->addWidget(
      chip(QStringLiteral("import-errors-skip"),
           sql ? QStringLiteral("Pular um comando") : QStringLiteral("Pular uma linha"), skip,
           [this] { model_.set_error_policy(db::ImportErrorPolicy::Skip); }));
  QHBoxLayout* pl = nullptr;
  QWidget* prow = row_of(pl, 0);
  pl->addWidget(panel);
  pl->addStretch(1);
  s->add(prow);
  auto* caption = caption_text(
      skip ? QStringLiteral("O resto é importado; o que deu erro é contado e mostrado no final.")
           : QStringLiteral("A importação para no primeiro erro e nada é gravado: o banco fica "
                            "como estava."));
  // The captions are full sentences, so they wrap instead of forcing the dialog wider.
  caption->setWordWrap(true);
  s->add(caption);
  return s;
}

}  // namespace tavoln::ui
