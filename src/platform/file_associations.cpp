// Registering and removing the file associations through the desktop entry and
// mimeapps.list; every write happens only when the text changes.
#include "file_associations.h"

#include <algorithm>
#include <optional>

#include "platform/desktop_entry.h"
#include "platform/install_kind.h"
#include "platform/portable_entry.h"

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// These tables have static storage, so the spans that association_mime_types hands out stay valid
// for the whole run. Their order is the order in the entry's MimeType line.
constexpr std::string_view kDatabaseTypes[] = {"application/vnd.sqlite3", "application/x-sqlite3"};
constexpr std::string_view kSqlTypes[] = {"application/sql", "text/x-sql"};

constexpr std::string_view kEntryFolderWriteFailed =
    "Não foi possível gravar na pasta de aplicativos da área de trabalho: ";
constexpr std::string_view kEntryFolderChangeFailed =
    "Não foi possível alterar a pasta de aplicativos da área de trabalho: ";
constexpr std::string_view kMimeappsWriteFailed = "Não foi possível gravar o mimeapps.list: ";
constexpr std::string_view kMimeappsChangeFailed = "Não foi possível alterar o mimeapps.list: ";
constexpr std::string_view kNoApplicationsFolder =
    "Não foi possível achar a pasta de aplicativos da área de trabalho.";

// Returns the bare std::unexpected, which converts to whichever expected with a string error the
// calling function returns.
std::unexpected<std::string> failed(std::string_view lead, const std::string& reason) {
  return std::unexpected(std::string(lead) + reason);
}

fs::path entry_path(const DesktopSetup& setup) {
  return setup.applications / std::string(kAssociationEntryName);
}

// The strict test, for "registered": an entry with application/sql but not text/x-sql does not
// pass for SqlScript, so is_file_associated says no and registering completes it.
bool lists_all(const std::vector<std::string>& items, std::span<const std::string_view> types) {
  return std::ranges::all_of(
      types, [&](std::string_view t) { return std::ranges::find(items, t) != items.end(); });
}

// The lenient test, for "some of it is there": a single type is enough for a kind to be kept by
// kinds_types, or to be cleaned up through has_traces.
bool lists_any(const std::vector<std::string>& items, std::span<const std::string_view> types) {
  return std::ranges::any_of(
      types, [&](std::string_view t) { return std::ranges::find(items, t) != items.end(); });
}

// No entry, no MimeType key and an empty value all give the same empty list, so callers need not
// tell them apart.
std::vector<std::string> entry_mime_types(const std::optional<std::string>& entry) {
  if (!entry) return {};
  return desktop_list_items(desktop_entry_value(*entry, "MimeType").value_or(""));
}

// The types of the kinds `entry` lists (our own types only), with `added` and without
// `removed`, in the kinds' order.
std::vector<std::string> kinds_types(const std::vector<std::string>& listed,
                                     std::optional<FileAssociationKind> added,
                                     std::optional<FileAssociationKind> removed) {
  // The result is built from our tables, not copied from `listed`, so a half-listed kind comes out
  // whole and foreign types drop out. With listed {application/sql} and Database added, it holds
  // the two SQLite types followed by both SQL types.
  std::vector<std::string> out;
  for (FileAssociationKind kind : kFileAssociationKinds) {
    auto types = association_mime_types(kind);
    // An empty optional equals no kind: with `added` empty the first test is false, and with
    // `removed` empty the second is true, so only what is listed decides.
    const bool keep = kind == added || (kind != removed && lists_any(listed, types));
    if (keep) out.insert(out.end(), types.begin(), types.end());
  }
  return out;
}

// `entry` with its MimeType line holding `types`; the other lines as they were.
std::string with_mime_types(std::string_view entry, const std::vector<std::string>& types) {
  // Each type gets its own trailing semicolon, as in "application/sql;text/x-sql;".
  std::string value;
  for (const std::string& t : types) value += t + ";";
  std::string out;
  bool in_entry = false;
  while (!entry.empty()) {
    const auto nl = entry.find('\n');
    std::string_view line = entry.substr(0, nl);
    // The last line may lack its line break; then the whole rest is consumed, which ends the loop.
    entry.remove_prefix(nl == std::string_view::npos ? entry.size() : nl + 1);
    // Every group header switches this on or off, so a MimeType key in another group is copied
    // untouched.
    if (line.starts_with('[')) in_entry = line.starts_with("[Desktop Entry]");
    if (in_entry && line.starts_with("MimeType")) {
      std::string_view rest = line.substr(8);
      while (rest.starts_with(' ')) rest.remove_prefix(1);
      // Demanding "=" after optional spaces keeps longer keys that merely begin with MimeType, and
      // localized ones such as MimeType[pt], from being replaced.
      if (rest.starts_with('=')) {
        out += "MimeType=" + value + "\n";
        continue;
      }
    }
    out += line;
    // Added to each copied line, so a text that ended without a line break gains one.
    out += '\n';
  }
  return out;
}

