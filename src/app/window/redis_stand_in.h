// The screen a window shows for an open Redis connection until the Redis browser exists: the
// connection's name, a line saying the browser is not available yet, and a way back home.
// Built by the root view (root_view.cpp) when a Redis connection opens. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "host/root_screen.h"

namespace tavoln::db {
class RedisClient;
}

namespace tavoln::ui {

class Button;

class RedisStandIn : public RootScreen {
  Q_OBJECT
 public:
  // Keeps the client open while shown; `name` is the window's and the screen's title.
  RedisStandIn(std::shared_ptr<db::RedisClient> client, std::string name,
               QWidget* parent = nullptr);
  UiScreen kind() const override { return UiScreen::Redis; }
  std::string title() const override { return name_; }
  Button* home_button() const { return home_; }

 protected:
  // Enter, which the button leaves to its parent, presses it too.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<db::RedisClient> client_;
  std::string name_;
  Button* home_;
};

}  // namespace tavoln::ui
