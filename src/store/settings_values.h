// The published settings: apply_settings copies a `Settings` record into process-wide
// values that every reader takes from here (the runners on background threads included).
// Scalars are atomics, written on the UI thread only and read from any thread; the key
// overrides sit behind a mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/mutex.h"
#include "settings.h"

namespace tavoln {

inline constexpr std::uint64_t kMinResultPageRows = 100;
inline constexpr std::uint64_t kMinTablePageRows = 50;

class SettingsValues {
 public:
  // Publishes `settings`, raising the page sizes to their minimums. UI thread.
  void apply(const Settings& settings);
  // The published values as a record (what the next settings change starts from).
  Settings current() const;

  std::uint64_t result_page_rows() const {
    return result_page_rows_.load(std::memory_order_relaxed);
  }
  std::uint64_t table_page_rows() const { return table_page_rows_.load(std::memory_order_relaxed); }
  std::uint32_t idle_minutes() const { return idle_minutes_.load(std::memory_order_relaxed); }
  std::uint32_t query_timeout_secs() const {
    return query_timeout_secs_.load(std::memory_order_relaxed);
  }
  bool docker() const { return docker_.load(std::memory_order_relaxed); }
  bool docker_stopped() const { return docker_stopped_.load(std::memory_order_relaxed); }
  // A copy of the user's shortcut overrides.
  KeybindingOverrides keybindings() const;

 private:
  std::atomic<std::uint64_t> result_page_rows_{Settings{}.result_page_rows};
  std::atomic<std::uint64_t> table_page_rows_{Settings{}.table_page_rows};
  std::atomic<std::uint32_t> idle_minutes_{Settings{}.idle_minutes};
  std::atomic<std::uint32_t> query_timeout_secs_{Settings{}.query_timeout_secs};
  std::atomic<bool> docker_{Settings{}.docker};
  std::atomic<bool> docker_stopped_{Settings{}.docker_stopped};
  mutable platform::Mutex keybindings_mutex_;
  KeybindingOverrides keybindings_ GUARDED_BY(keybindings_mutex_);
};

// The process's one set of published values (they exist from process start, with the
// defaults, so readers on any thread never see a missing object).
SettingsValues& settings_values();

// apply_settings / current_keybindings of the process-wide values.
inline void apply_settings(const Settings& settings) { settings_values().apply(settings); }
inline KeybindingOverrides current_keybindings() { return settings_values().keybindings(); }

}  // namespace tavoln
