// The export dialog's idle form: tables, format, destination, advanced options and status.
#include <algorithm>

#include <fmt/core.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"
#include "screens/export_dialog/export_dialog.h"
#include "screens/export_dialog/export_widgets.h"

namespace tavoln::ui {

namespace {

// The caller passes out when it wants to add items to the column. Without it the result is an
// empty widget with no margins, as the fallback in build_format_options() uses it.
QWidget* column(int gap, QVBoxLayout** out = nullptr) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  if (out) *out = l;
  return w;
}

// Installs the layout on owner. A widget holds one layout only, so this is for a fresh widget that
// has none.
QHBoxLayout* row_of(QWidget* owner, int gap) {
  auto* l = new QHBoxLayout(owner);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

// The cast is unchecked: pass only widgets whose layout is a horizontal box, as the code here does
// with the panels from dialog_panel().
QHBoxLayout* track_layout(QWidget* track) { return static_cast<QHBoxLayout*>(track->layout()); }

// A row holding `control` at its natural width.
QWidget* natural(QWidget* control) {
  auto* w = new QWidget;
  auto* l = row_of(w, 0);
  l->addWidget(control);
  l->addStretch(1);
  return w;
}

// The advanced options' toggle row: Space or Enter opens and closes them too.
class AdvancedToggle : public ClickableWidget {
 public:
  // The row keeps no open state of its own. The chevron is fixed when the row is built, and a
  // toggle reaches it through the model, whose change builds a new form with a new row.
  AdvancedToggle(bool open, const QString& text) {
    setObjectName(QStringLiteral("export-advanced-toggle"));
    setCursor(Qt::PointingHandCursor);
    take_keyboard_clicks();
    set_takes_enter(this, true);
    auto* l = row_of(this, 6);
    l->addWidget(
        new IconMark(open ? Icon::ChevronDown : Icon::ChevronRight, 13, ThemeRole::MutedText), 0,
        Qt::AlignVCenter);
    label_ = new ThemedLabel(text, ThemeRole::SecondaryText, 13);
    // Clicks on the text fall through to the row, so the whole width works as one target.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(label_, 0, Qt::AlignVCenter);
    l->addStretch(1);
  }

 protected:
  void enterEvent(QEnterEvent* e) override {
    ClickableWidget::enterEvent(e);
    label_->set_role(ThemeRole::Text);
  }
  void leaveEvent(QEvent* e) override {
    ClickableWidget::leaveEvent(e);
    label_->set_role(ThemeRole::SecondaryText);
  }
  void paintEvent(QPaintEvent*) override {
    if (!hasFocus()) return;
    // Round the chevron and the text, not the empty rest of the row.
    QPainter p(this);
    // The ring ends 8 px after the last child but never past the row: with content ending at x =
    // 200 in a row 560 wide, it is 208 wide.
    const int right = std::min(width(), childrenRect().right() + 8);
    paint_focus(p, QRectF(0, 0, right, height()), 5);
  }

 private:
  ThemedLabel* label_;
};

// Holds the status notice at the height its wrapped text needs for the width it gets (the
// notice's own row asks its text for less); the notice fills the holder.
class NoticeHolder : public QWidget {
 public:
  // The notice becomes a child without a layout, so its place is set by resizeEvent() alone. The
  // height-for-width policy tells the surrounding layout to ask for the height at the actual
  // width.
  explicit NoticeHolder(NoticeBox* notice) : notice_(notice) {
    notice->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // 12 px padding at both sides, the 14 px icon and the 8 px gap; 9 px above and below.
    const int text = notice_->label()->heightForWidth(std::max(1, width - 12 - 12 - 14 - 8));
    return 9 + std::max(14, text) + 9;
  }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { notice_->setGeometry(rect()); }

 private:
  NoticeBox* notice_;
};

}  // namespace

// A key compared as a whole by redraw(). Whatever the builders below read from the model to decide
// what to show has to be part of it, or the form keeps its old look after a change. The folder,
// name and chunk texts are left out on purpose: their fields outlive the form, and typing must not
// rebuild it.
std::string ExportDialog::form_state() const {
  const ExportChoices& c = model_.choices();
  const db::ExportOptions& o = c.options;
  const std::size_t checked = model_.checked_count();
  const auto& status = model_.status();
  // The number of checked tables counts only as none, one or several, since the form looks the
  // same from two on: going from 2 to 3 keeps it, from 1 to 2 rebuilds it. A missing status is
  // written as 2, apart from the 0 and 1 of a status. Its free text comes last, so it cannot be
  // mistaken for another part.
  return fmt::format("{}{}{}{}|{}{}{}{}{}{}{}|{}|{}{}", c.multiple,
                     checked == 0   ? 0
                     : checked == 1 ? 1
                                    : 2,
                     c.combined, c.advanced_open, static_cast<int>(o.format), o.csv_excel,
                     o.csv_header, o.json_pretty, o.sql_schema, o.sql_create, o.delete_on_error,
                     static_cast<int>(o.csv_delimiter), status ? status->is_error : 2,
                     status ? status->text : std::string());
}

// Expects the lasting widgets to be parked, as rebuild_form() sees to: the sections take them over
// into the new page. The page has no parent until the caller adds it to the body's layout.
QWidget* ExportDialog::build_form() {
  QVBoxLayout* l = nullptr;
  QWidget* form = column(18, &l);
  form->setObjectName(QStringLiteral("export-form"));
  l->addWidget(build_tables_section());
  l->addWidget(build_format_section());
  l->addWidget(build_destination_section());
  l->addWidget(build_advanced_section());
  if (const auto& status = model_.status()) {
    NoticeBox* notice = notice_box(QString::fromStdString(status->text), status->is_error);
    notice->setObjectName(QStringLiteral("export-status"));
    l->addWidget(new NoticeHolder(notice));
  }
  return form;
}

QWidget* ExportDialog::build_tables_section() {
  const ExportChoices& c = model_.choices();
  DialogSection* section = dialog_section_title(QStringLiteral("Tabelas"));
  QVBoxLayout* l = nullptr;
  QWidget* body = column(10, &l);
  // The box shows the model's value at the time of building. A click only flips the flag in the
  // model; the new look comes with the rebuild that the change sets off.
  l->addWidget(option_checkbox(QStringLiteral("export-multiple"), c.multiple,
                               QStringLiteral("Exportar várias tabelas"),
                               QStringLiteral("Escolha quais tabelas e views entram na exportação"),
                               [this] { model_.toggle_flag(ExportFlag::Multiple); }));
  const std::size_t checked = model_.checked_count();
  // Three cases: none checked gives a hint to the panel at the side, one needs no further choice,
  // and two or more offer one file per table or one for all.
  if (c.multiple && checked == 0) {
    l->addWidget(caption_text(QStringLiteral("Marque as tabelas no painel ao lado.")));
  } else if (c.multiple && checked >= 2) {
    // What the user chose (c.combined) and what applies (combined_in_effect()) are kept apart. The
    // buttons show the second; the caption at the end of this block explains CSV to someone whose
    // choice was a single file.
    const bool combined = model_.combined_in_effect();
    const bool csv = c.options.format == db::ExportFormat::Csv;
    QWidget* track = dialog_panel();
    auto* separate = new Button(QStringLiteral("export-separate"), ButtonVariant::Ghost);
    separate->set_label(QStringLiteral("Um arquivo por tabela")).set_selected(!combined);
    separate->on_click([this] { model_.set_combined(false); });
    auto* together = new Button(QStringLiteral("export-combined"), ButtonVariant::Ghost);
    together->set_label(QStringLiteral("Tudo em um arquivo")).set_selected(combined);
    together->set_disabled(csv);
    together->set_tooltip(
        csv ? QStringLiteral(
                  "O CSV não comporta várias tabelas num arquivo (cada uma tem colunas diferentes)")
            : QStringLiteral("Todas as tabelas dentro de um único arquivo"));
    together->on_click([this] { model_.set_combined(true); });
    track_layout(track)->addWidget(separate);
    track_layout(track)->addWidget(together);
    l->addWidget(form_row(QStringLiteral("Arquivos"), natural(track)));
    if (combined) {
      // Only a combined file has a name to type. In the other cases name_ stays parked with its
      // text, ready for the next time this row is built.
      name_row_ = new QWidget;
      auto* nl = row_of(name_row_, 6);
      nl->addWidget(name_, 1, Qt::AlignVCenter);
      name_->show();
      auto* ext = new ElidedText(
          QStringLiteral(".") + QString::fromUtf8(export_format_text(c.options.format).extension),
          ThemeRole::MutedText, mono_font(12));
      ext->setObjectName(QStringLiteral("export-name-extension"));
      // The extension keeps its full width while the field beside it, with a minimum width of 0,
      // gives way in a narrow row.
      ext->setMinimumWidth(ext->sizeHint().width());
      nl->addWidget(ext, 0, Qt::AlignVCenter);
      l->addWidget(form_row(QStringLiteral("Nome"), name_row_));
    }
    // Tests the stored choice, so the note appears only to users who asked for one file and not to
    // everyone exporting CSV.
    if (csv && c.combined)
      l->addWidget(
          caption_text(QStringLiteral("No CSV cada tabela vai para um arquivo separado.")));
  }
  section->add(body);
  return section;
}

QWidget* ExportDialog::build_format_section() {
  const db::ExportFormat current = model_.options().format;
  DialogSection* section = dialog_section_title(QStringLiteral("Formato"));
  auto* cards = new QWidget;
  auto* row = row_of(cards, 8);
  std::vector<QWidget*> group;
  for (const ExportFormatTexts& t : export_format_texts()) {
    auto* card = new FormatCard(t, t.format == current);
    // Copied for the click handler, which runs long after the loop variable is gone.
    const db::ExportFormat format = t.format;
    connect(card, &ClickableWidget::clicked, this, [this, format] { model_.set_format(format); });
    row->addWidget(card, 1);
    group.push_back(card);
  }
  // The cards are one choice: the arrows go from card to card, as in a group of radio buttons.
  set_arrow_group(group);
  section->add(cards);
  auto* description = caption_text(QString::fromUtf8(export_format_text(current).description));
  description->setObjectName(QStringLiteral("export-format-description"));
  section->add(description);
  return section;
}

QWidget* ExportDialog::build_destination_section() {
  DialogSection* section = dialog_section_title(QStringLiteral("Pasta de destino"));
  auto* top = new QWidget;
  auto* row = row_of(top, 8);
  row->addWidget(folder_, 1, Qt::AlignVCenter);
  folder_->show();
  auto* browse = new Button(QStringLiteral("export-browse"), ButtonVariant::Bordered);
  browse->set_label(QStringLiteral("Escolher…")).set_icon(Icon::Folder).set_large(true);
  browse->on_click([this] { pick_folder(); });
  row->addWidget(browse, 0, Qt::AlignVCenter);
  section->add(top);
  // Made for the first form only. Later forms get the same line and the same row below back from
  // the parking holder, so pointers to them stay valid between rebuilds.
  if (!target_line_) {
    target_line_ = new ElidedText({}, ThemeRole::MutedText, mono_font(11.5));
    target_line_->setObjectName(QStringLiteral("export-targets"));
  }
  section->add(target_line_);
  target_line_->show();
  if (!existing_row_) {
    existing_row_ = new QWidget;
    existing_row_->setObjectName(QStringLiteral("export-existing"));
    auto* er = row_of(existing_row_, 6);
    er->addWidget(new IconMark(Icon::Alert, 13, ThemeRole::Warning), 0, Qt::AlignVCenter);
    existing_text_ = new ThemedLabel({}, ThemeRole::Warning, 12);
    er->addWidget(existing_text_, 1, Qt::AlignVCenter);
  }
  // Not shown here, unlike the target line: update_destination() runs right after the rebuild in
  // the same redraw and decides whether the row is visible.
  section->add(existing_row_);
  return section;
}

void ExportDialog::update_destination() {
  if (!target_line_) return;
  const std::vector<PlannedFile> plan = model_.plan_export_files();
  target_line_->set_text(QString::fromStdString(export_target_line(plan)));
  const auto existing = model_.existing_planned();
  // There are two ways to have no warning: the model gives no answer about existing files, or it
  // gives one that yields no text. Both leave text empty, and the row is hidden.
  const auto text = existing ? existing_files_text(plan.size(), *existing) : std::nullopt;
  existing_row_->setVisible(text.has_value());
  if (text) existing_text_->setText(QString::fromStdString(*text));
}

QWidget* ExportDialog::build_format_options() {
  const db::ExportOptions& o = model_.options();
  // Makes the click handler for one flag. The flag is captured by value, as the handler is called
  // long after this function has returned.
  auto flag = [this](ExportFlag f) { return [this, f] { model_.toggle_flag(f); }; };
  switch (o.format) {
    case db::ExportFormat::Csv: {
      QVBoxLayout* l = nullptr;
      QWidget* w = column(8, &l);
      l->addWidget(option_checkbox(
          QStringLiteral("csv-excel"), o.csv_excel, QStringLiteral("Para o Excel em português"),
          QStringLiteral("Ponto e vírgula entre os campos, vírgula decimal e acentos certos ao "
                         "abrir com dois cliques"),
          flag(ExportFlag::CsvExcel)));
      // The Excel preset brings its own separator, so the delimiter choice is shown only without
      // it. csv_excel is part of form_state(), so flipping the box brings this row in or takes it
      // out.
      if (!o.csv_excel) {
        QWidget* track = dialog_panel();
        for (db::CsvDelimiter d : kCsvDelimiters)
          track_layout(track)->addWidget(
              delimiter_chip(QStringLiteral("csv-delimiter-"), d, o.csv_delimiter,
                             [this](db::CsvDelimiter picked) { model_.set_delimiter(picked); }));
        l->addWidget(form_row(QStringLiteral("Delimitador"), natural(track)));
      }
      l->addWidget(option_checkbox(QStringLiteral("csv-header"), o.csv_header,
                                   QStringLiteral("Incluir cabeçalho"),
                                   QStringLiteral("A primeira linha traz os nomes das colunas"),
                                   flag(ExportFlag::CsvHeader)));
      return w;
    }
    case db::ExportFormat::Json:
      return option_checkbox(
          QStringLiteral("json-pretty"), o.json_pretty, QStringLiteral("Pretty-print"),
          QStringLiteral("Quebras de linha e indentação: mais legível, arquivo maior"),
          flag(ExportFlag::JsonPretty));
    case db::ExportFormat::Jsonl:
      return caption_text(QStringLiteral("O JSONL não tem opções próprias."));
    case db::ExportFormat::Sql: {
      QVBoxLayout* l = nullptr;
      QWidget* w = column(6, &l);
      l->addWidget(
          option_checkbox(QStringLiteral("sql-schema"), o.sql_schema,
                          QStringLiteral("Incluir o schema da tabela (se aplicável)"),
                          QStringLiteral("Escreve \"main\".\"tabela\" em vez de só \"tabela\""),
                          flag(ExportFlag::SqlSchema)));
      l->addWidget(option_checkbox(
          QStringLiteral("sql-create"), o.sql_create,
          QStringLiteral("Criar a tabela antes dos INSERTs"),
          QStringLiteral("Adiciona CREATE TABLE IF NOT EXISTS com a estrutura original"),
          flag(ExportFlag::SqlCreate)));
      return w;
    }
  }
  // Reached only for a format that none of the cases names. An empty column lets the caller add
  // the result without a null test.
  return column(0);
}

QWidget* ExportDialog::build_advanced_section() {
  const ExportChoices& c = model_.choices();
  QVBoxLayout* l = nullptr;
  QWidget* section = column(8, &l);
  auto* toggle = new AdvancedToggle(
      c.advanced_open, QStringLiteral("Opções avançadas · ") +
                           QString::fromUtf8(export_format_text(c.options.format).card));
  connect(toggle, &ClickableWidget::clicked, this, [this] { model_.toggle_advanced(); });
  l->addWidget(toggle);
  // While closed, the section is just the toggle row. chunk_ is not placed then and stays in the
  // parking holder with its text.
  if (!c.advanced_open) return section;
  auto* panel = new FramedPanel(ThemeRole::SunkenSurface, ThemeRole::Border, 7);
  panel->setObjectName(QStringLiteral("export-advanced"));
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(12, 12, 12, 12);
  pl->setSpacing(12);
  pl->addWidget(build_format_options());
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  // A plain widget paints no background by default. Filling it from the palette's Window colour,
  // set just below, turns this 1 px strip into a line.
  divider->setAutoFillBackground(true);
  QPalette pal = divider->palette();
  pal.setColor(QPalette::Window, color(ThemeRole::Border));
  divider->setPalette(pal);
  pl->addWidget(divider);
  QVBoxLayout* cl = nullptr;
  QWidget* chunk = column(2, &cl);
  cl->addWidget(new ThemedLabel(QStringLiteral("Chunk size"), ThemeRole::Text, 13));
  cl->addWidget(caption_text(QStringLiteral("Quantas linhas são lidas e gravadas por vez.")));
  cl->addWidget(caption_text(
      QStringLiteral("Lotes maiores exportam mais rápido, menores usam menos memória.")));
  auto* holder = new QWidget;
  holder->setFixedWidth(140);
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 6, 0, 0);
  // Adding the field to this layout moves it out of the parking holder. It was hidden there, so it
  // has to be shown again explicitly.
  hl->addWidget(chunk_);
  chunk_->show();
  cl->addWidget(holder);
  pl->addWidget(chunk);
  pl->addWidget(option_checkbox(QStringLiteral("delete-on-error"), c.options.delete_on_error,
                                QStringLiteral("Apagar o arquivo se cancelar ou der erro"),
                                QStringLiteral("Evita deixar um arquivo pela metade na pasta"),
                                [this] { model_.toggle_flag(ExportFlag::DeleteOnError); }));
  l->addWidget(panel);
  return section;
}

QWidget* ExportDialog::build_result() {
  // Throws if the state is not Done, so this may be called only from the last branch of redraw(),
  // where the model is neither idle nor running.
  const auto& done = std::get<export_run::Done>(model_.state());
  return export_result_view(done.summary);
}

}  // namespace tavoln::ui
