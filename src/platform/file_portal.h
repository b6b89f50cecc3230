// The desktop's own file dialog through the XDG desktop portal (org.freedesktop.portal.
// FileChooser on the session bus). probe_file_portal connects and asks whether a FileChooser
// answers; it blocks on D-Bus, so it runs on the background pool. A PortalFileDialog then asks
// without blocking: the call and its Response signal arrive as events on the thread that made
// it, which runs an event loop (the UI thread); the dialog itself runs in the portal's process.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::platform {

// A portal found on the session bus.
struct FilePortal {
  std::string connection;  // the QtDBus connection's name
  std::uint32_t version = 0;  // the FileChooser interface's version ("directory" needs 3)
};

// Whether the program's file choices go to the portal: TAVOLN_FILE_PORTAL=0 keeps them in the
// program's own chooser (the widget tests set it, so no dialog of the desktop opens under
// them). Reads only the environment.
bool file_portal_allowed();

// Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never an
// autolaunched one) and reads the FileChooser's version within a short limit. The error says
// why none answers: no bus, no portal, or a portal without a FileChooser.
std::expected<FilePortal, std::string> probe_file_portal();

// The bus address probe_file_portal would use now, "" when there is none; a portal found is
// good for this address only.
std::string file_portal_bus_address();

struct PortalFileFilter {
  std::string name;                // shown as is
  std::vector<std::string> globs;  // "*.db"; matched without regard to case
};

struct PortalFileRequest {
  enum class Kind { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string parent_window;  // "x11:<hex id>", or "" when the window has no such handle
  std::string title;
  std::string accept_label;   // "" for the dialog's own
  std::vector<PortalFileFilter> filters;  // the first one applied
  std::string folder;         // the start folder's bytes; "" for the dialog's choice
  std::string name;           // the suggested file name (Save)
};

struct PortalAnswer {
  enum class Outcome { Chosen, Cancelled, Failed };
  Outcome outcome = Outcome::Failed;
  std::string path;   // the chosen file's exact bytes (Chosen)
  std::string error;  // why it failed, in Portuguese (Failed)
};

class PortalCall;

// One request to the portal. `done` runs once, on the thread that built it, from its event
// loop: Chosen, Cancelled (the user closed the dialog), or Failed (the call or the portal
// failed; the caller then offers its own chooser). Destroyed before the answer, it asks the
// portal to close the dialog and `done` never runs.
class PortalFileDialog {
 public:
  PortalFileDialog(const FilePortal& portal, const PortalFileRequest& request,
                   std::function<void(PortalAnswer)> done);
  ~PortalFileDialog();
  PortalFileDialog(const PortalFileDialog&) = delete;
  PortalFileDialog& operator=(const PortalFileDialog&) = delete;

 private:
  std::unique_ptr<PortalCall> call_;
};

// The local path a "file://" URI names, percent-decoded into its bytes ("file:///a%20b" gives
// "/a b"); none for another scheme, a remote host, a relative path or a NUL byte.
std::optional<std::string> local_path_of_uri(std::string_view uri);

}  // namespace tavoln::platform
