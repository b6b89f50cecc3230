// Query history: merging, per-connection limits, the line format, replay and compaction,
// and the ordering of the file jobs.
#include "store/history.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/save.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln {
namespace {
namespace fs = std::filesystem;

// Exercises the query history from merging in memory, through its one-JSON-object-per-line file,
// to the background jobs that append to and rewrite that file. A run enters through push, or
// through record_history_run, which also schedules an append; load_history replays the lines by
// the same merge rules. File work is asynchronous, so tests call wait_for_history_jobs before they
// look at the disk. Failures arrive in the shared startup_messages list, which tests empty before
// the step they want to observe. This helper fixes the duration at 5 and the outcome at Ok, so
// items differ only by its arguments.
HistoryItem item(std::string db, std::string sql, std::uint64_t at = 0, std::uint32_t runs = 1) {
  return HistoryItem{std::move(db), std::move(sql), at, 5, HistoryOutcome::Ok, "", runs};
}

// Lists the items as "db:sql" from oldest to newest, so one comparison covers content and order.
std::vector<std::string> sqls(const QueryHistory& h) {
  std::vector<std::string> out;
  for (const HistoryItem& i : h.items()) out.push_back(i.db + ":" + i.sql);
  return out;
}

TAVOLN_TEST_LABELS(HistoryPush, threads);

TEST(HistoryPush, TrimmedEqualStatementMergesIntoTheNewestItemOfItsConnection) {
  QueryHistory h;
  h.push(item("a", "select 1", 10));
  // Texts are compared trimmed, but the merged item takes over the newer run's text, time and
  // outcome as given. Only the run counts are added.
  HistoryItem merged =
      h.push(HistoryItem{"a", "  select 1\n", 20, 7, HistoryOutcome::Error, "falhou", 1});
  EXPECT_EQ(merged.runs, 2u);
  EXPECT_EQ(merged.sql, "  select 1\n");
  EXPECT_EQ(merged.at, 20u);
  EXPECT_EQ(merged.outcome, HistoryOutcome::Error);
  EXPECT_EQ(h.size(), 1u);

  h.push(item("b", "select 1"));  // another connection: its own item
  h.push(item("a", "select 2"));
  h.push(item("a", "select 1"));  // not the newest of "a": a new item
  EXPECT_EQ(sqls(h),
            (std::vector<std::string>{"a:  select 1\n", "b:select 1", "a:select 2", "a:select 1"}));
}

TEST(HistoryPush, MergedItemMovesToTheEndAndRunsSaturate) {
  QueryHistory h;
  // This count is 5 below the u32 maximum, so adding 10 would wrap around to 4 if the sum did not
  // stop at 4294967295.
  h.push(item("a", "x", 0, 4294967290u));
  h.push(item("b", "y"));
  HistoryItem m = h.push(item("a", "x", 0, 10));
  EXPECT_EQ(m.runs, 4294967295u);
  // Merging moved "a" behind "b", although it was pushed first. Being newest within its own
  // connection was enough to merge.
  EXPECT_EQ(sqls(h), (std::vector<std::string>{"b:y", "a:x"}));
  EXPECT_EQ(h.push(item("a", "x", 0, 0)).runs, 4294967295u);
  QueryHistory z;
  z.push(item("a", "x"));
  EXPECT_EQ(z.push(item("a", "x", 0, 0)).runs, 2u);  // a count of 0 counts as one run
}

TEST(HistoryPush, The501stItemOfAConnectionPrunesOnlyThatConnection) {
  QueryHistory h;
  h.push(item("other", "keep me"));
  // Fills "a" exactly to its limit with q0 to q499. With the two items of "other" that makes 502.
  for (int i = 0; i < 500; ++i) h.push(item("a", fmt::format("q{}", i)));
  h.push(item("other", "keep me too"));
  EXPECT_EQ(h.size(), 502u);
  // q500 is item 501 of "a", so q0 is dropped and the total stays at 502.
  h.push(item("a", "q500"));
  EXPECT_EQ(h.size(), 502u);
  auto a = h.items_of("a");
  ASSERT_EQ(a.size(), 500u);
  // items_of lists the newest first, the reverse of items().
  EXPECT_EQ(a.front()->sql, "q500");
  EXPECT_EQ(a.back()->sql, "q1");
  EXPECT_EQ(h.items_of("other").size(), 2u);
  // The oldest item of all belongs to "other" and stays: the limit counts per connection, not over
  // the whole list.
  EXPECT_EQ(h.items().front().sql, "keep me");
}

TEST(HistoryLine, GoldenLinesWriteAndReadExactly) {
  // The first statement holds a quote, a newline, a tab and a backslash, which must be escaped for
  // an item to stay on one line. The second has zero times and the largest run count.
  std::vector<HistoryItem> items = {
      {"postgres://ana@db:5432/vendas", "select \"a\"\nfrom t\twhere x = '\\'", 1700000000, 12,
       HistoryOutcome::Error, "erro: \"x\"", 1},
      {"/home/ana/notas.db", "select 1", 0, 0, HistoryOutcome::Cancelled, "", 4294967295u}};
  std::string text;
  for (const HistoryItem& i : items) text += history_item_to_json(i).value() + "\n";
  EXPECT_EQ(text, test::golden("store/history.jsonl"));
  HistoryReplay replay = replay_history_text(text, std::nullopt);
  EXPECT_EQ(std::vector<HistoryItem>(replay.history.items().begin(), replay.history.items().end()),
            items);
}

TEST(HistoryLine, BadLinesAreSkippedAndTheRestRead) {
  // Three lines are good: one ending in CRLF, one with an unknown member and trailing spaces, and
  // the last without a newline. The others fail for a byte order mark, an empty line, an outcome
  // in the wrong case, a repeated key, an absent `ms`, a negative time and a torn object.
  std::string text =
      "\xEF\xBB\xBF{\"db\":\"a\",\"sql\":\"bom\",\"at\":1,\"ms\":1,\"outcome\":\"ok\"}\n"
      "{\"db\":\"a\",\"sql\":\"s1\",\"at\":1,\"ms\":1,\"outcome\":\"ok\"}\r\n"
      "\n"
      "{\"db\":\"a\",\"sql\":\"bad outcome\",\"at\":1,\"ms\":1,\"outcome\":\"OK\"}\n"
      "{\"db\":\"a\",\"sql\":\"twice\",\"sql\":\"x\",\"at\":1,\"ms\":1,\"outcome\":\"ok\"}\n"
      "{\"db\":\"a\",\"sql\":\"no ms\",\"at\":1,\"outcome\":\"ok\"}\n"
      "{\"db\":\"a\",\"sql\":\"neg\",\"at\":-1,\"ms\":1,\"outcome\":\"ok\"}\n"
      "{\"db\":\"a\",\"sql\":\"torn\",\"at\":1,\"ms\n"
      "{\"db\":\"a\",\"sql\":\"s2\",\"at\":1,\"ms\":1,\"outcome\":\"error\",\"extra\":[1],\"summary\":\"x\",\"runs\":3}   \n"
      "{\"db\":\"a\",\"sql\":\"last\",\"at\":1,\"ms\":1,\"outcome\":\"cancelled\"}";
  HistoryReplay replay = replay_history_text(text, std::nullopt);
  EXPECT_EQ(sqls(replay.history), (std::vector<std::string>{"a:s1", "a:s2", "a:last"}));
  // Counts only the lines that gave an item; skipped ones are left out.
  EXPECT_EQ(replay.lines_read, 3u);
  const HistoryItem& s1 = replay.history.items().front();
  // `summary` and `runs` may be absent and then read as empty and 1.
  EXPECT_EQ(s1.summary, "");
  EXPECT_EQ(s1.runs, 1u);
  EXPECT_EQ(std::next(replay.history.items().begin())->runs, 3u);
}

// Gives connections * (distinct + doubled) lines. The copies must be adjacent to merge on replay,
// and `distinct` must stay within 500 or pruning would change the number of items.
std::string repeated_log(int connections, int distinct, int doubled) {
  // Per connection: `distinct` statements, the first `doubled` of them on two lines in a row.
  std::string text;
  for (int c = 0; c < connections; ++c) {
    for (int s = 0; s < distinct; ++s) {
      std::string line =
          history_item_to_json(item(fmt::format("c{}", c), fmt::format("q{}", s))).value() + "\n";
      text += line;
      if (s < doubled) text += line;
    }
  }
  return text;
}

TEST(HistoryReplay, CompactionOnlyWhenMoreThan500LinesBeyondTheItemsKept) {
  // 1200 lines less 600 items is 600 beyond what is kept, which is over 500.
  HistoryReplay many =
      replay_history_text(repeated_log(2, 300, 300), std::nullopt);  // 1200 lines, 600 items
  EXPECT_EQ(many.lines_read, 1200u);
  EXPECT_EQ(many.history.size(), 600u);
  EXPECT_TRUE(many.needs_compaction);
  // 1200 less 700 is exactly 500, and the limit itself does not yet call for compaction.
  HistoryReplay fewer =
      replay_history_text(repeated_log(2, 350, 250), std::nullopt);  // 1200 lines, 700 items
  EXPECT_EQ(fewer.lines_read, 1200u);
  EXPECT_EQ(fewer.history.size(), 700u);
  EXPECT_FALSE(fewer.needs_compaction);
}

class HistoryFile : public ::testing::Test {
 protected:
  // Each test starts in a fresh folder. TAVOLN_DATA_DIR is pointed at that folder before any
  // history is loaded, so the file counts as one in the data folder.
  void SetUp() override {
    path_ = test::fresh_temp_dir("history") / "history.jsonl";
    data_dir_.emplace("TAVOLN_DATA_DIR", path_.parent_path().string());
  }
  fs::path path_;
  // Optional because the folder to pass is only known once SetUp has made it.
  std::optional<test::ScopedEnv> data_dir_;  // the file is the program's own
};

TAVOLN_TEST_LABELS(HistoryFile, threads);

TEST_F(HistoryFile, StartUpCompactsAFileOfRepeatedLines) {
  std::string line = history_item_to_json(item("a", "select 1")).value() + "\n";
  std::string text;
  // 700 equal lines merge into one item, so 699 lines are surplus and the load schedules a
  // rewrite.
  for (int i = 0; i < 700; ++i) text += line;
  test::write_file(path_, text);
  QueryHistory h = load_history(path_);
  wait_for_history_jobs();
  ASSERT_EQ(h.size(), 1u);
  // The runs of the merged lines add up, so the single line left in the file still stands for 700
  // runs.
  EXPECT_EQ(h.items().front().runs, 700u);
  EXPECT_EQ(test::read_file(path_), history_item_to_json(h.items().front()).value() + "\n");
  // The new content is written beside the file first; a finished rewrite leaves no such temporary
  // file behind.
  EXPECT_FALSE(fs::exists(path_.string() + ".tmp"));
}

TEST_F(HistoryFile, AppendedRunsReplayToTheSameCountsAsInMemory) {
  QueryHistory h(path_);
  // Each appended line must carry the count of its own run, not the merged total. With totals 1, 2
  // and 3 on the lines, replay would add them up to 6 instead of 3.
  for (int i = 0; i < 3; ++i) record_history_run(h, item("a", "select 1"));
  record_history_run(h, item("a", "select 2"));
  HistoryItem stored = record_history_run(h, item("a", " select 2 "));
  EXPECT_EQ(stored.runs, 2u);
  wait_for_history_jobs();
  QueryHistory again = load_history(path_);
  wait_for_history_jobs();
  EXPECT_EQ(std::vector<HistoryItem>(again.items().begin(), again.items().end()),
            std::vector<HistoryItem>(h.items().begin(), h.items().end()));
  EXPECT_EQ(again.items().front().runs, 3u);
}

TEST_F(HistoryFile, AppendsScheduledAroundAClearNeverBringTheClearedConnectionBack) {
  QueryHistory h(path_);
  // These appends may still be waiting when the clear is requested. File jobs have to take effect
  // in the order they were scheduled, or a late append would bring "gone" back after the rewrite.
  for (int i = 0; i < 300; ++i) record_history_run(h, item("gone", fmt::format("q{}", i)));
  record_history_run(h, item("kept", "before"));
  clear_connection_history(h, "gone");
  for (int i = 0; i < 50; ++i) record_history_run(h, item("kept", fmt::format("after{}", i)));
  wait_for_history_jobs();
  QueryHistory again = load_history(path_);
  wait_for_history_jobs();
  EXPECT_TRUE(again.items_of("gone").empty());
  // One run before the clear and 50 after it: the rewrite must not drop appends scheduled later
  // either.
  EXPECT_EQ(again.items_of("kept").size(), 51u);
}

TEST_F(HistoryFile, RunsAndClearsDuringTheReplayEndAsAfterIt) {
  // What a tab does while start-up's replay still runs ends, in memory and in the file, as
  // if it had been done after the replay.
  struct Op {
    bool clear;
    std::string db, sql;
  };
  struct Case {
    const char* name;
    int lines;  // of the file, over "a" and "b"
    std::vector<Op> ops;
  };
  // Lines alternate between "b" and "a", so with 40 lines the last is "q 39" of "a", and running
  // it again merges. With 2200 lines each connection has 1100 that never repeat in a row. The
  // limit cuts them to 500 each, which leaves 1200 surplus lines and so asks for compaction.
  const std::vector<Case> cases = {
      {"run merging into a replayed item", 40, {{false, "a", "q 39"}, {false, "b", "novo"}}},
      {"clear of a replayed connection", 40, {{false, "b", "antes"}, {true, "a", ""}}},
      {"run after a clear", 40, {{true, "b", ""}, {false, "b", "depois"}}},
      {"compacting replay", 2200, {{false, "a", "q 1"}, {false, "a", "q 1"}}},
      {"compacting replay and a clear", 2200, {{true, "a", ""}, {false, "a", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    std::string text;
    for (int i = 0; i < c.lines; ++i)
      text += *history_item_to_json(item(i % 2 ? "a" : "b", fmt::format("q {}", i % 60), i)) + "\n";
    test::write_file(path_, text);
    // The reference takes the simple order: replay the whole text first, then apply the
    // operations.
    QueryHistory expected = replay_history_text(text, std::nullopt).history;

    // The qualified name is needed because inside this test plain HistoryFile means the fixture
    // class.
    tavoln::HistoryFile file = read_history_file(path_);
    QueryHistory h(file.path);
    // From here to finish_loading, runs and clears reach a history that does not hold the replayed
    // items yet. A clear must therefore also apply to items that arrive later.
    h.start_loading();
    for (const Op& op : c.ops) {
      if (op.clear) {
        clear_connection_history(h, op.db);
        expected.clear_connection(op.db);
      } else {
        record_history_run(h, item(op.db, op.sql, 9000));
        expected.push(item(op.db, op.sql, 9000));
      }
    }
    EXPECT_TRUE(h.loading());
    // The replay is made after the operations to act as a slow start-up. Its compaction request is
    // handed on with the items, so the history can settle the file together with the operations
    // done meanwhile.
    HistoryReplay replay = replay_history_file_only(std::move(file));
    h.finish_loading(std::move(replay.history), replay.needs_compaction);
    EXPECT_FALSE(h.loading());
    const std::vector<HistoryItem> want(expected.items().begin(), expected.items().end());
    EXPECT_EQ(std::vector<HistoryItem>(h.items().begin(), h.items().end()), want);
    wait_for_history_jobs();
    // Loading again shows that the file, and not just the memory, ended in the expected state.
    QueryHistory again = load_history(path_);
    wait_for_history_jobs();
    EXPECT_EQ(std::vector<HistoryItem>(again.items().begin(), again.items().end()), want);
  }
}

// A file with no readable line gives an empty history, but the path is kept and the load leaves
// the bytes as they are.
TEST_F(HistoryFile, UnreadableFileStartsEmptyAndIsKept) {
  test::write_file(path_, "\xff\xfe garbage");
  QueryHistory h = load_history(path_);
  EXPECT_EQ(h.size(), 0u);
  EXPECT_EQ(h.path(), path_);
  EXPECT_EQ(test::read_file(path_), "\xff\xfe garbage");
  // Neither the file nor its folder exists. The path is still kept, and the first recorded run
  // creates both.
  QueryHistory missing = load_history(path_.parent_path() / "none" / "history.jsonl");
  EXPECT_TRUE(missing.path().has_value());
  record_history_run(missing, item("a", "x"));
  wait_for_history_jobs();
  EXPECT_TRUE(fs::exists(path_.parent_path() / "none" / "history.jsonl"));
}

TEST_F(HistoryFile, FailedRewriteKeepsTheOldFileAndIsReportedOnce) {
  QueryHistory h(path_);
  record_history_run(h, item("a", "x"));
  wait_for_history_jobs();
  std::string before = test::read_file(path_);
  // Empties the shared list, so the count below covers this test's own messages.
  startup_messages().take_all();
  // A folder under the temporary file's name makes the rewrite fail before the real file is
  // touched.
  fs::create_directory(path_.string() + ".tmp");
  clear_connection_history(h, "a");
  // The clear has already asked for a rewrite, so this makes a second attempt that fails; still
  // just one message is expected.
  rewrite_history_file(h);
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(path_), before);
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(
      "Não foi possível gravar history.jsonl (é uma pasta, não um arquivo)."));
  fs::remove(path_.string() + ".tmp");
  // With the obstacle gone the same call succeeds. The history was cleared in memory, so the file
  // becomes empty.
  rewrite_history_file(h);
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(path_), "");
  EXPECT_TRUE(startup_messages().take_all().empty());
}

// Finds set-aside copies by their extension, since their full names are not fixed.
std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".bak") out.push_back(e.path());
  }
  return out;
}

