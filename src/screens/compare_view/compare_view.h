// The compare tab: the header with the mode buttons, the source and target pickers and the run
// button, and the body with the running placeholder, the message, the hint or the outcome. It
// owns a CompareModel, rebuilds what changed on every changed() and forwards input to it.
// UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/compare_view/compare_model.h"
#include "tabs/tab_view.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class Dropdown;
class ThemedLabel;

class CompareView : public TabView {
  Q_OBJECT
 public:
  CompareView(const db::Connection& connection, std::optional<std::string> table,
              QWidget* parent = nullptr);

  TabKind tab_kind() const override { return TabKind::Compare; }
  std::string tab_title() const override { return "Comparar"; }
  Icon tab_icon() const override { return Icon::Columns; }
  void focus_view() override;

  CompareModel& model() { return *model_; }

  // The widgets, for the tests.
  Button* structure_button() const { return structure_; }
  Button* data_button() const { return data_; }
  Button* run_button() const { return run_; }
  Button* copy_button() const { return copy_; }
  Dropdown* source_picker() const { return source_picker_; }
  Dropdown* target_picker() const { return target_picker_; }
  Dropdown* target_table_picker() const { return target_table_picker_; }
  QWidget* connecting_indicator() const { return connecting_; }
  ThemedLabel* target_message_label() const { return target_message_; }
  QWidget* body() const;
  // Every text the body shows now, top to bottom.
  std::vector<std::string> body_texts() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void rebuild_body();
  Dropdown* replace_picker(Dropdown* old, QHBoxLayout* row, int at,
                           std::vector<std::string> options, std::optional<std::size_t> selected);

  CompareModel* model_;
  Button* structure_ = nullptr;
  Button* data_ = nullptr;
  Button* run_ = nullptr;
  Button* copy_ = nullptr;
  ThemedLabel* source_label_ = nullptr;
  QHBoxLayout* source_row_ = nullptr;
  QHBoxLayout* target_row_ = nullptr;
  Dropdown* source_picker_ = nullptr;
  Dropdown* target_picker_ = nullptr;
  Dropdown* target_table_picker_ = nullptr;
  QWidget* target_table_slot_ = nullptr;
  QWidget* connecting_ = nullptr;
  ThemedLabel* target_message_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_content_ = nullptr;
};

}  // namespace tavoln::ui
