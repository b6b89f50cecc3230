// The Redis console pane: the output (ConsoleOutput), the warning of a command that waits for
// its second Enter, and the entry row (prompt, entry line, "Rodar", or the busy dots and
// "Cancelar" while a command runs). Up/Down browse the history from the entry line.
// The screen places it in its console pane, calls model().open_connection() and
// focus_input() when the pane is shown, model().set_input_text() for "Abrir no console",
// and connects model().data_changed(). UI thread only; REQUIRES an installed host.
#pragma once

#include <memory>

#include <QWidget>

class QLabel;

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

class Button;
class ConsoleBusyDots;
class ConsoleModel;
class ConsoleOutput;
class TextField;

class ConsoleView : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleView(std::shared_ptr<db::RedisClient> screen_client, QWidget* parent = nullptr);
  ~ConsoleView() override;

  ConsoleModel& model() { return *model_; }
  ConsoleOutput* output() const { return output_; }
  TextField* input() const { return input_; }
  // Gives the entry line the keyboard focus.
  void focus_input();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw();
  void restyle();

  std::unique_ptr<ConsoleModel> model_;
  ConsoleOutput* output_;
  QWidget* warning_;
  QLabel* warning_text_;
  QWidget* entry_row_;
  QLabel* prompt_;
  TextField* input_;
  ConsoleBusyDots* busy_;
  Button* run_;
  Button* cancel_;
  bool styled_light_ = false;
  int styled_zoom_ = 0;
};

}  // namespace tavoln::ui
