// Saving store files: generations, atomic replacement under faults and kills, failure
// notices, and setting unreadable files aside at start-up.
#include "store/save.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/background.h"
#include "platform/private_files.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/prefs.h"
#include "store/snippets.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln {
namespace {
namespace fs = std::filesystem;

// Pins how store files reach the disk and what happens when they cannot be written or read. Each
// save takes a generation number for its path, and write_store_file writes only when that number
// is still the newest. The loaders return a store whose path is unset when its file must be left
// alone, and saving such a store does nothing. Failures go to the queue behind startup_messages,
// which the tests empty with take_all. Saves may run as background jobs, so a test waits for them
// before it looks at the disk.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  ::stat(p.c_str(), &st);
  // The mask drops the file type and leaves the permission bits.
  return st.st_mode & 0777;
}

// Gives each test a new folder that is also the program's data folder, and an empty message queue.
class StoreSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("store-save");
    // This must be set before a test loads a file, because only files inside the data folder are
    // set aside.
    data_dir_.emplace("TAVOLN_DATA_DIR", dir_.string());
    // The queue is shared by the whole process, so messages left by an earlier test would upset
    // the counts.
    startup_messages().take_all();
  }
  fs::path dir_;
  // An optional, because the folder's name is known only once SetUp has run.
  std::optional<test::ScopedEnv> data_dir_;  // the files here are the program's own
};

TAVOLN_TEST_LABELS(StoreSave, threads);

TEST_F(StoreSave, OnlyTheNewestOfSeveralQueuedSavesWrites) {
  fs::path path = dir_ / "connections.json";
  std::uint64_t g1 = next_save_generation(path);
  std::uint64_t g2 = next_save_generation(path);
  std::uint64_t g3 = next_save_generation(path);
  // Numbers count up from 1 for a path not used before. Taking g3 is what makes g1 and g2 stale,
  // before any of them has written.
  EXPECT_EQ(g1, 1u);
  EXPECT_EQ(g3, 3u);
  // Jobs may run in any order; only the third one touches the disk.
  EXPECT_EQ(write_store_file(path, "third", g3), StoreWrite::Written);
  // This job runs after the newest one. If it wrote, the older contents would replace the newer.
  EXPECT_EQ(write_store_file(path, "first", g1), StoreWrite::Superseded);
  EXPECT_EQ(write_store_file(path, "second", g2), StoreWrite::Superseded);
  EXPECT_EQ(test::read_file(path), "third");
  // The temporary file sits beside the target under the same name plus .tmp, and a finished save
  // leaves none behind.
  EXPECT_FALSE(fs::exists(dir_ / "connections.json.tmp"));
  // A path nobody registered is never written.
  EXPECT_EQ(write_store_file(dir_ / "other.json", "x", 1), StoreWrite::Superseded);
  EXPECT_FALSE(fs::exists(dir_ / "other.json"));
}

TEST_F(StoreSave, BackgroundSavesEndWithTheLastContents) {
  fs::path path = dir_ / "snippets.json";
  for (int i = 0; i < 50; ++i) save_store_bytes(path, "v" + std::to_string(i));
  // Without this wait the read could find an earlier version or no file at all. How many of the 50
  // saves reach the disk is left open; only the last contents are certain.
  platform::wait_for_background();
  EXPECT_EQ(test::read_file(path), "v49");
}

