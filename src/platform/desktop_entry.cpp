// Desktop Entry text: escaping, Exec quoting, reading one key, and mimeapps.list edits that
// leave every line they do not own as it was.
#include "desktop_entry.h"

#include <algorithm>
#include <cstdint>

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// Builds desktop entry text from checked values, and reads or edits mimeapps.list text held in
// memory, without touching files. For writing, a value is first checked for encoding and control
// characters, then quoted if it belongs to Exec, and escaped last. For reading and editing, the
// text is cut into lines that remember their line ending, and a flag tracks whether the current
// group is the wanted one. The two edit functions are meant as a pair: the second removes what the
// first added, including the group header and its blank line.
enum class ValueProblem { None, LineBreak, Control, NotUtf8 };

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) len = 1, cp = c;
    else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return false;
    // Checked before the inner loop, so a sequence cut off at the end of the text is refused
    // instead of read past.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by len. Bytes C0 80 decode to 0 with
    // len 2, below 0x80, so they are refused as overlong; C3 A9 gives 0xE9 and passes.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Encoding is checked first, so the byte scan runs only on valid text. A tab is let through
// because escape_value can write it as an escape.
ValueProblem value_problem(std::string_view text) {
  if (!valid_utf8(text)) return ValueProblem::NotUtf8;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r') return ValueProblem::LineBreak;
    if ((c < 0x20 && c != '\t') || c == 0x7F) return ValueProblem::Control;
  }
  return ValueProblem::None;
}

// Escaping of a checked value: the format's string escapes.
std::string escape_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// A path as a value, or the message naming `what` ("deste executável", "do ícone").
std::expected<std::string, std::string> path_value(const fs::path& path, std::string_view what,
                                                   bool quoted_exec) {
  const std::string& text = path.native();
  const std::string lead = "O caminho " + std::string(what);
  switch (value_problem(text)) {
    case ValueProblem::None: break;
    case ValueProblem::LineBreak:
      return std::unexpected(lead +
                             " tem uma quebra de linha, que os atalhos da área de trabalho não "
                             "aceitam.");
    case ValueProblem::Control:
      return std::unexpected(lead +
                             " tem um caractere de controle, que os atalhos da área de trabalho "
                             "não aceitam.");
    case ValueProblem::NotUtf8: return std::unexpected(lead + " não é um texto Unicode válido.");
  }
  // Quoting must come before escaping, since a reader undoes them in the opposite order. The path
  // /opt/a $b becomes "/opt/a \$b" when quoted, and then "/opt/a \\$b" in the file.
  return escape_value(quoted_exec ? desktop_exec_quoted(text) : text);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is dropped only at the end, so lines ending in CR LF are read like the
  // others.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// One line of a file with its line ending, so an edit puts unchanged lines back as they were.
struct Line {
  std::string_view text;  // without the line feed
  bool has_newline = false;
};

// The returned lines are views into `text`, which must outlive them. "a\nb" gives "a" with a
// newline and "b" without one; a final line feed adds no empty line, and empty text gives no
// lines.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back({text, false});
      break;
    }
    lines.push_back({text.substr(0, nl), true});
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The name is returned without its brackets and is not trimmed inside them, so "[ X ]" does not
// match "X".
std::optional<std::string_view> group_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The key and value of a "Key=Value" line; none for comments, blanks and groups.
std::optional<std::pair<std::string_view, std::string_view>> key_value(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t.front() == '#' || t.front() == '[') return std::nullopt;
  // Splits at the first equals sign, so later ones stay in the value: "Exec=env A=1 app" gives the
  // value "env A=1 app".
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

constexpr std::string_view kDefaultsGroup = "Default Applications";

// Ends each item with a semicolon, the last one included; desktop_list_items reads this form back
// without an empty item.
std::string list_value(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + ";";
  return out;
}

}  // namespace

