// The key-binding editor's capture of one keystroke: our own table from Qt's key codes to the
// keystroke names of store/keymap.h, and the application event filter that, while a capture
// is under way, takes every key press of the dialog's window before the action registry, the
// window's shortcuts and the text fields see it. Built by SettingsDialog; UI thread only.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "store/keymap.h"

class QKeyEvent;
class QWidget;

namespace tavoln::ui {

// The keystroke a key press stands for: Ctrl, Alt, Shift and Meta ("win") as held; AltGr
// (Qt's group switch) and the keypad flag are not modifiers of their own. The key is the
// canonical name ("n", "f5", "enter", "/"), or empty for a modifier pressed alone (AltGr
// included) and for keys without a name (dead keys, media keys). A symbol typed with Shift
// ("+" on Shift+=) keeps the symbol without the Shift, as the action registry matches it.
Keystroke keystroke_of(int qt_key, Qt::KeyboardModifiers modifiers);
Keystroke keystroke_of(const QKeyEvent& event);

class KeyCaptureFilter : public QObject {
  Q_OBJECT
 public:
  using Sink = std::function<void(const Keystroke&)>;
  // Installs itself on the application, in front of every filter installed before it.
  KeyCaptureFilter(QWidget* window, Sink sink, QObject* parent = nullptr);
  ~KeyCaptureFilter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool in_window(QObject* watched) const;

  QPointer<QWidget> window_;
  Sink sink_;
};

}  // namespace tavoln::ui
