// The include rules of src/: includes point down the layers (app and screens -> components
// -> store -> db -> platform), an engine's folder in db/ reads no other engine's folder nor
// the neutral Connection, only platform/ uses Qt in the core and then no Qt Widgets, and no
// modules (a .h/.cpp pair) include each other, directly or around a cycle. The checker runs
// on the real tree and, to show it finds what it should, on small trees held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string path;  // relative to src/, with "/"
  std::string text;
};

struct Include {
  std::string header;  // as written between the quotes or angle brackets
  bool angled = false;
};

// The Qt module a system header belongs to ("QtWidgets" for <QWidget> or
// <QtWidgets/QLabel>), or none for a header that is not Qt's.
using QtModuleOf = std::function<std::optional<std::string>(const std::string& header)>;

std::vector<Include> includes_of(std::string_view text) {
  std::vector<Include> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    auto skip_blanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with('#')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) continue;
    line.remove_prefix(7);
    skip_blanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) continue;
    const char close = line.front() == '"' ? '"' : '>';
    const std::size_t stop = line.find(close, 1);
    if (stop == std::string_view::npos) continue;
    out.push_back({std::string(line.substr(1, stop - 1)), close == '>'});
  }
  return out;
}

std::string top_folder(std::string_view path) {
  const std::size_t slash = path.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// "db/sql/filter" for db/sql/filter.h and db/sql/filter.cpp.
std::string module_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

// The folders each top folder must not include: the layers above it.
const std::map<std::string, std::set<std::string>>& upward_folders() {
  static const std::map<std::string, std::set<std::string>> kRules = {
      {"db", {"store", "app", "components", "screens"}},
      {"store", {"app", "components", "screens"}},
      {"platform", {"db", "store", "app", "components", "screens"}},
      {"components", {"app", "screens"}},
  };
  return kRules;
}

// db/<engine>/ for a file of one engine's folder, else empty.
std::string engine_folder(std::string_view path) {
  static const std::set<std::string, std::less<>> kEngines = {"db/sqlite", "db/postgres",
                                                              "db/mysql", "db/redis", "db/ssh"};
  const std::size_t second = path.find('/', path.find('/') + 1);
  if (second == std::string_view::npos) return {};
  const std::string_view folder = path.substr(0, second);
  return kEngines.contains(folder) ? std::string(folder) : std::string();
}

// The core is plain C++; platform/ alone wraps the OS through these Qt modules.
const std::set<std::string> kPlatformQtModules = {"QtCore", "QtNetwork", "QtDBus", "QtGui"};

struct Edge {
  std::string file;    // the including file
  std::string header;  // as written
};

class IncludeChecker {
 public:
  IncludeChecker(const std::vector<SourceFile>& files, QtModuleOf qt_module_of)
      : qt_module_of_(std::move(qt_module_of)) {
    for (const SourceFile& f : files) paths_.insert(f.path);
    for (const SourceFile& f : files) check_file(f);
    std::sort(violations_.begin(), violations_.end());
    check_cycles();
  }

  const std::vector<std::string>& violations() const { return violations_; }

 private:
  // Like the compiler: beside the including file first, then from src/.
  std::optional<std::string> resolve(const std::string& from, const std::string& header) const {
    const std::string dir = fs::path(from).parent_path().generic_string();
    if (!dir.empty()) {
      const std::string beside = fs::path(dir + "/" + header).lexically_normal().generic_string();
      if (paths_.contains(beside)) return beside;
    }
    const std::string rooted = fs::path(header).lexically_normal().generic_string();
    if (paths_.contains(rooted)) return rooted;
    return std::nullopt;
  }

  void check_file(const SourceFile& f) {
    const std::string folder = top_folder(f.path);
    const auto rules = upward_folders().find(folder);
    const bool core = folder == "db" || folder == "store" || folder == "platform";
    for (const Include& inc : includes_of(f.text)) {
      if (inc.angled) {
        if (core) check_qt(f.path, folder, inc.header);
        continue;
      }
      const std::optional<std::string> target = resolve(f.path, inc.header);
      const std::string target_folder = top_folder(target ? *target : inc.header);
      if (rules != upward_folders().end() && rules->second.contains(target_folder)) {
        violations_.push_back(f.path + " includes \"" + inc.header + "\": " + folder +
                              " must not depend on " + target_folder);
      }
      if (const std::string engine = engine_folder(f.path); !engine.empty() && target) {
        const std::string other = engine_folder(*target);
        if (!other.empty() && other != engine)
          violations_.push_back(f.path + " includes \"" + inc.header + "\": " + engine +
                                " must not depend on " + other);
        if (*target == "db/connection.h")
          violations_.push_back(f.path + " includes \"" + inc.header + "\": " + engine +
                                " works on its own connection type, not the engine-neutral one");
      }
      if (target && module_of(*target) != module_of(f.path)) {
        auto& edge = graph_[module_of(f.path)][module_of(*target)];
        if (edge.file.empty() || f.path < edge.file) edge = {f.path, inc.header};
      }
    }
    graph_.try_emplace(module_of(f.path));
  }

  void check_qt(const std::string& path, const std::string& folder, const std::string& header) {
    const std::optional<std::string> module = qt_module_of_(header);
    if (!module) return;
    const std::string what = path + " includes <" + header + "> (" + *module + "): ";
    if (folder != "platform") {
      violations_.push_back(what + "only platform may use Qt in the core");
    } else if (!kPlatformQtModules.contains(*module)) {
      violations_.push_back(what + "platform may use only QtCore, QtNetwork, QtDBus and QtGui");
    }
  }

  // Tarjan's strongly connected components; each one with more than a module is a cycle.
  void check_cycles() {
    for (const auto& [module, _] : graph_)
      if (!index_.contains(module)) connect(module);
    for (const std::vector<std::string>& group : groups_) report_group(group);
  }

  void connect(const std::string& v) {
    index_[v] = low_[v] = next_index_++;
    stack_.push_back(v);
    on_stack_.insert(v);
    for (const auto& [w, _] : graph_[v]) {
      if (!index_.contains(w)) {
        connect(w);
        low_[v] = std::min(low_[v], low_[w]);
      } else if (on_stack_.contains(w)) {
        low_[v] = std::min(low_[v], index_[w]);
      }
    }
    if (low_[v] != index_[v]) return;
    std::vector<std::string> group;
    std::string w;
    do {
      w = stack_.back();
      stack_.pop_back();
      on_stack_.erase(w);
      group.push_back(w);
    } while (w != v);
    if (group.size() > 1) {
      std::sort(group.begin(), group.end());
      groups_.push_back(std::move(group));
    }
  }

  // Names the group's modules and one shortest cycle through its first module, with the
  // include that makes each step.
  void report_group(const std::vector<std::string>& group) {
    const std::set<std::string> members(group.begin(), group.end());
    const std::string& start = group.front();
    std::map<std::string, std::string> parent;
    std::vector<std::string> queue = {start};
    std::string last;
    for (std::size_t i = 0; i < queue.size() && last.empty(); ++i) {
      for (const auto& [w, _] : graph_[queue[i]]) {
        if (w == start) {
          last = queue[i];
          break;
        }
        if (members.contains(w) && !parent.contains(w)) {
          parent[w] = queue[i];
          queue.push_back(w);
        }
      }
    }
    std::vector<std::string> cycle = {start};
    for (std::string m = last; m != start; m = parent[m]) cycle.insert(cycle.begin() + 1, m);
    cycle.push_back(start);

    std::string message = "include cycle among";
    for (std::size_t i = 0; i < group.size(); ++i) message += (i ? ", " : " ") + group[i];
    message += ": ";
    for (std::size_t i = 0; i < cycle.size(); ++i) message += (i ? " -> " : "") + cycle[i];
    message += " (";
    for (std::size_t i = 0; i + 1 < cycle.size(); ++i) {
      const Edge& e = graph_[cycle[i]][cycle[i + 1]];
      message += (i ? "; " : "") + e.file + " includes \"" + e.header + "\"";
    }
    violations_.push_back(message + ")");
  }

  QtModuleOf qt_module_of_;
  std::set<std::string> paths_;
  std::map<std::string, std::map<std::string, Edge>> graph_;  // module -> included modules
  std::vector<std::string> violations_;
  std::map<std::string, int> index_, low_;
  int next_index_ = 0;
  std::vector<std::string> stack_;
  std::set<std::string> on_stack_;
  std::vector<std::vector<std::string>> groups_;
};

std::vector<std::string> include_violations(const std::vector<SourceFile>& files,
                                            QtModuleOf qt_module_of) {
  return IncludeChecker(files, std::move(qt_module_of)).violations();
}

// Every .h and .cpp under src/, in path order.
std::vector<SourceFile> read_sources(const fs::path& root) {
  std::vector<SourceFile> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& p = entry.path();
    if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out.push_back({p.lexically_relative(root).generic_string(), text.str()});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

// The installed Qt headers decide: <QtX/...> names its module, and a class header such as
// <QWidget> belongs to the module folder that holds it.
std::optional<std::string> installed_qt_module(const std::string& header) {
  static std::map<std::string, std::optional<std::string>> cache;
  if (auto hit = cache.find(header); hit != cache.end()) return hit->second;
  const fs::path root = TAVOLN_QT_HEADERS;
  std::optional<std::string> module;
  const std::string first = header.substr(0, header.find('/'));
  if (first != header && first.starts_with("Qt") && fs::is_directory(root / first)) {
    module = first;
  } else if (first == header) {
    for (const auto& dir : fs::directory_iterator(root)) {
      const std::string name = dir.path().filename().string();
      if (name.starts_with("Qt") && fs::is_regular_file(dir.path() / header)) {
        module = name;
        break;
      }
    }
  }
  cache[header] = module;
  return module;
}

TEST(IncludeRules, SourcesIncludeDownwardOnlyAndFormNoCycles) {
  // The lookup must know Qt, or the Qt rule would pass on anything.
  ASSERT_EQ(installed_qt_module("QWidget"), "QtWidgets");
  ASSERT_EQ(installed_qt_module("QtWidgets/QLabel"), "QtWidgets");
  ASSERT_EQ(installed_qt_module("QThreadPool"), "QtCore");
  ASSERT_FALSE(installed_qt_module("queue"));

  const std::vector<SourceFile> files = read_sources(fs::path(TAVOLN_SOURCE_DIR) / "src");
  std::size_t includes = 0;
  std::set<std::string> folders;
  for (const SourceFile& f : files) {
    includes += includes_of(f.text).size();
    folders.insert(top_folder(f.path));
  }
  // The tree holds some 230 sources with thousands of includes, in every layer.
  ASSERT_GE(files.size(), 150u);
  ASSERT_GE(includes, 1000u);
  for (const char* folder : {"app", "components", "db", "platform", "screens", "store"})
    ASSERT_TRUE(folders.contains(folder)) << folder;

  for (const std::string& v : include_violations(files, installed_qt_module)) ADD_FAILURE() << v;
}

TEST(IncludeRules, CheckerFindsUpwardIncludesQtInTheCoreAndCycles) {
  const QtModuleOf qt = [](const std::string& header) -> std::optional<std::string> {
    static const std::map<std::string, std::string> kModules = {{"QObject", "QtCore"},
                                                                {"QString", "QtCore"},
                                                                {"QWidget", "QtWidgets"},
                                                                {"QtWidgets/QLabel", "QtWidgets"}};
    auto it = kModules.find(header);
    if (it == kModules.end()) return std::nullopt;
    return it->second;
  };
  // A tree that keeps every rule: a .cpp includes its own header, downward includes,
  // platform on QtCore, widgets in the kit, the shell including anything.
  const std::vector<SourceFile> clean = {
      {"db/a.h", "#pragma once\n#include <string>\n#include <queue>\n"},
      {"db/a.cpp", "#include \"db/a.h\"\n#include \"db/b.h\"\n"},
      {"db/b.h", "#include \"platform/p.h\"\n"},
      {"platform/p.h", "#include <QObject>\n"},
      {"store/s.h", "  #  include \"db/a.h\"\n"},
      {"components/c.h", "#include <QWidget>\n#include \"store/s.h\"\n#include \"c_part.h\"\n"},
      {"components/c_part.h", "#include \"db/b.h\"\n"},
      {"screens/v.cpp", "#include \"components/c.h\"\n"},
      {"app/w.cpp", "#include \"screens/v.h\"\n#include \"w.h\"\n"},
      {"app/w.h", "#include <QtWidgets/QLabel>\n"},
      {"main.cpp", "#include \"app/w.h\"\n"},
  };
  struct Case {
    const char* name;
    std::vector<SourceFile> added;
    std::vector<std::string> violations;
  };
  const Case cases[] = {
      {"clean tree", {}, {}},
      {"db includes store",
       {{"db/d.cpp", "#include \"db/a.h\"\n#include \"store/s.h\"\n"}},
       {"db/d.cpp includes \"store/s.h\": db must not depend on store"}},
      {"platform includes db, store includes the shell",
       {{"platform/q.cpp", "#include \"db/b.h\"\n"}, {"store/t.h", "#include \"app/w.h\"\n"}},
       {"platform/q.cpp includes \"db/b.h\": platform must not depend on db",
        "store/t.h includes \"app/w.h\": store must not depend on app"}},
      {"the kit includes the shell and a screen",
       {{"components/k.cpp", "#include \"app/w.h\"\n"},
        {"components/k.h", "#include \"screens/v.h\"\n"}},
       {"components/k.cpp includes \"app/w.h\": components must not depend on app",
        "components/k.h includes \"screens/v.h\": components must not depend on screens"}},
      {"an engine reads another engine or the neutral connection",
       {{"db/mysql/m.cpp", "#include \"db/postgres/p.h\"\n#include \"db/connection.h\"\n"},
        {"db/postgres/p.h", ""},
        {"db/connection.h", ""}},
       {"db/mysql/m.cpp includes \"db/connection.h\": db/mysql works on its own connection type, "
        "not the engine-neutral one",
        "db/mysql/m.cpp includes \"db/postgres/p.h\": db/mysql must not depend on db/postgres"}},
      {"Qt in db and store, widgets in platform",
       {{"db/e.h", "#include <QString>\n"},
        {"store/u.cpp", "#include <QtWidgets/QLabel>\n"},
        {"platform/r.cpp", "#include <QObject>\n#include <QWidget>\n"}},
       {"db/e.h includes <QString> (QtCore): only platform may use Qt in the core",
        "platform/r.cpp includes <QWidget> (QtWidgets): platform may use only QtCore, QtNetwork, QtDBus and QtGui",
        "store/u.cpp includes <QtWidgets/QLabel> (QtWidgets): only platform may use Qt in the core"}},
      {"two modules include each other",
       {{"db/x.h", "#include \"db/y.h\"\n"},
        {"db/y.h", ""},
        {"db/y.cpp", "#include \"db/y.h\"\n#include \"db/x.h\"\n"}},
       {"include cycle among db/x, db/y: db/x -> db/y -> db/x (db/x.h includes \"db/y.h\"; db/y.cpp includes "
        "\"db/x.h\")"}},
      {"three modules around a cycle, one include beside its file",
       {{"db/sql/x.h", "#include \"db/sql/y.h\"\n"},
        {"db/sql/y.h", ""},
        {"db/sql/y.cpp", "#include \"db/sql/y.h\"\n#include \"z.h\"\n"},
        {"db/sql/z.h", "#include \"db/sql/x.h\"\n"}},
       {"include cycle among db/sql/x, db/sql/y, db/sql/z: db/sql/x -> db/sql/y -> db/sql/z -> db/sql/x "
        "(db/sql/x.h includes \"db/sql/y.h\"; db/sql/y.cpp includes \"z.h\"; db/sql/z.h includes "
        "\"db/sql/x.h\")"}},
  };
  for (const Case& c : cases) {
    std::vector<SourceFile> files = clean;
    files.insert(files.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(include_violations(files, qt), c.violations) << c.name;
  }
}

}  // namespace
}  // namespace tavoln
