// The import dialog's model alone, with recording jobs standing in for the file analysis, the
// table listing, the structure load and the run: the state of an opening, the target chosen
// from the file's name, stale analyses dropped by their generation, the checks before a run in
// their order, the run's outcome and events, and no closing while a run goes on.
#include "screens/import_dialog/import_dialog_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include <thread>
#include <QApplication>

#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::ImportPreview;
using db::PreviewTable;

// A single unnamed table of TEXT columns unless a name is given. Without a name, the model takes
// the target from the file's name or the user's choice.
PreviewTable csv_table(std::vector<std::string> columns, std::optional<std::string> name = {}) {
  PreviewTable t;
  // The types are sized before the move below, because `columns` can't be relied on for its size
  // once it is moved from. The sample row further down reads the size from `t.columns` for the
  // same reason.
  t.column_types.assign(columns.size(), "TEXT");
  t.columns = std::move(columns);
  t.name = std::move(name);
  t.rows_read = 1;
  // One row of NULLs, one per column, in step with `rows_read`: {"id", "nome"} gives two types and
  // one row of two NULLs.
  t.sample_rows.push_back(std::vector<db::ImportValue>(t.columns.size(), db::ImportValue::null()));
  return t;
}

// With `sql` left out this is a preview of tables. The script case passes no tables and a text
// instead, which the model must not mistake for an empty file.
ImportPreview preview_of(std::vector<PreviewTable> tables,
                         std::optional<std::string> sql = std::nullopt) {
  ImportPreview p;
  p.tables = std::move(tables);
  p.sql_text = std::move(sql);
  return p;
}

db::ImportResult result_of(std::vector<db::TableImportCount> tables) {
  db::ImportResult r;
  r.tables = std::move(tables);
  return r;
}

// A gate a fake job waits at until the test opens it.
struct Gate {
  std::promise<void> promise;
  // Declared after `promise`, since members are initialised in order of declaration and this one
  // takes its future from it. Being shared, it can be waited on by several jobs, and a wait after
  // the opening returns at once.
  std::shared_future<void> future = promise.get_future().share();
  // Once per gate: a second `set_value` throws `std::future_error`. Tests that loop over cases
  // make a new gate for each.
  void open() { promise.set_value(); }
};

// What the fakes saw and answer. Every job runs on the background executor.
struct Recorder {
  // The jobs hold it while they add to the logs below. The tests read and clear the logs without
  // it, so they first wait until the jobs concerned have ended.
  std::mutex mutex;
  std::vector<db::ImportOptions> analyses;  // options of each analysis, in request order
  // Whether each analysis was asked to detect the delimiter, index for index with `analyses`.
  std::vector<bool> detections;
  std::vector<db::ImportOptions> runs;
  // The int is the analysis's number, counted from 1 since `analyses` was last cleared, so a fake
  // can answer or block differently for the first and the later ones.
  std::function<std::expected<ImportPreview, std::string>(const db::ImportOptions&, int)> preview =
      [](const db::ImportOptions&, int) {
        return preview_of({csv_table({"id", "nome"})});
      };
  // By default a run succeeds and reports three rows in whatever table the options name.
  std::function<std::expected<db::ImportResult, db::ImportRunError>(
      const db::ImportOptions&, std::shared_ptr<db::ImportProgress>)>
      run = [](const db::ImportOptions& o, std::shared_ptr<db::ImportProgress>) {
        return result_of({{o.table, 3, true}});
      };
  std::vector<std::string> db_tables;
  // Null lets the listing answer at once. When set, the listing blocks until the test opens it, so
  // the test can act before the tables are known.
  std::shared_ptr<Gate> list_gate;
  std::vector<std::string> structures;  // tables whose structure was asked for

