// The import dialog's frame: header, scrolling body, footer, keys and text fields.
#include "screens/import_dialog/import_dialog.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "host/host.h"
#include "screens/import_dialog/import_widgets.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {

namespace {

constexpr std::size_t kRunningState = 1;
constexpr std::size_t kDoneState = 2;
static_assert(std::is_same_v<std::variant_alternative_t<kRunningState, ImportRunState>,
                             import_state::Running>);
static_assert(
    std::is_same_v<std::variant_alternative_t<kDoneState, ImportRunState>, import_state::Done>);

// takeAt hands the item over to the caller, so the item is deleted here, while its widget is left
// to the event loop: a footer button's own click can lead through the model to a redraw, and
// deleting the button at once would destroy it inside its handler. Stretch items have no widget.
void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

// The result is never below 200, even in a low window: a height of 900 gives 674, while 400 would
// give 174 and is raised to 200.
int ImportDialog::body_max_height(int viewport_height) {
  return std::max(200, viewport_height - 226);
}

ImportDialog::ImportDialog(ImportDialogOpen open, ImportDialogJobs jobs, QWidget* parent)
    : DataDialogPanel(parent), model_(std::move(open), std::move(jobs)) {
  setObjectName(QStringLiteral("import-dialog"));
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  set_key_context(this, "ImportDialog");
  chooser_ = [](QWidget* owner, std::function<void(std::string)> chosen) {
    pick_one_file(owner, QStringLiteral("Importar"), std::move(chosen));
  };
  ActionRegistry& actions = host().action_registry();
  actions.register_on(this, "import_dialog::StartImport", [this] { model_.start_or_close(); });
  actions.register_on(this, "import_dialog::CloseImport", [this] { model_.request_close(); });

  // Both fields start without a parent. The first redraw gives them one through keep_fields, and
  // from then on they are moved between the dialog and the form, never built again.
  name_field_ = new TextField;
  name_field_->setObjectName(QStringLiteral("import-table-name"));
  name_field_->set_placeholder("nome_da_tabela");
  name_field_->set_text(model_.table_name_text());
  filter_field_ = new TextField;
  filter_field_->setObjectName(QStringLiteral("import-table-filter"));
  filter_field_->set_placeholder("Filtrar tabelas…");
  // Typed text goes to the model, whose change signal leads back to redraw. That writes into a
  // field only when its text differs from the model's, so the round trip does not set the text
  // again while the user types.
  connect(name_field_, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed:
      case TextInputEvent::Kind::Pasted: model_.table_name_changed(name_field_->text()); break;
      case TextInputEvent::Kind::Submitted: model_.start_import(); break;
      case TextInputEvent::Kind::Cancelled: model_.request_close(); break;
      case TextInputEvent::Kind::Focused:
      case TextInputEvent::Kind::Blurred: break;
    }
  });
  // Unlike in the name field, a cancel here goes to filter_cancelled and not straight to
  // request_close, so the model decides what it means for the filter.
  connect(filter_field_, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed:
      case TextInputEvent::Kind::Pasted: model_.filter_changed(filter_field_->text()); break;
      case TextInputEvent::Kind::Submitted: model_.start_import(); break;
      case TextInputEvent::Kind::Cancelled: model_.filter_cancelled(); break;
      case TextInputEvent::Kind::Focused:
      case TextInputEvent::Kind::Blurred: break;
    }
  });

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QWidget* header = row_of(header_row_, 14, QMargins(20, 18, 20, 14));
  header->setObjectName(QStringLiteral("import-header"));
  header_row_->addWidget(
      new IconDisc(36, Icon::Upload, 18, ThemeRole::AccentSoft, ThemeRole::Accent));
  QVBoxLayout* titles = nullptr;
  QWidget* title_col = column_of(titles, 2);
  title_ = new ElidedText({}, ThemeRole::Text, ui_font(15, QFont::DemiBold));
  title_->setObjectName(QStringLiteral("import-title"));
  subtitle_ = new ElidedText({}, ThemeRole::SecondaryText, ui_font(12));
  subtitle_->setObjectName(QStringLiteral("import-subtitle"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  title_col->setMinimumWidth(0);
  // With the width hint ignored and no minimum width, a long file or folder name cannot widen the
  // dialog. The column takes what the icon and the header button leave.
  title_col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header_row_->addWidget(title_col, 1);
  col->addWidget(header);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("import-body"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // The control Tab reaches is scrolled into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The focus can go to null or to another window, and content_ is null until the first redraw.
    // Header and footer controls lie outside content_ and never scroll the body.
    if (now && content_ && content_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 0, 12);
  });
  col->addWidget(scroll_, 1);

  footer_ = new DialogBox(std::nullopt, ThemeRole::Border, 0, DialogBox::Edge::Top);
  footer_->setObjectName(QStringLiteral("import-footer"));
  footer_row_ = new QHBoxLayout(footer_);
  footer_row_->setContentsMargins(20, 14, 20, 14);
  footer_row_->setSpacing(8);
  col->addWidget(footer_);

  // Fires once, on a later turn of the event loop. Being active also serves as the mark that a
  // redraw is pending, which model_changed and body_current both read.
  redraw_timer_.setSingleShot(true);
  redraw_timer_.setInterval(0);
  connect(&redraw_timer_, &QTimer::timeout, this, [this] { redraw(); });
  connect(&model_, &ImportDialogModel::changed, this, [this] { model_changed(); });
  connect(&model_, &ImportDialogModel::dialog_event, this, &DataDialogPanel::dialog_event);
  // The connections above come first so that a signal sent from within start is not lost. The
  // redraw after it builds the first body even if start reports no change.
  model_.start();
  redraw();
}

