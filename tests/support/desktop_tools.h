// What the desktop integration tests share: reading an Exec value back the way a launcher
// does (written here from the Desktop Entry rules, independently of the program's quoting),
// running desktop-file-validate and xdg-mime, and a file's identity for "not rewritten".
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/read_file.h"

namespace tavoln::test {

// The string escapes of the file format: \s \n \t \r \\ .
inline std::string unescape_desktop_string(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += v[i];
    }
  }
  return out;
}

// The arguments of a stored Exec value: string escapes first, then double quotes with
// \" \` \$ \\ inside them, and %% as a literal percent sign. Field codes stay as written.
inline std::vector<std::string> exec_arguments(std::string_view stored) {
  const std::string v = unescape_desktop_string(stored);
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < v.size() &&
               std::string_view("\"`$\\").find(v[i + 1]) != std::string_view::npos)
        cur += v[++i];
      else if (c == '%' && i + 1 < v.size() && v[i + 1] == '%') cur += v[++i];
      else cur += c;
      continue;
    }
    if (c == ' ') {
      if (in_arg) args.push_back(cur), cur.clear(), in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '"') quoted = true;
    else if (c == '%' && i + 1 < v.size() && v[i + 1] == '%') cur += v[++i];
    else cur += c;
  }
  if (in_arg) args.push_back(cur);
  return args;
}

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

inline ToolRun run_tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  ToolRun run;
  if (!p.waitForStarted() || !p.waitForFinished(-1)) return run;
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.output = p.readAll().toStdString();
  return run;
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Inode and modification time: a file written again (even with the same bytes) changes.
struct FileStamp {
  ino_t inode = 0;
  long long mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// The stored value of `key` in the [Desktop Entry] group, read plainly.
inline std::optional<std::string> entry_key(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
    else if (in_entry && line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

}  // namespace tavoln::test
