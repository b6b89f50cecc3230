// Test helpers for the TextInput model: a fake clock, a fake clipboard and a
// monospace layout (8 px per character, optional soft wrap at spaces).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "components/text_input/text_input.h"

namespace tavoln::ui::testing {

struct Harness {
  TextInput input;
  std::chrono::steady_clock::time_point now{};
  std::optional<std::string> clipboard;
  std::vector<TextInputEvent> events;

  explicit Harness(bool multiline = false) {
    input.multiline = multiline;
    input.clock = [this] { return now; };
    input.clipboard_read = [this] { return clipboard; };
    input.clipboard_write = [this](const std::string& s) { clipboard = s; };
    input.on_event = [this](TextInputEvent e) { events.push_back(e); };
  }
  void advance(int ms) { now += std::chrono::milliseconds(ms); }
  void type(std::string_view s, int gap_ms = 0) {
    advance(gap_ms);
    input.type_text(s);
  }
  bool act(std::string_view a) {
    return input.handle_action(std::string("text_input::") + std::string(a));
  }
  // Lays out with one row per logical line (or wrapped every `wrap_chars` bytes,
  // ASCII only), 8 px per byte.
  void layout(std::size_t wrap_chars = 0) {
    input.rows.clear();
    const std::string_view t = input.text.view();
    std::size_t line_no = 1, s = 0;
    auto add = [&](std::size_t a, std::size_t b, bool first) {
      DisplayRow r;
      r.start = a;
      r.len = b - a;
      r.starts_line = first;
      r.line_number = line_no;
      input.rows.push_back(r);
    };
    while (true) {
      std::size_t e = t.find('\n', s);
      if (e == std::string::npos) e = t.size();
      if (wrap_chars == 0 || e - s <= wrap_chars) {
        add(s, e, true);
      } else {
        bool first = true;
        for (std::size_t a = s; a < e; a += wrap_chars) {
          add(a, std::min(e, a + wrap_chars), first);
          first = false;
        }
      }
      if (e == t.size()) break;
      s = e + 1;
      ++line_no;
    }
    input.line_height = 20;
    input.shaper = [](const DisplayRow& r) {
      auto line = std::make_shared<ShapedLine>();
      line->len = r.len;
      line->width = 8.0f * static_cast<float>(r.len);
      // Glyph edges plus the row's end, as the view's shaper gives them.
      for (std::size_t i = 0; i <= r.len; ++i)
        line->glyphs.push_back({i, 8.0f * static_cast<float>(i)});
      return line;
    };
  }
};

}  // namespace tavoln::ui::testing