void ImportDialog::take_focus() {
  // On a control, where the focus shows, that leaves Enter and Escape to the dialog.
  // Without one, the footer's main button, whose Enter is the dialog's Enter (while it is
  // disabled, the dialog itself).
  QWidget* first = content_ ? opening_stop(content_) : nullptr;
  // The loop goes through the layout's items, where the leading stretch has no widget. While an
  // import runs the footer has neither of these two buttons, so the dialog itself may take the
  // focus.
  for (int i = 0; !first && i < footer_row_->count(); ++i) {
    QWidget* w = footer_row_->itemAt(i)->widget();
    const bool main = w && (w->objectName() == QLatin1String("import-start") ||
                            w->objectName() == QLatin1String("import-close"));
    if (main && w->isEnabled()) first = w;
  }
  if (first) first->setFocus(Qt::OtherFocusReason);
  else hold_focus();
}

void ImportDialog::hold_focus() { setFocus(Qt::OtherFocusReason); }

// Tab goes through the header button, then the body, then the footer. Each redraw replaces those
// widgets, so the chain has to be laid again after the body and the footer are built.
void ImportDialog::set_tab_order() {
  std::vector<QWidget*> order;
  // The button is null outside the idle state. Visibility is asked relative to the dialog, so the
  // answer is also right before the dialog is on screen.
  if (change_file_ && change_file_->isVisibleTo(this)) order.push_back(change_file_);
  for (QWidget* part : {static_cast<QWidget*>(content_.data()), static_cast<QWidget*>(footer_)}) {
    if (!part) continue;
    const std::vector<QWidget*> stops = tab_stops_in_reading_order(part);
    order.insert(order.end(), stops.begin(), stops.end());
  }
  chain_tab_order(order);
}

// The height counts only while the dialog has no parent; with one, redraw uses the window's height
// instead. The redraw runs in either case.
void ImportDialog::set_viewport_height(int height) {
  viewport_height_ = height;
  redraw();
}

