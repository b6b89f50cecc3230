// The table designer tab: creates a table or changes the columns of an existing one. It owns
// a DesignerModel (designer_model.h), draws its state again on every change and forwards the
// form's input and the model's view events. UI thread only.
// Defined in table_designer.cpp and table_designer_widgets.cpp (header, body, form and SQL
// preview).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "components/ui/modal.h"
#include "db/connection.h"
#include "screens/table_designer/designer_model.h"
#include "tabs/tab_view.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class CheckCell;
class ColumnRow;
class TextField;
class ThemedLabel;

class TableDesigner : public TabView {
  Q_OBJECT
 public:
  // Starts loading at once; `table` none designs a new table. `connection` is cloned.
  TableDesigner(const db::Connection& connection, std::optional<std::string> table,
                QWidget* parent = nullptr);
  ~TableDesigner() override;

  TabKind tab_kind() const override { return TabKind::Designer; }
  std::string tab_title() const override { return designer_caption(model_->state()); }
  Icon tab_icon() const override { return Icon::Pencil; }
  bool tab_is_dirty() const override { return designer_is_dirty(model_->state()); }

  DesignerModel& model() { return *model_; }
  const DesignerState& state() const { return model_->state(); }
  // Edits the model's form directly; every change is followed by notify_changed().
  DesignerState& edit_state() { return model_->edit_state(); }
  void notify_changed() { model_->notify_changed(); }

  // The model's saving commands (designer_model.h).
  void save_structure() { model_->save_structure(); }
  void confirm_removal() { model_->confirm_removal(); }
  void cancel_removal() { model_->cancel_removal(); }
  void save_action() { model_->save_action(); }
  void cancel() { emit view_event(view_event::CloseRequested{}); }
  // The form's "Adicionar coluna": a new row, focused in its name.
  void add_column();
  // Puts the preview as shown on the clipboard.
  void copy_preview();
  void focus_view() override;

  // The form's widgets, for the tests and the focus order.
  TextField* name_field() const { return name_field_; }
  const std::vector<ColumnRow*>& column_rows() const { return row_widgets_; }
  ColumnRow* column_row(std::uint64_t id) const;
  Button* save_button() const { return save_; }
  Button* cancel_button() const { return cancel_button_; }
  Button* add_column_button() const { return add_column_; }
  Button* copy_button() const { return copy_; }
  CheckCell* option_box(const QString& id) const;
  QWidget* body() const;
  QLabel* title_label() const;
  QLabel* preview_label() const;
  QLabel* preview_caption() const;
  QLabel* message_label() const;
  QWidget* message_box() const { return message_box_; }
  QWidget* loading_indicator() const { return loading_; }
  QWidget* saving_indicator() const { return saving_dots_; }
  QWidget* form() const { return form_; }
  ModalFrame* confirmation() const { return confirm_frame_; }
  // The preview's text exactly as drawn.
  std::string preview_text() const { return preview_text_; }

 signals:
  void changed();
  // A load or a save finished and its result is in the state.
  void job_finished();
  // The tab's caption or unsaved mark may have changed.
  void text_changed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_screen();
  void build_options();
  // Brings every widget in line with the state and the plan it yields now.
  void refresh();
  void refresh_once();
  void sync_rows();
  void sync_confirmation();
  void set_tab_order();

  DesignerModel* model_ = nullptr;
  std::string preview_text_;
  std::vector<std::string> shown_preserved_;
  std::vector<std::string> shown_notes_;
  bool refreshing_ = false;
  bool refresh_again_ = false;

  QWidget* header_icon_ = nullptr;
  ThemedLabel* title_ = nullptr;
  QWidget* saving_dots_ = nullptr;
  Button* cancel_button_ = nullptr;
  Button* save_ = nullptr;
  QScrollArea* body_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* message_box_ = nullptr;
  ThemedLabel* message_ = nullptr;
  QWidget* form_ = nullptr;
  TextField* name_field_ = nullptr;
  QWidget* options_ = nullptr;
  std::vector<CheckCell*> option_boxes_;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<ColumnRow*> row_widgets_;
  Button* add_column_ = nullptr;
  QWidget* preserved_ = nullptr;
  QVBoxLayout* preserved_lines_ = nullptr;
  QWidget* notes_ = nullptr;
  QVBoxLayout* notes_layout_ = nullptr;
  ThemedLabel* preview_caption_ = nullptr;
  Button* copy_ = nullptr;
  ThemedLabel* preview_ = nullptr;
  QPointer<ModalFrame> confirm_frame_;
};

}  // namespace tavoln::ui
