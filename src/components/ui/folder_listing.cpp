// A folder read for the file chooser, and its shown order.
#include "components/ui/folder_listing.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <unordered_map>

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include "db/base/text_case.h"
#include "platform/os_errors.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

QString folder_error(const fs::path& folder, const std::error_code& ec) {
  // The two causes a typed path meets most are said of the folder; the rest as everywhere.
  QString why;
  if (ec == std::errc::no_such_file_or_directory) why = QStringLiteral("a pasta não existe");
  else if (ec == std::errc::not_a_directory) why = QStringLiteral("não é uma pasta");
  else why = QString::fromStdString(platform::os_error_text(ec));
  return QStringLiteral("Não foi possível ler a pasta \"%1\": %2.")
      .arg(drawn_name(folder.string()), why);
}

// The file clock's epoch is up to the standard library, so the time is converted to the system
// clock before it is counted from 1970.
std::int64_t epoch_ms(fs::file_time_type when) {
  const auto since = std::chrono::file_clock::to_sys(when).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// The kind of a file by its extension, in the program's words. A table of our own rather than
// the desktop's MIME database: that database reads its files and their dates on first use, and
// its descriptions follow whichever translations are installed.
struct FileKind {
  const char* extension;
  const char* text;
};
constexpr FileKind kFileKinds[] = {
    {"db", "Banco SQLite"},          {"sqlite", "Banco SQLite"},
    {"sqlite3", "Banco SQLite"},     {"db3", "Banco SQLite"},
    {"sql", "Script SQL"},           {"csv", "Documento CSV"},
    {"tsv", "Documento TSV"},        {"json", "Arquivo JSON"},
    {"txt", "Documento de texto"},   {"log", "Registro de texto"},
    {"xml", "Documento XML"},        {"html", "Página HTML"},
    {"md", "Documento Markdown"},    {"pdf", "Documento PDF"},
    {"xlsx", "Planilha do Excel"},   {"ods", "Planilha do LibreOffice"},
    {"png", "Imagem PNG"},           {"jpg", "Imagem JPEG"},
    {"jpeg", "Imagem JPEG"},         {"gif", "Imagem GIF"},
    {"svg", "Imagem SVG"},           {"webp", "Imagem WebP"},
    {"zip", "Arquivo ZIP"},          {"gz", "Arquivo compactado gzip"},
    {"tar", "Arquivo TAR"},          {"bin", "Dados binários"},
    {"pem", "Certificado ou chave"}, {"crt", "Certificado"},
    {"cer", "Certificado"},          {"key", "Chave privada"},
    {"p12", "Certificado PKCS #12"}, {"pfx", "Certificado PKCS #12"},
    {"pub", "Chave pública"},        {"ppk", "Chave do PuTTY"},
    {"dump", "Backup de banco"},     {"backup", "Backup de banco"},
};

class FileTypes {
 public:
  // The dot must not come first, so ".bashrc" has no extension and reads "Arquivo", as does a name
  // ending in a dot. Just the last extension counts: "a.tar.gz" is looked up as "gz". One missing
  // from the table is shown in capitals, "x.abc" giving "Arquivo ABC".
  QString of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix =
        dot > 0 ? QString::fromStdString(db::unicode_lower(name.mid(dot + 1).toStdString()))
                : QString();
    auto found = known_.find(suffix);
    if (found != known_.end()) return found->second;
    QString text;
    for (const FileKind& kind : kFileKinds)
      if (suffix == QLatin1String(kind.extension)) text = QString::fromUtf8(kind.text);
    if (text.isEmpty())
      text = suffix.isEmpty() ? QStringLiteral("Arquivo")
                              : QStringLiteral("Arquivo %1").arg(suffix.toUpper());
    // Unknown extensions are remembered too, so the table is walked once per distinct extension
    // however many files share it.
    known_.emplace(suffix, text);
    return text;
  }

 private:
  std::unordered_map<QString, QString> known_;
};

QCollator name_collator() {
  // The C locale would order names by code unit, "B" before "a" and "á" after "z"; the
  // program's own language orders them as its users read.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
  QCollator collator{locale};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Runs of digits compare as numbers, which puts "parte2" before "parte10".
  collator.setNumericMode(true);
  return collator;
}

}  // namespace

// Each replacement swaps one code unit for another, so a newline (0x0a) shows as U+240A and the
// length stays the same. The result is for display and matching: different raw names can be drawn
// alike, so a path must be built from the raw bytes.
QString drawn_name(const std::string& raw) {
  QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20) c = QChar(char16_t(0x2400 + u));
    else if (u == 0x7f) c = QChar(char16_t(0x2421));
    // Bidirectional controls could make one name pass for another.
    else if (u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
             (u >= 0x2066 && u <= 0x2069))
      c = QChar(char16_t(0xfffd));
  }
  return name;
}

