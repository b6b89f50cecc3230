// The update check: the agent's two profiles (check, download), the one GET of
// "/v1/version" at the service's base address and the browser pages of the downloads. The
// check runs on the background executor and reports nothing but its optional Release; the
// page openers run on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/updates/release.h"
#include "platform/http.h"
#include "platform/install_kind.h"

namespace tavoln::ui {

// A reply body larger than this is not a Release.
constexpr std::uint64_t kMaxReleaseBytes = 10 * 1024 * 1024;

// The check's profile (30 s to connect, 10 s for the whole request) or the download's (10 s
// to connect, 30 s without a byte, no whole limit); "Tavoln/<version>"; `ca_file` empty
// trusts the system's roots.
platform::HttpProfile update_agent(bool download, const std::string& ca_file = {});

// GET `base_url` + "/v1/version" and read one Release; none for every failure.
// Blocking: background threads only.
std::optional<Release> check_for_update(const std::string& base_url,
                                        const platform::HttpProfile& profile);

// The page of the file for this copy: "portable" for a portable copy, "installer" otherwise.
std::string download_page_url(const std::string& base_url, platform::InstallKind kind);
std::string installer_page_url(const std::string& base_url);

}  // namespace tavoln::ui