TEST_F(StoreSave, MissingFoldersAreCreatedPrivately) {
  fs::path path = dir_ / "a" / "b" / "databases.json";
  ASSERT_EQ(write_store_file(path, "{}", next_save_generation(path)), StoreWrite::Written);
  EXPECT_EQ(test::read_file(path), "{}");
  // Both missing levels get the private mode, not just the innermost one.
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(StoreSave, FailedTemporaryWriteKeepsTheOldFileAndIsReportedOnce) {
  fs::path path = dir_ / "connections.json";
  test::write_file(path, "old contents");
  fs::create_directory(dir_ / "connections.json.tmp");  // the temporary file cannot be opened
  EXPECT_EQ(write_store_file(path, "new", next_save_generation(path)), StoreWrite::Failed);
  EXPECT_EQ(write_store_file(path, "newer", next_save_generation(path)), StoreWrite::Failed);
  // The failure comes at the temporary file, before the target is touched, so the old contents are
  // still whole.
  EXPECT_EQ(test::read_file(path), "old contents");
  // Two failures in a row for one file leave one message, so repeated saves to a full or broken
  // disk do not flood the user.
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0],
      "Não foi possível gravar connections.json (é uma pasta, não um arquivo). O arquivo anterior foi "
      "mantido; as mudanças feitas agora ficam só na memória e se perdem quando o app for fechado.");
  // Once a write works again, a later failure is worth saying again.
  fs::remove(dir_ / "connections.json.tmp");
  EXPECT_EQ(write_store_file(path, "ok", next_save_generation(path)), StoreWrite::Written);
  fs::create_directory(dir_ / "connections.json.tmp");
  EXPECT_EQ(write_store_file(path, "again", next_save_generation(path)), StoreWrite::Failed);
  // The queue was emptied above, so this one message belongs to the failure that followed the
  // successful write.
  EXPECT_EQ(startup_messages().take_all().size(), 1u);
  EXPECT_EQ(test::read_file(path), "ok");
}

TEST_F(StoreSave, ListenerHearsEveryQueuedMessage) {
  int heard = 0;
  // The listener gets no text, just a call for each push; the messages stay in the queue until
  // they are taken.
  startup_messages().set_listener([&] { ++heard; });
  startup_messages().push("a");
  startup_messages().push("b");
  // The listener refers to a local variable, so it has to be removed before the test returns.
  startup_messages().set_listener(nullptr);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(startup_messages().take_all(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(startup_messages().take_all().empty());
}

// Whole seconds since the epoch, the unit used in the names of the backups.
std::int64_t now_secs() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(StoreSave, GarbageFileIsSetAsideAndTheStoreStartsEmpty) {
  fs::path path = dir_ / "connections.json";
  test::write_file(path, "{\"saved\": [");  // torn in the middle of a save
  // The backup's name holds the second in which it was made. The clock can tick during the load,
  // so both ends are noted and each second between them is tried below.
  std::int64_t before = now_secs();
  ConnectionStore store = load_connection_store(path);
  std::int64_t after = now_secs();
  EXPECT_TRUE(store.saved.empty());
  // The path stays set because the unreadable file has been moved away, so later saves may write
  // under that name.
  ASSERT_EQ(store.path, path);
  EXPECT_FALSE(fs::exists(path));
  fs::path backup;
  for (std::int64_t s = before; s <= after; ++s) {
    if (fs::exists(dir_ / fmt::format("connections.{}.bak", s)))
      backup = dir_ / fmt::format("connections.{}.bak", s);
  }
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(test::read_file(backup), "{\"saved\": [");
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  // The text `{"saved": [` is 11 characters long, which gives the column in the message.
  EXPECT_EQ(
      messages[0],
      fmt::format(
          "Não foi possível ler connections.json (o arquivo acaba antes de fechar "
          "uma lista (\"]\") (linha 1, coluna 11)). Ele foi guardado como {} e o app começou sem ele.",
          backup.filename().string()));
  // The next save writes a fresh file where the old one was.
  save_connection_store(store);
  platform::wait_for_background();
  EXPECT_EQ(test::read_file(path), test::golden("store/connections-empty.json"));
}

TEST_F(StoreSave, EveryStoreFileSetsAsideWhatItCannotRead) {
  // This is valid JSON without the required `databases` field, while the next file is not UTF-8.
  // Both kinds of failure are set aside in the same way.
  test::write_file(dir_ / "databases.json", "{}");
  test::write_file(dir_ / "snippets.json", "\xff\xfe{}");
  DbPrefsStore prefs = load_db_prefs(dir_ / "databases.json");
  SnippetStore snippets = load_snippets(dir_ / "snippets.json");
  EXPECT_TRUE(prefs.path.has_value());
  EXPECT_TRUE(snippets.path.has_value());
  auto messages = startup_messages().take_all();
  // The messages come in the order of the two loads. They are compared by their beginning, because
  // the rest contains the time in the backup's name.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].starts_with(
      "Não foi possível ler databases.json (falta o campo \"databases\" (linha 1, coluna 2)). "
      "Ele foi guardado como databases."));
  EXPECT_TRUE(messages[1].starts_with(
      "Não foi possível ler snippets.json (o texto do arquivo não está em UTF-8)."));
}

