// The update service's reply: the `Release` record with its two `Asset` files, read with the
// stored files' JSON reader, and the version triple by which two versions are compared.
// Called by the update check and the update state; pure values, safe on any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavoln::ui {

struct Asset {
  std::string url;
  std::string sha256;  // as received
  std::uint64_t size = 0;
  bool operator==(const Asset&) const = default;
};

struct Release {
  std::string version;  // as received
  std::uint64_t released_at = 0;
  std::optional<Asset> installer;  // the package, for installed copies
  std::optional<Asset> portable;   // the executable, for portable copies
  bool operator==(const Release&) const = default;
};

// Exactly one Release: an object (or the array of its values), each Asset likewise; white
// space may surround it. A member given twice, a missing or mistyped field, a negative or
// fractional number, a version that is not `is_plain_version` or anything after the value
// rejects the whole reply.
std::expected<Release, std::string> parse_release(std::string_view text);

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// Dot-separated parts of ASCII letters, digits, "+" and "-" ("1.2.3", "0.2.0-rc1"), at most
// 64 characters, white space around it allowed: never a path, a control or a long text.
bool is_plain_version(std::string_view text);

// "1.2.3", trimmed; each part ASCII digits with an optional leading "+", within 32 bits.
std::optional<VersionTriple> parse_version(std::string_view text);
// "1.2.3" of the triple: what names files, whatever the text it was read from.
std::string version_text(const VersionTriple& v);
// Both parse and the release's triple is greater.
bool is_newer_version(std::string_view release, std::string_view running);

}  // namespace tavoln::ui
