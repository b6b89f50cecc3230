// Qt key codes to keystroke names, and the capture's application event filter.
#include "screens/settings/key_capture.h"

#include "db/base/text_case.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace tavoln::ui {
namespace {

// nullptr means the key has no fixed name here, and keystroke_of then tries the function keys and
// printable characters.
const char* named_key(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Space: return "space";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Menu: return "menu";
    case Qt::Key_Print: return "printscreen";
    default: return nullptr;
  }
}

}  // namespace

Keystroke keystroke_of(int qt_key, Qt::KeyboardModifiers modifiers) {
  Keystroke k;
  k.ctrl = modifiers.testFlag(Qt::ControlModifier);
  k.alt = modifiers.testFlag(Qt::AltModifier);
  // Qt reports Shift+Tab as Key_Backtab. The table names that "tab", so Shift is set here to keep
  // it apart from a plain Tab.
  k.shift = modifiers.testFlag(Qt::ShiftModifier) || qt_key == Qt::Key_Backtab;
  k.win = modifiers.testFlag(Qt::MetaModifier);
  if (const char* name = named_key(qt_key)) {
    k.key = name;
  } else if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F35) {
    // Qt numbers the function keys in sequence, so Key_F5 - Key_F1 + 1 gives "f5".
    k.key = "f" + std::to_string(qt_key - Qt::Key_F1 + 1);
  } else if (qt_key > 0x20 && qt_key < 0x01000000 && qt_key != 0x7F) {
    // A printable character (modifier keys, AltGr and dead keys all lie above this range).
    const char32_t c = char32_t(qt_key);
    QString text = QString::fromUcs4(&c, 1);
    const bool letter = text.at(0).isLetter();
    // Qt reports a letter key by its capital whether or not Shift is held. Lowering it makes N and
    // Shift+N share the key "n", with k.shift telling them apart; for a symbol such as "!" the
    // character already tells, so Shift is dropped.
    k.key = db::unicode_lower(text.toStdString());
    if (!letter) k.shift = false;
  }
  return k;
}

Keystroke keystroke_of(const QKeyEvent& event) {
  return keystroke_of(event.key(), event.modifiers());
}

KeyCaptureFilter::KeyCaptureFilter(QWidget* window, Sink sink, QObject* parent)
    : QObject(parent), window_(window), sink_(std::move(sink)) {
  // Both this and the destructor go through qApp, so the filter must be created and destroyed
  // while the application object exists.
  qApp->installEventFilter(this);
}

KeyCaptureFilter::~KeyCaptureFilter() { qApp->removeEventFilter(this); }

bool KeyCaptureFilter::in_window(QObject* watched) const {
  // window_ is a QPointer and turns null once the window is destroyed; from then on the filter
  // lets every event through.
  if (!window_) return false;
  // Qt delivers a key first to the native QWindow and then to a widget, so either may be the
  // watched object. A popup with a top-level window of its own does not match.
  if (auto* w = qobject_cast<QWidget*>(watched)) return w->window() == window_;
  if (auto* win = qobject_cast<QWindow*>(watched)) return win == window_->windowHandle();
  return false;
}

bool KeyCaptureFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  if (!in_window(watched)) return false;
  // Accepted, the override keeps the window's shortcuts from seeing the keys.
  event->accept();
  // A ShortcutOverride is swallowed without calling the sink, because the KeyPress that follows it
  // reports the key.
  if (type == QEvent::KeyPress && sink_) {
    Sink sink = sink_;  // the sink may end the capture and with it this filter
    sink(keystroke_of(*static_cast<QKeyEvent*>(event)));
  }
  // The sink may have destroyed this object, so no member may be used after the call. Returning
  // true stops the event before its target receives it.
  return true;
}

}  // namespace tavoln::ui