TEST_F(HistoryFile, OneInvalidByteSpoilsOnlyItsLineAndAClearKeepsItAside) {
  std::string a1 = history_item_to_json(item("a", "select 1")).value() + "\n";
  // The byte 0xFF is invalid UTF-8 and spoils this line alone; the lines around it are still read.
  std::string bad =
      "{\"db\":\"b\",\"sql\":\"select '\xff'\",\"at\":1,\"ms\":1,\"outcome\":\"ok\"}\n";
  std::string a2 = history_item_to_json(item("a", "select 2")).value() + "\n";
  std::string c1 = history_item_to_json(item("c", "select 3")).value() + "\n";
  const std::string text = a1 + bad + a2 + c1;
  test::write_file(path_, text);
  startup_messages().take_all();
  QueryHistory h = load_history(path_);
  wait_for_history_jobs();
  EXPECT_EQ(sqls(h), (std::vector<std::string>{"a:select 1", "a:select 2", "c:select 3"}));
  EXPECT_EQ(h.unread_lines(), 1u);
  EXPECT_TRUE(backups_in(path_.parent_path()).empty());  // reading alone sets nothing aside
  EXPECT_TRUE(startup_messages().take_all().empty());

  // The clear rewrites the file from memory, which lacks the unread line. The old file is
  // therefore copied aside first, complete with the items being cleared.
  clear_connection_history(h, "c");
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(path_), a1 + a2);
  auto backups = backups_in(path_.parent_path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(test::read_file(backups[0]), text);
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Não foi possível ler 1 linha de history.jsonl. Ele foi guardado como " +
                             backups[0].filename().string() +
                             " antes de ser gravado de novo sem ela.");
  // The new file holds only what was read: the next clear sets nothing more aside.
  clear_connection_history(h, "a");
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(path_), "");
  EXPECT_EQ(backups_in(path_.parent_path()).size(), 1u);
  EXPECT_TRUE(startup_messages().take_all().empty());
}

