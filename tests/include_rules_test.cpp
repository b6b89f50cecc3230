// The include rules of src/, checked on the real tree and, to show the checker finds what it
// should, on small trees held in memory. Includes are resolved as the compiler does (quoted:
// beside the file, then src/, then Qt; angled: src/, then Qt, then the system) and each breach
// names its rule: layers, screens, kit base, kit and stores, front doors, sql and schema, engines,
// engine headers, Qt in the core, module cycle, folder cycle. Single-threaded test code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavoln {
namespace {

namespace fs = std::filesystem;

// The top-level layering of src/, low to high: a file includes only its own layer or lower
// ones. main.cpp, the last, may include anything.
const std::vector<std::string> kLayers = {"platform", "db",      "store", "components", "tabs",
                                          "host",     "screens", "app",   "main.cpp"};

// The engines' folders in db/, and what an engine may read of db/ besides its own folder:
// the engine-neutral vocabulary below the engines, SQL text and the schema model.
const std::vector<std::string> kEngines = {"db/sqlite", "db/postgres", "db/mysql", "db/redis",
                                           "db/ssh"};
// Headers of an engine's folder that the layers above include themselves: the Redis screen's
// server calls and texts, Redis's alone, so no engine-neutral door in db/ stands for them.
const std::set<std::string> kEngineFrontDoors = {"db/redis/errors.h",       "db/redis/item_edits.h",
                                                 "db/redis/key_commands.h", "db/redis/key_meta.h",
                                                 "db/redis/key_scan.h",     "db/redis/read_only.h",
                                                 "db/redis/resp.h",         "db/redis/resp_text.h",
                                                 "db/redis/server_info.h",  "db/redis/value_io.h"};
const std::string kBelowEngines = "db/base";
// The order matters beyond the lookup: check_rules prints these folders as listed, and the
// expected messages in the tests spell out "db/base, db/sql, db/schema, and its own folder".
const std::vector<std::string> kEngineReads = {kBelowEngines, "db/sql", "db/schema"};

// The client libraries' headers (a name, or a folder when it ends in "/"), each included only
// by its engine's folder: the rest of db/ reaches an engine through its folder's functions.
struct EngineHeaders {
  // A folder path without a trailing slash, because it is handed to in_folder, which looks for the
  // slash itself.
  std::string engine;
  // Used only in the text of a breach; matching goes by the headers below.
  std::string library;
  std::vector<std::string> headers;
};
// The lists share no entry, so the first match in engine_headers_of is the only one. "mysql.h" and
// "mysql/" are separate entries because one matches a whole name and the other a prefix.
const std::vector<EngineHeaders> kEngineHeaders = {
    {"db/postgres",
     "libpq",
     {"libpq-fe.h", "libpq-events.h", "libpq/", "postgresql/", "pg_config.h", "pg_config_ext.h",
      "pg_config_manual.h", "pg_config_os.h", "postgres_ext.h"}},
    {"db/sqlite", "SQLite", {"sqlite3.h", "sqlite3ext.h"}},
    {"db/mysql",
     "MariaDB Connector/C",
     {"mysql.h",        "mysql_com.h",       "mysql_version.h",  "mysqld_error.h",
      "errmsg.h",       "ma_list.h",         "ma_pvio.h",        "ma_tls.h",
      "mariadb_com.h",  "mariadb_ctype.h",   "mariadb_dyncol.h", "mariadb_rpl.h",
      "mariadb_stmt.h", "mariadb_version.h", "my_alloca.h",      "my_config.h",
      "my_global.h",    "my_sys.h",          "mysql/",           "mariadb/"}},
    {"db/ssh", "libssh", {"libssh/"}},
};
// Files of db/ outside the engines that still call a client library themselves, each with the
// header it may include until that code moves to its engine's folder. One no longer needed is
// reported, so the list only shrinks.
const std::set<std::pair<std::string, std::string>> kEngineHeaderExceptions = {
    {"db/connection.cpp", "sqlite3.h"},
    {"db/import/sqlite_import_writer.h", "sqlite3.h"},
    {"db/import/jobs/import_jobs.cpp", "libpq-fe.h"},
    {"db/import/jobs/import_jobs.cpp", "mysql.h"},
    {"db/import/jobs/import_jobs.cpp", "sqlite3.h"},
};

// The engine whose client library a system header belongs to, or none.
const EngineHeaders* engine_headers_of(const std::string& header) {
  for (const EngineHeaders& e : kEngineHeaders) {
    for (const std::string& h : e.headers) {
      // An entry with a final "/" matches by prefix, any other only in full: "libssh/sftp.h"
      // matches "libssh/", while "mysql.h" is found through its own entry and not through
      // "mysql/". The pointer returned refers to the constant table, so it stays valid after the
      // call.
      if (h.ends_with('/') ? header.starts_with(h) : header == h) return &e;
    }
  }
  return nullptr;
}

// The kit's base: every other kit part may include it, it includes none of them.
const std::string kKitBase = "components/ui";

// The core is plain C++; platform/ alone wraps the OS through these Qt modules.
const std::set<std::string> kCoreFolders = {"platform", "db", "store"};
// Being a std::set, it is walked in sorted order, so check_qt's message reads "QtCore, QtDBus,
// QtNetwork" whatever the order written here.
const std::set<std::string> kPlatformQtModules = {"QtCore", "QtNetwork", "QtDBus"};

// One source held in memory, whether read from disk or made up by a test; the checker itself opens
// no files.
struct SourceFile {
  std::string path;  // relative to src/, with "/"
  std::string text;
};

struct Include {
  std::string header;  // as written between the quotes or angle brackets
  bool angled = false;

