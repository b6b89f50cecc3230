// Fuzzes the keystroke parser: a parsed keystroke's canonical text parses back to the same
// keystroke, the label and the Qt key sequence accept whatever it gives, and a stored
// override of any texts yields bindings of canonical keystrokes only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/key_bindings.h"
#include "store/keymap.h"
#include "support/fuzz_input.h"

using tavoln::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto k = tavoln::parse_keystroke_text(text);
  (void)tavoln::keystroke_label(text);
  (void)tavoln::ui::to_key_sequence(text);
  if (k) {
    const std::string canonical = tavoln::canonical_keystroke_text(*k);
    auto again = tavoln::parse_keystroke_text(canonical);
    check(again && *again == *k, "the canonical text parses back to the same keystroke");
    check(tavoln::parse_keystroke(text) == canonical, "parse_keystroke gives the canonical text");
    check(tavoln::keystroke_label(canonical) == tavoln::keystroke_label(text),
          "label of the canonical text");
    auto seq = tavoln::ui::to_key_sequence(text);
    auto seq2 = tavoln::ui::to_key_sequence(canonical);
    check(seq.has_value() == seq2.has_value() && (!seq || *seq == *seq2),
          "key sequence of the canonical text");
    check(!k->fn || !seq, "fn has no Qt key sequence");
  }

  // The same bytes as a list of override texts, split at NUL.
  tavoln::fuzz::Input in(data, size);
  std::vector<std::string> texts;
  while (!in.empty() && texts.size() < 16) texts.emplace_back(in.piece());
  tavoln::KeybindingOverrides overrides;
  overrides[std::string(tavoln::shortcut_table().front().id)] = texts;
  for (const tavoln::KeyBinding& b : tavoln::all_key_bindings(overrides)) {
    check(tavoln::parse_keystroke(b.keystroke) == b.keystroke,
          "bindings hold canonical keystrokes");
  }
  return 0;
}
