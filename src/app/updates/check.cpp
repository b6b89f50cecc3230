// The update agent's settings and the check of "/v1/version".
#include "app/updates/check.h"

#include "db/base/utf8.h"

namespace tavoln::ui {

// Sets the time limits for talking to the update service, fetches the published release and builds
// the download page addresses. The check gathers the reply under a size cap, then requires valid
// UTF-8, then parses it; a failure at any stage gives the same empty result.
platform::HttpProfile update_agent(bool download, const std::string& ca_file) {
  using std::chrono::milliseconds;
  platform::HttpProfile p;
  p.user_agent = "Tavoln/" TAVOLN_VERSION;
  p.connect_limit = milliseconds(download ? 10000 : 30000);
  // Zero means no limit: a download may take as long as it needs while bytes keep coming.
  p.whole_limit = milliseconds(download ? 0 : 10000);
  p.stall_limit = std::chrono::seconds(download ? 30 : 0);
  p.max_redirects = 5;
  p.ca_file = ca_file;
  return p;
}

std::optional<Release> check_for_update(const std::string& base_url,
                                        const platform::HttpProfile& profile) {
  std::string body;
  platform::HttpReceiver receiver;
  receiver.on_data = [&body](std::string_view bytes) {
    // Tested before appending, so the body never grows past the cap; a reply of exactly 10 MiB
    // still passes.
    if (body.size() + bytes.size() > kMaxReleaseBytes) return false;
    body.append(bytes);
    return true;
  };
  if (!platform::http_get(base_url + "/v1/version", profile, receiver)) return std::nullopt;
  if (!db::is_valid_utf8(body)) return std::nullopt;
  auto release = parse_release(body);
  if (!release) return std::nullopt;
  return std::move(*release);
}

std::string download_page_url(const std::string& base_url, platform::InstallKind kind) {
  return base_url + "/v1/download/" +
         (kind == platform::InstallKind::Portable ? "portable" : "installer");
}

std::string installer_page_url(const std::string& base_url) {
  return base_url + "/v1/download/installer";
}

}  // namespace tavoln::ui