TEST_F(HistoryFile, OnlyARegularFileIsSetAsideAtStartUp) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*plant)(const fs::path& path, const fs::path& victim);
    const char* reason;
    bool set_aside;
  };
  // Opening a FIFO for reading normally waits for a writer, so a loader that did so would hang
  // here. The large file starts with a valid line and is one byte over the limit; its history must
  // still come up empty, so no part of it is read.
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p, const fs::path&) { ::mkfifo(p.c_str(), 0600); },
       "não é um arquivo comum", false},
      {"a symbolic link", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); },
       "não é um arquivo comum", false},
      {"an oversized file",
       [](const fs::path& p, const fs::path&) {
         test::write_file(p, history_item_to_json(item("a", "x")).value() + "\n");
         fs::resize_file(p, kHistoryFileMaxBytes + 1);
       },
       "tem mais de 32 MiB, o limite desse arquivo", true},
  };
  const fs::path victim = path_.parent_path() / "victim";
  const std::string victim_text = history_item_to_json(item("v", "victim")).value() + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies left by an earlier case would upset the counts below.
    for (const fs::path& b : backups_in(path_.parent_path())) fs::remove(b);
    test::write_file(victim, victim_text);
    startup_messages().take_all();
    c.plant(path_, victim);
    // symlink_status looks at the link itself, not at its target, so a link replaced by a regular
    // file would be noticed.
    const fs::file_type planted = fs::symlink_status(path_).type();
    QueryHistory h = load_history(path_);
    EXPECT_EQ(h.size(), 0u);
    auto messages = startup_messages().take_all();
    ASSERT_EQ(messages.size(), 1u);
    // Recording a run tests what the load decided: a history without a path must write nothing,
    // while one whose file was set aside starts a new file.
    record_history_run(h, item("a", "select 1"));
    wait_for_history_jobs();
    // The link's target must be untouched both by the load and by the recorded run.
    EXPECT_EQ(test::read_file(victim), victim_text);
    if (c.set_aside) {
      EXPECT_EQ(h.path(), path_);
      EXPECT_TRUE(messages[0].starts_with(
          fmt::format("Não foi possível ler history.jsonl ({}). Ele foi guardado como ", c.reason)))
          << messages[0];
      EXPECT_EQ(backups_in(path_.parent_path()).size(), 1u);
      // Runs go to a fresh file.
      EXPECT_EQ(test::read_file(path_), history_item_to_json(item("a", "select 1")).value() + "\n");
    } else {
      // Left where it is, and nothing is written to it this run.
      EXPECT_FALSE(h.path().has_value());
      EXPECT_EQ(messages[0],
                fmt::format("Não foi possível ler {} ({}). Como não é um arquivo comum da pasta "
                            "de dados, ele foi deixado onde está e nada será gravado nele até o "
                            "app ser aberto de novo.",
                            path_.string(), c.reason));
      EXPECT_TRUE(backups_in(path_.parent_path()).empty());
      EXPECT_EQ(fs::symlink_status(path_).type(), planted);
    }
    // For a symbolic link this removes the link, not the victim, and frees the path for the next
    // case.
    fs::remove(path_);
  }
}

