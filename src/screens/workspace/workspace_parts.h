// The workspace's painted parts besides the tab bar: the status bar, the empty state, the
// confirmation and name prompt panels and the quick search panel. Each draws what the
// workspace holds and sends clicks back to it. UI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QWidget>

#include "components/ui/icons.h"
#include "screens/workspace/quick_search.h"

namespace tavoln::ui {

class Button;
class CheckBox;
class TextField;
class WorkspaceHost;
struct PendingConfirm;

class WorkspaceStatusBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 26;
  WorkspaceStatusBar(WorkspaceHost* workspace, QWidget* parent = nullptr);
  QString connection_text() const;
  Button* sidebar_button() const { return sidebar_; }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WorkspaceHost* workspace_;
  Button* sidebar_;
  Button* search_;
  Button* new_query_;
  Button* refresh_;
};

class WorkspaceEmptyState : public QWidget {
  Q_OBJECT
 public:
  WorkspaceEmptyState(WorkspaceHost* workspace, QWidget* parent = nullptr);
  // The shortcut rows shown: (command id, label).
  std::vector<std::pair<std::string, std::string>> shortcut_rows() const;
  // The title and the line under it as drawn at the widget's width: elided with "…" when
  // wider (the tooltip then holds the whole title).
  QString title_shown() const;
  QString hint_shown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WorkspaceHost* workspace_;
};

// Title, message, the danger look and the two buttons of a confirmation.
class ConfirmPanel : public QWidget {
  Q_OBJECT
 public:
  ConfirmPanel(const PendingConfirm& confirm, QWidget* parent = nullptr);
  Button* ok() const { return ok_; }
  Button* cancel() const { return cancel_; }
  // The copy button of the command line; null when the confirmation shows none.
  Button* copy_command() const { return copy_; }
  // Where the command line is drawn; empty without one.
  QRect command_rect() const;
  bool danger() const { return danger_; }
  // The icon in the disc: a warning for a danger, the tools for a missing program's offer.
  Icon icon() const { return icon_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {440, heightForWidth(440)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int message_height(int width) const;
  int command_height() const;
  QString title_, message_, command_;
  bool danger_;
  Icon icon_ = Icon::Alert;
  Button* ok_;
  Button* cancel_;
  Button* copy_ = nullptr;
};

// Title, help, the name field, the optional check box and error line, and the buttons.
class PromptPanel : public QWidget {
  Q_OBJECT
 public:
  PromptPanel(const std::string& title, const std::string& help, const std::string& confirm_label,
              std::optional<std::string> checkbox_label, QWidget* parent = nullptr);
  TextField* input() const { return input_; }
  Button* ok() const { return ok_; }
  Button* cancel() const { return cancel_; }
  // The option's box ("prompt-option"): a Tab stop between the input and the buttons that
  // Space or Enter toggles; null without an option.
  CheckBox* option() const { return option_; }
  QRect checkbox_rect() const;
  void set_state(bool checkbox, std::optional<std::string> error);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {440, heightForWidth(440)}; }

 signals:
  void checkbox_clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int text_height(const QString& text, int width, int size) const;
  QString title_, help_;
  std::optional<QString> checkbox_label_;
  bool checkbox_ = false;
  std::optional<QString> error_;
  TextField* input_;
  CheckBox* option_ = nullptr;
  Button* ok_;
  Button* cancel_;
};

// The quick search: the query field and the ranked rows.
class QuickSearchPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 32;
  static constexpr int kListMax = 360;
  explicit QuickSearchPanel(WorkspaceHost* workspace, QWidget* parent = nullptr);
  TextField* input() const { return input_; }
  std::size_t selected() const { return selected_; }
  void set_selected(std::size_t s);
  void move_selection(int step);
  // The rows drawn now, recomputed from the workspace.
  std::vector<QuickItem> rows() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return sizeHint().height(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int list_top() const;
  WorkspaceHost* workspace_;
  TextField* input_;
  std::size_t selected_ = 0;
  int scroll_ = 0;
};

}  // namespace tavoln::ui
