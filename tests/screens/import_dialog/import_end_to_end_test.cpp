// The import dialog with the engine's own jobs on real SQLite files: a CSV file read, previewed
// and written into a new table, then appended to that table, worked through the dialog's
// controls alone; and a failing run that leaves the database as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/import_dialog/import_dialog.h"
#include "support/hostile_texts.h"
#include "support/output.h"
#include "support/shown.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

class ImportEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("impd_e2e");
    auto c = db::open_sqlite_file(dir_ / "loja.db", true, false);
    ASSERT_TRUE(c) << c.error();
    connection_ = *c;
  }
  void TearDown() override { platform::wait_for_background(); }
  std::string write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::unique_ptr<ImportDialog> open(const std::string& path) {
    auto d = std::make_unique<ImportDialog>(
        ImportDialogOpen{path, std::nullopt, tables(), *connection_});
    d->setFixedWidth(kImportDialogWidth);
    EXPECT_TRUE(test::show_exposed(d.get()));
    return d;
  }
  std::vector<std::string> tables() {
    auto r = db::run_script(
        *connection_, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", 0, 100);
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(db::value_to_string(row.at(0)));
    return out;
  }
  std::vector<std::string> rows(const std::string& sql) {
    auto r = db::run_script(*connection_, sql, 0, 1000);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) {
        std::string line;
        for (const auto& v : row) line += (line.empty() ? "" : "|") + db::value_to_string(v);
        out.push_back(line);
      }
    return out;
  }
  static Button* button(QWidget* d, const char* id) {
    for (Button* b : d->findChildren<Button*>(QString::fromLatin1(id)))
      if (b->isVisibleTo(d)) return b;
    return nullptr;
  }

  std::filesystem::path dir_;
  std::optional<db::Connection> connection_;
};

TEST_F(ImportEndToEnd, CsvIntoANewTableThenAppended) {
  const std::string csv = write("Clientes Novos.csv",
                                "id;nome;saldo\r\n1;Ana;10.5\r\n2;\"Bia; Souza\";\r\n3;Caio;7\r\n");
  auto d = open(csv);
  std::vector<DataDialogEvent> events;
  QObject::connect(d.get(), &DataDialogPanel::dialog_event,
                   [&](const DataDialogEvent& e) { events.push_back(e); });
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  ASSERT_TRUE(d->model().preview()) << d->model().preview_error().value_or("");
  EXPECT_EQ(d->model().options().delimiter, db::CsvDelimiter::Semicolon);  // detected
  EXPECT_EQ(d->model().table_name_text(), "Clientes_Novos");
  const auto& t = d->model().preview()->tables.at(0);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"id", "nome", "saldo"}));
  EXPECT_EQ(t.column_types, (std::vector<std::string>{"INTEGER", "TEXT", "REAL"}));

  QTest::mouseClick(button(d.get(), "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!d->model().running());
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()))
      << (d->model().status() ? d->model().status()->text : "");
  ASSERT_EQ(events.size(), 1u);
  const auto& imported = std::get<dialog_event::Imported>(events[0]);
  EXPECT_EQ(imported.summary, "3 linhas importadas em \"Clientes_Novos\"");
  EXPECT_EQ(rows("SELECT id, nome, ifnull(saldo, 'NULL') FROM \"Clientes_Novos\" ORDER BY id"),
            (std::vector<std::string>{"1|Ana|10.5", "2|Bia; Souza|NULL", "3|Caio|7.0"}));
  ASSERT_NE(button(d.get(), "import-open-table"), nullptr);
  QTest::mouseClick(button(d.get(), "import-open-table"), Qt::LeftButton);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<dialog_event::OpenTable>(events[1]).name, "Clientes_Novos");

  // The same file again finds its table by name and appends to it.
  d = open(csv);
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading() &&
                    d->model().target_columns());
  EXPECT_FALSE(d->model().new_table());
  EXPECT_EQ(d->model().target_table(), "Clientes_Novos");
  QTest::mouseClick(button(d.get(), "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!d->model().running());
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()))
      << (d->model().status() ? d->model().status()->text : "");
  EXPECT_EQ(rows("SELECT count(*) FROM \"Clientes_Novos\""), std::vector<std::string>{"6"});
}