std::string desktop_exec_quoted(std::string_view argument) {
  // Bare when nothing in it needs quotes: readers that split on blanks (xdg-mime) follow it.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is not bare: it must become a pair of quotes, or it would vanish from the
  // command line.
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
    std::string bare;
    for (char c : argument) {
      // A percent sign starts a field code in Exec, so a literal one is doubled, with or without
      // quotes: "50%" becomes "50%%".
      if (c == '%') bare += '%';
      bare += c;
    }
    return bare;
  }
  std::string out = "\"";
  for (char c : argument) {
    // These four characters keep a special meaning inside double quotes, so each gets a backslash.
    // The other reserved ones need only the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::expected<std::string, std::string> desktop_string_value(std::string_view text) {
  switch (value_problem(text)) {
    case ValueProblem::None: break;
    case ValueProblem::LineBreak: return std::unexpected("tem uma quebra de linha");
    case ValueProblem::Control: return std::unexpected("tem um caractere de controle");
    case ValueProblem::NotUtf8: return std::unexpected("não é um texto Unicode válido");
  }
  return escape_value(text);
}

std::expected<std::string, std::string> desktop_exec_value(const fs::path& program,
                                                           bool takes_file) {
  auto value = path_value(program, "deste executável", true);
  // Added after quoting and escaping, so the percent sign stays single and is read as the field
  // code for one file.
  if (value && takes_file) *value += " %f";
  return value;
}

std::expected<std::string, std::string> desktop_entry_text(const DesktopEntry& entry) {
  auto exec = desktop_exec_value(entry.program, entry.takes_file);
  if (!exec) return exec;
  auto icon = path_value(entry.icon, "do ícone", false);
  if (!icon) return icon;
  auto name = desktop_string_value(entry.name);
  auto comment = desktop_string_value(entry.comment);
  // The program's own constant texts; a fault here is a defect, shown like any other.
  if (!name || !comment) return std::unexpected("O nome do atalho não é um texto válido.");
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
  text += "Name=" + *name + "\n";
  text += "Comment=" + *comment + "\n";
  text += "Exec=" + *exec + "\n";
  // Path is optional, but a working folder that cannot be written as a value fails the whole entry
  // instead of being left out.
  if (entry.working_dir) {
    auto dir = path_value(*entry.working_dir, "da pasta deste executável", false);
    if (!dir) return dir;
    text += "Path=" + *dir + "\n";
  }
  text += "Icon=" + *icon + "\n";
  text += "Terminal=false\n";
  text += "Categories=Development;Database;\n";
  if (!entry.mime_types.empty()) text += "MimeType=" + list_value(entry.mime_types) + "\n";
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}

// Gives the first match inside a "Desktop Entry" group. The value is trimmed but its escapes are
// left as written, so it must be compared with escaped text.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  bool in_entry = false;
  for (const Line& line : split_lines(text)) {
    if (auto group = group_name(line.text)) {
      in_entry = *group == "Desktop Entry";
      continue;
    }
    if (!in_entry) continue;
    if (auto kv = key_value(line.text); kv && kv->first == key) return std::string(kv->second);
  }
  return std::nullopt;
}

std::vector<std::string> desktop_list_items(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    const auto semi = value.find(';');
    std::string_view item = trim(value.substr(0, semi));
    // Empty items are skipped, so "a;;b;" gives "a" and "b".
    if (!item.empty()) items.emplace_back(item);
    if (semi == std::string_view::npos) break;
    value.remove_prefix(semi + 1);
  }
  return items;
}

std::vector<std::string> default_applications(std::string_view text, std::string_view mime) {
  bool in_defaults = false;
  for (const Line& line : split_lines(text)) {
    if (auto group = group_name(line.text)) {
      in_defaults = *group == kDefaultsGroup;
      continue;
    }
    if (!in_defaults) continue;
    // The first line for the type decides, even when its list is empty; later duplicates are not
    // merged.
    if (auto kv = key_value(line.text); kv && kv->first == mime)
      return desktop_list_items(kv->second);
  }
  return {};
}

