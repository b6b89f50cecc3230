// Publishing a settings record with the page-size minimums.
#include "settings_values.h"

#include <algorithm>

#include "platform/mutex.h"

namespace tavoln {

// The values are stored one after another with relaxed ordering, so a reader on another thread may
// briefly see new values beside old ones. The minimums apply here only: a result_page_rows of 20
// is published, and later returned by current(), as 100.
void SettingsValues::apply(const Settings& s) {
  result_page_rows_.store(std::max(s.result_page_rows, kMinResultPageRows),
                          std::memory_order_relaxed);
  table_page_rows_.store(std::max(s.table_page_rows, kMinTablePageRows), std::memory_order_relaxed);
  idle_minutes_.store(s.idle_minutes, std::memory_order_relaxed);
  query_timeout_secs_.store(s.query_timeout_secs, std::memory_order_relaxed);
  docker_.store(s.docker, std::memory_order_relaxed);
  docker_stopped_.store(s.docker_stopped, std::memory_order_relaxed);
  // Copied before locking and declared before the lock, so the old map, swapped into `copy`, is
  // destroyed after the unlock. The mutex is held only for the swap.
  KeybindingOverrides copy = s.keybindings;
  const platform::MutexLock lock(keybindings_mutex_);
  keybindings_.swap(copy);
}

Settings SettingsValues::current() const {
  Settings s;
  s.result_page_rows = result_page_rows();
  s.table_page_rows = table_page_rows();
  s.idle_minutes = idle_minutes();
  s.query_timeout_secs = query_timeout_secs();
  s.docker = docker();
  s.docker_stopped = docker_stopped();
  s.keybindings = keybindings();
  return s;
}

KeybindingOverrides SettingsValues::keybindings() const {
  const platform::MutexLock lock(keybindings_mutex_);
  // The returned copy is made before the lock is released.
  return keybindings_;
}

SettingsValues& settings_values() {
  // Read from background threads without any owner to ask: one process-wide instance.
  static SettingsValues values;
  return values;
}

}  // namespace tavoln
