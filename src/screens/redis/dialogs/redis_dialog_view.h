// The key dialogs drawn: RedisDialogView, the content of the kit's ModalFrame for the model's
// open dialog, and RedisDialogPresenter, which shows and removes that frame over a window as
// the model opens and closes dialogs. The screen owns one presenter; UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "screens/redis/dialogs/redis_dialog_model.h"

namespace tavoln::ui {

class Button;
class ModalFrame;
class TextField;

// One type of the new key dialog: a 26 px pill with the type's colour dot and its label;
// chosen, an accent border on an accent tint. The chips are one Tab stop, the chosen one
// (mouse presses leave the focus where it is): Space chooses the focused chip and the arrow
// keys ask for the neighbour (`step`); the focus ring lies inside the border, apart from it.
class KeyTypeChip : public QAbstractButton {
  Q_OBJECT
 public:
  KeyTypeChip(const db::RedisKeyType& type, int index, QWidget* parent = nullptr);

  void set_selected(bool selected);
  bool selected() const { return selected_; }
  const db::RedisKeyType& type() const { return type_; }

  // The colours it paints now: background (none = transparent), border, label, dot.
  QColor background_color() const;
  QColor border_color() const;
  QColor text_color() const;
  QColor dot_color() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // An arrow key: -1 for the chip before, +1 for the one after.
  void step(int delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  db::RedisKeyType type_;
  bool selected_ = false;
  bool hovered_ = false;
};

class RedisDialogView : public QWidget {
  Q_OBJECT
 public:
  // REQUIRES: model.dialog() is set.
  explicit RedisDialogView(RedisDialogModel& model, QWidget* parent = nullptr);

  TextField* input(DialogInput input) const;
  // The new key dialog's chips, in the types' order (empty in the other dialogs).
  const std::vector<KeyTypeChip*>& chips() const { return chips_; }
  // The chip of the chosen type, or null.
  KeyTypeChip* chosen_chip() const;
  Button* ok() const { return ok_; }
  Button* cancel() const { return cancel_; }
  QWidget* busy_indicator() const { return busy_; }

  // Follows the model: texts, busy state, chosen type and list end; rebuilt when the new key
  // dialog's type changes what it shows. True when the layout was rebuilt.
  bool sync();

 private:
  void build();
  // Tab in reading order: the body's stops, then "Cancelar" and the confirm button.
  void order_tab_stops();
  // Tab and Shift+Tab: the next (previous) of those stops, round from the last to the first.
  void step_focus(bool forward);
  void connect_input(TextField* field, DialogInput input);
  QWidget* field_box(DialogInput input, const std::string& label, bool multiline, bool boxed);

  RedisDialogModel& model_;
  std::string layout_key_;  // what the current layout was built for
  QWidget* body_ = nullptr;
  TextField* inputs_[4] = {};
  std::vector<KeyTypeChip*> chips_;
  std::vector<QPointer<QWidget>> stops_;  // in Tab order
  Button* tail_ = nullptr;
  Button* head_ = nullptr;
  QWidget* busy_ = nullptr;
  Button* cancel_ = nullptr;
  Button* ok_ = nullptr;
};

// Puts a ModalFrame with a RedisDialogView over the window of `owner` whenever the model opens
// a dialog and removes it when the model closes it, giving `owner` the focus back; a left press
// on the backdrop and Escape close it. The window is looked up at each opening, so `owner` may
// be put into a window after this is made.
class RedisDialogPresenter : public QObject {
  Q_OBJECT
 public:
  RedisDialogPresenter(RedisDialogModel& model, QWidget* owner);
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
