// The file-name rules of an import.
#include "tabs/import_files.h"

#include <filesystem>

#include <QByteArray>
#include <QList>
#include <QString>

#include "components/ui/qt_text.h"
#include "db/base/ascii.h"
#include "platform/regular_file.h"

namespace tavoln::ui {
namespace {

// The file name: the text after the last "/" (nothing when the path ends in one).
std::string_view last_component(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // For a path ending in "/", slash + 1 equals the path's length, and substr then gives an empty
  // view instead of throwing.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension's start (after the last "."), or npos when the name has none: no ".", or
// the only "." is the first character, or the name is "..".
std::size_t extension_dot(std::string_view name) {
  // The last "." of ".." is at index 1, so the test below would take it for a name with an empty
  // extension.
  if (name == "..") return std::string_view::npos;
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

// Decoding puts U+FFFD in place of invalid bytes, so encoding the result again gives different
// bytes exactly where something was lost.
bool valid_utf8(std::string_view s) {
  const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

std::optional<db::ImportFormat> import_format_from_path(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name.empty()) return std::nullopt;
  const auto dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  // Only the extension has to be valid: a name with a stray byte before ".csv" still counts as
  // Csv.
  if (!valid_utf8(ext)) return std::nullopt;
  const std::string lower = db::ascii_lower(ext);
  if (lower == "csv") return db::ImportFormat::Csv;
  if (lower == "json") return db::ImportFormat::Json;
  if (lower == "jsonl") return db::ImportFormat::Jsonl;
  if (lower == "sql") return db::ImportFormat::Sql;
  return std::nullopt;
}

std::string table_name_from_path(std::string_view path) {
  const std::string_view name = last_component(path);
  const auto dot = extension_dot(name);
  // Only the last extension goes: "vendas.2024.csv" leaves "vendas.2024" and ends as
  // "vendas_2024". A name like ".csv" has no extension, so all of it is the stem and it ends as
  // "_csv".
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  // Trimming comes before the replacement, or blanks at the ends would turn into "_" and a blank
  // stem would never reach the default name.
  const QString trimmed = qs(stem).trimmed();
  if (trimmed.isEmpty()) return "importacao";
  QString out;
  // Walks code points, not UTF-16 units, so a letter stored as a surrogate pair is kept whole and
  // a symbol stored as one gives a single "_". Runs are not merged: "a - b" becomes "a___b".
  for (char32_t c : trimmed.toUcs4())
    out += QChar::isLetterOrNumber(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("_");
  return out.toStdString();
}

std::string file_name_text(std::string_view path) { return qs(last_component(path)).toStdString(); }

std::expected<void, std::string> check_import_file(std::string_view path) {
  return platform::check_regular_file(std::filesystem::path(std::string(path)),
                                      platform::MissingFile::Refused);
}

std::string unsupported_file_message(std::string_view path) {
  std::string name = file_name_text(path);
  // A path such as "/tmp/" has no last component; the message then quotes the whole path rather
  // than empty quotes.
  if (name.empty()) name = qs(path).toStdString();
  return "\"" + name + "\" não pode ser importado: use um arquivo .csv, .json, .jsonl ou .sql";
}

}  // namespace tavoln::ui
