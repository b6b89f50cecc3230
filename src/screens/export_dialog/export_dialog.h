// ExportDialog: the export dialog's view, the content of the workspace's export modal: header,
// the scrolling body (the form while idle, the progress while an export runs, the result once
// it succeeded), the footer buttons of each state, and the table checklist at the right in
// multi-table mode. Owns its ExportDialogModel and redraws from it on every change; its text
// fields and checklist persist, the rest of the form is built anew when what it shows
// changes. Made through the workspace's export dialog maker. UI thread only.
// Defined in export_dialog.cpp and export_dialog_form.cpp (the idle form's sections).
#pragma once

#include <string>

#include <QPointer>

#include "screens/export_dialog/export_dialog_model.h"
#include "tabs/data_dialog_port.h"

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;

namespace tavoln::ui {

class Button;
class TextField;
class ExportChecklist;
class ExportProgressView;
class ElidedText;

class ExportDialog : public DataDialogPanel {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;
  static constexpr int kPanelWidth = 270;
  // The body's maximum height in a window whose viewport is this high.
  static int body_max_height(int viewport_height);

  explicit ExportDialog(ExportDialogSetup setup, QWidget* parent = nullptr);
  ~ExportDialog() override;

  ExportDialogModel& model() { return model_; }
  const ExportDialogModel& model() const { return model_; }

  // --- DataDialogPanel -----------------------------------------------------------------
  int modal_width() const override;
  bool running() const override { return model_.running(); }
  void request_close() override { model_.request_close(); }
  void take_focus() override;

  TextField* folder_input() const { return folder_; }
  TextField* name_input() const { return name_; }
  TextField* filter_input() const { return filter_; }
  TextField* chunk_input() const { return chunk_; }
  ExportChecklist* checklist() const { return checklist_; }
  QScrollArea* body() const { return scroll_; }
  QString title_text() const;
  QString target_line_text() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();
  // What the rebuilt part of the form shows; a change rebuilds it.
  std::string form_state() const;
  void rebuild_form();
  void update_destination();
  void update_footer();
  void update_title();
  void sync_fields();
  void set_tab_order();
  // Where the keyboard starts: in the body (opening_stop), else the footer's main button.
  QWidget* first_stop() const;
  bool holds_focus() const;
  void pick_folder();
  void reveal_first_file();
  // Hands the persistent widgets to the parking holder before their container goes.
  void park_fields();

  // The form's parts (export_dialog_form.cpp).
  QWidget* build_form();
  QWidget* build_tables_section();
  QWidget* build_format_section();
  QWidget* build_destination_section();
  QWidget* build_advanced_section();
  QWidget* build_format_options();
  QWidget* build_result();

  ExportDialogModel model_;
  int last_width_ = 0;

  QWidget* main_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* footer_ = nullptr;
  QHBoxLayout* title_row_ = nullptr;
  QWidget* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
  QWidget* page_ = nullptr;  // the form, the progress or the result
  ExportProgressView* progress_ = nullptr;
  QWidget* parking_ = nullptr;
  std::string form_state_;
  bool done_shown_ = false;

  TextField* folder_ = nullptr;
  TextField* name_ = nullptr;
  TextField* filter_ = nullptr;
  TextField* chunk_ = nullptr;
  QWidget* name_row_ = nullptr;
  ElidedText* target_line_ = nullptr;
  QWidget* existing_row_ = nullptr;
  QLabel* existing_text_ = nullptr;
  ExportChecklist* checklist_ = nullptr;

  Button* cancel_ = nullptr;
  Button* start_ = nullptr;
  Button* abort_ = nullptr;
  Button* reveal_ = nullptr;
  Button* close_ = nullptr;
  int shown_width_ = kWidth;
  int placed_width_ = 0;
  int placed_height_ = 0;
  bool place_posted_ = false;
};

// The dialog the workspace opens (registered as its export dialog maker).
DataDialogPanel* new_export_dialog(ExportDialogOpen open);

}  // namespace tavoln::ui