// Deleting the old body deletes its children too, so these widgets must belong to the dialog
// before that body is taken out. They stay hidden unless the next body places and shows them.
void ImportDialog::keep_fields() {
  for (QWidget* f : {static_cast<QWidget*>(name_field_), static_cast<QWidget*>(filter_field_),
                     static_cast<QWidget*>(table_preview_.data())}) {
    if (!f) continue;
    f->hide();
    f->setParent(this);
  }
}

void ImportDialog::model_changed() {
  if (redraw_timer_.isActive()) return;  // the coming redraw draws the state it then finds
  // Tried before anything is built: when the progress body shown can take the new counters in
  // place, the dialog is not rebuilt for each tick.
  if (update_progress()) return;
  const auto& preview = model_.preview();
  // A grid is built only for an idle form with a table preview, not SQL text, and a table index in
  // range. If the key equals the stored one, the plain redraw reuses the existing grid.
  const bool new_grid = model_.idle() && preview && !preview->sql_text &&
                        model_.preview_table() < preview->tables.size() &&
                        (!table_preview_ || table_preview_key() != table_preview_key_);
  if (!new_grid) {
    redraw();
    return;
  }
  // A new preview grid is hundreds of widgets to build and measure: built in this turn of the
  // event loop and the body around it in the next, so neither holds the UI thread for long.
  if (table_preview_) table_preview_->deleteLater();
  table_preview_ = build_table_preview(preview->tables[model_.preview_table()]);
  table_preview_key_ = table_preview_key();
  // Until the delayed redraw places it in the body, the grid waits hidden as a child of the
  // dialog, which owns it meanwhile.
  table_preview_->hide();
  table_preview_->setParent(this);
  redraw_timer_.start();
}

