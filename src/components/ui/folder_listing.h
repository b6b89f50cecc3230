// What the file chooser knows of a folder: its entries read, typed and given sort keys in one
// pass (read_folder), and the order the chooser shows them in (arrange_folder) or offers them
// as completions (complete_in_folder). These do the file system's and the collator's work, so
// they run on a pool thread, never on the UI thread; a FolderListing is immutable once read and
// may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QCollatorSortKey>
#include <QString>
#include <QStringList>

namespace tavoln::ui {

struct FolderEntry {
  std::string raw;  // the name's bytes as the file system holds them
  QString name;     // as drawn: invalid bytes as U+FFFD, control characters as their pictures
  QString type;     // "Pasta", or the file kind's description
  bool folder = false;
  bool hidden = false;  // the name starts with "."
  std::int64_t size = 0;
  std::int64_t modified_ms = 0;  // since the epoch; 0 when unknown
};

struct FolderListing {
  std::filesystem::path folder;
  std::vector<FolderEntry> entries;     // in the file system's order, hidden names too
  std::vector<QCollatorSortKey> keys;   // one per entry, for a locale-aware name order
  bool truncated = false;               // the folder held more than the limit
  QString error;                        // Portuguese; empty when the folder was read
};

// The most entries one listing keeps: a folder of a million names is read that far and no
// further, so neither time nor memory grows without bound.
inline constexpr std::size_t kMaxFolderEntries = 100'000;

// Reads `folder`'s entries (names starting with "." are marked hidden). With `with_details` false
// only names and the folder flag are read (the completions need no sizes or dates).
FolderListing read_folder(const std::filesystem::path& folder, bool with_details = true,
                          std::size_t limit = kMaxFolderEntries);

enum class FolderSort { Name, Size, Type, Modified };

struct FolderOrder {
  FolderSort by = FolderSort::Name;
  bool descending = false;
  QStringList patterns;  // wildcards files must match ("*.db"); empty: every file
  bool folders_only = false;
  bool hidden = false;  // hidden names shown too
};

// The indexes into `listing.entries` shown under `order`: folders first, then the files that
// match a pattern, each group sorted by the column (ties by name); hidden names only when asked.
std::vector<std::uint32_t> arrange_folder(const FolderListing& listing, const FolderOrder& order);

// The patterns of a filter text: "Bancos SQLite (*.db *.sqlite)" gives "*.db", "*.sqlite";
// "Todos os arquivos (*)" gives none (every file).
QStringList filter_patterns(const QString& filter);

// Up to `limit` entries whose names start with `prefix` (case-insensitive), in name order,
// folders first; with `folders_only` just the folders. Hidden names only for a prefix that
// starts with ".", as a shell completes them.
std::vector<std::uint32_t> complete_in_folder(const FolderListing& listing, const QString& prefix,
                                              bool folders_only, std::size_t limit);

// The text a name is drawn as (see FolderEntry::name).
QString drawn_name(const std::string& raw);

}  // namespace tavoln::ui