TEST_F(StoreSave, MissingOrByteOrderMarkedFilesAreNotSetAside) {
  // A missing file is no error: the store starts empty, keeps its path so that it can be saved,
  // and no message is queued.
  SnippetStore none = load_snippets(dir_ / "snippets.json");
  EXPECT_EQ(none.path, dir_ / "snippets.json");
  // Both marks are removed before parsing, so the file reads normally.
  test::write_file(dir_ / "connections.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"collapsed\": [\"x\"]}");
  ConnectionStore store = load_connection_store(dir_ / "connections.json");
  EXPECT_EQ(store.collapsed, std::vector<std::string>{"x"});
  EXPECT_TRUE(startup_messages().take_all().empty());
}

TEST_F(StoreSave, WhenTheBackupCannotBeMadeTheFileIsLeftAloneAllRun) {
  fs::path path = dir_ / "snippets.json";
  test::write_file(path, "garbage");
  // Occupy every backup name the clock can give during the test with a non-empty folder.
  std::int64_t now = now_secs();
  // This covers 32 seconds, from one before now to 30 after, so the load must happen within that
  // time. A file cannot be renamed over a folder, which is what makes each of these names
  // unusable.
  for (std::int64_t s = now - 1; s <= now + 30; ++s) {
    fs::create_directories(dir_ / fmt::format("snippets.{}.bak", s) / "x");
  }
  SnippetStore store = load_snippets(path);
  EXPECT_FALSE(store.path.has_value());
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(
      "Não foi possível ler snippets.json (esperava-se um valor (linha 1, coluna 1)) nem guardar "
      "uma cópia dele ("))
      << messages[0];
  EXPECT_TRUE(messages[0].ends_with(
      "). Para não perder o que há nele, nada será gravado nesse arquivo até o app ser "
      "aberto de novo."));
  // The store started empty, so saving it would replace the contents that could not be backed up.
  // With no path set the save has to do nothing.
  store.snippets.push_back({1, "a", "b", 0});
  save_snippets(store);
  platform::wait_for_background();
  EXPECT_EQ(test::read_file(path), "garbage");
}

TEST_F(StoreSave, LinkPlantedAtTheTemporaryPathLeavesItsTargetAlone) {
  fs::path path = dir_ / "connections.json";
  fs::path victim = dir_ / "victim";
  test::write_file(victim, "someone else's file");
  fs::create_symlink(victim, dir_ / "connections.json.tmp");
  // Opening the temporary path through the link would overwrite the victim, so the link must not
  // be followed.
  ASSERT_EQ(write_store_file(path, "{}", next_save_generation(path)), StoreWrite::Written);
  EXPECT_EQ(test::read_file(victim), "someone else's file");
  // If the link itself were renamed into place, the store file would be a link to the victim; a
  // regular file must stand there instead.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(test::read_file(path), "{}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_TRUE(startup_messages().take_all().empty());
}

