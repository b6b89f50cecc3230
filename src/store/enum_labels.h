// "enums.json" in the data folder: labels shown for result columns formatted as enums, read
// and never written here. Parsing is pure; reading blocks on the file (background only).
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tavoln {

// Enum name → value text → label.
using EnumLabels = std::map<std::string, std::map<std::string, std::string>>;

// The labels of a document: an array of {"name": …, "variants": [{"id": …, "value": …}]};
// elements and variants of other shapes are skipped, later ones replace earlier ones. The
// error is the parser's for text that is not JSON.
std::expected<EnumLabels, std::string> parse_enum_labels(std::string_view text);

// The labels in `path`: empty when the file does not exist; "Não foi possível ler {path}" or
// "{path} não é um JSON válido", each with its cause, otherwise.
std::expected<EnumLabels, std::string> read_enum_labels_file(const std::filesystem::path& path);

}  // namespace tavoln
