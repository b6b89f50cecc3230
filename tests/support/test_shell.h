// The shell every screen and shell test runs in: the program's own AppGlobals over a fresh
// data folder of the test's own, built before each test under tests/screens/ and tests/app/
// and gone after it, so the screens save and load as in the program without touching the
// user's files. A fixture may build its own AppGlobals over it. Widget test
// executable only (ui_main.cpp); UI thread only.
#pragma once

#include <filesystem>

namespace tavoln::ui {
class AppGlobals;
}

namespace tavoln::test {

// REQUIRES: a screen test is running.
ui::AppGlobals& shell();
// The data folder the running screen test's shell saves in.
const std::filesystem::path& shell_dir();

}  // namespace tavoln::test
