// Desktop entry text: Exec quoting that a launcher reads back to the same path, the checker's
// verdict on the written file, refused paths, and mimeapps.list edits that keep other lines.
#include "platform/desktop_entry.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "support/desktop_tools.h"
#include "support/output.h"
#include "support/servers.h"

namespace tavoln::platform {
namespace {
namespace fs = std::filesystem;

// Both types are passed together in the mimeapps.list cases, so each expected text there has one
// line per type, in this order.
constexpr std::array<std::string_view, 2> kDbTypes = {"application/vnd.sqlite3",
                                                      "application/x-sqlite3"};

// Builds an entry in which only the program path varies. The working folder is derived from it, so
// awkward characters reach the Path key as well as Exec: "/a b/t" also gives "/a b".
DesktopEntry entry_for(const fs::path& program) {
  DesktopEntry e;
  e.name = "Tavoln";
  e.comment = "Tavoln — cliente de banco de dados";
  e.program = program;
  e.takes_file = true;
  e.icon = "/home/u/.local/share/icons/hicolor/scalable/apps/tavoln.svg";
  e.working_dir = program.parent_path();
  e.mime_types = {"application/vnd.sqlite3", "text/x-sql"};
  return e;
}

// Each path makes the whole trip: entry text, file on disk, the external checker, then the test
// helpers that undo the escaping. The comparison is with the raw path, so a quoting error shows
// even when the checker accepts the file.
TEST(DesktopEntry, ExecOfAwkwardPathsValidatesAndReadsBackToThePath) {
  TAVOLN_REQUIRE_TOOL("desktop-file-validate", "desktop-file-utils");
  const fs::path dir = test::fresh_temp_dir("desktop-exec");
  const char* paths[] = {
      "/opt/Meu Tavoln/tavoln",
      "/opt/aspas \"duplas\" e 'simples'/tavoln",
      "/opt/$HOME/$(rm -rf ~)/tavoln",
      "/opt/100%/%f %u/tavoln",
      "/opt/barra\\invertida\\\\dupla/tavoln",
      "/opt/crase `id`/tavoln",
      "/opt/tab\there/tavoln",
      "/opt/Área de trabalho/programa; & | < > ~ * ? # ( )/tavoln",
      "/opt/tudo \"$`\\% junto/tavoln",
  };
  // Numbers the files, so each case keeps its own and a failing one can still be opened after the
  // run.
  int n = 0;
  for (const char* raw : paths) {
    SCOPED_TRACE(raw);
    auto text = desktop_entry_text(entry_for(raw));
    // An ASSERT leaves the whole test, so the paths after a refused one are not tried. It has to
    // stop here because the text is dereferenced next.
    ASSERT_TRUE(text.has_value()) << text.error();
    const fs::path file = dir / ("case" + std::to_string(n++) + ".desktop");
    test::write_text(file, *text);
    auto checked = test::run_tool("desktop-file-validate", {QString::fromStdString(file)});
    EXPECT_EQ(checked.exit_code, 0) << checked.output << "\n" << *text;
    // The checker can print warnings and hints and still exit with 0, so its silence is checked as
    // well as its exit code.
    EXPECT_EQ(checked.output, "") << *text;
    auto exec = test::entry_key(*text, "Exec");
    ASSERT_TRUE(exec.has_value());
    // Exactly two arguments must come back: the path in one piece, and the field code for the
    // opened file. In the path holding "%f %u" the same characters are literal text and must not
    // be taken as field codes.
    EXPECT_EQ(test::exec_arguments(*exec), (std::vector<std::string>{raw, "%f"})) << *exec;
    // Path is a plain string value, so only the string escapes are undone, with no Exec quoting.
    // An absent key becomes an empty string and fails the comparison.
    EXPECT_EQ(test::unescape_desktop_string(test::entry_key(*text, "Path").value_or("")),
              fs::path(raw).parent_path().string());
  }
}

// An Exec argument is first quoted, then the result is escaped as a string value. A dollar becomes
// \$ inside the quotes, and its backslash is then doubled, giving \\$ in the file. A backslash is
// doubled twice, giving four. A tab is untouched by the first layer and becomes \t in the second.
TEST(DesktopEntry, QuotingFollowsTheFormatsTwoLayers) {
  struct Case {
    const char* path;
    const char* stored;  // the Exec value as the file holds it
  };
  // The stored column uses raw strings, so its backslashes are the file's own characters. A
  // percent is doubled with or without quotes and does not call for quotes by itself: "/a%b/t"
  // stays bare, while "/a%b c/t" is quoted for its space.
  const Case cases[] = {
      {"/opt/tavoln-0.1/bin/tavoln", R"(/opt/tavoln-0.1/bin/tavoln %f)"},
      {"/a b/t", R"("/a b/t" %f)"},
      {"/a\\b/t", R"("/a\\\\b/t" %f)"},  // four backslashes, as the format's rules say
      {"/a$b/t", R"("/a\\$b/t" %f)"},
      {"/a\"b/t", R"("/a\\"b/t" %f)"},
      {"/a`b/t", R"("/a\\`b/t" %f)"},
      {"/a%b/t", R"(/a%%b/t %f)"},
      {"/a%b c/t", R"("/a%%b c/t" %f)"},
      {"/a\tb/t", R"("/a\tb/t" %f)"},
  };
  for (const Case& c : cases) {
    auto value = desktop_exec_value(c.path, true);
    ASSERT_TRUE(value.has_value()) << c.path;
    EXPECT_EQ(*value, c.stored) << c.path;
  }
}

// Tab is a control character too, but it has an escape and is accepted in the tests above; the
// bell character is refused.
TEST(DesktopEntry, PathsTheFileCannotHoldAreRefusedInPortuguese) {
  struct Case {
    std::string path;
    std::string message;
  };
  // The carriage return lies in the file name, so there the parent folder is clean and the program
  // path alone must cause the refusal. In the last path the byte e1 is followed by a plain "r",
  // which cannot continue a UTF-8 character.
  const Case cases[] = {
      {"/opt/linha\nnova/tavoln",
       "O caminho deste executável tem uma quebra de linha, que os atalhos da área de trabalho "
       "não aceitam."},
      {"/opt/retorno\rtavoln",
       "O caminho deste executável tem uma quebra de linha, que os atalhos da área de trabalho "
       "não aceitam."},
      {"/opt/sino\x07/tavoln",
       "O caminho deste executável tem um caractere de controle, que os atalhos da área de "
       "trabalho não aceitam."},
      {"/opt/latin1-\xe1rea/tavoln", "O caminho deste executável não é um texto Unicode válido."},
  };
  for (const Case& c : cases) {
    auto text = desktop_entry_text(entry_for(c.path));
    ASSERT_FALSE(text.has_value()) << c.path;
    EXPECT_EQ(text.error(), c.message);
  }
}

TEST(DesktopEntry, DefaultsListsGainAndLoseOnlyOurId) {
  struct Case {
    const char* name;
    std::string before;
    std::string registered;  // after with_default_application
  };
  // Our id goes in front of an existing list, since the first id is the default. A type with no
  // line gets one at the end of the group, before the blank line that separates the next group.
  const Case cases[] = {
      {"no file", "",
       "[Default Applications]\napplication/vnd.sqlite3=tavoln.desktop;\n"
       "application/x-sqlite3=tavoln.desktop;\n"},
      {"another program's default stays after ours",
       "[Default Applications]\napplication/vnd.sqlite3=sqlitebrowser.desktop;\n",
       "[Default Applications]\napplication/vnd.sqlite3=tavoln.desktop;sqlitebrowser.desktop;\n"
       "application/x-sqlite3=tavoln.desktop;\n"},
      {"other groups, comments and spacing stay",
       "# feito à mão\n[Added Associations]\napplication/vnd.sqlite3=x.desktop;\n\n"
       "[Default Applications]\ntext/html = firefox.desktop\n\n[Removed Associations]\n"
       "text/plain=gedit.desktop;\n",
       "# feito à mão\n[Added Associations]\napplication/vnd.sqlite3=x.desktop;\n\n"
       "[Default Applications]\ntext/html = firefox.desktop\n"
       "application/vnd.sqlite3=tavoln.desktop;\napplication/x-sqlite3=tavoln.desktop;\n\n"
       "[Removed Associations]\ntext/plain=gedit.desktop;\n"},
      {"no defaults group yet", "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
       "application/vnd.sqlite3=tavoln.desktop;\napplication/x-sqlite3=tavoln.desktop;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string registered = with_default_application(c.before, "tavoln.desktop", kDbTypes);
    EXPECT_EQ(registered, c.registered);
    // Another program's id may follow ours in the list, so only the first one is compared.
    EXPECT_EQ(default_applications(registered, "application/vnd.sqlite3").front(),
              "tavoln.desktop");
    // Registering twice changes nothing; removing gives back what was there.
    EXPECT_EQ(with_default_application(registered, "tavoln.desktop", kDbTypes), registered);
    // The group we added goes too, with the blank line before it.
    EXPECT_EQ(without_default_application(registered, "tavoln.desktop", kDbTypes), c.before);
  }
}

}  // namespace
}  // namespace tavoln::platform