TEST_F(HistoryFile, LinkPlantedAtTheFileIsNeverAppendedThrough) {
  const fs::path victim = path_.parent_path() / "victim";
  test::write_file(victim, "victim");
  QueryHistory h(path_);
  // The link appears after the history was created with its path, so no check at load can catch
  // it; the append itself has to refuse.
  fs::create_symlink(victim, path_);
  startup_messages().take_all();
  record_history_run(h, item("a", "select 1"));
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(victim), "victim");
  auto messages = startup_messages().take_all();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(
      messages[0].starts_with("Não foi possível gravar history.jsonl (não é um arquivo comum)."))
      << messages[0];
}

TEST_F(HistoryFile, RunWithAZeroCountIsRecordedAsOneRun) {
  QueryHistory h(path_);
  // The 0 is raised to 1 before the line is written, so file and memory agree and a later load
  // finds the same count.
  HistoryItem stored = record_history_run(h, item("a", "select 1", 7, 0));
  EXPECT_EQ(stored.runs, 1u);
  wait_for_history_jobs();
  EXPECT_EQ(test::read_file(path_),
            history_item_to_json(item("a", "select 1", 7, 1)).value() + "\n");
  QueryHistory again = load_history(path_);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again.items().front().runs, 1u);
}

TEST_F(HistoryFile, HistoryWithoutPathTouchesNoFile) {
  QueryHistory h;
  record_history_run(h, item("a", "x"));
  // Without a path the rewrite request does nothing, even though there is an item to write.
  rewrite_history_file(h);
  wait_for_history_jobs();
  EXPECT_EQ(h.size(), 1u);
  EXPECT_TRUE(fs::is_empty(path_.parent_path()));
}

}  // namespace
}  // namespace tavoln