  // The jobs keep a plain pointer to this recorder, so it must outlive every one of them. They
  // look up `preview` and `run` at each call, so a test can replace either between two jobs of the
  // same model.
  ImportDialogJobs jobs() {
    ImportDialogJobs j;
    j.analyze = [this](const db::ImportOptions& o, const std::string&, bool detect, db::DbKind,
                       const std::atomic<bool>*) {
      int n;
      {
        // The number is taken under the same lock as the entry, so number n belongs to entry n -
        // 1. The lock ends before `preview` is called: a fake waiting at a gate would otherwise
        // keep the next analysis from being logged.
        std::lock_guard lock(mutex);
        analyses.push_back(o);
        detections.push_back(detect);
        n = static_cast<int>(analyses.size());
      }
      return preview(o, n);
    };
    j.list_tables = [this](const db::Connection&) {
      if (list_gate) list_gate->future.wait();
      std::vector<db::TableEntry> out;
      for (const std::string& t : db_tables) out.push_back({db::SharedText(t), false});
      // A view follows the tables in each listing, so a test comparing the model's tables with
      // `db_tables` also checks that views are left out.
      out.push_back({db::SharedText("uma_view"), true});
      return std::expected<std::vector<db::TableEntry>, std::string>(out);
    };
    j.load_structure = [this](const db::Connection&, const std::string& table) {
      {
        std::lock_guard lock(mutex);
        structures.push_back(table);
      }
      db::TableStructure s;
      s.name = db::SharedText(table);
      db::ColumnInfo id, email, total;
      id.name = db::SharedText("id");
      email.name = db::SharedText("email");
      total.name = db::SharedText("total");
      // The one column marked as generated. The model should offer only "id" and "email" as
      // columns to import into.
      total.generated = 2;
      s.columns = {id, email, total};
      return std::expected<db::TableStructure, std::string>(s);
    };
    j.run = [this](const db::ImportOptions& o, const std::string&, const db::Connection&,
                   std::shared_ptr<db::ImportProgress> progress) {
      {
        // Logged before the fake starts, so a run that blocks or fails is recorded too.
        std::lock_guard lock(mutex);
        runs.push_back(o);
      }
      return run(o, std::move(progress));
    };
    return j;
  }
};

class ImportDialogModelTest : public testing::Test {
 protected:
  void SetUp() override {
    auto c = db::open_sqlite_file(test::shell_dir() / "impd_model.db", true, false);
    // A fatal failure here keeps the test body from running, so `open` can dereference
    // `connection_` without a check.
    ASSERT_TRUE(c) << c.error();
    connection_ = *c;
  }
  // Returns a started model without processing events, so a test can look at the loading state
  // before any answer is handled. `tables` are those known at the opening; the ones found by the
  // listing come from `db_tables`.
  std::unique_ptr<ImportDialogModel> open(const std::string& path,
                                          std::vector<std::string> tables = {},
                                          std::optional<std::string> target = {}) {
    auto m = std::make_unique<ImportDialogModel>(
        ImportDialogOpen{path, std::move(target), std::move(tables), *connection_}, rec_.jobs());
    m->start();
    return m;
  }
  // Handling one answer can start another job: a listing that brings a match leads to a structure
  // load. So waiting for the jobs and delivering their answers alternate for several rounds. Where
  // a job is still held at a gate, the test waits for a condition instead.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  // The events the model sends, as they come.
  static std::shared_ptr<std::vector<DataDialogEvent>> record(ImportDialogModel& m) {
    // Shared between the test and the connected lambda, so the list stays valid whichever goes
    // first. Events sent before this call are not in it, which is why tests call it after the
    // opening has settled.
    auto out = std::make_shared<std::vector<DataDialogEvent>>();
    QObject::connect(&m, &ImportDialogModel::dialog_event, &m,
                     [out](const DataDialogEvent& e) { out->push_back(e); });
    return out;
  }
  std::optional<db::Connection> connection_;
  Recorder rec_;
};

// An analysis that runs until it is cancelled: a newer one cancels it, and so does the
// dialog's closing; each is joined through its completion.
TEST_F(ImportDialogModelTest, ANewerAnalysisAndTheClosingCancelTheRunningOne) {
  struct Shared {
    std::atomic<int> started{0};
    std::promise<void> done[2];
  };
  // Each job holds its own reference, because the second one is still running when the model is
  // destroyed.
  auto shared = std::make_shared<Shared>();
  ImportDialogJobs jobs = rec_.jobs();
  jobs.analyze = [shared](const db::ImportOptions&, const std::string&, bool, db::DbKind,
                          const std::atomic<bool>* cancel) {
    // Counted from 0, so the opening's analysis fulfils `done[0]` and the next one `done[1]`.
    const int n = shared->started++;
    while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The bound keeps an unexpected third analysis from indexing past the array; the count at the
    // end of the test reports it instead.
    if (n < 2) shared->done[n].set_value();
    return std::expected<ImportPreview, std::string>(
        std::unexpected(std::string(db::kImportCancelledText)));
  };
  auto m = std::make_unique<ImportDialogModel>(
      ImportDialogOpen{"/dados/largo.csv", std::nullopt, {}, *connection_}, std::move(jobs));
  m->start();
  m->toggle_header();  // a second analysis
  // Returns only once the first analysis has seen its cancel flag. If the model did not set it,
  // the test would hang here rather than fail.
  shared->done[0].get_future().get();
  // Destroying the model has to cancel the second analysis, which nothing newer replaces.
  m.reset();
  shared->done[1].get_future().get();
  // Lets the answers of the cancelled analyses be delivered with the model already gone.
  settle();
  EXPECT_EQ(shared->started.load(), 2);
}

