// Export and import of the saved connections from the home screen: the toasts, the checks
// of the file, what the import adds, and how the export file is written.
#include "screens/home/connections_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/connections_export.h"
#include "support/chosen_file_cases.h"
#include "support/golden.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

// Holds the same target as kVendas, so importing kVendas into this store counts as already there.
// Change both together, or the counts in the toasts stop matching.
ConnectionStore one_pg_store() {
  ConnectionStore s;
  s.saved.push_back(
      {1, PgConfig{"db", 5432, "ana", "vendas", SslMode::Prefer, {}, std::nullopt, false}, "Vendas",
       ConnectionColor::Default, "", 0});
  return s;
}

// The parts are pasted into the JSON unchanged: format must bring its own quotes, and connections
// takes zero or more objects with the commas between them.
std::string file_with(const std::string& connections, const std::string& version = "1",
                      const std::string& format = "\"tavoln-connections\"") {
  return "{\"format\":" + format + ",\"version\":" + version + ",\"connections\":[" + connections +
         "]}";
}

const std::string kVendas =
    R"({"kind":"postgres","host":"db","port":5432,"user":"ana","database":"vendas","ssl":"prefer","read_only":false,"name":"Vendas"})";
const std::string kNotas = R"({"kind":"sqlite","path":"/n.db","read_only":false,"name":"Notas"})";
const std::string kCache =
    R"({"kind":"redis","host":"c","port":6379,"user":"","database":0,"ssl":"disable","read_only":false,"name":"Cache"})";

// In the failing rows the store stays at one connection, even when a good entry comes before the
// bad one. A file that adds nothing is still a success.
TEST(ConnectionsImport, ChecksAndToasts) {
  struct Case {
    std::string text;
    ToastKind kind;
    std::string toast;  // exact, or the start when it ends in "("
    std::size_t saved_after;
  };
  const std::string not_export = "O arquivo não é uma exportação de conexões do Tavoln";
  // Notas plus Vendas twice gives 1 new and 2 already there, since a repeat counts again. Two byte
  // order marks in front are skipped. Version 0 is read and 2 is refused as newer; the format name
  // must match exactly, in case and in spaces. Column 26 is the closing brace of the short object,
  // where it is certain that "format" did not come.
  const Case cases[] = {
      {file_with(kVendas), ToastKind::Success, "Nenhuma conexão nova (1 já existia)", 1},
      {file_with(""), ToastKind::Success, "Nenhuma conexão nova (0 já existiam)", 1},
      {file_with(kNotas), ToastKind::Success,
       "1 conexão importada. As senhas são pedidas ao editar cada uma.", 2},
      {file_with(kNotas + "," + kCache + "," + kVendas), ToastKind::Success,
       "2 conexões importadas, 1 já existia. As senhas são pedidas ao editar cada uma.", 3},
      {file_with(kNotas + "," + kVendas + "," + kVendas), ToastKind::Success,
       "1 conexão importada, 2 já existiam. As senhas são pedidas ao editar cada uma.", 2},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + file_with(kNotas), ToastKind::Success,
       "1 conexão importada. As senhas são pedidas ao editar cada uma.", 2},
      {file_with(kNotas, "0"), ToastKind::Success,
       "1 conexão importada. As senhas são pedidas ao editar cada uma.", 2},
      {file_with(kNotas, "2"), ToastKind::Error,
       "O arquivo foi exportado por uma versão mais nova do Tavoln (formato 2). Atualize o app para importá-lo.",
       1},
      {file_with(kNotas, "1", "\"Tavoln-Connections\""), ToastKind::Error, not_export, 1},
      {file_with(kNotas, "1", "\" tavoln-connections\""), ToastKind::Error, not_export, 1},
      {R"({"name":"outro documento"})", ToastKind::Error,
       not_export + " (falta o campo \"format\" (linha 1, coluna 26))", 1},
      // One bad connection stops the whole file, even after good ones.
      {file_with(kNotas + R"(,{"kind":"sqlite","path":"/x","read_only":false})"), ToastKind::Error,
       not_export + " (falta o campo \"name\" (linha 1, coluna ", 1},
      {file_with(kNotas) + "x", ToastKind::Error,
       not_export + " (há mais texto depois do fim do JSON (linha 1, coluna ", 1},
      {"", ToastKind::Error,
       not_export + " (o arquivo acaba no meio de um valor (linha 1, coluna 0))", 1},
  };
  for (const Case& c : cases) {
    ConnectionStore store = one_pg_store();
    HomeToast toast = import_connections_text(store, c.text);
    EXPECT_EQ(toast.kind, c.kind) << c.text;
    // A toast that stops at "coluna " is compared as a prefix, since the column changes with the
    // length of the text that file_with builds; the full texts must match exactly.
    if (c.toast.ends_with("(") || c.toast.ends_with("coluna ")) {
      EXPECT_TRUE(toast.text.starts_with(c.toast)) << c.text << ": " << toast.text;
    } else {
      EXPECT_EQ(toast.text, c.toast) << c.text;
    }
    EXPECT_EQ(store.saved.size(), c.saved_after) << c.text;
  }
}

