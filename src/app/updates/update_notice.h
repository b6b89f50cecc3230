// What the title bar shows of the update state: the state's kind, the version, the download's
// progress and, once ready, whether a package waits to be installed. A plain value built by
// the update state for every main window's title bar; UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tavoln::ui {

struct UpdateNotice {
  enum class Kind : std::uint8_t { Idle, Available, Downloading, Ready };
  Kind kind = Kind::Idle;
  std::string version;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  // Ready with a downloaded package: the desktop's installer puts it in, not a restart.
  bool package = false;
  bool operator==(const UpdateNotice&) const = default;
};

}  // namespace tavoln::ui
