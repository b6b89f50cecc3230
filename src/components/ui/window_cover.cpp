// The X11 visibility of watched windows, read from the display's own events.
#include "components/ui/window_cover.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>

namespace tavoln::ui {

// Tracks which X11 windows are fully obscured by listening to the display's visibility events.
// watch() installs one shared native event filter, asks the server for a window's visibility
// events and records its id. The filter passes each such event to visibility_changed, which
// updates covered_ and emits changed() on a transition. covered() only looks in that list, so a
// window with no obscured event so far reads as not covered.
class WindowCover::Filter : public QAbstractNativeEventFilter {
 public:
  explicit Filter(WindowCover& cover) : cover_(cover) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
    const auto* v = static_cast<const xcb_visibility_notify_event_t*>(message);
    cover_.visibility_changed(v->window, v->state == XCB_VISIBILITY_FULLY_OBSCURED);
    return false;  // Qt sees it too
  }

 private:
  WindowCover& cover_;
};

WindowCover& WindowCover::get() {
  static WindowCover* cover = [] {
    auto* c = new WindowCover;
    c->setParent(QCoreApplication::instance());
    return c;
  }();
  return *cover;
}

void WindowCover::watch(QWindow* window) {
  if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto id = static_cast<unsigned>(window->winId());
  if (watched_.contains(id)) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  if (!filter_) {
    filter_ = new Filter(*this);
    QCoreApplication::instance()->installNativeEventFilter(filter_);
  }
  // Added to the events Qt already asked for, which the display keeps per client.
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, id), nullptr);
  if (!attributes) return;
  // Setting the mask replaces this client's whole selection on the window, so Qt's own bits are
  // read back and kept; without them Qt would stop receiving its events.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  free(attributes);
  xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  watched_.append(id);
  // The id is captured by value because the window can no longer be asked for it; the display may
  // reuse ids, and a stale entry would then describe another window.
  connect(window, &QObject::destroyed, this, [this, id] {
    watched_.removeAll(id);
    covered_.removeAll(id);
  });
}

bool WindowCover::covered(const QWindow* window) const {
  return window && !covered_.isEmpty() && covered_.contains(static_cast<unsigned>(window->winId()));
}

void WindowCover::visibility_changed(unsigned window_id, bool covered) {
  // Partly obscured and unobscured both count as not covered, so moving between them emits
  // nothing.
  if (covered == covered_.contains(window_id)) return;
  if (covered) {
    covered_.append(window_id);
  } else {
    covered_.removeAll(window_id);
  }
  emit changed();
}

}  // namespace tavoln::ui
