// Installed or portable, from where the executable lies.
#include "platform/install_kind.h"

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {

TEST(InstallKind, APackagesPlaceIsInstalledAnywhereElsePortable) {
  struct Case {
    const char* exe;
    InstallKind kind;
  };
  const Case cases[] = {
      {"/usr/bin/tavoln", InstallKind::Installed},
      {"/usr/lib/tavoln/tavoln", InstallKind::Installed},
      {"/usr/local/bin/tavoln", InstallKind::Installed},
      {"/opt/../usr/bin/tavoln", InstallKind::Installed},
      {"/home/ana/Downloads/tavoln", InstallKind::Portable},
      {"/usrx/tavoln", InstallKind::Portable},
      {"/opt/usr/bin/tavoln", InstallKind::Portable},
      {"tavoln", InstallKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(install_kind_of(c.exe), c.kind) << c.exe;
}

TEST(InstallKind, TheRunningExecutableIsFound) {
  auto exe = running_executable_path();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  EXPECT_EQ(exe->filename(), "tavoln_core_tests");
  // The test program lies in the build folder, not under /usr.
  EXPECT_EQ(install_kind(), InstallKind::Portable);
  EXPECT_TRUE(is_portable_install());
}

}  // namespace
}  // namespace tavoln::platform
