// Search, lone-key rule, conflict scan and capture steps of the key-binding editor.
#include "screens/settings/shortcut_rules.h"

#include "db/base/text_case.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavoln::ui {
namespace {

// The result is a view into the caller's text and lives no longer than it. A query of blanks alone
// comes out empty, which shortcut_sections takes as no filter.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// `query` must already be lower-cased, since just the texts it is compared with are lowered here.
// The keystrokes are worked out last, when label and group have both missed.
bool matches(const ShortcutCommand& c, const std::string& query,
             const KeybindingOverrides& overrides) {
  if (contains(db::unicode_lower(c.label), query)) return true;
  if (contains(db::unicode_lower(c.group), query)) return true;
  return std::ranges::any_of(command_keystrokes(c, overrides), [&](const std::string& k) {
    return contains(db::unicode_lower(keystroke_label(k)), query);
  });
}

// The table's defaults go through the parser, so they can be compared as plain strings with other
// parsed keystrokes.
std::vector<std::string> defaults_of(const ShortcutCommand& command) {
  std::vector<std::string> texts(command.default_keystrokes.begin(),
                                 command.default_keystrokes.end());
  return parse_keystrokes(texts);
}

}  // namespace

std::vector<ShortcutSection> shortcut_sections(std::string_view query,
                                               const KeybindingOverrides& overrides) {
  const std::string q = db::unicode_lower(trim(query));
  std::vector<ShortcutSection> out;
  for (const ShortcutCommand& c : shortcut_table()) {
    if (!q.empty() && !matches(c, q, overrides)) continue;
    // A section is opened by the first command that passes the filter, so a group without a hit
    // leaves no empty section. Only the last section is compared: commands of one group must stand
    // together in the table, or the group would appear twice.
    if (out.empty() || out.back().group != c.group) out.push_back({c.group, {}});
    // The sections point at the table's own entries, so the table has to outlive them.
    out.back().commands.push_back(&c);
  }
  return out;
}

bool lone_key_allowed(const ShortcutCommand& command, std::string_view canonical) {
  std::optional<Keystroke> k = parse_keystroke_text(canonical);
  if (!k) return false;
  // Shift is left out on purpose of this test: Shift with a letter still types a character, so it
  // falls through to the F-key and default checks.
  if (k->ctrl || k->alt || k->win || k->fn) return true;
  // "f5" and "f12" pass; the letter "f" fails on its length, and a longer name starting with f
  // fails on its first non-digit.
  if (k->key.size() >= 2 && k->key[0] == 'f' &&
      std::all_of(k->key.begin() + 1, k->key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  const std::vector<std::string> defaults = defaults_of(command);
  return std::ranges::find(defaults, canonical) != defaults.end();
}

// The order of the arguments matters: ("", "Workspace") clashes, ("Workspace", "") does not.
bool key_contexts_clash(std::string_view context, std::string_view holder) {
  if (context == holder) return true;
  // A connection screen's bindings come before the global ones all over it, so a global
  // command bound there never runs while connected.
  return context.empty() && (holder == "Workspace" || holder == "RedisScreen");
}

const ShortcutCommand* find_conflict(const ShortcutCommand& command, std::string_view canonical,
                                     const KeybindingOverrides& overrides) {
  for (const ShortcutCommand& other : shortcut_table()) {
    if (other.id == command.id || !key_contexts_clash(command.context, other.context)) continue;
    // The scan uses the current bindings with the overrides applied, so a default the user has
    // removed no longer blocks anyone.
    const std::vector<std::string> held = command_keystrokes(other, overrides);
    if (std::ranges::find(held, canonical) != held.end()) return &other;
  }
  return nullptr;
}

// Only decides; the overrides are not changed here. The order of the checks sets which result wins
// when several apply.
CaptureStep capture_step(const ShortcutCommand& command, const Keystroke& pressed,
                         const KeybindingOverrides& overrides) {
  const bool any_modifier =
      pressed.ctrl || pressed.alt || pressed.shift || pressed.win || pressed.fn;
  // Escape with a modifier goes on as an ordinary keystroke.
  if (pressed.key == "escape" && !any_modifier) return capture::End{};
  if (pressed.key.empty()) return capture::Ignore{};
  std::optional<std::string> text = parse_keystroke(canonical_keystroke_text(pressed));
  if (!text) return capture::Ignore{};
  std::vector<std::string> current = command_keystrokes(command, overrides);
  // Comes before the two refusals, so pressing a keystroke the command already has ends the
  // capture without a message.
  if (std::ranges::find(current, *text) != current.end()) return capture::End{};
  const std::string shown = keystroke_label(*text);
  if (!lone_key_allowed(command, *text)) {
    return capture::Reject{
        shown + " sozinha atrapalharia a digitação: use junto com Ctrl ou Alt, ou uma tecla F"};
  }
  // Runs after the lone-key rule, so a conflict is reported only for a keystroke this command may
  // take.
  if (const ShortcutCommand* other = find_conflict(command, *text, overrides)) {
    return capture::Conflict{
        fmt::format("{} já é o atalho de \"{}\" ({})", shown, other->label, other->group), *text,
        other};
  }
  current.push_back(*text);
  return capture::Add{std::move(current)};
}

std::vector<std::string> without_keystroke(std::vector<std::string> keystrokes,
                                           std::string_view text) {
  // Compares text exactly, so `text` must be spelled as the list spells it.
  std::erase(keystrokes, text);
  return keystrokes;
}

std::string reset_tooltip(const ShortcutCommand& command) {
  std::vector<std::string> shown;
  for (const std::string& k : defaults_of(command)) shown.push_back(keystroke_label(k));
  if (shown.empty()) return "Voltar ao padrão";
  return fmt::format("Voltar ao padrão ({})", fmt::join(shown, ", "));
}

}  // namespace tavoln::ui