// The extension gives the format whatever its case, and the rest gives the table's name with the
// space made an underscore: "Vendas 2024.CSV" becomes Csv and "Vendas_2024". These are set before
// any analysis has answered.
TEST_F(ImportDialogModelTest, OpeningStartsFromTheFilesName) {
  auto m = open("/dados/Vendas 2024.CSV");
  EXPECT_TRUE(m->preview_loading());
  EXPECT_EQ(m->options().format, db::ImportFormat::Csv);
  EXPECT_EQ(m->table_name_text(), "Vendas_2024");
  EXPECT_TRUE(m->options().header);
  EXPECT_TRUE(m->options().empty_as_null);
  EXPECT_FALSE(m->options().truncate);
  EXPECT_EQ(m->options().on_error, db::ImportErrorPolicy::Abort);
  EXPECT_EQ(m->options().encoding, db::ImportEncoding::Auto);
  EXPECT_TRUE(m->new_table());
  EXPECT_TRUE(m->auto_target());
  EXPECT_TRUE(m->idle());
  settle();
  EXPECT_FALSE(m->preview_loading());
  ASSERT_TRUE(m->preview());
  ASSERT_EQ(rec_.detections.size(), 1u);
  EXPECT_TRUE(rec_.detections[0]);  // the opening detects the delimiter

  // With a target table given, the target is that table and does not follow the file.
  auto t = open("/dados/x.json", {"pedidos"}, "pedidos");
  EXPECT_EQ(t->options().format, db::ImportFormat::Json);
  EXPECT_FALSE(t->new_table());
  EXPECT_FALSE(t->auto_target());
  EXPECT_EQ(t->target_table(), "pedidos");
  // The target's columns come from a structure load, so they are there only after the jobs have
  // answered.
  settle();
  ASSERT_TRUE(t->target_columns());
  // The generated column takes no rows.
  EXPECT_EQ(t->target_columns()->second, (std::vector<std::string>{"id", "email"}));
}

