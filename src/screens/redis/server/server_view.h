// The Redis screen's server pane: a toolbar ("Atualizar", automatic refresh, collapse or expand
// all), the last fetch's error, and the scrolling body of summary cards and INFO sections,
// over its own ServerModel. The screen builds it with a copy of its client, places it in the
// server pane and calls set_shown on every pane switch; it emits nothing for the screen.
// UI thread only.
#pragma once

#include <memory>

#include <QWidget>

class QLabel;
class QScrollArea;

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

class Button;
class LoadingDots;
class ServerInfoBody;
class ServerModel;

class ServerView : public QWidget {
  Q_OBJECT
 public:
  explicit ServerView(std::shared_ptr<db::RedisClient> client, QWidget* parent = nullptr);
  ~ServerView() override;

  // The pane switch: true while the server pane is the one on screen (fetches when it
  // becomes true; the automatic refresh runs only while it is).
  void set_shown(bool shown);

  const ServerModel& model() const { return *model_; }
  ServerModel& model() { return *model_; }
  ServerInfoBody* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw();
  void fit_body();

  ServerModel* model_;
  Button* refresh_;
  Button* auto_;
  LoadingDots* loading_;
  Button* toggle_all_;
  QWidget* error_line_;
  QLabel* error_text_;
  QScrollArea* scroll_;
  ServerInfoBody* body_;
};

}  // namespace tavoln::ui
