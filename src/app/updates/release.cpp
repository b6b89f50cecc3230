// Reading the update service's records and comparing version triples.
#include "app/updates/release.h"

#include <array>

#include "db/base/parse_int.h"
#include "platform/try.h"
#include "store/json.h"

namespace tavoln::ui {
namespace {

// RecordReader takes fields by their index in kNames, so the order of that array and the numbers
// 0, 1 and 2 below must change together. The first missing or mistyped field ends the read with
// its error.
std::expected<Asset, std::string> read_asset(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> kNames = {"url", "sha256", "size"};
  TAVOLN_TRY(RecordReader r, RecordReader::open(v, "Asset", kNames));
  Asset a;
  TAVOLN_TRY(const JsonValue* url, r.required(0));
  TAVOLN_TRY(a.url, read_string(*url));
  TAVOLN_TRY(const JsonValue* digest, r.required(1));
  TAVOLN_TRY(a.sha256, read_string(*digest));
  TAVOLN_TRY(const JsonValue* size, r.required(2));
  TAVOLN_TRY(a.size, read_u64(*size));
  return a;
}

// Explicit ASCII ranges, so the answer does not depend on the locale and the bytes of a multi-byte
// UTF-8 letter are refused.
bool is_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-';
}

// Null and missing both mean no file.
std::expected<std::optional<Asset>, std::string> read_optional_asset(const JsonValue* v) {
  if (!v || v->is_null()) return std::optional<Asset>();
  TAVOLN_TRY(Asset a, read_asset(*v));
  return std::optional<Asset>(std::move(a));
}

}  // namespace

std::expected<Release, std::string> parse_release(std::string_view text) {
  TAVOLN_TRY(JsonValue root, parse_json(text));
  static constexpr std::array<std::string_view, 4> kNames = {"version", "released_at", "installer",
                                                             "portable"};
  TAVOLN_TRY(RecordReader r, RecordReader::open(root, "Release", kNames));
  Release out;
  TAVOLN_TRY(const JsonValue* version, r.required(0));
  TAVOLN_TRY(out.version, read_string(*version));
  // The text is shown and may name a file.
  if (!is_plain_version(out.version))
    return std::unexpected("a versão publicada não é um número de versão");
  TAVOLN_TRY(const JsonValue* released, r.required(1));
  TAVOLN_TRY(out.released_at, read_u64(*released));
  // Only the two files may be absent: a missing member arrives as a null pointer, while a file
  // that is present but malformed still fails the whole reply.
  TAVOLN_TRY(out.installer, read_optional_asset(r[2]));
  TAVOLN_TRY(out.portable, read_optional_asset(r[3]));
  return out;
}

bool is_plain_version(std::string_view text) {
  constexpr std::size_t kMaxLength = 64;
  std::string_view rest = trim_unicode_whitespace(text);
  if (rest.empty() || rest.size() > kMaxLength) return false;
  // True while the current part has no character yet. "1..2" fails at the second dot, and "1.2."
  // leaves the loop with it still true, so the final return refuses it.
  bool part_empty = true;
  for (char c : rest) {
    if (c == '.') {
      if (part_empty) return false;
      part_empty = true;
    } else if (is_version_char(c) || c == '+' || c == '-') {
      part_empty = false;
    } else {
      return false;
    }
  }
  return !part_empty;
}

std::optional<VersionTriple> parse_version(std::string_view text) {
  std::string_view rest = trim_unicode_whitespace(text);
  std::uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    if (i == 2 && dot != std::string_view::npos) return std::nullopt;
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    const auto value = db::parse_int<std::uint32_t>(part, db::PlusSign::Accepted);
    if (!value) return std::nullopt;
    parts[i] = *value;
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

std::string version_text(const VersionTriple& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Parts compare as numbers from major down, so "1.10.0" is newer than "1.9.0"; equal triples are
// not. "0.2.0-rc1" passes is_plain_version but does not parse, so it never counts as newer.
bool is_newer_version(std::string_view release, std::string_view running) {
  auto r = parse_version(release);
  auto now = parse_version(running);
  return r && now && *r > *now;
}

}  // namespace tavoln::ui
