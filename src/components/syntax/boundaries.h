// Offsets in UTF-8 editor text: grapheme clusters and word segments (ICU break
// iterators over UTF-8), logical lines and the UTF-8 <-> UTF-16 mapping used at the
// input-method boundary. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tavoln::ui {

bool is_char_boundary(std::string_view text, std::size_t offset);
// The nearest character boundary at or before `offset` (clamped to the text length).
std::size_t floor_char_boundary(std::string_view text, std::size_t offset);
// Start of the character that ends at or contains `offset - 1`; 0 at 0.
std::size_t previous_char_boundary(std::string_view text, std::size_t offset);

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);
// Every cluster start of the text, in one pass (0 first; empty for empty text).
std::vector<std::size_t> grapheme_starts(std::string_view text);

// The text between two adjacent word boundaries; blank when all of it is white space.
struct WordSegment {
  std::size_t start = 0;
  std::size_t end = 0;
  bool blank = false;
};
// The segment that contains `offset` (start <= offset < end), if any.
bool word_segment_at(std::string_view text, std::size_t offset, WordSegment& out);
std::size_t word_left_target(std::string_view text, std::size_t caret);
std::size_t word_right_target(std::string_view text, std::size_t caret);

std::size_t line_start_offset(std::string_view text, std::size_t caret);
std::size_t line_end_offset(std::string_view text, std::size_t caret);
// Home: the first non-blank offset of the caret's line, or the line start when already there.
std::size_t line_home_offset(std::string_view text, std::size_t caret);

std::pair<std::size_t, std::size_t> utf16_range_from_bytes(std::string_view text, std::size_t start,
                                                           std::size_t end);
std::pair<std::size_t, std::size_t> byte_range_from_utf16(std::string_view text,
                                                          std::size_t start16, std::size_t end16);
std::size_t utf16_length(std::string_view text);

// Unicode classes used by typing and completion, for the code point starting at `i`.
// Decodes one code point; `len` receives its byte length (1 for invalid bytes).
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t& len);
bool is_word_char(char32_t c);        // alphabetic, numeric or '_'
bool is_white_space(char32_t c);      // Unicode White_Space
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
// True when every character of `s` is a word character (false for empty text).
bool all_word_chars(std::string_view s);

}  // namespace tavoln::ui