// Puts `id` first for each type. Existing lines in the first defaults group are changed in place,
// and types without a line there are added after that group's last key. With `id` "t", the line
// "x=a;t;b;" becomes "x=t;a;b;". A second run changes nothing, because `id` already leads.
std::string with_default_application(std::string_view text, std::string_view id,
                                     std::span<const std::string_view> mimes) {
  const std::vector<Line> lines = split_lines(text);
  std::vector<bool> done(mimes.size(), false);
  std::string out;
  std::optional<std::size_t> defaults_end;  // where the first defaults group's keys end in `out`
  bool in_defaults = false;
  auto close_line = [&](const Line& line) {
    out += line.text;
    if (line.has_newline) out += '\n';
  };
  for (const Line& line : lines) {
    if (auto group = group_name(line.text)) {
      // Only the first defaults group is edited; once defaults_end is set, a later group of that
      // name is copied untouched.
      in_defaults = *group == kDefaultsGroup && !defaults_end;
      close_line(line);
      if (in_defaults) defaults_end = out.size();
      continue;
    }
    if (!in_defaults) {
      close_line(line);
      continue;
    }
    auto kv = key_value(line.text);
    auto at = kv ? std::ranges::find(mimes, kv->first) : mimes.end();
    // Other keys, comments and repeated lines for a type already handled are copied as they are.
    if (at == mimes.end() || done[std::size_t(at - mimes.begin())]) {
      close_line(line);
      // Moves past keys only, so new lines land before any blank lines or comments that close the
      // group.
      if (kv) defaults_end = out.size();
      continue;
    }
    done[std::size_t(at - mimes.begin())] = true;
    std::vector<std::string> items = desktop_list_items(kv->second);
    if (!items.empty() && items.front() == id) {
      close_line(line);
    } else {
      // Removes every earlier mention of `id` before it goes to the front, so it is never listed
      // twice; the other programs keep their order.
      std::erase(items, std::string(id));
      items.insert(items.begin(), std::string(id));
      out += std::string(kv->first) + "=" + list_value(items) + "\n";
    }
    defaults_end = out.size();
  }
  std::string added;
  for (std::size_t i = 0; i < mimes.size(); ++i)
    if (!done[i]) added += std::string(mimes[i]) + "=" + std::string(id) + ";\n";
  if (added.empty()) return out;
  if (defaults_end) {
    // A last line without its line feed gets one before the new lines follow it.
    if (*defaults_end == out.size() && !out.empty() && out.back() != '\n') {
      // The insertion point must move with the added line feed, or the new lines would be inserted
      // before it and join the last line.
      out += '\n';
      defaults_end = out.size();
    }
    out.insert(*defaults_end, added);
    return out;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  // The blank line separates the new group from earlier text; without_default_application takes it
  // away again.
  if (!out.empty()) out += '\n';
  out += "[" + std::string(kDefaultsGroup) + "]\n" + added;
  return out;
}

// Removes `id` from the lists of the given types, in every defaults group. The other programs stay
// in order, and a line whose list becomes empty is dropped.
std::string without_default_application(std::string_view text, std::string_view id,
                                        std::span<const std::string_view> mimes) {
  std::string out;
  // A defaults group is held back until its end: emptied by this edit, it goes with the blank
  // line with_default_application put before it.
  std::string group;
  bool in_defaults = false;
  bool removed = false;
  bool left = false;
  auto end_group = [&] {
    // A group is dropped only if this edit removed something and nothing but its header and blank
    // lines remains. A group that was already empty is kept.
    if (in_defaults && removed && !left) {
      // Takes off one line feed, so text ending in "x\n\n" goes back to "x\n".
      if (out.ends_with("\n\n")) out.pop_back();
    } else {
      out += group;
    }
    group.clear();
    removed = left = false;
  };
  for (const Line& line : split_lines(text)) {
    auto add = [&](std::string_view t) {
      std::string& to = in_defaults ? group : out;
      to += t;
      if (line.has_newline) to += '\n';
    };
    if (auto name = group_name(line.text)) {
      // Must run before in_defaults changes, because it uses the old value to decide what happens
      // to the group just finished.
      end_group();
      in_defaults = *name == kDefaultsGroup;
      add(line.text);
      continue;
    }
    auto keep = [&] {
      // Comments count as content worth keeping, so a group holding one survives; blank lines do
      // not.
      if (line.text.find_first_not_of(" \t\r") != std::string_view::npos) left = true;
      add(line.text);
    };
    auto kv = in_defaults ? key_value(line.text) : std::nullopt;
    if (!kv || std::ranges::find(mimes, kv->first) == mimes.end()) {
      keep();
      continue;
    }
    std::vector<std::string> items = desktop_list_items(kv->second);
    // A list that does not name `id` is kept exactly as written, not rebuilt.
    if (std::erase(items, std::string(id)) == 0) {
      keep();
      continue;
    }
    removed = true;
    if (items.empty()) continue;
    left = true;
    add(std::string(kv->first) + "=" + list_value(items));
  }
  // The last group has no header after it to close it, so without this call its held text would be
  // lost.
  end_group();
  return out;
}

}  // namespace tavoln::platform
