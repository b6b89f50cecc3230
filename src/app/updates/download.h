// The update download: one file fetched, checked byte for byte against the published size
// and SHA-256 while it streams, and put in place: the package in the data folder's private
// "updates" folder, or a portable copy's new executable swapped in beside the old one.
// Runs on the background executor; touches no global and no view, only the progress counter.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/updates/release.h"
#include "platform/http.h"

namespace tavoln::ui {

// Bytes written so far; the download writes it, the title bar reads it while drawing.
using DownloadProgress = std::shared_ptr<std::atomic<std::uint64_t>>;

struct DownloadedUpdate {
  enum class Kind : std::uint8_t { Installer, Portable };
  Kind kind = Kind::Installer;
  std::filesystem::path path;  // the package, or the executable now holding the new version
};

struct DownloadJob {
  Asset asset;
  std::string version;  // as received
  DownloadProgress progress;
  bool portable = false;
};

// Where the job's files go and how the service is reached.
struct DownloadPlaces {
  std::filesystem::path executable;     // the running executable (portable copies)
  std::filesystem::path installer_dir;  // update_download_dir() of the data folder
  std::optional<std::filesystem::path> marker;  // "update.txt"
  platform::HttpProfile profile;                // update_agent(true)
};

// "updates" in the data folder: private (0700), never a folder others share.
std::filesystem::path update_download_dir(const std::filesystem::path& data_dir);
// "Tavoln-Setup-<major.minor.patch>.deb", from the parsed triple; none when it does not parse.
std::optional<std::string> installer_file_name(std::string_view version);
// The executable's full name followed by ".old".
std::filesystem::path old_exe_path(const std::filesystem::path& exe);

// Our builds are tens of MiB; 2 GiB is far past any of them and still keeps a broken or
// hostile version file from filling the user's disk.
constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t{2} << 30;

// ".<name>.part" beside `target`: the one name a download is written under until verified.
// Fixed, so a file a killed download left there is replaced by the next one.
std::filesystem::path partial_download_path(const std::filesystem::path& target);

// Fetches `url` into `target`, a file of `mode` flushed to disk: written under
// `partial_download_path` (a new file, never through a link) and renamed over `target` only
// once its size and digest match; a plain file left at `target` is replaced, a link or
// anything else there refused. A published size over kMaxUpdateBytes is refused before the
// request; more than `size` bytes stop the transfer. On every failure the partial file is
// removed and `target` is left as it was.
std::expected<void, std::string> download_verified(const std::string& url,
                                                   const std::string& digest, std::uint64_t size,
                                                   const std::filesystem::path& target,
                                                   const DownloadProgress& progress,
                                                   const platform::HttpProfile& profile,
                                                   mode_t mode = 0600);

// The whole job: the package for an installed copy, the self-replacement for a portable one.
std::expected<DownloadedUpdate, std::string> download_installer(const DownloadJob& job,
                                                                const DownloadPlaces& places);

}  // namespace tavoln::ui