// A file's names and values are anyone's: the preview of a CSV file whose header and cells hold
// markup, and of a script holding it, draws them as typed and reads no file named in them;
// bidirectional controls, in the file's name too, are written out.
TEST_F(ImportEndToEnd, PreviewShowsTheFileAsTyped) {
  const test::HostileImage hostile;
  const auto texts = hostile.texts();
  auto field = [](const std::string& t) {
    std::string out = "\"";
    for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  std::string header, cells, script;
  for (const auto& [name, text] : texts) {
    header += (header.empty() ? "" : ",") + field(text);
    cells += (cells.empty() ? "" : ",") + field(text);
    script += "INSERT INTO t VALUES ('" + text + "');\n";
  }
  const std::string file_name = "dados\u202Evsc.csv";
  const std::string csv = write(file_name, header + "\n" + cells + "\n");
  const std::string sql = write("script.sql", script);
  auto all_texts = [](QWidget* d) {
    std::vector<QString> out;
    for (const ElidedText* t : d->findChildren<ElidedText*>())
      if (t->isVisibleTo(d)) out.push_back(t->text());
    for (const QLabel* l : d->findChildren<QLabel*>()) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
      if (l->isVisibleTo(d)) out.push_back(l->text());
    }
    return out;
  };

  test::OpenWatch watch(hostile.path());
  ASSERT_TRUE(watch.valid());
  auto d = open(csv);
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  ASSERT_TRUE(d->model().preview()) << d->model().preview_error().value_or("");
  ASSERT_EQ(d->model().preview()->tables.at(0).columns.size(), texts.size());
  d->grab();
  std::vector<QString> shown = all_texts(d.get());
  EXPECT_TRUE(test::drawn_whole_or_cut(shown, qs("Importar \"" + shown_name(file_name) + "\"")))
      << test::joined(shown);
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    // The column's name above its mapping, and the sample cell below it.
    EXPECT_EQ(std::ranges::count(shown, qs(shown_name(text))), 2) << test::joined(shown);
  }
  for (const QString& t : shown) EXPECT_FALSE(t.contains(QChar(u'\u202E'))) << t.toStdString();

  d = open(sql);
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  ASSERT_TRUE(d->model().preview()) << d->model().preview_error().value_or("");
  d->grab();
  shown = all_texts(d.get());
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::ranges::find(shown, qs(shown_name("INSERT INTO t VALUES ('" + text + "');"))),
              shown.end())
        << test::joined(shown);
  }
  d.reset();
  EXPECT_FALSE(watch.opened());
}

// A FIFO, a folder or anything but a regular file is refused before it is opened, so the
// preview's worker never waits on it; a link to a regular file is read as that file.
TEST_F(ImportEndToEnd, OnlyRegularFilesArePreviewed) {
  const std::string csv = write("dados.csv", "id\n1\n");
  ASSERT_EQ(::mkfifo((dir_ / "fila.csv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "pasta.csv");
  std::filesystem::create_symlink(csv, dir_ / "link.csv");
  struct C {
    const char* name;
    const char* refused;  // none: previewed
  };
  for (const C& c :
       {C{"fila.csv", "\"fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum"},
        C{"pasta.csv", "\"pasta.csv\" é uma pasta, não um arquivo"}, C{"link.csv", nullptr}}) {
    SCOPED_TRACE(c.name);
    auto d = open((dir_ / c.name).string());
    TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
    if (c.refused) {
      EXPECT_EQ(d->model().preview_error(), std::optional<std::string>(c.refused));
    } else {
      ASSERT_TRUE(d->model().preview()) << d->model().preview_error().value_or("");
      EXPECT_EQ(d->model().preview()->tables.at(0).columns, std::vector<std::string>{"id"});
    }
  }
  // Switching to a FIFO from the dialog's own chooser is refused the same way.
  auto d = open(csv);
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  d->model().switch_file((dir_ / "fila.csv").string());
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  EXPECT_EQ(
      d->model().preview_error(),
      std::optional<std::string>("\"fila.csv\" é um pipe nomeado (FIFO), não um arquivo comum"));
}

TEST_F(ImportEndToEnd, AFailingRunWritesNothing) {
  ASSERT_TRUE(db::execute_script(*connection_,
                                 "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, total REAL);"
                                 "INSERT INTO pedidos VALUES (1, 5);"));
  // Row 3 repeats the key 1: under "Desfazer tudo" the whole file is rolled back.
  const std::string csv = write("pedidos.csv", "id,total\n2,10\n1,20\n");
  auto d = open(csv);
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading() &&
                    d->model().target_columns());
  QTest::mouseClick(button(d.get(), "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!d->model().running());
  EXPECT_TRUE(d->model().idle());
  ASSERT_TRUE(d->model().status());
  EXPECT_TRUE(d->model().status()->is_error);
  EXPECT_NE(d->model().status()->text.find(" · nada foi gravado"), std::string::npos)
      << d->model().status()->text;
  EXPECT_EQ(rows("SELECT id, total FROM pedidos ORDER BY id"), std::vector<std::string>{"1|5.0"});
}

// A header without rows: the dialog offers a new table and the run makes it, empty.
TEST_F(ImportEndToEnd, AHeaderWithoutRowsMakesAnEmptyTable) {
  auto d = open(write("vazia.csv", "a,b\r\n"));
  TAVOLN_WAIT_UNTIL(d->body_current() && !d->model().preview_loading());
  ASSERT_TRUE(d->model().preview()) << d->model().preview_error().value_or("");
  QTest::mouseClick(button(d.get(), "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!d->model().running());
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()))
      << (d->model().status() ? d->model().status()->text : "");
  EXPECT_EQ(rows("SELECT count(*) FROM \"vazia\""), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace tavoln::ui