// Whether anything of ours stands for the kind: a default line naming our entry or the
// entry listing the kind's types.
bool has_traces(const DesktopSetup& setup, FileAssociationKind kind) {
  // A file that cannot be read counts as a trace. apply_file_associations then goes on to
  // remove_file_association, which meets the failure and reports it, instead of taking the kind as
  // already gone.
  auto types = association_mime_types(kind);
  auto entry = read_desktop_file(entry_path(setup));
  if (!entry || (*entry && lists_any(entry_mime_types(*entry), types))) return true;
  auto mimeapps = read_desktop_file(setup.mimeapps);
  if (!mimeapps) return true;
  if (!*mimeapps) return false;
  // Our id counts at any place in the list here, while is_file_associated wants it first: a second
  // place still has to be removed, but does not make us the default.
  return std::ranges::any_of(types, [&](std::string_view t) {
    auto ids = default_applications(**mimeapps, t);
    return std::ranges::find(ids, kAssociationEntryName) != ids.end();
  });
}

}  // namespace

std::span<const std::string_view> association_mime_types(FileAssociationKind kind) {
  switch (kind) {
    case FileAssociationKind::Database: return kDatabaseTypes;
    case FileAssociationKind::SqlScript: return kSqlTypes;
  }
  return {};
}

bool is_file_associated(const DesktopSetup& setup, FileAssociationKind kind) {
  if (!setup.executable || setup.applications.empty() || setup.mimeapps.empty()) return false;
  // Built in the escaped form the file stores, because desktop_entry_value returns the stored text
  // without unescaping it. The plain comparison below therefore sets like against like, and an
  // entry written for an executable at another path fails it.
  auto exec = desktop_exec_value(*setup.executable, true);
  if (!exec) return false;
  auto entry = read_desktop_file(entry_path(setup));
  if (!entry || !*entry || desktop_entry_value(**entry, "Exec") != *exec) return false;
  auto types = association_mime_types(kind);
  if (!lists_all(entry_mime_types(*entry), types)) return false;
  auto mimeapps = read_desktop_file(setup.mimeapps);
  if (!mimeapps || !*mimeapps) return false;
  return std::ranges::all_of(types, [&](std::string_view t) {
    auto ids = default_applications(**mimeapps, t);
    return !ids.empty() && ids.front() == kAssociationEntryName;
  });
}

std::expected<void, std::string> register_file_association(const DesktopSetup& setup,
                                                           FileAssociationKind kind) {
  if (!setup.executable)
    return failed("Não foi possível achar este executável: ", setup.executable.error());
  if (setup.applications.empty() || setup.mimeapps.empty())
    return std::unexpected(std::string(kNoApplicationsFolder));
  const fs::path path = entry_path(setup);
  // Read before anything is written: the kinds already registered are known only from the old
  // entry, so going on after a failed read would drop them from the new one.
  auto old = read_desktop_file(path);
  if (!old) return failed(kEntryFolderWriteFailed, old.error());

  DesktopEntry entry;
  entry.name = "Tavoln";
  entry.comment = "Tavoln — cliente de banco de dados";
  entry.program = *setup.executable;
  entry.takes_file = true;
  entry.icon = setup.icon;
  // Only the kinds are carried over from the old entry; the other fields are set afresh, so an
  // entry for an earlier executable path is corrected here too.
  entry.mime_types = kinds_types(entry_mime_types(*old), kind, std::nullopt);
  // A portable copy's menu entry is its own shortcut; this one only opens files.
  entry.no_display = install_kind_of(*setup.executable) == InstallKind::Portable;
  auto text = desktop_entry_text(entry);
  if (!text) return std::unexpected(text.error());

  if (auto icon = write_brand_icon(setup); !icon)
    return failed("Não foi possível gravar o ícone do Tavoln: ", icon.error());
  // A missing entry is an empty optional, which differs from every text, so it is written as well.
  if (*old != *text) {
    if (auto wrote = write_desktop_file(path, *text); !wrote)
      return failed(kEntryFolderWriteFailed, wrote.error());
  }
  // The defaults come last, once the entry they name is in place. If this part fails,
  // is_file_associated stays false and the next apply tries again.
  auto list = read_desktop_file(setup.mimeapps);
  if (!list) return failed(kMimeappsWriteFailed, list.error());
  const std::string before = list->value_or("");
  const std::string after =
      with_default_application(before, kAssociationEntryName, association_mime_types(kind));
  if (after != before || !*list) {
    if (auto wrote = write_desktop_file(setup.mimeapps, after); !wrote)
      return failed(kMimeappsWriteFailed, wrote.error());
  }
  return {};
}

