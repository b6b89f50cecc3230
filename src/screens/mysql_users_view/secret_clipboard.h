// Putting a secret (a generated password) on the system clipboard: marked for clipboard
// managers as a secret so they keep no history of it, and taken off again after 30 s unless
// something else was copied meanwhile. UI thread only.
#pragma once

#include <string>

namespace tavoln::ui {

inline constexpr int kSecretClipboardMs = 30000;
inline constexpr const char* kPasswordManagerHintMime = "x-kde-passwordManagerHint";

void copy_secret_to_clipboard(const std::string& secret, int clear_after_ms = kSecretClipboardMs);

}  // namespace tavoln::ui
