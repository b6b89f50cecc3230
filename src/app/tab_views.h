// Plugs the real tab views into the workspace's factory (tab_view_factory): the views live in
// screens of their own, which the workspace does not include. Called once at start-up, before
// the first window; UI thread only.
#pragma once

namespace tavoln::ui {

void register_tab_views();

}  // namespace tavoln::ui
