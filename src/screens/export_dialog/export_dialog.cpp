// The export dialog's frame: header, body, footer, checklist, redraws and the actions.
#include "screens/export_dialog/export_dialog.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/file_dialog.h"
#include "components/ui/jobs.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "host/host.h"
#include "platform/reveal_file.h"
#include "screens/export_dialog/export_checklist.h"
#include "screens/export_dialog/export_widgets.h"

namespace tavoln::ui {

namespace {

// The field has no parent yet, so the caller has to give it one. The minimum width of 0 lets a row
// shrink the field instead of being held open by it.
TextField* new_field(const char* id, const char* placeholder) {
  auto* f = new TextField;
  f->setObjectName(QString::fromUtf8(id));
  f->set_placeholder(placeholder);
  f->setMinimumWidth(0);
  return f;
}

// The footer: a top border over the panel's surface.
class Footer : public QWidget {
 public:
  Footer() { setObjectName(QStringLiteral("export-footer")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

}  // namespace

// The body gives way to the window but keeps at least 200 px: a 900 px viewport allows 674, while
// one of 400 would leave 174 and gets 200. The floor takes over below 426.
int ExportDialog::body_max_height(int viewport_height) {
  return std::max(200, viewport_height - 226);
}

ExportDialog::ExportDialog(ExportDialogSetup setup, QWidget* parent)
    : DataDialogPanel(parent), model_(std::move(setup)) {
  setObjectName(QStringLiteral("export-dialog"));
  set_key_context(this, "ExportDialog");
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  setFont(ui_font(13));

  // A hidden holder for the fields while no page shows them. Deleting a page deletes its children,
  // so whatever has to outlive the page is moved here first. Qt also hides a widget when its
  // parent changes, which is why the form's builders call show() on each field they take back.
  parking_ = new QWidget(this);
  parking_->hide();
  folder_ = new_field("export-folder", "Pasta onde o arquivo será salvo");
  name_ = new_field("export-name", "nome do arquivo");
  filter_ = new_field("export-filter", "Filtrar tabelas…");
  chunk_ = new_field("export-chunk", "1000");
  for (TextField* f : {folder_, name_, filter_, chunk_}) f->setParent(parking_);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  main_ = new QWidget;
  main_->setMinimumWidth(0);
  auto* col = new QVBoxLayout(main_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  root->addWidget(main_, 1);
  checklist_ = new ExportChecklist(model_, filter_);
  root->addWidget(checklist_);

  // Header.
  auto* header = header_ = new QWidget;
  header->setObjectName(QStringLiteral("export-header"));
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(20, 18, 20, 14);
  hrow->setSpacing(14);
  hrow->addWidget(new IconDisc(36, Icon::Download, 18, ThemeRole::AccentSoft, ThemeRole::Accent), 0,
                  Qt::AlignVCenter);
  auto* titles = new QWidget;
  titles->setMinimumWidth(0);
  auto* tcol = new QVBoxLayout(titles);
  tcol->setContentsMargins(0, 0, 0, 0);
  tcol->setSpacing(2);
  title_row_ = new QHBoxLayout;
  title_row_->setContentsMargins(0, 0, 0, 0);
  tcol->addLayout(title_row_);
  tcol->addWidget(new ThemedLabel(QStringLiteral("Salve os dados em um arquivo"),
                                  ThemeRole::SecondaryText, 12));
  hrow->addWidget(titles, 1, Qt::AlignVCenter);
  col->addWidget(header);

  // Body.
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("export-body"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so its texts wrap to the room there is. With the
  // horizontal bar off, anything wider than the viewport would simply be cut.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  // Tab goes from field to field, not to the scrolling frame; the one it reaches is scrolled
  // into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The signal reports focus moves of the whole application, hence the test that the newly focused
  // widget lies inside content_. The null test on content_ covers the time before it is built, a
  // few lines below. 12 px are kept free above and below the widget.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && content_ && content_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 0, 12);
  });
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(20, 0, 20, 18);
  content_layout_->setSpacing(0);
  scroll_->setWidget(content_);
  // The body shows the panel's surface, as the header and footer do.
  content_->setAutoFillBackground(false);
  col->addWidget(scroll_, 1);

  // Footer.
  auto* footer = footer_ = new Footer;
  auto* frow = new QHBoxLayout(footer);
  frow->setContentsMargins(20, 15, 20, 14);
  frow->setSpacing(8);
  frow->addStretch(1);
  cancel_ = new Button(QStringLiteral("export-cancel"), ButtonVariant::Ghost);
  cancel_->set_label(QStringLiteral("Cancelar")).set_large(true);
  start_ = new Button(QStringLiteral("export-start"), ButtonVariant::Accent);
  start_->set_icon(Icon::Download).set_large(true);
  abort_ = new Button(QStringLiteral("export-abort"), ButtonVariant::Bordered);
  abort_->set_icon(Icon::Stop).set_large(true);
  reveal_ = new Button(QStringLiteral("export-reveal"), ButtonVariant::Ghost);
  reveal_->set_label(QStringLiteral("Mostrar na pasta")).set_icon(Icon::Folder).set_large(true);
  close_ = new Button(QStringLiteral("export-close"), ButtonVariant::Accent);
  close_->set_label(QStringLiteral("Fechar")).set_large(true);
  // All five buttons sit in the row from the start. update_footer() shows the ones that belong to
  // the current state, and the stretch before them keeps those at the right edge.
  for (Button* b : {cancel_, start_, abort_, reveal_, close_}) frow->addWidget(b);
  col->addWidget(footer);

  cancel_->on_click([this] { model_.request_close(); });
  close_->on_click([this] { model_.request_close(); });
  start_->on_click([this] { model_.start_export(); });
  abort_->on_click([this] { model_.cancel_export(); });
  reveal_->on_click([this] { reveal_first_file(); });

  // The text fields: changed, Enter and Escape.
  auto wire = [this](TextField* field, void (ExportDialogModel::*set)(std::string), bool filter) {
    // Connected once for the dialog's life. That holds because the fields are moved between pages
    // and not built anew, so a rebuild of the form needs no new wiring. The setter differs per
    // field, and only the filter has an Escape handler of its own.
    connect(field, &TextField::input_event, this, [this, field, set, filter](TextInputEvent e) {
      switch (e.kind) {
        case TextInputEvent::Kind::Changed: (model_.*set)(field->text()); break;
        case TextInputEvent::Kind::Submitted: model_.field_submitted(); break;
        case TextInputEvent::Kind::Cancelled:
          if (filter) model_.filter_cancelled();
          else model_.field_cancelled();
          break;
        case TextInputEvent::Kind::Pasted:
        case TextInputEvent::Kind::Focused:
        case TextInputEvent::Kind::Blurred: break;
      }
    });
  };
  wire(folder_, &ExportDialogModel::set_folder_text, false);
  wire(name_, &ExportDialogModel::set_name_text, false);
  wire(chunk_, &ExportDialogModel::set_chunk_text, false);
  wire(filter_, &ExportDialogModel::set_filter_text, true);

  ActionRegistry& actions = host().action_registry();
  actions.register_on(this, "export_dialog::StartExport", [this] { model_.start_action(); });
  actions.register_on(this, "export_dialog::CloseDialog", [this] { model_.request_close(); });

  connect(&model_, &ExportDialogModel::changed, this, [this] { redraw(); });
  connect(&model_, &ExportDialogModel::dialog_event, this, [this](const ExportDialogEvent& e) {
    // Translates the model's events into the panel's own. The visit compiles only while each
    // alternative of the event has a handler here, so a new event kind has to be added to this
    // list.
    std::visit(db::Overloaded{[this](const export_event::Finished& f) {
                                emit dialog_event(dialog_event::Exported{f.message, f.folder});
                              },
                              [this](const export_event::Close&) {
                                emit dialog_event(dialog_event::Close{});
                              }},
               e);
  });
  sync_fields();
  // With an idle model page_ is still null here, so this first call builds the form. It also
  // queues the first placing, which finds placed_height_ at 0 and so reports the size once the
  // event loop runs.
  redraw();
}

ExportDialog::~ExportDialog() = default;

// 600 px for the form alone, 870 with the checklist beside it. The condition has to match the one
// in redraw() that shows the checklist, or the dialog would be placed at a width its content does
// not fill. A started export brings the width back to 600.
int ExportDialog::modal_width() const {
  return model_.idle() && model_.choices().multiple ? kWidth + kPanelWidth : kWidth;
}

void ExportDialog::take_focus() {
  // On a control, where the focus shows, that leaves Enter and Escape to the dialog.
  if (QWidget* first = first_stop()) first->setFocus(Qt::OtherFocusReason);
  else setFocus(Qt::OtherFocusReason);
}

QString ExportDialog::title_text() const {
  return QString::fromStdString(export_title(model_.selected_export_tables()));
}

QString ExportDialog::target_line_text() const {
  return target_line_ ? target_line_->text() : QString();
}

// --- size -------------------------------------------------------------------------------------

int ExportDialog::heightForWidth(int width) const {
  // isVisibleTo(this) tells whether the checklist would show once the dialog does, so the height
  // is also right before the dialog is on screen. At a width of 870 with the checklist, 600
  // remains for the form.
  const int main_w = std::max(0, width - (checklist_->isVisibleTo(this) ? kPanelWidth : 0));
  const int inner = std::max(0, main_w - 40);
  QLayout* l = content_->layout();
  // The layout is asked with its side margins included, as it takes them off itself: for a main
  // width of 600, inner is 560 and the question is again for 600. Wrapped texts make the height
  // depend on the width; without such items the plain hint will do.
  int content_h =
      l->hasHeightForWidth() ? l->totalHeightForWidth(inner + 40) : l->totalSizeHint().height();
  // A dialog that is its own window has no surrounding window to measure, so 900 stands in and the
  // body may take up to 674. Content higher than the limit scrolls.
  const int viewport_h = window() && window() != this ? window()->height() : 900;
  const int body = std::min(content_h, body_max_height(viewport_h));
  const int h = header_->sizeHint().height() + body + footer_->sizeHint().height();
  // Beside a short form the checklist still gets a dialog at least 360 px high.
  return checklist_->isVisibleTo(this) ? std::max(h, 360) : h;
}

QSize ExportDialog::sizeHint() const { return {shown_width_, heightForWidth(shown_width_)}; }

void ExportDialog::resizeEvent(QResizeEvent* event) {
  DataDialogPanel::resizeEvent(event);
  // Only a new width changes the height the content needs. Asking for a new layout on height
  // changes too could answer each resize with another one.
  if (width() != last_width_) {
    last_width_ = width();
    updateGeometry();
  }
}

// --- redraw -----------------------------------------------------------------------------------

void ExportDialog::sync_fields() {
  // Runs at every redraw, also those caused by typing, so each text is compared first and a field
  // that already agrees with the model is left alone.
  const ExportChoices& c = model_.choices();
  // Texts the model set itself (the default folder, a chosen folder, the emptied filter).
  if (folder_->text() != c.folder_text) folder_->set_text(c.folder_text);
  if (name_->text() != c.name_text) name_->set_text(c.name_text);
  if (filter_->text() != c.filter_text) filter_->set_text(c.filter_text);
  if (chunk_->text() != c.chunk_text) chunk_->set_text(c.chunk_text);
}

void ExportDialog::update_title() {
  const QString text = title_text();
  // title_ is declared as a plain widget but is only ever given the ElidedText made below, which
  // the cast relies on. The line is made on the first call and later only gets new text, so it
  // keeps its place in the header.
  auto* current = static_cast<ElidedText*>(title_);
  if (current && current->text() == text) return;
  if (!current) {
    auto* line = new ElidedText(text, ThemeRole::Text, ui_font(15, QFont::DemiBold));
    line->setObjectName(QStringLiteral("export-title"));
    title_row_->addWidget(line, 1);
    title_ = line;
  } else {
    current->set_text(text);
  }
}

void ExportDialog::update_footer() {
  const bool idle = model_.idle(), running = model_.running(), done = model_.done();
  cancel_->setVisible(idle);
  start_->setVisible(idle);
  abort_->setVisible(running);
  close_->setVisible(done);
  const std::size_t selected = model_.selected_export_tables().size();
  start_->set_label(QString::fromStdString(export_start_label(selected)));
  // With nothing selected there is nothing to write, so the button stays visible but cannot be
  // pressed.
  start_->set_disabled(selected == 0);
  // The state is read through the variant, so the label and the disabled flag change only while an
  // export runs. After a cancel request the button stays in view, disabled, until the run ends.
  if (const auto* run = std::get_if<export_run::Running>(&model_.state())) {
    abort_->set_label(run->cancel_requested ? QStringLiteral("Cancelando…")
                                            : QStringLiteral("Cancelar exportação"));
    abort_->set_disabled(run->cancel_requested);
  }
  const auto* finished = std::get_if<export_run::Done>(&model_.state());
  // Only a finished export that wrote at least one file offers its folder; the pointer is null in
  // the other states and the test stops there.
  reveal_->setVisible(finished && !finished->summary.files.empty());
}

void ExportDialog::park_fields() {
  for (QWidget* w : std::initializer_list<QWidget*>{folder_, name_, chunk_}) {
    // A field may be parked already, as chunk_ is while the advanced options are closed. The
    // filter is not in this list because it lives in the checklist, which no page change touches.
    if (w->parentWidget() != parking_) w->setParent(parking_);
  }
  // Both are null until the first form has been built. existing_text_ needs no move of its own,
  // being a child of existing_row_.
  for (QWidget* w : {static_cast<QWidget*>(target_line_), existing_row_})
    if (w) w->setParent(parking_);
  name_row_ = nullptr;  // goes with its page
}

void ExportDialog::rebuild_form() {
  QWidget* focused = QApplication::focusWidget();
  TextField* refocus = nullptr;
  // The focus may sit on a widget inside the field, so a field counts as focused when it contains
  // the focus widget too. Parking hides the field and takes the focus from it, so the field is
  // remembered here and focused again at the end.
  for (TextField* f : {folder_, name_, chunk_})
    if (focused && (focused == f || f->isAncestorOf(focused))) refocus = f;
  // A card, a check row or a button of the old form hands the focus to its new self.
  const bool in_page = focused && page_ && page_ != progress_ && page_->isAncestorOf(focused);
  // The old control and its successor are matched by object name. A control of the form therefore
  // keeps the keyboard over a rebuild only if its builder gives it a name, the same one each time.
  const QString focused_id = in_page && !refocus ? focused->objectName() : QString();
  const bool by_pointer = focused && !focus_shown(focused);
  // Out of the way before the old form goes, or Qt hands the focus on outside the dialog.
  if (!focused_id.isEmpty()) setFocus(Qt::OtherFocusReason);
  park_fields();
  // The progress view is kept for later runs; only forms and results are thrown away. The page is
  // hidden at once because deletion waits for the event loop, and it has to wait: a rebuild often
  // starts in the click handler of a control on this very page.
  if (page_ && page_ != progress_) {
    page_->hide();
    page_->deleteLater();
  }
  page_ = build_form();
  content_layout_->addWidget(page_);
  // Shown now, not at the layout's later turn: the height asked for and the focus need it.
  page_->show();
  // The field may have no place in the new form. When the files are no longer combined, name_
  // stays in the hidden parking holder and must not take the focus.
  if (refocus && refocus->isVisibleTo(this)) refocus->focus();
  if (!focused_id.isEmpty()) {
    // Only the new page is searched, as the old one with the same names is still alive. Hidden,
    // disabled and non-Tab widgets are passed over; if nothing fits, the focus stays on the
    // dialog, where it was put above.
    for (QWidget* w : page_->findChildren<QWidget*>(focused_id)) {
      if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        // A click's focus stays without its ring, as it was.
        w->setFocus(by_pointer ? Qt::MouseFocusReason : Qt::OtherFocusReason);
        break;
      }
    }
  }
}

// The one path from the model to the screen: fields, title and footer first, then the page for the
// current state, then tab order and size. The footer has to come before the page, since the
// branches below move the focus to buttons it has just made visible.
void ExportDialog::redraw() {
  sync_fields();
  update_title();
  update_footer();
  const bool idle = model_.idle();
  const bool panel = idle && model_.choices().multiple;
  checklist_->setVisible(panel);
  if (panel) checklist_->refresh();
  if (idle) {
    done_shown_ = false;
    if (progress_) progress_->hide();
    const std::string state = form_state();
    // The key leaves out the typed texts, so typing a folder or a name keeps the form. Coming back
    // from a run or a result always rebuilds, because those branches clear form_state_ and
    // form_state() is never empty.
    if (state != form_state_ || !page_ || page_ == progress_) {
      form_state_ = state;
      rebuild_form();
    }
    // Runs on every idle change, with or without a rebuild, because the planned files depend on
    // texts that are not part of the key.
    update_destination();
  } else if (model_.running()) {
    // The form goes: the focus it held waits on the one thing left to do.
    if (holds_focus() && page_ != progress_) abort_->setFocus(Qt::OtherFocusReason);
    form_state_.clear();
    if (!progress_) {
      progress_ = new ExportProgressView;
      content_layout_->addWidget(progress_);
    }
    // True only on the first redraw of a run, while the form is still up. Later ones find page_
    // equal to progress_ and just update the texts.
    if (page_ && page_ != progress_) {
      park_fields();
      page_->hide();
      page_->deleteLater();
    }
    page_ = progress_;
    progress_->show();
    const auto& run = std::get<export_run::Running>(model_.state());
    // The three counters are loaded one after another while the export goes on, so they may belong
    // to slightly different moments.
    progress_->set_texts(export_progress_texts(run.targets, run.progress->table_index.load(),
                                               run.progress->rows_done.load(),
                                               run.progress->rows_total.load()));
  } else if (!done_shown_) {
    // The result is built once per finished export: done_shown_ holds further redraws off until
    // the idle state clears it.
    if (holds_focus()) close_->setFocus(Qt::OtherFocusReason);
    done_shown_ = true;
    form_state_.clear();
    if (progress_) progress_->hide();
    if (page_ && page_ != progress_) {
      park_fields();
      page_->hide();
      page_->deleteLater();
    }
    page_ = build_result();
    content_layout_->addWidget(page_);
    page_->show();
  }
  set_tab_order();
  shown_width_ = modal_width();
  updateGeometry();
  // Once the layouts took the new page in, at the next turn of the event loop, the modal
  // places the dialog for the height it needs now; one placing per turn.
  if (!place_posted_) {
    place_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          place_posted_ = false;
          const int height = heightForWidth(shown_width_);
          // Nothing is reported when the needed size is the one last placed and the dialog really
          // has that height. The last test matters when something else has resized the dialog
          // since.
          if (height == placed_height_ && shown_width_ == placed_width_ && this->height() == height)
            return;
          placed_height_ = height;
          placed_width_ = shown_width_;
          emit modal_size_changed();
        },
        Qt::QueuedConnection);
  }
}

void ExportDialog::set_tab_order() {
  // The form as it reads (its parts are built anew, the fields kept), then the checklist's
  // filter, button and list, and the footer.
  std::vector<QWidget*> order = tab_stops_in_reading_order(content_);
  if (checklist_->isVisibleTo(this)) {
    const std::vector<QWidget*> panel = tab_stops_in_reading_order(checklist_);
    order.insert(order.end(), panel.begin(), panel.end());
  }
  for (Button* b : {cancel_, start_, abort_, reveal_, close_})
    if (b->isVisibleTo(this)) order.push_back(b);
  chain_tab_order(order);
}

bool ExportDialog::holds_focus() const {
  // isAncestorOf() does not count the widget itself, so the dialog is compared separately. The
  // focus widget is null when no widget of the application has the focus.
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

QWidget* ExportDialog::first_stop() const {
  if (QWidget* first = opening_stop(content_)) return first;
  // Else the footer's main button: its Enter is the dialog's Enter.
  for (Button* b : {close_, abort_, start_, cancel_})
    if (b->isVisibleTo(this) && b->isEnabled()) return b;
  return nullptr;
}

// --- actions ----------------------------------------------------------------------------------

void ExportDialog::pick_folder() {
  const std::filesystem::path start(model_.choices().folder_text);
  // The answer arrives through a callback, and the dialog may be gone by then. The guarded pointer
  // is null in that case and the chosen folder is dropped.
  QPointer<ExportDialog> self(this);
  choose_file(window(),
              {FileChooser::Mode::Folder, start, {}, {}, QStringLiteral("Escolher pasta")},
              [self](const std::filesystem::path& chosen) {
                if (self) self->model_.folder_chosen({chosen.string()});
              });
}

void ExportDialog::reveal_first_file() {
  const auto* done = std::get_if<export_run::Done>(&model_.state());
  if (!done || done->summary.files.empty()) return;
  // D-Bus and a process start: off the UI thread.
  const std::filesystem::path file = done->summary.files.front();
  // The job works on its own copy of the path, so it does not depend on the model's state, which
  // may change while it runs. Only a result of Nothing is reported to the user, naming the folder.
  run_job(
      this, [file] { return platform::reveal_in_file_manager(file); },
      [file](platform::RevealedBy by) {
        if (by == platform::RevealedBy::Nothing)
          host().show_toast(ToastKind::Error, platform::folder_not_opened_text(file.parent_path()));
      });
}

DataDialogPanel* new_export_dialog(ExportDialogOpen open) {
  ExportDialogSetup setup;
  setup.connection = std::move(open.connection);
  // Each name is copied into a string of its own, so the setup does not refer back to the table
  // list in open.
  for (const db::TableEntry& t : open.tables)
    setup.tables.push_back({std::string(t.name.view()), t.is_view, false});
  setup.table = std::move(open.table);
  setup.last_folder = std::move(open.last_folder);
  // Made without a parent, so whoever receives the pointer has to take ownership, usually by
  // placing the dialog in a widget.
  return new ExportDialog(std::move(setup));
}

}  // namespace tavoln::ui