  // Puts the delimiters back, so a quoted and an angled include of the same header give two
  // different messages.
  std::string written() const { return angled ? "<" + header + ">" : "\"" + header + "\""; }
};

// The Qt module a header found on Qt's include paths belongs to ("QtWidgets" for QWidget,
// qwidget.h or QtWidgets/QLabel), or none for a header that is not Qt's.
using QtModuleOf = std::function<std::optional<std::string>(const std::string& header)>;

// Scans line by line without preprocessing: macros are not expanded and conditions are not
// evaluated, so an include inside an #if counts whichever branch would be compiled. The results
// keep the order of the text, duplicates included.
std::vector<Include> includes_of(std::string_view text) {
  std::vector<Include> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; pos then becomes size + 1 and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Captures the view by reference, so each call shortens the line in place. Blanks may stand
    // before the "#", after it and after "include", hence the three calls; "  #  include
    // <db/open.h>" is read as an include of db/open.h.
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
    // Drops what starts like an include but names no header directly, such as a macro argument, or
    // #include_next, where "_next" is left after the seven letters are removed. The empty check
    // must come first, because front() on an empty view is undefined.
    if (line.empty() || (line.front() != '"' && line.front() != '<')) continue;
    const char close = line.front() == '"' ? '"' : '>';
    // The search starts at 1 to pass the opening delimiter. For "db/open.h" in quotes the closing
    // quote is at 10, and substr(1, 9) gives the nine characters between them. Anything after the
    // closing delimiter, such as a comment, is ignored.
    const std::size_t stop = line.find(close, 1);
    if (stop == std::string_view::npos) continue;
    out.push_back({std::string(line.substr(1, stop - 1)), close == '>'});
  }
  return out;
}

bool in_folder(std::string_view path, std::string_view folder) {
  // The slash test keeps folders with a common prefix apart: db/sqlite/s.h starts with "db/sql",
  // but the character at index 6 is "i", so it is not in db/sql. The size test comes first so that
  // this index exists; a path equal to the folder is not inside it.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The layer of a file: its top folder, or main.cpp itself; empty for a file in no layer.
std::string layer_of(std::string_view path) {
  const std::size_t slash = path.find('/');
  const std::string name(slash == std::string_view::npos ? path : path.substr(0, slash));
  // A file directly under src/ has no layer unless it is main.cpp, even if its name equals that of
  // a layer folder.
  if (slash == std::string_view::npos && name != "main.cpp") return {};
  return std::find(kLayers.begin(), kLayers.end(), name) != kLayers.end() ? name : std::string();
}

// Position in kLayers, from 0 for platform to 8 for main.cpp. An unknown or empty layer would get
// 9, above them all, so callers must rule out the empty layer before comparing ranks.
std::size_t rank_of(const std::string& layer) {
  return static_cast<std::size_t>(std::find(kLayers.begin(), kLayers.end(), layer) -
                                  kLayers.begin());
}

// Joins the layers as "platform < db < ... < main.cpp" for the message about a file outside them,
// so that the text follows kLayers when it changes.
std::string layering_text() {
  std::string text;
  for (const std::string& layer : kLayers) text += (text.empty() ? "" : " < ") + layer;
  return text;
}

// "<parent>/<name>" for a file under parent/<name>/ (subfolders included), else empty.
std::string part_of(std::string_view path, std::string_view parent) {
  if (!in_folder(path, parent)) return {};
  // The search starts behind the parent's own slash: for components/menu/m.h under components it
  // begins at 11, finds the slash at 15 and yields "components/menu". A file lying directly in the
  // parent has no second slash and belongs to no part.
  const std::size_t slash = path.find('/', parent.size() + 1);
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash));
}

// The engine folders do not nest, so at most one can contain the path. Empty means an
// engine-neutral file, such as db/open.h, or one outside db/.
std::string engine_of(std::string_view path) {
  for (const std::string& engine : kEngines)
    if (in_folder(path, engine)) return engine;
  return {};
}