// Does not throw for a folder it cannot open: the error text is set and the entries stay empty.
// `entries` and `keys` grow together, one push each per name, and the sorting functions below rely
// on sharing one index between them.
FolderListing read_folder(const fs::path& folder, bool with_details, std::size_t limit) {
  FolderListing out;
  out.folder = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) {
    out.error = folder_error(folder, ec);
    return out;
  }
  FileTypes types;
  const QCollator collator = name_collator();
  // increment(ec) reports a failure instead of throwing, and `ec` outlives the loop so the failure
  // can be told after it.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string raw = it->path().filename().string();
    if (raw.empty()) continue;
    // Tested before the entry is added, so a folder holding exactly `limit` names is complete and
    // the flag is set by the first name beyond it.
    if (out.entries.size() >= limit) {
      out.truncated = true;
      break;
    }
    FolderEntry entry;
    // Kept apart from the loop's `ec`: a single entry that cannot be examined, such as a dangling
    // link, keeps its zero values and does not end the reading.
    std::error_code stat_ec;
    // Follows symbolic links, so a link to a folder is listed as a folder.
    entry.folder = it->is_directory(stat_ec);
    entry.hidden = raw.front() == '.';
    entry.name = drawn_name(raw);
    entry.raw = std::move(raw);
    if (with_details) {
      if (entry.folder) {
        entry.type = QStringLiteral("Pasta");
      } else {
        const auto size = it->file_size(stat_ec);
        entry.size = stat_ec ? 0 : static_cast<std::int64_t>(size);
        entry.type = types.of(entry.name);
      }
      const auto when = it->last_write_time(stat_ec);
      if (!stat_ec) entry.modified_ms = epoch_ms(when);
    }
    // The key is made here, once per name, so that sorting compares ready keys instead of
    // collating the texts at each comparison. It must come before the entry is moved away.
    out.keys.push_back(collator.sortKey(entry.name));
    out.entries.push_back(std::move(entry));
  }
  // A folder that fails half-way keeps what was read, with the reason.
  if (ec) out.error = folder_error(folder, ec);
  return out;
}

// The last pair of brackets counts, so "Backup (antigo) (*.dump)" gives "*.dump". Text without
// brackets is itself taken as the list of patterns. A lone "*" among others empties the list,
// since it already admits every file.
QStringList filter_patterns(const QString& filter) {
  QString inside = filter;
  const qsizetype open = filter.lastIndexOf(u'('), close = filter.lastIndexOf(u')');
  if (open >= 0 && close > open) inside = filter.mid(open + 1, close - open - 1);
  QStringList patterns = inside.split(u' ', Qt::SkipEmptyParts);
  if (patterns.contains(QStringLiteral("*"))) return {};
  return patterns;
}

std::vector<std::uint32_t> arrange_folder(const FolderListing& listing, const FolderOrder& order) {
  // Compiled once for the whole listing. The expressions are anchored, so "*.db" accepts "a.db"
  // but not "a.db.bak".
  std::vector<QRegularExpression> matchers;
  for (const QString& p : order.patterns)
    matchers.emplace_back(QRegularExpression::wildcardToRegularExpression(p),
                          QRegularExpression::CaseInsensitiveOption);
  std::vector<std::uint32_t> shown;
  shown.reserve(listing.entries.size());
  // Patterns are tried on files alone; folders stay visible under any filter so that the user can
  // still walk into them.
  for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
    const FolderEntry& e = listing.entries[i];
    if (e.hidden && !order.hidden) continue;
    if (!e.folder) {
      if (order.folders_only) continue;
      if (!matchers.empty() && std::none_of(matchers.begin(), matchers.end(), [&](const auto& m) {
            return m.match(e.name).hasMatch();
          }))
        continue;
    }
    shown.push_back(i);
  }
  const auto& entries = listing.entries;
  const auto& keys = listing.keys;
  auto by_name = [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; };
  // Negative, zero or positive, as a comparison goes. Folders all have size 0 and the type
  // "Pasta", so under those two columns they tie and fall back to the name.
  auto column = [&](std::uint32_t a, std::uint32_t b) -> int {
    switch (order.by) {
      case FolderSort::Size:
        return entries[a].size < entries[b].size ? -1 : entries[a].size > entries[b].size;
      case FolderSort::Type: return entries[a].type.compare(entries[b].type);
      case FolderSort::Modified:
        return entries[a].modified_ms < entries[b].modified_ms
                   ? -1
                   : entries[a].modified_ms > entries[b].modified_ms;
      case FolderSort::Name: break;
    }
    return keys[a].compare(keys[b]);
  };
  // Folders lead in both directions, as that test comes before `descending` is looked at. Ties are
  // ordered by name upwards even when descending: sizes 10 (b), 30 (c) and 10 (a) come out as c,
  // a, b. Entries with equal names too keep the file system's order, thanks to the stable sort.
  std::stable_sort(shown.begin(), shown.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (entries[a].folder != entries[b].folder) return entries[a].folder;
    const int c = column(a, b);
    if (c != 0) return order.descending ? c > 0 : c < 0;
    return by_name(a, b);
  });
  return shown;
}

// An empty prefix matches every name that is not hidden. The prefix is compared with the drawn
// name, and the answer holds indexes into the listing, from which the caller can reach the raw
// name.
std::vector<std::uint32_t> complete_in_folder(const FolderListing& listing, const QString& prefix,
                                              bool folders_only, std::size_t limit) {
  std::vector<std::uint32_t> found;
  const bool hidden = prefix.startsWith(u'.');
  for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
    const FolderEntry& e = listing.entries[i];
    if (folders_only && !e.folder) continue;
    if (e.hidden && !hidden) continue;
    if (e.name.startsWith(prefix, Qt::CaseInsensitive)) found.push_back(i);
  }
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    if (listing.entries[a].folder != listing.entries[b].folder) return listing.entries[a].folder;
    return listing.keys[a].compare(listing.keys[b]) < 0;
  };
  // Just the entries to be returned are put in order: with 5000 matches and a limit of 20, the
  // other 4980 are left unsorted and cut off. The minimum keeps the middle iterator inside the
  // vector when fewer match.
  const std::size_t kept = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    before);
  found.resize(kept);
  return found;
}

}  // namespace tavoln::ui