// The folder carries the name of the running test, so two of these tests do not share files. It is
// emptied before the test as well as after, because a run that was killed leaves its files behind.
class HomeConnectionsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavoln-home-export-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(HomeConnectionsFiles, ExportThenImportIntoTheSameStoreAddsNothing) {
  ConnectionStore store = one_pg_store();
  store.saved.push_back(
      {2, SqliteTarget{"/n.db", false}, "Notas", ConnectionColor::Green, "Casa", 0});
  auto bytes = export_connections_bytes(store);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->count, 2u);
  const fs::path path = dir_ / "conexoes";  // no extension: written under that very name
  HomeToast written = write_connections_export(path, *bytes);
  EXPECT_EQ(written, (HomeToast{ToastKind::Success, "2 conexões exportadas para " + path.string() +
                                                        " (as senhas não vão junto)"}));
  // The file goes back into the store it came from, so both entries must be recognised after the
  // trip through JSON.
  HomeToast imported = import_connections_file(store, path);
  EXPECT_EQ(imported, (HomeToast{ToastKind::Success, "Nenhuma conexão nova (2 já existiam)"}));
  EXPECT_EQ(store.saved.size(), 2u);
}

TEST_F(HomeConnectionsFiles, ExportReplacesAWholeFileAndCountsOne) {
  const fs::path path = dir_ / "x.json";
  // Had the export written over the start without cutting the file, the tail of these 5000 bytes
  // would show in the comparison below.
  test::write_file(path, std::string(5000, 'z'));
  auto bytes = export_connections_bytes(one_pg_store());
  ASSERT_TRUE(bytes);
  HomeToast toast = write_connections_export(path, *bytes);
  EXPECT_EQ(toast.text, "1 conexão exportada para " + path.string() + " (as senhas não vão junto)");
  EXPECT_EQ(test::read_file(path), bytes->bytes);
}

TEST_F(HomeConnectionsFiles, FailedExportKeepsTheOldFile) {
  const fs::path path = dir_ / "x.json";
  test::write_file(path, "antigo");
  auto bytes = export_connections_bytes(one_pg_store());
  ASSERT_TRUE(bytes);
  // The lambda limits full to the write: it is gone before the checks run and read the old file
  // back. The toast is returned by value and outlives it.
  HomeToast toast = [&] {
    test::NoFileGrowth full;  // the disk is full: the write fails before the rename
    return write_connections_export(path, *bytes);
  }();
  EXPECT_EQ(toast.kind, ToastKind::Error);
  EXPECT_TRUE(toast.text.starts_with("Não foi possível gravar " + path.string() + ": "))
      << toast.text;
  EXPECT_EQ(test::read_file(path), "antigo");
}

TEST_F(HomeConnectionsFiles, ExportKeepsWhatTheUserHasAtTheChosenName) {
  auto bytes = export_connections_bytes(one_pg_store());
  ASSERT_TRUE(bytes);
  test::expect_chosen_file_rules(
      dir_,
      [&](const fs::path& path) -> std::expected<void, std::string> {
        // Adapts the toast to the std::expected that the shared check works with: a kind other
        // than Success becomes an error with the toast's text.
        HomeToast toast = write_connections_export(path, *bytes);
        if (toast.kind != ToastKind::Success) return std::unexpected(toast.text);
        return {};
      },
      bytes->bytes);
}

TEST_F(HomeConnectionsFiles, UnreadableFiles) {
  // The length is passed because the text holds NUL bytes: from the pointer alone std::string
  // would stop after three of the six. It starts with a UTF-16 byte order mark, and 0xFF cannot
  // occur in UTF-8.
  test::write_file(dir_ / "utf16.json", std::string("\xFF\xFE{\0\"\0", 6));
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir_ / "nao-existe.json", "o arquivo ou a pasta não existe"},
      {dir_ / "utf16.json", "o texto do arquivo não está em UTF-8"},
      {dir_, "é uma pasta, não um arquivo"},
  };
  for (const Case& c : cases) {
    ConnectionStore store = one_pg_store();
    HomeToast toast = import_connections_file(store, c.path);
    EXPECT_EQ(toast, (HomeToast{ToastKind::Error,
                                "Não foi possível ler " + c.path.string() + ": " + c.reason}));
    EXPECT_EQ(store.saved.size(), 1u);
  }
}

TEST(ConnectionsExportBytes, PathNotUtf8StopsTheExport) {
  ConnectionStore store = one_pg_store();
  store.saved.push_back(
      {2, SqliteTarget{"/dados/\xff.db", false}, "Quebrado", ConnectionColor::Default, "", 0});
  // JSON text is UTF-8, so a path with the byte 0xFF cannot be written as it is. The whole export
  // stops, although the first connection is fine, rather than leaving one out.
  auto bytes = export_connections_bytes(store);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tavoln::ui
