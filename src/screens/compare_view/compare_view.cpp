// CompareView: the header's controls and the body, redrawn from the model.
#include "screens/compare_view/compare_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "components/menu/dropdown.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/compare_view/compare_parts.h"

namespace tavoln::ui {

namespace {

// Builds the compare tab's header and body once, then redraws them from the model. Buttons and
// pickers only pass the user's choice to the model; its changed() signal leads to refresh, which
// writes the model's state back into the widgets, so the model stays the single source of what is
// shown. A table picker is replaced when its options differ, while the body is built anew on every
// refresh. The constructor must create every widget before its closing refresh, which uses them
// without null checks.
QHBoxLayout* header_row(QVBoxLayout* into) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  into->addWidget(w);
  return row;
}

// The fixed width lines up the controls of the source and target rows. With 70 px here, 8 px
// spacing and 260 px for the next widget, both table pickers start at 70 + 8 + 260 + 8 = 346 px.
ThemedLabel* row_label(const char* text) {
  auto* l = new ThemedLabel(text, ThemeRole::SecondaryText, 12);
  l->setFixedWidth(70);
  return l;
}

// A block with the padded block's 24 px sides and 13 px text that lets a wrapped text take
// the height it needs.
QWidget* text_block(QWidget* child) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(24, 0, 24, 0);
  // The stretch hands the child the full width between the margins, which is what a wrapped label
  // needs to work out its height.
  row->addWidget(child, 1);
  return w;
}

// Walks the tree depth first, so a label's text comes before the texts of its own children. Labels
// without text, such as one that shows only a pixmap, add nothing.
void collect_texts(const QWidget* w, std::vector<std::string>& out) {
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    // isHidden is true for a widget hidden itself, not for one whose ancestor is merely not shown,
    // so texts can be read while the tab is off screen. A hidden widget drops its whole subtree.
    if (!cw || cw->isHidden()) continue;
    if (auto* l = qobject_cast<QLabel*>(cw); l && !l->text().isEmpty())
      out.push_back(l->text().toStdString());
    collect_texts(cw, out);
  }
}

}  // namespace

