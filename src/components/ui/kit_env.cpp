// The installed kit environment.
#include "components/ui/kit_env.h"

namespace tavoln::ui {
namespace {

// Set and cleared only by install_kit_env; read on the UI thread.
KitEnv* g_kit_env = nullptr;

}  // namespace

void install_kit_env(KitEnv* env) { g_kit_env = env; }

KitEnv* kit_env() { return g_kit_env; }

std::optional<std::string> shortcut_text(std::string_view command_id) {
  return g_kit_env ? g_kit_env->shortcut_label(command_id) : std::nullopt;
}

}  // namespace tavoln::ui