TEST_F(StoreSave, FolderOthersCanWriteIsRefusedWithOneMessage) {
  fs::path folder = dir_ / "Tavoln";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  fs::path connections = folder / "connections.json";
  fs::path snippets = folder / "snippets.json";
  EXPECT_EQ(write_store_file(connections, "{}", next_save_generation(connections)),
            StoreWrite::Failed);
  EXPECT_EQ(write_store_file(snippets, "{}", next_save_generation(snippets)), StoreWrite::Failed);
  // The history has its own way of writing and its own wait, and it must refuse the folder too.
  QueryHistory history(folder / "history.jsonl");
  record_history_run(history, HistoryItem{"a", "select 1", 1, 1, HistoryOutcome::Ok, "", 1});
  wait_for_history_jobs();
  // Not even a temporary file may be left in the folder.
  EXPECT_TRUE(fs::is_empty(folder));
  auto messages = startup_messages().take_all();
  // Three refused writes give one message, because the fault lies in the folder they share and not
  // in a single file.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0],
      "A pasta de dados " + folder.string() +
          " pode ser alterada por outros usuários, então nada será gravado nela: as mudanças feitas "
          "agora ficam só na memória e se perdem quando o app for fechado. Deixe a pasta só com o "
          "seu usuário (chmod 700) e abra o app de novo.");
  // Once the folder is private again, saves go through.
  ::chmod(folder.c_str(), 0700);
  // The folder is checked again at each write, so an earlier refusal does not last once the mode
  // is corrected.
  EXPECT_EQ(write_store_file(connections, "{}", next_save_generation(connections)),
            StoreWrite::Written);
  EXPECT_TRUE(startup_messages().take_all().empty());
}

// Setting aside renames, so it is done only to what the program keeps in its data folder:
// as root, a device node at the name would otherwise be moved.
TEST_F(StoreSave, OnlyARegularFileOfTheDataFolderIsSetAside) {
  const fs::path outside = test::fresh_temp_dir("store-save-outside");
  // The contents are valid for a snippet store, so a loader that followed the link would succeed
  // without a message and the count below would fail.
  test::write_file(outside / "victim", "{\"snippets\": []}");
  // Each case creates an entry at its path and says which reason the message must give and whether
  // the entry is moved away.
  struct Case {
    const char* what;
    fs::path path;
    // A plain function pointer, so the lambdas cannot capture and get both paths as arguments.
    void (*plant)(const fs::path& path, const fs::path& outside);
    std::string reason;
    bool set_aside;
  };
  // Opening a FIFO for reading normally blocks until a writer appears, so its type has to be
  // recognised without waiting on it.
  const Case cases[] = {
      {"a FIFO", dir_ / "fifo.json",
       [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); },
       "não é um arquivo comum", false},
      {"a link to a file outside", dir_ / "link.json",
       [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "victim", p); },
       "não é um arquivo comum", false},
      {"a folder", dir_ / "folder.json",
       [](const fs::path& p, const fs::path&) { fs::create_directories(p / "x"); },
       "é uma pasta, não um arquivo", false},
      {"a file outside the data folder", outside / "outside.json",
       [](const fs::path& p, const fs::path&) { test::write_file(p, "garbage"); },
       "esperava-se um valor (linha 1, coluna 1)", false},
      {"a file in a folder of the data folder", dir_ / "sub" / "sub.json",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p.parent_path());
         test::write_file(p, "garbage");
       },
       "esperava-se um valor (linha 1, coluna 1)", true},
      {"a file past the size limit", dir_ / "large.json",
       [](const fs::path& p, const fs::path&) {
         test::write_file(p, "{\"snippets\": []}");
         // The file grows to one byte past the limit, and the added bytes read as zeros. It begins
         // with valid JSON, yet the reason must be the size and not a parse error.
         fs::resize_file(p, kStoreFileMaxBytes + 1);
       },
       "tem mais de 8 MiB, o limite desse arquivo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(c.path, outside);
    // symlink_status describes the link itself instead of what it points to, so a link replaced by
    // a regular file would be noticed.
    const fs::file_type before = fs::symlink_status(c.path).type();
    SnippetStore store = load_snippets(c.path);
    auto messages = startup_messages().take_all();
    ASSERT_EQ(messages.size(), 1u);
    if (c.set_aside) {
      EXPECT_EQ(store.path, c.path);
      EXPECT_TRUE(messages[0].starts_with(
          fmt::format("Não foi possível ler {} ({}). Ele foi guardado como ",
                      c.path.filename().string(), c.reason)))
          << messages[0];
      // The original name must be free, including of a dangling link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
      continue;
    }
    // This message gives the full path, unlike the one for a file that was set aside, which gives
    // just the file name.
    EXPECT_EQ(messages[0],
              fmt::format("Não foi possível ler {} ({}). Como não é um arquivo comum da pasta de "
                          "dados, ele foi deixado onde está e nada será gravado nele até o app "
                          "ser aberto de novo.",
                          c.path.string(), c.reason));
    EXPECT_FALSE(store.path.has_value());
    // Nothing is written there this run.
    store.snippets.push_back({1, "a", "b", 0});
    save_snippets(store);
    platform::wait_for_background();
    EXPECT_EQ(fs::symlink_status(c.path).type(), before);
  }
  EXPECT_EQ(test::read_file(outside / "victim"), "{\"snippets\": []}");
  // Its type would be the same after an overwrite, so the contents are checked as well.
  EXPECT_EQ(test::read_file(outside / "outside.json"), "garbage");
  std::size_t backups = 0;
  // The search goes into subfolders because one of the backups is made beside its file in `sub`.
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    backups += e.path().extension() == ".bak";
  for (const auto& e : fs::directory_iterator(outside)) backups += e.path().extension() == ".bak";
  EXPECT_EQ(backups, 2u);  // the two regular files of the data folder
  EXPECT_TRUE(startup_messages().take_all().empty());
}