// The model is created in the initializer list because the body reads its labels, options and
// selection. It has the view as its Qt parent and is deleted with it.
CompareView::CompareView(const db::Connection& connection, std::optional<std::string> table,
                         QWidget* parent)
    : TabView(parent), model_(new CompareModel(connection, std::move(table), this)) {
  setObjectName("compare-view");
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new FramedBox(ThemeRole::Surface, 0, true);
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(14, 14, 14, 14);
  rows->setSpacing(10);
  root->addWidget(header);

  QHBoxLayout* mode_row = header_row(rows);
  mode_row->addWidget(new ThemedLabel("Comparar", ThemeRole::SecondaryText, 12));
  structure_ = new Button("compare-structure", ButtonVariant::Ghost);
  structure_->set_label("Estrutura").set_icon(Icon::Columns);
  structure_->on_click([this] { model_->select_mode(db::CompareMode::Structure); });
  data_ = new Button("compare-data", ButtonVariant::Ghost);
  data_->set_label("Dados")
      .set_icon(Icon::Table)
      .set_tooltip("Casa as linhas pela chave primária da tabela de origem");
  data_->on_click([this] { model_->select_mode(db::CompareMode::Data); });
  mode_row->addWidget(structure_);
  mode_row->addWidget(data_);
  mode_row->addStretch(1);

  // Has to be set before the first replace_picker call, which compares its row with this member to
  // tell the source picker from the target one.
  source_row_ = header_row(rows);
  source_row_->addWidget(row_label("Origem"));
  source_label_ = new ThemedLabel(qs(model_->source_label()), ThemeRole::Text, 13);
  source_label_->setFixedWidth(260);
  source_row_->addWidget(source_label_);
  // Index 2 is the slot after the row label and the connection's name. The stretch is added
  // afterwards so that it stays to the right of the picker.
  source_picker_ =
      replace_picker(nullptr, source_row_, 2, model_->source_options(), model_->source_selected());
  source_row_->addStretch(1);

  target_row_ = header_row(rows);
  target_row_->addWidget(row_label("Destino"));
  // The target options are read only here; refresh moves the selection but never rebuilds this
  // list, unlike the two table pickers.
  target_picker_ = new Dropdown(model_->target_options(), "—", 0, 320);
  target_picker_->setObjectName("compare-target");
  target_picker_->set_keyboard_focusable(true);
  target_picker_->setFixedWidth(260);
  // An empty selection falls back to index 0, the option the model also starts on.
  connect(target_picker_, &Dropdown::changed, this,
          [this] { model_->choose_target(target_picker_->selected().value_or(0)); });
  target_row_->addWidget(target_picker_);
  // Starts with no options. refresh swaps in a filled picker once the model's list differs from
  // the empty one.
  target_table_picker_ = replace_picker(nullptr, target_row_, 2, {}, std::nullopt);
  connecting_ = loading_dots("compare-connecting");
  target_row_->addWidget(connecting_);
  target_row_->addStretch(1);
  copy_ = new Button("compare-copy", ButtonVariant::Ghost);
  copy_->set_label("Copiar relatório").set_icon(Icon::Copy).set_large(true);
  copy_->on_click([this] { model_->copy_report(); });
  target_row_->addWidget(copy_);
  run_ = new Button("compare-run", ButtonVariant::Accent);
  run_->set_icon(Icon::Play).set_large(true);
  run_->on_click([this] { model_->start_run(); });
  target_row_->addWidget(run_);
  target_message_ = new ThemedLabel("", ThemeRole::Danger, 12);
  target_message_->setObjectName("compare-target-message");
  target_message_->setWordWrap(true);
  // Together with word wrap, the cap makes a long error grow downwards instead of pushing the
  // other controls aside.
  target_message_->setMaximumWidth(420);
  target_row_->addWidget(target_message_);

  scroll_ = new QScrollArea;
  scroll_->setObjectName("compare-body");
  scroll_->setWidgetResizable(true);
  // Neither the frame nor the viewport paints anything, so the background filled in paintEvent
  // shows through around the outcome.
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  root->addWidget(scroll_, 1);

  connect(model_, &CompareModel::changed, this, &CompareView::refresh);
  connect(model_, &CompareModel::view_event, this, &TabView::view_event);
  // Draws the first state and also picks up whatever the model changed before the signals above
  // were connected.
  refresh();
}

// Makes a dropdown for the given options and connects it to the matching model call. With an old
// picker it takes over that one's place and ignores `at`; without one it is inserted at `at`. The
// caller must store the returned pointer, since the old one is about to be deleted.
Dropdown* CompareView::replace_picker(Dropdown* old, QHBoxLayout* row, int at,
                                      std::vector<std::string> options,
                                      std::optional<std::size_t> selected) {
  const bool source = row == source_row_;
  auto* picker = new Dropdown(std::move(options), "—", selected, 280);
  picker->set_keyboard_focusable(true);
  picker->setObjectName(source ? "compare-source-table" : "compare-target-table");
  picker->setFixedWidth(260);
  if (source)
    connect(picker, &Dropdown::changed, this,
            [this, picker] { model_->choose_source_table(picker->selected()); });
  else
    connect(picker, &Dropdown::changed, this,
            [this, picker] { model_->choose_target_table(picker->selected()); });
  if (old) {
    row->replaceWidget(old, picker);
    // The old picker may be the sender of the signal that led here: a choice goes to the model,
    // whose changed() can run refresh before the emit returns. Deferred deletion keeps the sender
    // alive until control is back in the event loop.
    old->deleteLater();
  } else {
    row->insertWidget(at, picker);
  }
  return picker;
}

void CompareView::focus_view() { structure_->setFocus(); }

QWidget* CompareView::body() const { return scroll_; }

std::vector<std::string> CompareView::body_texts() const {
  std::vector<std::string> out;
  if (body_content_) collect_texts(body_content_, out);
  return out;
}

