// A main window of the program: a top-level widget titled "Tavoln" that hosts the root view.
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QLabel;

namespace tavoln::ui {

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `path`: a file given on the command line or by a later start, shown until opened.
  explicit MainWindow(std::optional<std::string> path = std::nullopt, QWidget* parent = nullptr);

  const std::optional<std::string>& pending_path() const { return pending_path_; }

 private:
  std::optional<std::string> pending_path_;
  QLabel* body_ = nullptr;
};

}  // namespace tavoln::ui