// Kills a process that keeps replacing the file, at random moments: the file must always
// hold one complete version. Every other round waits for one finished replacement first, so
// the kills also land after saves however slow the machine (or a sanitizer) makes them.
TEST_F(StoreSave, KilledMidSaveLeavesTheOldOrTheNewFileNeverAMix) {
  fs::path path = dir_ / "databases.json";
  // The two versions differ in letter and in length, so a truncated or mixed file equals neither.
  const std::string a(200000, 'a');
  const std::string b(300000, 'b');
  test::write_file(path, a);
  // The fixed seed repeats the same delays on each run, though the point a kill hits still depends
  // on scheduling.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int changed = 0;
  for (int round = 0; round < 300; ++round) {
    std::string before = test::read_file(path);
    // The child sends one byte through this pipe after each replacement, which tells the parent
    // that a save has finished.
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(done[0]);
      // The child loops until it is killed and never returns into the test framework. Its first
      // replacement writes the version that is not in the file, so a single finished save already
      // changes it, and the versions then alternate.
      for (int i = 0;; ++i) {
        (void)platform::replace_file_atomically(path, dir_ / "databases.json.tmp",
                                                before == b ? (i % 2 ? b : a) : (i % 2 ? a : b));
        (void)::write(done[1], "x", 1);
      }
    }
    ::close(done[1]);
    char byte = 0;
    if (round % 2 == 0) {
      // The parent has closed its own writing end, so if the child ends early the read returns 0
      // and the test fails instead of hanging.
      ASSERT_EQ(::read(done[0], &byte, 1), 1);
    }
    // Up to 4 ms pass before the kill, so it can land at different stages of a replacement.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    // The child must be gone before the file is read, or it could still be replacing it. The wait
    // also keeps 300 rounds from leaving 300 zombie processes.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(done[0]);
    std::string after = test::read_file(path);
    ASSERT_TRUE(after == a || after == b) << "round " << round << ": " << after.size() << " bytes";
    if (after != before) ++changed;
  }
  // Without this the test would also pass if no replacement ever took effect and the file kept its
  // first contents.
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace tavoln