// Names match without regard to case, and the target keeps the database's spelling: "clientes.csv"
// finds "CLIENTES" and the target is "CLIENTES". A choice by the user before the listing answers
// must stand even if a match then arrives.
TEST_F(ImportDialogModelTest, TargetTableFollowsTheFileNameUntilTheUserChooses) {
  struct Case {
    const char* what;
    std::vector<std::string> at_opening;
    std::vector<std::string> listed;
    bool user_chooses_new;
    bool existing;
    std::optional<std::string> target;
  } cases[] = {
      {"a table of the workspace matches", {"Clientes"}, {"Clientes"}, false, true, "Clientes"},
      {"no table matches", {"pedidos"}, {"pedidos"}, false, false, std::nullopt},
      {"the listing brings the match", {}, {"CLIENTES"}, false, true, "CLIENTES"},
      {"the user chose before the listing", {}, {"clientes"}, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.db_tables = c.listed;
    // Holds the listing back, so that the user's choice below surely comes before it.
    rec_.list_gate = std::make_shared<Gate>();
    auto m = open("/tmp/clientes.csv", c.at_opening);
    if (c.user_chooses_new) m->choose_new_table();
    rec_.list_gate->open();
    settle();
    EXPECT_EQ(m->tables(), c.listed);  // views left out
    EXPECT_EQ(!m->new_table(), c.existing);
    EXPECT_EQ(m->target_table(), c.target);
    if (c.existing) {
      ASSERT_TRUE(m->target_columns());
      // `first` is the table the loaded columns belong to, so this shows that the structure loaded
      // is the chosen target's.
      EXPECT_EQ(m->target_columns()->first, *c.target);
    }
  }
}

// Two gates hold the second and third analyses apart, so the test decides which ends first. The
// generation starts at 1 with the opening and grows by one with each new analysis; only the answer
// to the latest may replace the preview.
TEST_F(ImportDialogModelTest, AnAnalysisOlderThanTheLastIsDropped) {
  auto first = std::make_shared<Gate>();
  auto second = std::make_shared<Gate>();
  rec_.preview = [&](const db::ImportOptions& o,
                     int n) -> std::expected<ImportPreview, std::string> {
    if (n == 2) first->future.wait();
    if (n == 3) second->future.wait();
    // The column's name carries the delimiter the analysis was asked for, which tells whose
    // preview is shown: "by_0" for the opening, "by_3" for Pipe.
    ImportPreview p =
        preview_of({csv_table({"by_" + std::to_string(static_cast<int>(o.delimiter))})});
    // Only the opening's answer reports a detected delimiter. The later ones follow a choice by
    // the user, which must not be overwritten.
    if (n == 1) p.detected_delimiter = db::CsvDelimiter::Semicolon;
    return p;
  };
  auto m = open("/tmp/dados.csv");
  TAVOLN_WAIT_UNTIL(m->analyses_answered() == 1);
  EXPECT_EQ(m->options().delimiter, db::CsvDelimiter::Semicolon);  // detected, now the choice

  m->set_delimiter(db::CsvDelimiter::Comma);
  m->set_delimiter(db::CsvDelimiter::Pipe);
  EXPECT_EQ(m->preview_generation(), 3u);
  first->open();  // the older one ends first: dropped, still loading
  // Dropped answers are counted too, so the count reaches 2 while the model is still loading the
  // third.
  TAVOLN_WAIT_UNTIL(m->analyses_answered() == 2);
  EXPECT_TRUE(m->preview_loading());
  EXPECT_EQ(m->preview()->tables[0].columns[0], "by_0");  // the opening's preview stays
  second->open();
  TAVOLN_WAIT_UNTIL(m->analyses_answered() == 3);
  EXPECT_FALSE(m->preview_loading());
  EXPECT_EQ(m->preview()->tables[0].columns[0], "by_3");
  EXPECT_EQ(m->options().delimiter, db::CsvDelimiter::Pipe);  // no detection replaced it
  EXPECT_EQ(rec_.detections, (std::vector<bool>{true, false, false}));

  // The chip already chosen starts nothing.
  m->set_delimiter(db::CsvDelimiter::Pipe);
  EXPECT_EQ(m->preview_generation(), 3u);
}

// Each case opens a model, lets the first analysis answer, acts as the user and starts the import.
// Either the expected message appears and the model stays idle, or the run starts for the expected
// table.
TEST_F(ImportDialogModelTest, ChecksBeforeARunComeInOrder) {
  const ImportPreview with_rows = preview_of({csv_table({"id"})});
  const ImportPreview named =
      preview_of({csv_table({"id"}, "clientes"), csv_table({"id"}, "pedidos")});
  const ImportPreview empty = preview_of({});
  const ImportPreview script = preview_of({}, "CREATE TABLE t (a);");
  PreviewTable short_rows = csv_table({"id", "nome"});
  short_rows.short_rows = 1;
  const ImportPreview ragged = preview_of({short_rows});
  struct Case {
    const char* what;
    const char* path;
    std::expected<ImportPreview, std::string> preview;
    std::function<void(ImportDialogModel&)> act;
    std::optional<std::string> message;  // none: the run starts
    std::string run_table;
  } cases[] = {
      {"still reading", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) {
         // Starts a second analysis, which stays at the gate, and the next line empties the name
         // as well. Two checks would now refuse the run, and the one for the reading must come
         // first.
         m.set_delimiter(db::CsvDelimiter::Tab);
         m.table_name_changed("");
       },
       "Aguarde: ainda lendo o arquivo…", ""},
      {"the analysis failed", "/tmp/a.csv", std::unexpected("Linha 3: aspas sem fim"), nullptr,
       "Linha 3: aspas sem fim", ""},
      {"no rows", "/tmp/a.csv", empty, nullptr, "O arquivo não tem nenhuma linha para importar",
       ""},
      {"existing mode without a table", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) { m.choose_existing_mode(); }, "Escolha a tabela de destino", ""},
      {"an empty name", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) { m.table_name_changed("   "); }, "Dê um nome para a nova tabela",
       ""},
      {"a name taken", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) { m.table_name_changed("  Clientes "); },
       "Já existe uma tabela chamada \"Clientes\". Escolha \"Tabela existente\" para acrescentar "
       "as linhas nela.",
       ""},
      {"a free name", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) { m.table_name_changed(" Clientes2 "); }, std::nullopt,
       "Clientes2"},
      {"an existing table", "/tmp/a.csv", with_rows,
       [](ImportDialogModel& m) { m.choose_table("clientes"); }, std::nullopt, "clientes"},
      {"a file naming its tables needs no name", "/tmp/a.json", named,
       [](ImportDialogModel& m) { m.table_name_changed(""); }, std::nullopt, ""},
      {"a script needs no target", "/tmp/a.sql", script,
       [](ImportDialogModel& m) { m.table_name_changed(""); }, std::nullopt, ""},
      {"rows of another field count", "/tmp/a.csv", ragged, nullptr,
       "Há linhas com outro número de campos que o cabeçalho: marque \"Aceitar linhas com outro "
       "número de campos\" para importar assim, ou corrija o arquivo",
       ""},
      {"rows of another field count, accepted", "/tmp/a.csv", ragged,
       [](ImportDialogModel& m) { m.toggle_accept_ragged(); }, std::nullopt, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto gate = std::make_shared<Gate>();
    // The gate is captured by value because the function stays in `rec_` after the iteration. The
    // second analysis is the one held, so a case expecting a run also shows that its act started
    // no new reading.
    rec_.preview = [&, gate](const db::ImportOptions&, int n) {
      if (n > 1) gate->future.wait();  // a second analysis stays running
      return c.preview;
    };
    rec_.db_tables = {"clientes"};
    rec_.runs.clear();
    // The analysis number is the size of this list. Without clearing it, the next case's opening
    // would count as a later analysis and wait at the gate.
    rec_.analyses.clear();
    rec_.detections.clear();
    // "a.csv" matches no table, so a case starts in new-table mode with the name "a". "clientes"
    // is there for the cases of a taken name, matched after trimming and without regard to case,
    // and of an existing target.
    auto m = open(c.path, {"clientes"});
    settle();
    if (c.act) c.act(*m);
    m->start_import();
    if (c.message) {
      ASSERT_TRUE(m->status());
      EXPECT_EQ(m->status()->text, *c.message);
      // A refused run is told as an error and leaves the model idle, so the user can correct the
      // choice and try again.
      EXPECT_TRUE(m->status()->is_error);
      EXPECT_TRUE(m->idle());
    } else {
      EXPECT_FALSE(m->status());
      // Running from the call itself, before any event is processed.
      EXPECT_TRUE(m->running());
      settle();
      ASSERT_EQ(rec_.runs.size(), 1u);
      EXPECT_EQ(rec_.runs[0].table, c.run_table);
    }
    // Opened in every case, as the held analysis still refers to this case and must end before the
    // next one begins.
    gate->open();
    settle();
  }
}

