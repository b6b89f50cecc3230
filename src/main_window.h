// A main window of the program: a top-level widget titled "Tavoln" that hosts the root view
// and, until the toast stack exists, a strip of notices. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app.h"

class QLabel;
class QVBoxLayout;

namespace tavoln::ui {

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `path`: a file given on the command line or by a later start, shown until opened.
  explicit MainWindow(std::optional<std::string> path = std::nullopt, QWidget* parent = nullptr);

  const std::optional<std::string>& pending_path() const { return pending_path_; }

  // One notice line; brief ones leave after 1.3 s, others when clicked.
  void show_notice(ToastKind kind, const std::string& text);
  // The texts of the notices on show, oldest first.
  std::vector<std::string> notice_texts() const;

  // The root view's settings dialog (not built yet: does nothing).
  void open_settings() {}

  // Runs once, after the window's first paint (start-up timing).
  void on_first_paint(std::function<void()> hook) { first_paint_ = std::move(hook); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::string> pending_path_;
  QLabel* body_ = nullptr;
  QWidget* notices_ = nullptr;
  QVBoxLayout* notice_layout_ = nullptr;
  std::function<void()> first_paint_;
};

// Opens and shows a new main window (with the file to open, when given) and brings it
// forward; notices that waited for a window show in it.
MainWindow* open_main_window(std::optional<std::string> path);

}  // namespace tavoln::ui