// "db/sql/filter" for db/sql/filter.h and db/sql/filter.cpp.
std::string module_of(std::string_view path) {
  // Joining a header and its source in one node lets the module graph show cycles no single
  // compilation runs into: x.h including y.h while y.cpp includes x.h is a cycle between x and y.
  // A name without a dot is kept whole.
  const std::size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

// "db/sql" for db/sql/filter.h; "." for main.cpp.
std::string folder_of(std::string_view path) {
  // Only the immediate folder counts: db, db/sql and db/import/jobs are three separate nodes, so a
  // parent and its subfolder can form a cycle.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

struct Edge {
  std::string file;  // the including file
  Include include;
};

// Nodes (modules or folders) and, per pair, the include that makes the step: the one in the
// first file by path.
using Graph = std::map<std::string, std::map<std::string, Edge>>;

// Both ends get a node even when no step leaves them, because the cycle search looks up every
// successor with at(), which throws on a missing key.
void add_edge(Graph& graph, const std::string& from, const std::string& to, const Edge& edge) {
  graph.try_emplace(from);
  graph.try_emplace(to);
  // A source including its own header, or a file its folder neighbour, is no step between nodes.
  // Dropping it here is also what lets Cycles ignore groups of one node.
  if (from == to) return;
  // The subscript creates an empty Edge for a new pair, and an empty file marks it as unset.
  // Otherwise the smaller path wins, which makes the quoted include independent of the order of
  // files; for two includes in the same file the comparison is false and the first one stays.
  Edge& known = graph[from][to];
  if (known.file.empty() || edge.file < known.file) known = edge;
}

// Tarjan's strongly connected components; each one of more than a node holds cycles.
class Cycles {
 public:
  // The whole search runs here, and report only formats its groups. The graph is kept by
  // reference, so it must outlive this object and must already hold all its edges.
  explicit Cycles(const Graph& graph) : graph_(graph) {
    // An index marks a node as visited. Every node is tried as a root because the graph need not
    // be connected.
    for (const auto& [node, _] : graph_)
      if (!index_.contains(node)) connect(node);
  }

  // For each group, shortest cycles until every node of the group is on one: the group's
  // first node not yet on a reported cycle starts the next.
  std::vector<std::string> report(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::vector<std::string>& group : groups_) {
      // Nodes are tried in the group's sorted order. In the five-folder test case the cycle from
      // db also covers db/base, the next starts at db/schema and covers db/sql, and db/sqlite,
      // still uncovered, starts the third. A node may appear in several cycles, but it starts none
      // once it is covered.
      std::set<std::string> covered;
      for (const std::string& start : group) {
        if (covered.contains(start)) continue;
        const std::vector<std::string> cycle = shortest_cycle(group, start);
        covered.insert(cycle.begin(), cycle.end());
        out.push_back(describe(kind, group, cycle));
      }
    }
    return out;
  }

 private:
  // Depth-first visit that recurses along the includes. The argument is always a key of the graph,
  // not an element of stack_, so the reference stays valid while the stack grows and is popped.
  void connect(const std::string& v) {
    // The index is the order of discovery; low starts equal to it and sinks when the node can get
    // back to one found earlier that is still on the stack.
    index_[v] = low_[v] = next_index_++;
    stack_.push_back(v);
    on_stack_.insert(v);
    for (const auto& [w, _] : graph_.at(v)) {
      // A successor is new, still on the stack, or already closed in another group. Only the first
      // two may lower low: a closed group cannot lead back here, and counting it would merge nodes
      // that share no cycle.
      if (!index_.contains(w)) {
        connect(w);
        low_[v] = std::min(low_[v], low_[w]);
      } else if (on_stack_.contains(w)) {
        low_[v] = std::min(low_[v], index_[w]);
      }
    }
    // A smaller low means an earlier node heads this group, so v stays on the stack for that node
    // to collect. With just x and y including each other, x gets 0 and y gets 1; y sees x on the
    // stack, drops to low 0 and returns here, then x finds 0 equal to 0 and takes both.
    if (low_[v] != index_[v]) return;
    std::vector<std::string> group;
    std::string w;
    do {
      // Copied before pop_back, as the name is still needed for the erase, the group and the loop
      // condition. Everything above v on the stack belongs to its group, so popping ends at v
      // itself.
      w = stack_.back();
      stack_.pop_back();
      on_stack_.erase(w);
      group.push_back(w);
    } while (w != v);
    // One node alone holds no cycle, since add_edge stores no step from a node to itself.
    if (group.size() > 1) {
      // Sorting by name fixes both the list in the message and the order in which report picks its
      // starting nodes, whatever path the search took.
      std::sort(group.begin(), group.end());
      groups_.push_back(std::move(group));
    }
  }

  // start -> ... -> start, breadth first inside the group.
  std::vector<std::string> shortest_cycle(const std::vector<std::string>& group,
                                          const std::string& start) const {
    // Steps leaving the group are skipped because they cannot come back to start; staying inside
    // also bounds the search to the group's size.
    const std::set<std::string> members(group.begin(), group.end());
    std::map<std::string, std::string> parent;
    // A vector read by index serves as the queue, since it grows while it is walked. Nodes are
    // taken in order of distance from start, so the first one with a step back to start closes a
    // shortest cycle.
    std::vector<std::string> queue = {start};
    std::string last;
    for (std::size_t i = 0; i < queue.size() && last.empty(); ++i) {
      for (const auto& [w, _] : graph_.at(queue[i])) {
        // Tested before the membership check, so start never gets a parent and the walk back below
        // can end on it.
        if (w == start) {
          last = queue[i];
          break;
        }
        if (members.contains(w) && !parent.contains(w)) {
          // The first parent recorded is kept, which gives a shortest path. Successors come in
          // name order, so ties between equally short cycles are settled the same way on every
          // run.
          parent[w] = queue[i];
          queue.push_back(w);
        }
      }
    }
    std::vector<std::string> cycle = {start};
    // Walks the parents back from the last node and inserts each right behind start, which turns
    // the path round: with last z, the list goes from x to x, z and then x, y, z, and the closing
    // x follows. This needs last to be set, which holds because in a group of two or more nodes
    // each one can reach start.
    for (std::string m = last; m != start; m = parent[m]) cycle.insert(cycle.begin() + 1, m);
    cycle.push_back(start);
    return cycle;
  }

  // Names the whole group first, then the one cycle, then the include behind each step, so a
  // reader can see which line to remove in order to break it.
  std::string describe(const std::string& kind, const std::vector<std::string>& group,
                       const std::vector<std::string>& cycle) const {
    std::string message = kind + " among";
    for (std::size_t i = 0; i < group.size(); ++i) message += (i ? ", " : " ") + group[i];
    message += ": ";
    for (std::size_t i = 0; i < cycle.size(); ++i) message += (i ? " -> " : "") + cycle[i];
    message += " (";
    // The cycle repeats its first node at the end, so a list of four names has three steps. Each
    // neighbouring pair came from an edge of the graph, hence at() finds it.
    for (std::size_t i = 0; i + 1 < cycle.size(); ++i) {
      const Edge& e = graph_.at(cycle[i]).at(cycle[i + 1]);
      message += (i ? "; " : "") + e.file + " includes " + e.include.written();
    }
    return message + ")";
  }

  const Graph& graph_;
  // The presence of a key in index_ is the visited mark, so it must be tested with contains and
  // not with the subscript, which would insert the key.
  std::map<std::string, int> index_, low_;
  int next_index_ = 0;
  std::vector<std::string> stack_;
  // Holds the same names as stack_, to answer membership without a scan; the two must be pushed
  // and popped together.
  std::set<std::string> on_stack_;
  std::vector<std::vector<std::string>> groups_;
};

// Where an include lands: a file of the tree, a Qt module, or neither (the system's headers).
struct Target {
  // At most one of the two is set. With both empty the header counts as the system's, and this is
  // where the client libraries' headers are looked for.
  std::optional<std::string> file;
  std::optional<std::string> qt_module;
};

// All the work happens in the constructor: each include is resolved, tested against the rules and
// entered in two graphs, which are searched for cycles at the end. Afterwards the object only
// hands out its list of breaches.
class IncludeChecker {
 public:
  IncludeChecker(const std::vector<SourceFile>& files, QtModuleOf qt_module_of)
      : qt_module_of_(std::move(qt_module_of)) {
    // All paths must be known before the first file is checked, because an include is resolved by
    // looking it up here and may name a file that comes later in the list.
    for (const SourceFile& f : files) paths_.insert(f.path);
    for (const SourceFile& f : files) check_file(f);
    // Runs after all files, when every exception in use has been recorded. One whose file is not
    // in the tree is left alone; otherwise each small test tree would report the whole exception
    // list.
    for (const auto& exception : kEngineHeaderExceptions) {
      if (paths_.contains(exception.first) && !used_exceptions_.contains(exception))
        violations_.push_back(exception.first + ": engine headers: no longer includes <" +
                              exception.second + ">; remove its exception");
    }
    // Sorted before the cycles are added, so the result is the rule breaches by text, then module
    // cycles, then folder cycles. The expected lists in the tests depend on this; a quote sorts
    // before "<", which puts quoted includes ahead of angled ones.
    std::sort(violations_.begin(), violations_.end());
    for (const std::string& v : Cycles(modules_).report("module cycle")) violations_.push_back(v);
    for (const std::string& v : Cycles(folders_).report("folder cycle")) violations_.push_back(v);
  }

  const std::vector<std::string>& violations() const { return violations_; }

 private:
  std::optional<std::string> in_tree(const std::string& path) const {
    // Normalizing is purely textual and touches no disk: "../a.h" from screens/a/part/p.h arrives
    // as screens/a/part/../a.h and becomes screens/a/a.h, the form stored in paths_.
    const std::string normal = fs::path(path).lexically_normal().generic_string();
    if (paths_.contains(normal)) return normal;
    return std::nullopt;
  }

  // Quoted: beside the including file, then the -I roots; angled: the -I roots only. The
  // roots are src/ and then Qt's include folders; what none of them holds is the system's.
  Target resolve(const std::string& from, const Include& inc) const {
    if (!inc.angled) {
      // For main.cpp the parent is empty, so the joined path is "/app/w.h" and matches nothing;
      // the lookup from src/ below then finds app/w.h.
      if (auto beside = in_tree(fs::path(from).parent_path().generic_string() + "/" + inc.header))
        return {beside, std::nullopt};
    }
    // The tree is asked before Qt, so a header of the project that shares its name with one of
    // Qt's is treated as the project's own.
    if (auto rooted = in_tree(inc.header)) return {rooted, std::nullopt};
    return {std::nullopt, qt_module_of_(inc.header)};
  }

  void check_file(const SourceFile& f) {
    const std::string layer = layer_of(f.path);
    if (layer.empty()) {
      // Reported once per file and not per include. Checking goes on with an empty layer, which
      // switches off the layer comparison and the Qt rule but leaves the other rules and both
      // graphs working.
      violations_.push_back(f.path + ": layers: " + f.path.substr(0, f.path.find('/')) +
                            " is not a layer (" + layering_text() + ")");
    }
    modules_.try_emplace(module_of(f.path));
    folders_.try_emplace(folder_of(f.path));
    for (const Include& inc : includes_of(f.text)) {
      const Target target = resolve(f.path, inc);
      // The common head of the messages about this include; each rule adds its own name and reason
      // to it.
      const std::string what = f.path + " includes " + inc.written();
      if (target.qt_module) check_qt(what, layer, *target.qt_module);
      // Reached only when neither the tree nor Qt has the header. The form does not matter, so
      // "sqlite3.h" in quotes is held to the same rule as <sqlite3.h>.
      if (!target.file && !target.qt_module) check_engine_header(what, f.path, inc.header);
      if (!target.file) continue;
      check_rules(what, f.path, layer, *target.file);
      // The same include feeds both graphs: it may stay within one folder and still link two
      // modules, or close a cycle of folders where the modules have none.
      const Edge edge{f.path, inc};
      add_edge(modules_, module_of(f.path), module_of(*target.file), edge);
      add_edge(folders_, folder_of(f.path), folder_of(*target.file), edge);
    }
  }

  // The rules are tested one after another and each adds its own message, so a single include can
  // be reported under several of them.
  void check_rules(const std::string& what, const std::string& from, const std::string& layer,
                   const std::string& to) {
    const std::string to_layer = layer_of(to);
    // Equal ranks are allowed, as files of one layer may include each other. The empty checks are
    // needed because rank_of places an unknown layer above all the others.
    if (!layer.empty() && !to_layer.empty() && rank_of(to_layer) > rank_of(layer))
      violations_.push_back(what + ": layers: " + layer + " sits below " + to_layer +
                            " and must not include it");

    const std::string screen = part_of(from, "screens");
    const std::string to_screen = part_of(to, "screens");
    // Subfolders count as their screen: screens/a/part/p.h and screens/a/a.h both give
    // "screens/a". A file directly in screens/ has no part, so this rule does not touch it on
    // either side.
    if (!screen.empty() && !to_screen.empty() && screen != to_screen)
      violations_.push_back(what + ": screens: " + screen +
                            " must not include another screen's folder (" + to_screen + ")");

    const std::string to_part = part_of(to, "components");
    // A file lying directly in components/ has an empty part, which also differs from the base, so
    // the base may not include it either; the message then names plain "components".
    if (in_folder(from, kKitBase) && in_folder(to, "components") && to_part != kKitBase)
      violations_.push_back(what + ": kit base: " + kKitBase +
                            " must not include another kit part (" +
                            (to_part.empty() ? std::string("components") : to_part) + ")");

    // The store layer ranks below components, so the layer rule lets this include through and it
    // needs a test of its own.
    if (in_folder(from, "components") && in_folder(to, "store"))
      violations_.push_back(what + ": kit and stores: components reads the stores only " +
                            "through its KitEnv");

    const std::string to_engine = engine_of(to);
    // Both folders are readable by the engines, so an include in the other direction would tie
    // them to one engine and could close a cycle.
    for (const char* folder : {"db/sql", "db/schema"})
      if (in_folder(from, folder) && !to_engine.empty())
        violations_.push_back(what + ": sql and schema: " + folder +
                              " must not include an engine (" + to_engine + ")");

    // Files of db/ are exempt, which is how db/open.cpp can pass calls on to an engine. Front
    // doors are matched by exact path: a screen may include db/redis/value_io.h, but not
    // db/redis/exec.h, even though the first includes the second.
    if (!to_engine.empty() && !in_folder(from, "db") && !kEngineFrontDoors.contains(to))
      violations_.push_back(what + ": front doors: " + layer_of(from) +
                            " reaches the engines only through db's front doors (not " + to_engine +
                            ")");

    const std::string engine = engine_of(from);
    // From here on only engine files matter. Their includes outside db/ were settled by the layer
    // rule, and their own folder is always open to them. The empty test comes first because an
    // empty engine name is no folder to compare with.
    if (engine.empty() || !in_folder(to, "db") || in_folder(to, engine)) return;
    if (!to_engine.empty()) {
      violations_.push_back(what + ": engines: " + engine + " must not include another engine (" +
                            to_engine + ")");
      // Another engine's folder is not among kEngineReads either, so without this return the same
      // include would be reported twice.
      return;
    }
    const bool readable = std::any_of(kEngineReads.begin(), kEngineReads.end(),
                                      [&to](const std::string& f) { return in_folder(to, f); });
    // A neutral header lying directly in db/, such as db/open.h, fails here too, because only the
    // listed folders are open to an engine.
    if (!readable) {
      std::string allowed;
      // Each folder brings its own comma, so the text runs straight on into "and its own folder".
      for (const std::string& f : kEngineReads) allowed += f + ", ";
      violations_.push_back(what + ": engines: " + engine + " may include of db/ only " + allowed +
                            "and its own folder");
    }
  }

  void check_engine_header(const std::string& what, const std::string& from,
                           const std::string& header) {
    const EngineHeaders* owner = engine_headers_of(header);
    // Headers of no known client library pass without a word, as do those an engine's folder takes
    // from its own library.
    if (!owner || in_folder(from, owner->engine)) return;
    // File and header must both match, so import_jobs.cpp may include <mysql.h> but is still
    // reported for <libssh/libssh.h>. Recording the use keeps the constructor from calling the
    // exception outdated.
    if (kEngineHeaderExceptions.contains({from, header})) {
      used_exceptions_.insert({from, header});
      return;
    }
    violations_.push_back(what + ": engine headers: only " + owner->engine + " includes " +
                          owner->library + "'s headers");
  }

  void check_qt(const std::string& what, const std::string& layer, const std::string& module) {
    // Layers above the core may use Qt freely. A file in no layer also leaves here, since the
    // empty name is not in the set.
    if (!kCoreFolders.contains(layer)) return;
    const std::string head = what + " (" + module + "): Qt in the core: ";
    if (layer != "platform") {
      violations_.push_back(head + "only platform may use Qt");
    } else if (!kPlatformQtModules.contains(module)) {
      // The list is built from the set, so the message cannot drift from what is allowed.
      std::string allowed;
      for (const std::string& m : kPlatformQtModules) allowed += (allowed.empty() ? "" : ", ") + m;
      violations_.push_back(head + "platform may use only " + allowed);
    }
  }

  QtModuleOf qt_module_of_;
  // Stands in for the file system: whether a file exists is decided by membership here, which lets
  // the tests run on trees held only in memory.
  std::set<std::string> paths_;
  // Exceptions that excused at least one include; the constructor compares them with the full list
  // once all files are read.
  std::set<std::pair<std::string, std::string>> used_exceptions_;
  // Filled by check_file for every file and searched only after the last one, as a missing edge
  // could hide a cycle.
  Graph modules_;
  Graph folders_;
  std::vector<std::string> violations_;
};

std::vector<std::string> include_violations(const std::vector<SourceFile>& files,
                                            QtModuleOf qt_module_of) {
  // The checker is a temporary and violations() returns a reference into it; returning by value
  // copies the list before the checker is destroyed.
  return IncludeChecker(files, std::move(qt_module_of)).violations();
}

// Every .h and .cpp under src/, in path order.
std::vector<SourceFile> read_sources(const fs::path& root) {
  std::vector<SourceFile> out;
  // Throws when the root does not exist, so a wrong path ends the test with an error instead of
  // yielding an empty tree.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& p = entry.path();
    if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty file's buffer sets the stream's fail bit but leaves str() empty, so such
    // a file still enters the list with empty text.
    text << in.rdbuf();
    // The relative path with forward slashes is the form that in_folder, layer_of and the rule
    // tables compare against.
    out.push_back({p.lexically_relative(root).generic_string(), text.str()});
  }
  // Directory iteration has no guaranteed order, so sorting makes the list the same on every run.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

// The installed Qt headers decide: QtX/... names its module, and a header such as QWidget or
// qwidget.h belongs to the module folder that holds it (the first by name, should two).
std::optional<std::string> installed_qt_module(const std::string& header) {
  // Misses are cached as well as hits. Common system headers come up again and again, and each
  // miss without a slash costs a file test in every module folder.
  static std::map<std::string, std::optional<std::string>> cache;
  if (auto hit = cache.find(header); hit != cache.end()) return hit->second;
  const fs::path root = TAVOLN_QT_HEADERS;
  // Listed once, on the first call. The lambda runs immediately, so its reference to the local
  // root is not used after that call.
  static const std::vector<std::string> modules = [&root] {
    std::vector<std::string> names;
    for (const auto& dir : fs::directory_iterator(root)) {
      const std::string name = dir.path().filename().string();
      if (name.starts_with("Qt") && dir.is_directory()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }();
  std::optional<std::string> module;
  // Without a slash, find gives npos and first equals the whole header; that equality is what
  // tells a bare name from a path below.
  const std::string first = header.substr(0, header.find('/'));
  if (first != header && std::find(modules.begin(), modules.end(), first) != modules.end()) {
    // The folder name alone decides, without a check that the header exists in it. A path under
    // any other folder, such as libpq/libpq-fs.h, fits neither branch and is not Qt's.
    module = first;
  } else if (first == header) {
    for (const std::string& name : modules) {
      // Tries the modules in name order and stops at the first that holds the file, so the answer
      // does not depend on the order of the directory listing.
      if (fs::is_regular_file(root / name / header)) {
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
  ASSERT_EQ(installed_qt_module("qwidget.h"), "QtWidgets");
  ASSERT_EQ(installed_qt_module("QtWidgets/QLabel"), "QtWidgets");
  ASSERT_EQ(installed_qt_module("QThreadPool"), "QtCore");
  ASSERT_EQ(installed_qt_module("QTcpSocket"), "QtNetwork");
  // The lookup must also say no: were system or client library headers taken for Qt's, they would
  // be reported under the wrong rule, and check_engine_header would not see them.
  ASSERT_FALSE(installed_qt_module("queue"));
  ASSERT_FALSE(installed_qt_module("sqlite3.h"));

  const std::vector<SourceFile> files = read_sources(fs::path(TAVOLN_SOURCE_DIR) / "src");
  // Counted only to show that the scan found something. An empty list of sources, or a scanner
  // that matches no include, would otherwise give no breaches and let the test pass.
  std::size_t includes = 0;
  std::set<std::string> layers;
  for (const SourceFile& f : files) {
    includes += includes_of(f.text).size();
    layers.insert(layer_of(f.path));
  }
  // The tree holds some 230 sources with thousands of includes, in every layer.
  ASSERT_GE(files.size(), 150u);
  ASSERT_GE(includes, 1000u);
  for (const char* layer : {"app", "components", "db", "platform", "screens", "store", "main.cpp"})
    ASSERT_TRUE(layers.contains(layer)) << layer;

  // Every breach, one a line, so the list doubles as the work still to do.
  const std::vector<std::string> violations = include_violations(files, installed_qt_module);
  std::string list;
  for (const std::string& v : violations) list += v + "\n";
  EXPECT_TRUE(violations.empty()) << violations.size() << " include rule breaches:\n" << list;
}

TEST(IncludeRules, CheckerFindsEveryRuleBreachAndCycle) {
  // A fixed table replaces the installed Qt, so the cases below give the same result on any
  // machine. Names missing from it, such as "queue" or "sqlite3.h", come out as system headers.
  const QtModuleOf qt = [](const std::string& header) -> std::optional<std::string> {
    static const std::map<std::string, std::string> kModules = {{"QObject", "QtCore"},
                                                                {"QString", "QtCore"},
                                                                {"qstring.h", "QtCore"},
                                                                {"QTcpSocket", "QtNetwork"},
                                                                {"QDBusMessage", "QtDBus"},
                                                                {"QImage", "QtGui"},
                                                                {"QWidget", "QtWidgets"},
                                                                {"QtWidgets/QLabel", "QtWidgets"},
                                                                {"QtWidgets/QWidget", "QtWidgets"}};
    auto it = kModules.find(header);
    if (it == kModules.end()) return std::nullopt;
    return it->second;
  };
  // A tree that keeps every rule: each layer includes lower ones, platform uses its Qt
  // modules, an engine reads db/base, db/sql, db/schema and its own folder, a front door of
  // db/ dispatches to the engine, the kit's parts build on its base and read no store, a
  // screen's subfolder reads its screen, the shell and main.cpp include anything below them.
  const std::vector<SourceFile> clean = {
      {"platform/p.h", "#include <QObject>\n#include <QTcpSocket>\n#include \"QDBusMessage\"\n"},
      {"db/base/v.h", "#pragma once\n#include <string>\n#include \"platform/p.h\"\n"},
      {"db/sql/q.h", "#include \"db/base/v.h\"\n"},
      {"db/schema/m.h", "#include \"db/sql/q.h\"\n"},
      {"db/sqlite/s.h",
       "#include \"db/base/v.h\"\n#include \"db/schema/m.h\"\n#include \"sqlite3.h\"\n"},
      {"db/sqlite/s.cpp", "#include \"db/sqlite/s.h\"\n#include \"s_part.h\"\n"},
      {"db/sqlite/s_part.h", "#include <queue>\n"},
      {"db/open.h", "#include \"db/base/v.h\"\n"},
      {"db/open.cpp", "#include \"db/open.h\"\n#include \"db/sqlite/s.h\"\n"},
      {"store/s.h", "  #  include <db/open.h>\n"},
      {"components/ui/b.h", "#include <QWidget>\n#include \"db/open.h\"\n"},
      {"components/menu/m.h", "#include \"components/ui/b.h\"\n"},
      {"tabs/t.h", "#include \"components/menu/m.h\"\n#include \"store/s.h\"\n"},
      {"host/h.h", "#include \"tabs/t.h\"\n"},
      {"screens/a/a.h", "#include \"host/h.h\"\n"},
      {"screens/a/part/p.h", "#include \"screens/a/a.h\"\n#include \"../a.h\"\n"},
      {"screens/b/b.h", "#include \"host/h.h\"\n"},
      {"app/w.h", "#include <QtWidgets/QLabel>\n"},
      {"app/w.cpp",
       "#include \"w.h\"\n#include \"screens/a/part/p.h\"\n#include \"screens/b/b.h\"\n"},
      {"main.cpp", "#include \"app/w.h\"\n"},
      // Headers that include nothing, in folders of their own: an upward include of one
      // breaks its rule without closing a folder cycle.
      {"store/leaf/l.h", ""},
      {"tabs/leaf/l.h", ""},
      {"host/leaf/l.h", ""},
      {"screens/a/leaf/l.h", ""},
      {"app/leaf/l.h", ""},
      {"db/sql/leaf/l.h", ""},
      {"db/postgres/l.h", ""},
      {"components/toast/l.h", ""},
  };
  // The added files join the clean tree, and the violations are the complete expected result in
  // the checker's own order: sorted breaches first, then module cycles, then folder cycles.
  struct Case {
    const char* name;
    std::vector<SourceFile> added;
    std::vector<std::string> violations;
  };
  const Case cases[] = {
      {"clean tree", {}, {}},
      {"db includes store, quoted and angled",
       {{"db/d.cpp",
         "#include \"db/open.h\"\n#include \"store/leaf/l.h\"\n#include <store/leaf/l.h>\n"}},
       {"db/d.cpp includes \"store/leaf/l.h\": layers: db sits below store and must not include "
        "it",
        "db/d.cpp includes <store/leaf/l.h>: layers: db sits below store and must not include "
        "it"}},
      {"platform includes db, store includes the shell",
       {{"platform/q.cpp", "#include \"db/sql/leaf/l.h\"\n"},
        {"store/t.h", "#include \"app/leaf/l.h\"\n"}},
       {"platform/q.cpp includes \"db/sql/leaf/l.h\": layers: platform sits below db and must "
        "not include it",
        "store/t.h includes \"app/leaf/l.h\": layers: store sits below app and must not include "
        "it"}},
      {"the kit includes the shell, a screen and the tabs",
       {{"components/menu/k.cpp", "#include \"app/leaf/l.h\"\n#include \"tabs/leaf/l.h\"\n"},
        {"components/menu/k.h", "#include \"screens/a/leaf/l.h\"\n"}},
       {"components/menu/k.cpp includes \"app/leaf/l.h\": layers: components sits below app and "
        "must not include it",
        "components/menu/k.cpp includes \"tabs/leaf/l.h\": layers: components sits below tabs "
        "and must not include it",
        "components/menu/k.h includes \"screens/a/leaf/l.h\": layers: components sits below "
        "screens and must not include it"}},
      {"the layers below the shell include a higher one",
       {{"tabs/u.h", "#include \"host/leaf/l.h\"\n"},
        {"host/i.h", "#include \"screens/a/leaf/l.h\"\n"},
        {"screens/b/c.cpp", "#include \"app/leaf/l.h\"\n"}},
       {"host/i.h includes \"screens/a/leaf/l.h\": layers: host sits below screens and must not "
        "include it",
        "screens/b/c.cpp includes \"app/leaf/l.h\": layers: screens sits below app and must not "
        "include it",
        "tabs/u.h includes \"host/leaf/l.h\": layers: tabs sits below host and must not include "
        "it"}},
      {"a file outside every layer",
       {{"tools/x.h", "#include \"db/open.h\"\n"}},
       {"tools/x.h: layers: tools is not a layer (platform < db < store < components < tabs < "
        "host < screens < app < main.cpp)"}},
      {"a screen includes another screen's folder",
       {{"screens/b/c.cpp", "#include \"screens/a/a.h\"\n"},
        {"screens/b/sub/d.h", "#include \"screens/a/part/p.h\"\n#include \"screens/b/b.h\"\n"}},
       {"screens/b/c.cpp includes \"screens/a/a.h\": screens: screens/b must not include another "
        "screen's folder (screens/a)",
        "screens/b/sub/d.h includes \"screens/a/part/p.h\": screens: screens/b must not include "
        "another screen's folder (screens/a)"}},
      {"the kit's base includes a higher kit part",
       {{"components/ui/e.cpp", "#include \"components/toast/l.h\"\n#include \"b.h\"\n"}},
       {"components/ui/e.cpp includes \"components/toast/l.h\": kit base: components/ui must "
        "not include another kit part (components/toast)"}},
      {"the kit includes a store",
       {{"components/menu/m.cpp", "#include \"store/leaf/l.h\"\n"},
        {"components/ui/n.h", "#include <store/leaf/l.h>\n"}},
       {"components/menu/m.cpp includes \"store/leaf/l.h\": kit and stores: components reads "
        "the stores only through its KitEnv",
        "components/ui/n.h includes <store/leaf/l.h>: kit and stores: components reads the "
        "stores only through its KitEnv"}},
      {"a screen, the kit and the stores include an engine",
       {{"screens/a/f.cpp", "#include \"db/sqlite/l.h\"\n"},
        {"components/ui/g.cpp", "#include \"db/ssh/l.h\"\n"},
        {"store/h.cpp", "#include \"db/mysql/l.h\"\n"},
        {"db/sqlite/l.h", ""},
        {"db/ssh/l.h", ""},
        {"db/mysql/l.h", ""}},
       {"components/ui/g.cpp includes \"db/ssh/l.h\": front doors: components reaches the "
        "engines only through db's front doors (not db/ssh)",
        "screens/a/f.cpp includes \"db/sqlite/l.h\": front doors: screens reaches the engines "
        "only through db's front doors (not db/sqlite)",
        "store/h.cpp includes \"db/mysql/l.h\": front doors: store reaches the engines only "
        "through db's front doors (not db/mysql)"}},
      {"a screen includes an engine's own front door, but not what lies behind it",
       {{"screens/a/r.cpp", "#include \"db/redis/value_io.h\"\n#include \"db/redis/exec.h\"\n"},
        {"db/redis/value_io.h", "#include \"db/redis/exec.h\"\n"},
        {"db/redis/exec.h", ""}},
       {"screens/a/r.cpp includes \"db/redis/exec.h\": front doors: screens reaches the engines "
        "only through db's front doors (not db/redis)"}},
      {"sql and schema include an engine",
       {{"db/sql/r.cpp", "#include \"db/postgres/l.h\"\n"},
        {"db/schema/n.cpp", "#include \"db/postgres/l.h\"\n"}},
       {"db/schema/n.cpp includes \"db/postgres/l.h\": sql and schema: db/schema must not "
        "include an engine (db/postgres)",
        "db/sql/r.cpp includes \"db/postgres/l.h\": sql and schema: db/sql must not include an "
        "engine (db/postgres)"}},
      {"an engine includes another engine, a front door and a neutral file outside db/base",
       {{"db/mysql/m.cpp",
         "#include \"db/sqlite/s.h\"\n#include \"db/open.h\"\n#include \"db/messages.h\"\n"},
        {"db/messages.h", ""}},
       {"db/mysql/m.cpp includes \"db/messages.h\": engines: db/mysql may include of db/ only "
        "db/base, db/sql, db/schema, and its own folder",
        "db/mysql/m.cpp includes \"db/open.h\": engines: db/mysql may include of db/ only "
        "db/base, db/sql, db/schema, and its own folder",
        "db/mysql/m.cpp includes \"db/sqlite/s.h\": engines: db/mysql must not include another "
        "engine (db/sqlite)"}},
      {"the client libraries' headers outside their engine's folder, angled and quoted",
       {{"screens/a/e.cpp", "#include <libpq-fe.h>\n#include <libpq/libpq-fs.h>\n"},
        {"components/ui/k.cpp", "#include <libssh/libssh.h>\n"},
        {"store/m.cpp", "#include \"sqlite3.h\"\n"},
        {"db/mysql/n.cpp",
         "#include <mysql.h>\n#include <mariadb/ma_tls.h>\n#include <sqlite3.h>\n"},
        {"db/o.cpp", "#include <errmsg.h>\n"},
        {"db/ssh/p.cpp", "#include <libssh/sftp.h>\n"},
        {"db/postgres/q.cpp", "#include <postgres_ext.h>\n"}},
       {// Long lines split in two, not a missing comma.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "components/ui/k.cpp includes <libssh/libssh.h>: engine headers: only db/ssh includes "
        "libssh's headers",
        "db/mysql/n.cpp includes <sqlite3.h>: engine headers: only db/sqlite includes SQLite's "
        "headers",
        "db/o.cpp includes <errmsg.h>: engine headers: only db/mysql includes MariaDB "
        "Connector/C's headers",
        "screens/a/e.cpp includes <libpq-fe.h>: engine headers: only db/postgres includes "
        "libpq's headers",
        "screens/a/e.cpp includes <libpq/libpq-fs.h>: engine headers: only db/postgres includes "
        "libpq's headers",
        "store/m.cpp includes \"sqlite3.h\": engine headers: only db/sqlite includes SQLite's "
        "headers"}},
      {"an excused file may include only its excused headers, and an unused exception is named",
       {{"db/connection.cpp", "#include \"db/open.h\"\n"},
        {"db/import/sqlite_import_writer.h", "#include <sqlite3.h>\n"},
        {"db/import/jobs/import_jobs.cpp",
         "#include <libpq-fe.h>\n#include <mysql.h>\n#include <sqlite3.h>\n"
         "#include <libssh/libssh.h>\n"}},
       {"db/connection.cpp: engine headers: no longer includes <sqlite3.h>; remove its exception",
        "db/import/jobs/import_jobs.cpp includes <libssh/libssh.h>: engine headers: only db/ssh "
        "includes libssh's headers"}},
      {"Qt in db and store in either form, widgets and gui in platform",
       {{"db/e.h", "#include <QString>\n#include \"QString\"\n#include \"qstring.h\"\n"},
        {"store/u.cpp", "#include <QtWidgets/QLabel>\n#include \"QtWidgets/QWidget\"\n"},
        {"platform/r.cpp", "#include <QObject>\n#include <QWidget>\n#include \"QImage\"\n"}},
       {"db/e.h includes \"QString\" (QtCore): Qt in the core: only platform may use Qt",
        "db/e.h includes \"qstring.h\" (QtCore): Qt in the core: only platform may use Qt",
        "db/e.h includes <QString> (QtCore): Qt in the core: only platform may use Qt",
        // Long lines split in two, not a missing comma.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "platform/r.cpp includes \"QImage\" (QtGui): Qt in the core: platform may use only "
        "QtCore, QtDBus, QtNetwork",
        "platform/r.cpp includes <QWidget> (QtWidgets): Qt in the core: platform may use only "
        "QtCore, QtDBus, QtNetwork",
        "store/u.cpp includes \"QtWidgets/QWidget\" (QtWidgets): Qt in the core: only platform "
        "may use Qt",
        "store/u.cpp includes <QtWidgets/QLabel> (QtWidgets): Qt in the core: only platform may "
        "use Qt"}},
      {"a header of the tree named like Qt's is the tree's",
       {{"db/sql/QString", ""}, {"db/sql/t.cpp", "#include \"QString\"\n"}},
       {}},
      {"two modules include each other",
       {{"db/base/x.h", "#include \"db/base/y.h\"\n"},
        {"db/base/y.h", ""},
        {"db/base/y.cpp", "#include \"db/base/y.h\"\n#include \"db/base/x.h\"\n"}},
       {"module cycle among db/base/x, db/base/y: db/base/x -> db/base/y -> db/base/x "
        "(db/base/x.h includes \"db/base/y.h\"; db/base/y.cpp includes \"db/base/x.h\")"}},
      {"three modules around a cycle, one include beside its file",
       {{"db/sql/x.h", "#include \"db/sql/y.h\"\n"},
        {"db/sql/y.h", ""},
        {"db/sql/y.cpp", "#include \"db/sql/y.h\"\n#include \"z.h\"\n"},
        {"db/sql/z.h", "#include \"db/sql/x.h\"\n"}},
       {"module cycle among db/sql/x, db/sql/y, db/sql/z: db/sql/x -> db/sql/y -> db/sql/z -> "
        "db/sql/x (db/sql/x.h includes \"db/sql/y.h\"; db/sql/y.cpp includes \"z.h\"; "
        "db/sql/z.h includes \"db/sql/x.h\")"}},
      {"an angled include is not looked up beside its file",
       {{"db/sql/y.cpp", "#include <z.h>\n"},
        {"db/sql/y.h", ""},
        {"db/sql/z.h", "#include \"y.h\"\n"}},
       {}},
      {"two folders include each other with no module cycle",
       {{"components/menu/n.h", "#include \"components/syntax/s.h\"\n"},
        {"components/syntax/s.h", ""},
        {"components/syntax/t.cpp", "#include \"components/menu/m.h\"\n"}},
       {"folder cycle among components/menu, components/syntax: components/menu -> "
        "components/syntax -> components/menu (components/menu/n.h includes "
        "\"components/syntax/s.h\"; components/syntax/t.cpp includes \"components/menu/m.h\")"}},
      {"folder cycles until each folder of their group is on one",
       {{"db/sql/w.h", "#include \"db/schema/m.h\"\n"},
        {"db/base/w.cpp", "#include \"db/sql/q.h\"\n"},
        {"db/base/u.cpp", "#include \"db/open.h\"\n"}},
       {"folder cycle among db, db/base, db/schema, db/sql, db/sqlite: db -> db/base -> db "
        "(db/open.h includes \"db/base/v.h\"; db/base/u.cpp includes \"db/open.h\")",
        "folder cycle among db, db/base, db/schema, db/sql, db/sqlite: db/schema -> db/sql -> "
        "db/schema (db/schema/m.h includes \"db/sql/q.h\"; db/sql/w.h includes "
        "\"db/schema/m.h\")",
        "folder cycle among db, db/base, db/schema, db/sql, db/sqlite: db/sqlite -> db/base -> db "
        "-> db/sqlite (db/sqlite/s.h includes \"db/base/v.h\"; db/base/u.cpp includes "
        "\"db/open.h\"; db/open.cpp includes \"db/sqlite/s.h\")"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so its files cannot affect the next one. Appending them
    // out of path order is fine, because the checker collects all paths first and sorts its
    // breaches.
    std::vector<SourceFile> files = clean;
    files.insert(files.end(), c.added.begin(), c.added.end());
    // Comparing whole lists makes a missing, extra or reworded message fail alike, and the case
    // name tells which tree it came from. EXPECT lets the remaining cases run after a failure.
    EXPECT_EQ(include_violations(files, qt), c.violations) << c.name;
  }
}

}  // namespace
}  // namespace tavoln