// The decimal-comma choice applies to ";" files, reads the file again when changed, and the
// run reads the columns the preview found so, or none once it is off.
TEST_F(ImportDialogModelTest, TheDecimalCommaChoiceReadsTheFileAgain) {
  rec_.preview = [](const db::ImportOptions& o, int) {
    PreviewTable t = csv_table({"id", "preco"});
    // Reports the column only when both conditions hold, as a real reading would depend on both;
    // the choice is on from the opening.
    if (o.decimal_comma && o.delimiter == db::CsvDelimiter::Semicolon)
      t.decimal_comma_columns = {"preco"};
    return preview_of({t});
  };
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off);
    rec_.runs.clear();
    rec_.analyses.clear();
    auto m = open("/tmp/precos.csv");
    settle();
    // Not offered until ";" is the delimiter, although the file is a CSV.
    EXPECT_FALSE(m->offers_decimal_comma());
    m->set_delimiter(db::CsvDelimiter::Semicolon);
    settle();
    EXPECT_TRUE(m->offers_decimal_comma());
    // Taken after the analysis caused by the delimiter, so that only the toggle can add to it: one
    // more when turned off, none when left alone.
    const std::size_t before = rec_.analyses.size();
    if (off) m->toggle_decimal_comma();
    settle();
    EXPECT_EQ(rec_.analyses.size(), before + (off ? 1 : 0));
    EXPECT_EQ(rec_.analyses.back().decimal_comma, !off);
    m->start_import();
    settle();
    ASSERT_EQ(rec_.runs.size(), 1u);
    // The run's columns follow the latest preview: "preco" while the choice is on, and none after
    // it was turned off and the file read again.
    EXPECT_EQ(rec_.runs[0].decimal_comma_columns,
              off ? std::vector<std::string>{} : std::vector<std::string>{"preco"});
  }
}