std::expected<void, std::string> remove_file_association(const DesktopSetup& setup,
                                                         FileAssociationKind kind) {
  if (setup.applications.empty() || setup.mimeapps.empty())
    return std::unexpected(std::string(kNoApplicationsFolder));
  // The default lines go before the entry, so they do not name an entry that is already deleted.
  // If the entry step then fails, the entry still lists the types and has_traces brings the next
  // apply back here. The executable is not needed, so removal works even when its path is unknown.
  auto list = read_desktop_file(setup.mimeapps);
  if (!list) return failed(kMimeappsChangeFailed, list.error());
  if (*list) {
    const std::string after =
        without_default_application(**list, kAssociationEntryName, association_mime_types(kind));
    // A list that held only our defaults was ours: it goes, as it came.
    if (after.find_first_not_of(" \t\r\n") == std::string::npos) {
      if (auto gone = delete_desktop_file(setup.mimeapps); !gone)
        return failed(kMimeappsChangeFailed, gone.error());
    } else if (after != **list) {
      if (auto wrote = write_desktop_file(setup.mimeapps, after); !wrote)
        return failed(kMimeappsChangeFailed, wrote.error());
    }
  }
  const fs::path path = entry_path(setup);
  auto entry = read_desktop_file(path);
  if (!entry) return failed(kEntryFolderChangeFailed, entry.error());
  if (!*entry) return {};
  const std::vector<std::string> listed = entry_mime_types(*entry);
  // The entry does not serve this kind, so it stays as it is for the other one.
  if (!lists_any(listed, association_mime_types(kind))) return {};
  const std::vector<std::string> left = kinds_types(listed, std::nullopt, kind);
  if (left.empty()) {
    if (auto gone = delete_desktop_file(path); !gone)
      return failed(kEntryFolderChangeFailed, gone.error());
    // The brand mark was written for the entries; the portable copy's menu entry may still
    // show it.
    std::error_code ec;
    // symlink_status looks at the shortcut itself, so a link counts as present even when its
    // target is gone, and the icon then stays.
    if (auto shortcut = portable_shortcut_path(setup);
        !shortcut || !fs::exists(fs::symlink_status(*shortcut, ec))) {
      if (auto gone = remove_brand_icon(setup); !gone)
        return failed(kEntryFolderChangeFailed, gone.error());
    }
    return {};
  }
  // Edits the stored text instead of building a new entry, so Exec and the other keys stay as they
  // were registered.
  if (auto wrote = write_desktop_file(path, with_mime_types(**entry, left)); !wrote)
    return failed(kEntryFolderChangeFailed, wrote.error());
  return {};
}

// A failure in one kind does not stop the other: its text is collected and the loop goes on. An
// empty result means both kinds are in the wanted state.
std::vector<std::string> apply_file_associations(const DesktopSetup& setup, bool database,
                                                 bool sql_script) {
  std::vector<std::string> errors;
  bool changed = false;
  for (FileAssociationKind kind : kFileAssociationKinds) {
    const bool wanted = kind == FileAssociationKind::Database ? database : sql_script;
    // A stale trace (an entry for a moved executable) is removed too, not left behind.
    const bool done = wanted ? is_file_associated(setup, kind) : !has_traces(setup, kind);
    // Skipping here keeps a run with nothing to change free of writes and of the database refresh.
    if (done) continue;
    auto result =
        wanted ? register_file_association(setup, kind) : remove_file_association(setup, kind);
    if (result) changed = true;
    else errors.push_back(std::move(result).error());
  }
  // Once for both kinds, since the refresh starts a child process and waits for it.
  if (changed) refresh_desktop_database(setup.applications);
  return errors;
}

}  // namespace tavoln::platform