// Rebuilds everything that depends on the model's state. The order matters: note the focus and the
// scroll position, rescue the lasting widgets, swap the body, build the footer, chain the tab
// order, and only then give the focus back, since its target may be a widget just built.
void ImportDialog::redraw() {
  const std::string file = shown_name(file_name_text(model_.path()));
  const std::string folder = shown_name(parent_folder_text(model_.path()));
  title_->set_text(qs("Importar \"" + file + "\""));
  const auto& preview = model_.preview();
  subtitle_->set_text(qs(preview ? format_file_size(preview->file_size) + " · " + folder : folder));
  build_header_button();
  if (name_field_->text() != model_.table_name_text())
    name_field_->set_text(model_.table_name_text());
  if (filter_field_->text() != model_.filter_text()) filter_field_->set_text(model_.filter_text());

  // The focused field keeps the keyboard across the rebuild; a focused button that is built
  // again hands it to its new self, or to the dialog (so Enter and Escape still reach it). The
  // finished import's "Fechar" takes it, as the one thing left to do.
  QWidget* focused = QApplication::focusWidget();
  TextField* refocus = nullptr;
  // The focus may sit on a widget inside the field, so descendants count as the field too.
  for (TextField* f : {name_field_, filter_field_})
    if (focused && (focused == f || f->isAncestorOf(focused))) refocus = f;
  const bool inside = focused && (focused == this || isAncestorOf(focused));
  // Only the name is kept, as the widget itself is about to be replaced. With the focus on the
  // header button, "import-change-file" leads rebuilt_widget to its successor, or to null once the
  // import runs and there is none.
  const QString focused_id = inside && !refocus ? focused->objectName() : QString();
  // Read before shown_state_ is overwritten, so that the step into the finished state can be told
  // from a later redraw of the same result.
  const bool was_done = shown_state_ == kDoneState;
  shown_state_ = model_.state().index();
  const auto* run = std::get_if<import_state::Running>(&model_.state());
  shown_cancel_ = run && run->cancel_requested;
  const bool now_done = shown_state_ == kDoneState;
  // Out of the way before the rebuild deletes it, or Qt hands the focus on outside the dialog.
  const bool by_pointer = inside && !focus_shown(focused);
  // Lasting text fields are left out here: keep_fields hides them, and the focus is given back
  // through refocus below.
  if (inside && !refocus && focused != this) hold_focus();
  const int scrolled = scroll_->verticalScrollBar()->value();
  keep_fields();

  // Cleared so that a body without an error leaves it null; reveal_error reads it after the new
  // body is in place.
  error_box_ = nullptr;
  QWidget* body = std::visit(
      db::Overloaded{[this](const import_state::Idle&) { return build_form(); },
                     [this](const import_state::Running& r) { return build_progress(r); },
                     [this](const import_state::Done& d) { return build_result(d); }},
      model_.state());
  auto* padded = new QWidget;
  auto* pl = new QVBoxLayout(padded);
  pl->setContentsMargins(20, 0, 20, 18);
  pl->addWidget(body);
  pl->addStretch(1);
  // setWidget would delete the previous body at once. Taking it out first allows a deferred
  // delete, needed because a control inside that body may have caused this redraw.
  QWidget* old = scroll_->takeWidget();
  if (old) old->deleteLater();
  scroll_->setWidget(padded);
  content_ = padded;
  // In the workspace's modal the window's height rules; alone, the height given.
  const int max_body = body_max_height(parentWidget() ? window()->height() : viewport_height_);
  scroll_->setMaximumHeight(max_body);
  padded->adjustSize();
  // The body is as high as its content up to the limit. With a limit of 674, content of 300 gets
  // 300 and does not scroll, while content of 1000 gets 674 and does.
  scroll_->setMinimumHeight(std::min(max_body, padded->sizeHint().height()));
  // Set after the new content and height limits are in place, as the bar clamps the value to its
  // current range; a shorter body therefore ends up scrolled less far.
  scroll_->verticalScrollBar()->setValue(scrolled);
  reveal_error();
  build_footer();
  set_tab_order();
  // The field is visible only if the new body placed it. When submitting the name starts the
  // import, the form is gone, and take_focus looks for another holder.
  if (refocus && refocus->isVisible()) refocus->focus();
  else if (refocus) take_focus();
  if (inside && !refocus) {
    QWidget* again = nullptr;
    // On the step into the finished state the close button is chosen whatever had the focus
    // before; otherwise the old name decides. If nothing is found, the focus stays on the dialog,
    // where hold_focus put it.
    if (now_done && !was_done) again = footer_->findChild<QWidget*>(QStringLiteral("import-close"));
    else if (!focused_id.isEmpty()) again = rebuilt_widget(focused_id);
    // A click's focus stays without its ring, as it was.
    if (again)
      again->setFocus(by_pointer && !(now_done && !was_done) ? Qt::MouseFocusReason
                                                             : Qt::OtherFocusReason);
    // Held by the dialog itself, where nothing shows it (the opening, before "Importar" could
    // be pressed): on to a control now that one may take it.
    else if (focused == this) take_focus();
  }
  // Without a parent nothing else sizes the dialog, so it fits itself to the new content.
  if (!parentWidget()) adjustSize();
}

QWidget* ImportDialog::rebuilt_widget(const QString& id) const {
  for (QWidget* scope : {static_cast<QWidget*>(change_file_.data()), footer_,
                         static_cast<QWidget*>(content_.data())}) {
    if (!scope) continue;
    // findChildren does not report the scope itself, and the header button is a scope of its own,
    // so it is compared here.
    if (scope->objectName() == id) return scope;
    for (QWidget* w : scope->findChildren<QWidget*>(id))
      if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) return w;
  }
  return nullptr;
}

void ImportDialog::reveal_error() {
  // Below the preview a new error would sit under the fold, where nobody sees it.
  std::string key;
  // The key names the error shown: the status text if there is one, a fixed word for a result's
  // box, and empty for no error.
  if (error_box_) {
    if (const auto& status = model_.status()) key = "status:" + status->text;
    else key = "result";
  }
  if (key == revealed_error_) return;
  // The empty key is stored too. An error that stays through several redraws is scrolled to once,
  // but one that disappears and comes back with the same text is scrolled to again.
  revealed_error_ = key;
  if (!error_box_) return;
  // Once the body has its final size: the scroll area lays its viewport out later.
  QTimer::singleShot(0, this, [this, box = error_box_] {
    // box is a guarded pointer, so it reads as null if another redraw has had the box deleted
    // before this runs.
    if (box) scroll_->ensureWidgetVisible(box, 0, 12);
  });
}