// Turning empty fields into NULL or not changes the columns' types: the file is read again.
TEST_F(ImportDialogModelTest, TheEmptyFieldChoiceReadsTheFileAgain) {
  auto m = open("/tmp/a.csv");
  settle();
  const std::size_t before = rec_.analyses.size();
  m->toggle_empty_as_null();
  settle();
  // Exactly one more reading, made with the new value: the choice is on at the opening, so one
  // toggle turns it off.
  ASSERT_EQ(rec_.analyses.size(), before + 1);
  EXPECT_FALSE(rec_.analyses.back().empty_as_null);
}

// The file has one named and one unnamed table. The named one is listed in `preview_tables`, while
// the unnamed one goes to a new table called after the file, "mix".
TEST_F(ImportDialogModelTest, ARunWritesOnlyTheTablesThePreviewShowed) {
  rec_.preview = [](const db::ImportOptions&, int) {
    return preview_of({csv_table({"id"}, "clientes"), csv_table({"id"})});
  };
  auto m = open("/tmp/mix.jsonl");
  settle();
  m->start_import();
  settle();
  ASSERT_EQ(rec_.runs.size(), 1u);
  EXPECT_EQ(rec_.runs[0].preview_tables, (std::vector<std::string>{"clientes"}));
  EXPECT_EQ(rec_.runs[0].target, db::ImportTarget::NewTable);
  EXPECT_EQ(rec_.runs[0].table, "mix");
}

// The summary and the tables come from the run's result, with a point between thousands: 1500 rows
// give "1.500 linhas".
TEST_F(ImportDialogModelTest, SuccessTellsTheWorkspaceAndEndsTheDialog) {
  rec_.run = [](const db::ImportOptions&, std::shared_ptr<db::ImportProgress>) {
    return result_of({{"vendas", 1500, false}});
  };
  auto m = open("/tmp/vendas.csv", {"vendas"});
  settle();
  auto got = record(*m);
  m->start_import();
  settle();
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(m->state()));
  ASSERT_EQ(got->size(), 1u);
  const auto imported = std::get<dialog_event::Imported>((*got)[0]);
  EXPECT_EQ(imported.summary, "1.500 linhas importadas em \"vendas\"");
  EXPECT_EQ(imported.tables, (std::vector<std::string>{"vendas"}));
  // Done is final: no second run; "enter" closes.
  m->start_import();
  settle();
  EXPECT_EQ(rec_.runs.size(), 1u);
  m->start_or_close();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<dialog_event::Close>((*got)[1]));
}

// The fake run ends only when cancelled, so the model is surely running while each way of closing,
// editing or starting again is tried.
TEST_F(ImportDialogModelTest, NoClosingWhileARunGoesOnAndCancelLeavesItIdle) {
  rec_.run = [](const db::ImportOptions&, std::shared_ptr<db::ImportProgress> p)
      -> std::expected<db::ImportResult, db::ImportRunError> {
    while (!p->cancelled) std::this_thread::yield();
    return std::unexpected(db::ImportRunError{"Importação cancelada", {}, true, {}});
  };
  auto m = open("/tmp/vendas.csv");
  settle();
  auto got = record(*m);
  m->start_import();
  ASSERT_TRUE(m->running());
  m->request_close();
  m->start_or_close();
  m->filter_cancelled();
  m->table_name_changed("x");
  m->start_import();  // a running dialog starts nothing
  // Only delivers events. Waiting for the jobs here would wait for a run that nobody has cancelled
  // yet.
  QApplication::processEvents();
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(m->running());
  m->cancel_import();
  // A reference into the model's state, valid only until that state is replaced. It is read before
  // events are processed again, since the run's end turns the model idle.
  const auto& run = std::get<import_state::Running>(m->state());
  EXPECT_TRUE(run.cancel_requested);
  EXPECT_TRUE(run.progress->cancelled);
  TAVOLN_WAIT_UNTIL(m->idle());
  ASSERT_TRUE(m->status());
  EXPECT_EQ(m->status()->text, "Importação cancelada: o banco ficou como estava");
  // A cancelled run is told as a plain notice, unlike a failed one, and the text is the model's
  // own rather than the job's.
  EXPECT_FALSE(m->status()->is_error);
  EXPECT_TRUE(got->empty());
  m->request_close();  // idle again: it may close
  EXPECT_EQ(got->size(), 1u);
}

