// What the program loads comes from packages on packaging/runtime-packages: each library the
// tavoln binary links (DT_NEEDED, resolved by ldd as the dynamic loader does) and each client
// library an engine opens itself (the platform::LibraryName definitions in src/, resolved by
// dlopen), looked up in dpkg by path. A loader's package is also the one its message tells the
// user to install. Single-threaded test code.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/elf.h"

namespace fs = std::filesystem;

namespace tavoln {
namespace {

// What a command printed on its standard output (its errors are dropped).
std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::set<std::string> listed_packages() {
  std::set<std::string> out;
  std::istringstream in(TAVOLN_RUNTIME_PACKAGES);
  for (std::string p; in >> p;) out.insert(p);
  return out;
}

// ldd's resolution of each library a program needs: soname -> path.
std::map<std::string, std::string> resolved_by_ldd(const std::string& program) {
  std::map<std::string, std::string> out;
  std::istringstream in(output_of("ldd " + quoted(program)));
  for (std::string line; std::getline(in, line);) {
    const std::size_t arrow = line.find(" => ");
    const std::size_t address = line.rfind(" (");
    if (arrow != std::string::npos) {
      std::string name = line.substr(0, arrow);
      name.erase(0, name.find_first_not_of(" \t"));
      if (address > arrow) out[name] = line.substr(arrow + 4, address - arrow - 4);
    } else if (const std::size_t slash = line.find('/'); slash != std::string::npos) {
      const std::string path = line.substr(slash, address - slash);
      out[fs::path(path).filename().string()] = path;  // the dynamic loader itself
    }
  }
  return out;
}

struct OpenedLibrary {
  std::string soname;
  std::string package;
};

// Every library a loader of src/ opens, as its LibraryName definition names it.
std::vector<OpenedLibrary> opened_libraries() {
  const std::regex definition(R"re(LibraryName\s+\w+\s*\{\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\})re");
  std::vector<OpenedLibrary> out;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TAVOLN_SOURCE_DIR) / "src")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), definition), end; m != end; ++m)
      out.push_back({(*m)[1].str(), (*m)[2].str()});
  }
  return out;
}

// Where the dynamic loader finds `soname` for this process.
std::string resolved_by_dlopen(const std::string& soname) {
  void* handle = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return {};
  link_map* map = nullptr;
  std::string path;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  ::dlclose(handle);
  return path;
}

// The names dpkg may know a library's file by: Debian 12 merges /lib into /usr/lib, and a
// package lists the file under one of the two, or only the file a soname link points at.
std::vector<std::string> dpkg_names(const std::string& path) {
  std::vector<std::string> out;
  auto add = [&](const std::string& p) {
    out.push_back(p);
    out.push_back(p.starts_with("/usr/") ? p.substr(4) : "/usr" + p);
  };
  add(path);
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (!ec && real != path) add(real.string());
  return out;
}

// dpkg's packages (architecture dropped) for each of `paths` it knows.
std::map<std::string, std::set<std::string>> packages_of(const std::vector<std::string>& paths) {
  std::string command = "dpkg-query -S";
  for (const std::string& p : paths) command += " " + quoted(p);
  std::map<std::string, std::set<std::string>> out;
  std::istringstream in(output_of(command));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("diversion ")) continue;
    const std::size_t colon = line.find(": /");
    if (colon == std::string::npos) continue;
    std::istringstream names(line.substr(0, colon));
    for (std::string name; std::getline(names, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      out[line.substr(colon + 2)].insert(name.substr(0, name.find(':')));
    }
  }
  return out;
}

TEST(RuntimePackages, EveryLibraryTheProgramLinksOrOpensComesFromAListedPackage) {
  const std::set<std::string> listed = listed_packages();
  ASSERT_FALSE(listed.empty());

  struct Library {
    std::string soname;
    std::string path;
    std::string package;  // what the loader's message names; empty for a linked one
  };
  std::vector<Library> libraries;
  const std::vector<std::string> needed = test::needed_libraries(TAVOLN_APP_BINARY);
  ASSERT_FALSE(needed.empty()) << TAVOLN_APP_BINARY;
  const std::map<std::string, std::string> resolved = resolved_by_ldd(TAVOLN_APP_BINARY);
  for (const std::string& soname : needed) {
    // The sanitizer builds' run time, never part of a shipped program.
    if (std::regex_search(soname, std::regex("^lib(a|ub|t)san\\.so"))) continue;
    const auto it = resolved.find(soname);
    ASSERT_NE(it, resolved.end()) << "ldd does not find " << soname;
    libraries.push_back({soname, it->second, ""});
  }
  const std::vector<OpenedLibrary> opened = opened_libraries();
  ASSERT_FALSE(opened.empty()) << "no LibraryName definition found in src/";
  for (const OpenedLibrary& library : opened) {
    const std::string path = resolved_by_dlopen(library.soname);
    ASSERT_FALSE(path.empty()) << "dlopen does not find " << library.soname;
    libraries.push_back({library.soname, path, library.package});
  }

  std::vector<std::string> paths;
  for (const Library& l : libraries)
    for (const std::string& p : dpkg_names(l.path)) paths.push_back(p);
  const auto owners = packages_of(paths);
  for (const Library& l : libraries) {
    std::set<std::string> packages;
    for (const std::string& p : dpkg_names(l.path))
      if (const auto it = owners.find(p); it != owners.end())
        packages.insert(it->second.begin(), it->second.end());
    ASSERT_FALSE(packages.empty()) << l.soname << " (" << l.path << ") belongs to no package";
    bool on_list = false;
    for (const std::string& p : packages) on_list = on_list || listed.contains(p);
    EXPECT_TRUE(on_list) << l.soname << " comes from " << *packages.begin()
                         << ", which packaging/runtime-packages does not list";
    if (!l.package.empty()) {
      EXPECT_TRUE(packages.contains(l.package)) << l.soname << " is told to come from " << l.package
                                                << ", but comes from " << *packages.begin();
    }
  }

  // A misspelt name would stand on the list unseen: every one is an installed package.
  std::string command = "dpkg-query -W -f='${Package} ${db:Status-Abbrev}\\n'";
  for (const std::string& p : listed) command += " " + quoted(p);
  std::set<std::string> installed;
  std::istringstream in(output_of(command));
  for (std::string name, status; in >> name >> status;)
    if (status.size() >= 2 && status[1] == 'i') installed.insert(name);
  for (const std::string& p : listed)
    EXPECT_TRUE(installed.contains(p)) << p << " is not installed";
}

}  // namespace
}  // namespace tavoln