void CompareView::refresh() {
  const bool structure = model_->mode() == db::CompareMode::Structure;
  structure_->set_selected(structure);
  data_->set_selected(!structure);
  // Only a different list costs a new widget. With equal options the existing picker stays and
  // just gets the selection, so it keeps its focus through unrelated changes.
  if (source_picker_->options() != model_->source_options())
    source_picker_ = replace_picker(source_picker_, source_row_, 2, model_->source_options(),
                                    model_->source_selected());
  else source_picker_->set_selected(model_->source_selected());
  target_picker_->set_selected(model_->target_selected());
  if (target_table_picker_->options() != model_->target_table_options())
    target_table_picker_ =
        replace_picker(target_table_picker_, target_row_, 2, model_->target_table_options(),
                       model_->target_table_selected());
  else target_table_picker_->set_selected(model_->target_table_selected());
  // A target table makes sense only against a chosen source table, so the picker disappears when
  // the whole database is selected.
  target_table_picker_->setVisible(model_->selected_source_table().has_value());
  connecting_->setVisible(model_->connecting());
  copy_->setVisible(model_->outcome().has_value());
  run_->set_label(model_->running() ? "Comparando…" : "Comparar");
  // Disabled during a run and also while there is no target connection, for instance before the
  // first connect has finished.
  run_->set_disabled(!model_->can_run());
  target_message_->setText(qs(model_->target_message().value_or("")));
  target_message_->setVisible(model_->target_message().has_value());
  rebuild_body();
  // Tab follows the header's reading order, also after a picker was rebuilt.
  QWidget* order[] = {structure_, data_, source_picker_, target_picker_, target_table_picker_,
                      copy_,      run_};
  // Links neighbours pairwise from first to last: seven widgets give six calls. Hidden ones are
  // linked too, and Qt passes over them when Tab is pressed.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  update();
}

void CompareView::rebuild_body() {
  auto* content = new QWidget;
  content->setObjectName("compare-outcome");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  // The first state that applies wins: a run in progress, then a message, then the hint when there
  // is no outcome, and last the outcome. A message therefore hides an outcome that the model still
  // holds.
  if (model_->running()) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(loading_dots("compare-running"));
    row->addWidget(new ThemedLabel("Comparando…", ThemeRole::SecondaryText, 13));
    col->addWidget(padded_block(line), 0, Qt::AlignLeft);
  } else if (model_->message()) {
    auto* line = new QWidget;
    line->setObjectName("compare-message");
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel;
    // The colour and the pixel ratio are fixed into the pixmap at this point, unlike the themed
    // labels; a change of either shows after the next rebuild.
    icon->setPixmap(icon_pixmap(Icon::Alert, 16, color(ThemeRole::Danger), devicePixelRatioF()));
    row->addWidget(icon);
    auto* text = new ThemedLabel(qs(*model_->message()), ThemeRole::Danger, 13);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    col->addWidget(text_block(line));
  } else if (!model_->outcome()) {
    auto* hint = new ThemedLabel(
        "Escolha o que comparar e clique em Comparar. Para comparar duas tabelas da mesma "
        "conexão, deixe o destino em \"Esta conexão\".",
        ThemeRole::MutedText, 13);
    hint->setWordWrap(true);
    col->addWidget(text_block(hint));
  } else {
    // The pieces arrive without a parent; adding them to the column hands them to the content
    // widget, which deletes them with itself.
    for (QWidget* w : outcome_widgets(*model_->outcome())) col->addWidget(w);
  }
  col->addStretch(1);
  // Moved to the new widget before the old one is destroyed below, so body_texts never follows a
  // dangling pointer.
  body_content_ = content;
  scroll_->setWidget(content);  // drops the previous content
  // Must come after setWidget, because QScrollArea turns this property on for the widget it is
  // given.
  content->setAutoFillBackground(false);
}

void CompareView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

}  // namespace tavoln::ui