void ImportDialog::build_header_button() {
  // Deferred because the rebuild can be set off from this button's own click, when the chooser
  // answers at once.
  if (change_file_) change_file_->deleteLater();
  change_file_ = nullptr;
  if (!model_.idle()) return;
  change_file_ = new Button(QStringLiteral("import-change-file"), ButtonVariant::Ghost);
  change_file_->set_label(QStringLiteral("Trocar arquivo…")).set_icon(Icon::Folder);
  change_file_->on_click([this] {
    // The answer may come after the dialog has been closed and destroyed, so the callback holds a
    // guarded pointer and not a bare this.
    QPointer<ImportDialog> self(this);
    chooser_(this, [self](const std::string& path) {
      // An empty path means that no file was chosen; the current one stays.
      if (!self || path.empty()) return;
      self->model_.switch_file(path);
      // A new file is a fresh start: the dialog holds the focus, as when it opened, so Enter
      // imports and Escape closes.
      self->take_focus();
    });
  });
  header_row_->addWidget(change_file_);
  // A new widget counts as hidden until it is shown, and set_tab_order, which runs later in the
  // same redraw, would leave it out.
  change_file_->show();
}

void ImportDialog::build_footer() {
  clear_layout(footer_row_);
  footer_row_->addStretch(1);
  auto button = [this](const char* id, const QString& label, ButtonVariant variant,
                       std::optional<Icon> icon, bool disabled, std::function<void()> click) {
    auto* b = new Button(QString::fromLatin1(id), variant);
    b->set_label(label).set_icon(icon).set_large(true).set_disabled(disabled);
    b->on_click(std::move(click));
    footer_row_->addWidget(b);
    b->show();
  };
  std::visit(
      db::Overloaded{[&](const import_state::Idle&) {
                       button("import-cancel", QStringLiteral("Cancelar"), ButtonVariant::Ghost,
                              std::nullopt, false, [this] { model_.request_close(); });
                       // Cannot be pressed while the preview is loading or has failed. take_focus
                       // skips it then, and the dialog can hold the focus.
                       button("import-start", QStringLiteral("Importar"), ButtonVariant::Accent,
                              Icon::Upload, model_.preview_error() || model_.preview_loading(),
                              [this] { model_.start_import(); });
                     },
                     [&](const import_state::Running& r) {
                       // Once a cancel has been asked for, the button stays but is disabled with a
                       // new label, so it cannot be clicked for a second request.
                       button("import-abort",
                              r.cancel_requested ? QStringLiteral("Cancelando…")
                                                 : QStringLiteral("Cancelar importação"),
                              ButtonVariant::Bordered, Icon::Stop, r.cancel_requested,
                              [this] { model_.cancel_import(); });
                     },
                     [&](const import_state::Done& d) {
                       // Offered only when the result has exactly one table; with none or several
                       // there is no single table to open, and only the close button is built.
                       if (d.result.tables.size() == 1) {
                         // Copied into the click handler, since d refers to the model's state,
                         // which may have been replaced by the time of the click.
                         const std::string name = d.result.tables.front().name;
                         button("import-open-table", QStringLiteral("Abrir tabela"),
                                ButtonVariant::Ghost, Icon::Table, false,
                                [this, name] { model_.open_table(name); });
                       }
                       button("import-close", QStringLiteral("Fechar"), ButtonVariant::Accent,
                              std::nullopt, false, [this] { model_.request_close(); });
                     }},
      model_.state());
}

}  // namespace tavoln::ui
