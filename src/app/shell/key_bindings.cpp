// Keystroke texts to Qt key sequences, and the registry's binding table.
#include "app/shell/key_bindings.h"

#include <QString>

#include "db/base/parse_int.h"

namespace tavoln::ui {

namespace {

// Tries named keys, then function keys, then single characters. Names match in lower case only, so
// "Enter" is not found here and, being longer than one character, ends as none.
std::optional<int> qt_key(const std::string& key) {
  static const std::pair<const char*, int> kNamed[] = {{"enter", Qt::Key_Return},
                                                       {"tab", Qt::Key_Tab},
                                                       {"space", Qt::Key_Space},
                                                       {"escape", Qt::Key_Escape},
                                                       {"backspace", Qt::Key_Backspace},
                                                       {"delete", Qt::Key_Delete},
                                                       {"insert", Qt::Key_Insert},
                                                       {"home", Qt::Key_Home},
                                                       {"end", Qt::Key_End},
                                                       {"pageup", Qt::Key_PageUp},
                                                       {"pagedown", Qt::Key_PageDown},
                                                       {"up", Qt::Key_Up},
                                                       {"down", Qt::Key_Down},
                                                       {"left", Qt::Key_Left},
                                                       {"right", Qt::Key_Right},
                                                       {"menu", Qt::Key_Menu},
                                                       {"printscreen", Qt::Key_Print}};
  for (const auto& [name, code] : kNamed) {
    if (key == name) return code;
  }
  // A lone "f" is too short for this test and becomes the letter key below.
  if (key.size() >= 2 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9') {
    // "f12" gives n = 12 and Key_F1 + 11, which is Key_F12. Qt's function keys end at F35, so
    // "f36" falls through and ends as none.
    if (const auto n = db::parse_int<int>(key.substr(1)); n && *n >= 1 && *n <= 35)
      return Qt::Key_F1 + (*n - 1);
  }
  // Qt's letter codes are those of the capitals, so "a" becomes "A", 0x41, which is Qt::Key_A.
  // Upper-casing can lengthen a text: "ß" becomes "SS" and gets no key.
  QString s = QString::fromStdString(key).toUpper();
  if (s.size() == 1) return int(s.at(0).unicode());
  // A character above U+FFFF takes two QChars, which are joined into one code point.
  if (s.size() == 2 && s.at(0).isHighSurrogate())
    return int(QChar::surrogateToUcs4(s.at(0), s.at(1)));
  return std::nullopt;
}

}  // namespace

std::optional<QKeySequence> to_key_sequence(std::string_view keystroke) {
  auto k = parse_keystroke_text(keystroke);
  // Qt has no modifier for fn, so such a keystroke gives none and is not bound without it.
  if (!k || k->fn) return std::nullopt;
  auto code = qt_key(k->key);
  if (!code) return std::nullopt;
  int key = *code;
  // Qt reports Shift+Tab as Backtab.
  if (k->shift && key == Qt::Key_Tab) key = Qt::Key_Backtab;
  Qt::KeyboardModifiers mods;
  if (k->ctrl) mods |= Qt::ControlModifier;
  if (k->alt) mods |= Qt::AltModifier;
  // Shift stays set for Backtab too, so "shift-tab" becomes Shift+Backtab, the form in which Qt
  // delivers the key press.
  if (k->shift) mods |= Qt::ShiftModifier;
  if (k->win) mods |= Qt::MetaModifier;
  return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

// Builds the full table before handing it over, so bindings from earlier overrides do not linger.
// A keystroke that cannot be converted loses only its own row; the others keep their order.
void bind_all_keys(ActionRegistry& registry, const KeybindingOverrides& overrides) {
  std::vector<ActionRegistry::Binding> table;
  for (const KeyBinding& b : all_key_bindings(overrides)) {
    auto keys = to_key_sequence(b.keystroke);
    if (!keys) continue;
    table.push_back({*keys, b.action, b.context});
  }
  registry.set_bindings(std::move(table));
}

}  // namespace tavoln::ui
