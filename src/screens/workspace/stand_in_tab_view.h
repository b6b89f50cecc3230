// The view of a tab kind that has no view of its own yet (no maker registered): its caption in
// the middle, and the few facts the workspace reads of it. Made by the workspace model; UI
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/prefs.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

class StandInTabView : public TabView {
  Q_OBJECT
 public:
  StandInTabView(TabKind kind, std::string title, std::string table = {}, bool is_view = false,
                 QWidget* parent = nullptr);
  TabKind tab_kind() const override { return kind_; }
  std::string tab_title() const override { return title_; }
  Icon tab_icon() const override;
  std::string tab_table_name() const override { return table_; }
  bool shows_view() const override { return is_view_; }
  std::string editor_text() const override { return sql_; }
  std::optional<std::uint64_t> bound_query_id() const override { return bound_; }
  void bind_saved_query(const SavedQuery& q) override;
  void unbind_saved_query() override { bound_.reset(); }
  std::optional<SessionTab> session_tab() const override;
  void set_sql(std::string sql) { sql_ = std::move(sql); }
  void set_focus_table(std::optional<std::string> t) { focus_ = std::move(t); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TabKind kind_;
  std::string title_, table_, sql_;
  bool is_view_ = false;
  std::optional<std::uint64_t> bound_;
  std::optional<std::string> focus_;
};

}  // namespace tavoln::ui
