// The user's SQL snippets ("snippets.json"): records, the file's writer and reader, start-up
// loading and the background save. The store lives on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln {

struct Snippet {
  std::uint64_t id = 0;
  std::string name;
  std::string body;
  std::uint64_t updated = 0;
  bool operator==(const Snippet&) const = default;
};

struct SnippetStore {
  std::vector<Snippet> snippets;
  std::optional<std::filesystem::path> path;  // none: never written this run
};

std::expected<std::string, std::string> write_snippets_json(const std::vector<Snippet>& snippets);
std::expected<std::vector<Snippet>, std::string> read_snippets_json(std::string_view text);

SnippetStore load_snippets(const std::filesystem::path& path);

// Writes the file in the background when the store has a path; failures are reported once.
void save_snippets(const SnippetStore& store);

}  // namespace tavoln
