// Registers the real tab views with the workspace's tab makers: the views live in screens of
// their own, which the workspace does not include. Called once at start-up, before the first
// window; UI thread only.
#pragma once

namespace tavoln::ui {

class TabMakers;

void register_tab_views(TabMakers& makers);

}  // namespace tavoln::ui
