// ImportDialog: the import dialog's view, the panel the workspace shows in its modal layer:
// header (file, size, folder, "Trocar arquivo…"), a scrolling body (the form while idle, the
// progress while an import runs, the result after it) and the footer buttons. It owns one
// ImportDialogModel, builds its body anew from the model on every change, and hands every
// click, key and typed text to the model. UI thread only.
// Defined in import_dialog.cpp, import_dialog_form.cpp (the idle form) and
// import_dialog_preview.cpp (the preview, progress and result bodies).
#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QTimer>

#include "screens/import_dialog/import_dialog_model.h"
#include "tabs/data_dialog_port.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ElidedText;
class TextField;

class ImportDialog : public DataDialogPanel {
  Q_OBJECT
 public:
  // Where "Trocar arquivo…" asks for a file; the answer goes to `chosen` (tests answer at once).
  using FileChooser = std::function<void(QWidget* owner, std::function<void(std::string)> chosen)>;

  ImportDialog(ImportDialogOpen open, ImportDialogJobs jobs = ImportDialogJobs::real(),
               QWidget* parent = nullptr);

  ImportDialogModel& model() { return model_; }
  const ImportDialogModel& model() const { return model_; }
  TextField* table_name_field() const { return name_field_; }
  TextField* filter_field() const { return filter_field_; }
  QScrollArea* body() const { return scroll_; }
  // The body shows the model's state: no redraw waits for the next turn of the event loop.
  bool body_current() const { return !redraw_timer_.isActive(); }
  void set_file_chooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // The body's greatest height in a window this high.
  static int body_max_height(int viewport_height);
  // The window height the body is sized for (the window's own, else this).
  void set_viewport_height(int height);

  // --- DataDialogPanel ---------------------------------------------------------------------
  int modal_width() const override { return kImportDialogWidth; }
  bool running() const override { return model_.running(); }
  void request_close() override { model_.request_close(); }
  void take_focus() override;
  // The keyboard on the dialog itself while its controls are built again.
  void hold_focus();

 private:
  // The model changed: a redraw now, or a new preview grid now and the redraw next turn.
  void model_changed();
  // A running import's tick: its counters change in the progress body shown; false when the
  // body must be built again.
  bool update_progress();
  void redraw();
  // Scrolls a newly shown error into view.
  void reveal_error();
  void build_header_button();
  void build_footer();
  void set_tab_order();
  QWidget* build_form();
  QWidget* build_format_section();
  QWidget* build_csv_section();
  QWidget* build_file_tables_section();
  QWidget* build_destination_section();
  QWidget* build_error_section();
  QWidget* build_preview_section();
  QWidget* build_table_preview(const db::PreviewTable& table);
  // What the table preview shows, as one comparable text: equal texts, equal previews.
  std::string table_preview_key() const;
  QWidget* build_sql_head(const std::string& text);
  QWidget* build_progress(const import_state::Running& run);
  QWidget* build_result(const import_state::Done& done);
  // The fields live across redraws: taken out of the old form before it goes.
  void keep_fields();
  // The focusable widget named `id` in what the last redraw built, or null.
  QWidget* rebuilt_widget(const QString& id) const;

  ImportDialogModel model_;
  // Which state the body was last built for (the variant's index).
  std::size_t shown_state_ = 0;
  // Whether the running body was drawn after a cancel was asked for (its button says so).
  bool shown_cancel_ = false;
  FileChooser chooser_;
  int viewport_height_ = 900;
  ElidedText* title_ = nullptr;
  ElidedText* subtitle_ = nullptr;
  QHBoxLayout* header_row_ = nullptr;
  QPointer<Button> change_file_;
  QScrollArea* scroll_ = nullptr;
  QPointer<QWidget> content_;
  // The error the body shows (a failed run's notice, the skipped rows' list), and the one
  // last brought into view, so a new error is scrolled to once and not on every redraw.
  QPointer<QWidget> error_box_;
  std::string revealed_error_;
  QHBoxLayout* footer_row_ = nullptr;
  QWidget* footer_ = nullptr;
  TextField* name_field_ = nullptr;
  TextField* filter_field_ = nullptr;
  // The table preview (hundreds of cells) lives across redraws while what it shows stays the
  // same, so a redraw for another section does not build and shape it again.
  QPointer<QWidget> table_preview_;
  std::string table_preview_key_;
  // The redraw after a new preview grid: a timer, so that the heartbeat of the event loop
  // (timers, paints, input) runs between the two halves.
  QTimer redraw_timer_;
};

}  // namespace tavoln::ui
