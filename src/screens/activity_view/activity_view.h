// The activity monitor tab: toolbar with refresh, switches and counts, an error line, the
// table header and one row per visible session with its cancel and terminate buttons and,
// when expanded, its client and statement. Owns an ActivityModel, redraws from it on every
// changed() and starts its refresh loop when built. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screens/activity_view/activity_model.h"
#include "tabs/tab_view.h"

class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ThemedLabel;

class ActivityView : public TabView {
  Q_OBJECT
 public:
  explicit ActivityView(const db::Connection& connection, QWidget* parent = nullptr);

  TabKind tab_kind() const override { return TabKind::Activity; }
  std::string tab_title() const override { return "Atividade"; }
  Icon tab_icon() const override { return Icon::Zap; }
  void focus_view() override;

  ActivityModel& model() { return *model_; }

  Button* refresh_button() const { return refresh_; }
  Button* auto_button() const { return auto_; }
  Button* only_active_button() const { return only_active_; }
  ThemedLabel* counts_label() const { return counts_; }
  ThemedLabel* error_label() const { return error_; }
  QWidget* loading_indicator() const { return loading_; }
  QWidget* list() const;
  // A row's widget by object name ("activity-row-<pid>", "activity-cancel-<pid>" ...), or null.
  QWidget* find_in_list(const std::string& name) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh_view();
  QWidget* session_entry(const db::ActivitySession& session);

  ActivityModel* model_;
  Button* refresh_ = nullptr;
  Button* auto_ = nullptr;
  Button* only_active_ = nullptr;
  QWidget* loading_ = nullptr;
  ThemedLabel* counts_ = nullptr;
  ThemedLabel* error_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_content_ = nullptr;
};

}  // namespace tavoln::ui