// The status joins the error, its cause after a colon and what became of the data after a dot:
// "Linha 7", the duplicate value, "nada foi gravado".
TEST_F(ImportDialogModelTest, AFailedRunShowsTheErrorAndItsCauses) {
  rec_.run = [](const db::ImportOptions&, std::shared_ptr<db::ImportProgress>)
      -> std::expected<db::ImportResult, db::ImportRunError> {
    return std::unexpected(
        db::ImportRunError{"Linha 7", {"valor duplicado na chave \"id\""}, false, {}});
  };
  auto m = open("/tmp/vendas.csv");
  settle();
  m->start_import();
  settle();
  EXPECT_TRUE(m->idle());
  ASSERT_TRUE(m->status());
  EXPECT_EQ(m->status()->text, "Linha 7: valor duplicado na chave \"id\" · nada foi gravado");
  EXPECT_TRUE(m->status()->is_error);
  m->table_name_changed("outra");  // typing clears it
  EXPECT_FALSE(m->status());

  // What MySQL committed by itself is told instead of "nothing was written".
  rec_.run = [](const db::ImportOptions&, std::shared_ptr<db::ImportProgress>)
      -> std::expected<db::ImportResult, db::ImportRunError> {
    db::ImportRunError e{"Linha 9", {}, false, {}};
    // `kept` takes the place of "nada foi gravado", and with no causes there is no colon after
    // "Linha 9".
    e.kept = "a tabela \"vendas\" foi criada e ficou no banco";
    return std::unexpected(e);
  };
  // The failed run left the model idle, so the same model can start again and picks up the fake
  // replaced above.
  m->start_import();
  settle();
  ASSERT_TRUE(m->status());
  EXPECT_EQ(m->status()->text, "Linha 9 · a tabela \"vendas\" foi criada e ficou no banco");
}

// Header and error policy are moved away from their opening values first, so that keeping them can
// be told from resetting them.
TEST_F(ImportDialogModelTest, SwitchingTheFile) {
  auto m = open("/tmp/clientes.csv");
  settle();
  m->toggle_header();
  m->set_error_policy(db::ImportErrorPolicy::Skip);
  settle();
  const std::size_t before = rec_.analyses.size();
  // A refused file changes only the status: the path and the preview stay, and nothing is read.
  m->switch_file("/tmp/notas.txt");
  ASSERT_TRUE(m->status());
  EXPECT_EQ(m->status()->text,
            "\"notas.txt\" não pode ser importado: use um arquivo .csv, .json, .jsonl ou .sql");
  EXPECT_EQ(m->path(), "/tmp/clientes.csv");
  EXPECT_TRUE(m->preview());
  EXPECT_EQ(rec_.analyses.size(), before);

  // An accepted file drops the old preview and the error at once, before its own analysis answers,
  // and takes the name and format from the new path.
  m->switch_file("/tmp/pedidos.jsonl");
  EXPECT_FALSE(m->status());
  EXPECT_FALSE(m->preview());
  EXPECT_EQ(m->table_name_text(), "pedidos");
  EXPECT_EQ(m->options().format, db::ImportFormat::Jsonl);
  settle();
  // The new file's delimiter is detected afresh, as at an opening.
  EXPECT_TRUE(rec_.detections.back());
  EXPECT_FALSE(rec_.analyses.back().header);  // kept
  EXPECT_EQ(m->options().on_error, db::ImportErrorPolicy::Skip);
}

}  // namespace
}  // namespace tavoln::ui
