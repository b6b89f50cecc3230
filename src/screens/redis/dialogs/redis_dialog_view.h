// The key dialogs drawn: RedisDialogView, the content of the kit's ModalFrame for the model's
// open dialog, and RedisDialogPresenter, which shows and removes that frame over a window as
// the model opens and closes dialogs. The screen owns one presenter; UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "screens/redis/dialogs/redis_dialog_model.h"

namespace tavoln::ui {

class Button;
class ModalFrame;
class TextField;

class RedisDialogView : public QWidget {
  Q_OBJECT
 public:
  // REQUIRES: model.dialog() is set.
  explicit RedisDialogView(RedisDialogModel& model, QWidget* parent = nullptr);

  TextField* input(DialogInput input) const;
  Button* ok() const { return ok_; }
  Button* cancel() const { return cancel_; }
  QWidget* busy_indicator() const { return busy_; }

  // Follows the model: texts, busy state, chosen type and list end; rebuilt when the new key
  // dialog's type changes what it shows. True when the layout was rebuilt.
  bool sync();

 private:
  void build();
  void connect_input(TextField* field, DialogInput input);
  QWidget* field_box(DialogInput input, const std::string& label, bool multiline, bool boxed);

  RedisDialogModel& model_;
  std::string layout_key_;  // what the current layout was built for
  QWidget* body_ = nullptr;
  TextField* inputs_[4] = {};
  std::vector<Button*> chips_;
  Button* tail_ = nullptr;
  Button* head_ = nullptr;
  QWidget* busy_ = nullptr;
  Button* cancel_ = nullptr;
  Button* ok_ = nullptr;
};

// Puts a ModalFrame with a RedisDialogView over `window` whenever the model opens a dialog
// and removes it when the model closes it; a left press on the backdrop and Escape close it.
class RedisDialogPresenter : public QObject {
  Q_OBJECT
 public:
  RedisDialogPresenter(RedisDialogModel& model, QWidget* window);
  ~RedisDialogPresenter() override;

  ModalFrame* frame() const { return frame_; }
  RedisDialogView* view() const { return view_; }

 private:
  void show_dialog();
  void close_dialog();

  RedisDialogModel& model_;
  QPointer<QWidget> window_;
  QPointer<ModalFrame> frame_;
  QPointer<RedisDialogView> view_;
};

}  // namespace tavoln::ui
