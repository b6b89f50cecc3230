// What the client programs do to a script: the versioned comments a MariaDB or MySQL server
// runs by its version, and psql's pieces (backslash lines, COPY data up to "\.").
#include "db/sql/client_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/labels.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(ClientScript);

const MysqlScriptServer kMariadb{101106, true, "loja"};
const MysqlScriptServer kMysql{80036, false, "loja"};

TEST(ClientScript, VersionedCommentsRunAsTheServerWould) {
  struct Case {
    const char* statement;
    MysqlScriptServer server;
    const char* as_run;  // nullptr: refused, as the server refuses it
  };
  const Case cases[] = {
      {"/*!40101 SET NAMES utf8mb4 */", kMariadb, "  SET NAMES utf8mb4  "},
      {"/*!40101 SET NAMES utf8mb4 */", kMysql, "  SET NAMES utf8mb4  "},
      {"/*!99999 DROP TABLE t */", kMysql, " "},
      {"/*!80036 SET a = 1*/", kMysql, "  SET a = 1 "},
      {"/*!80037 SET a = 1*/", kMysql, " "},
      // MariaDB skips MySQL 5.7 and later's comments, but in its own "/*M!".
      {"/*!99999 DROP TABLE t */", kMariadb, " "},
      {"/*!50699 SET a = 1*/", kMariadb, "  SET a = 1 "},
      {"/*!50700 SET a = 1*/", kMariadb, " "},
      {"/*!80016 SET a = 1*/", kMariadb, " "},
      {"/*!050700 SET a = 1*/", kMariadb, " "},
      {"/*!50700 SET a = 1*/", kMysql, "  SET a = 1 "},
      {"/*M!50700 SET a = 1*/", kMariadb, "  SET a = 1 "},
      // Six digits: MariaDB reads them all, MySQL five and the sixth as code.
      {"/*!101106 SET a = 1*/", kMariadb, "  SET a = 1 "},
      {"/*!101107 SET a = 1*/", kMariadb, " "},
      {"/*!100100 SET a = 1*/", kMysql, " 0 SET a = 1 "},
      {"/*M!100100 SET a = 1*/", kMariadb, "  SET a = 1 "},
      {"/*M!100100 SET a = 1*/", kMysql, " "},
      {"/*M!999999\\- enable the sandbox mode */", kMariadb, " "},
      {"/*! SET a = 1 */", kMysql, "  SET a = 1  "},
      {"/*!4010 SET a = 1 */", kMariadb, " 4010 SET a = 1  "},
      {"/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`%`*/ /*!50003 TRIGGER x BEFORE INSERT ON t FOR "
       "EACH ROW SET @a = 1 */",
       kMariadb,
       "  CREATE    DEFINER=`u`@`%`    TRIGGER x BEFORE INSERT ON t FOR EACH ROW SET @a = 1  "},
      {"SELECT 1 /* plain */, '/*!40101 in a string */'", kMariadb,
       "SELECT 1 /* plain */, '/*!40101 in a string */'"},
      // A body is code: its strings and line comments hide a "*/"; a skipped body is not.
      {"SELECT 1 /*!40101 + '*/' */", kMariadb, "SELECT 1   + '*/'  "},
      {"SELECT 1 /*!40101 -- x */\n+1 */", kMariadb, "SELECT 1   -- x */\n+1  "},
      {"SELECT 1 /*!99999 + '*/ ' */", kMariadb, "SELECT 1   ' */"},
      // One "*/" ends a body whatever opened inside it; the next is code the server refuses.
      {"SELECT 1 /*! + 2 /*! + 3 */ */", kMariadb, "SELECT 1   + 2   + 3   */"},
      {"SELECT 1 /*! + 2 /*! + 3 */ + 4", kMariadb, "SELECT 1   + 2   + 3   + 4"},
      {"SELECT 1 /*! + 2 /* c */ + 3 */", kMariadb, "SELECT 1   + 2 /* c */ + 3  "},
      // A skipped comment holds one level of comments.
      {"SELECT 1 /*!99999 + 2 /*!40000 + 3 */ + 4 */ + 5", kMariadb, "SELECT 1   + 5"},
      // Left open, the statement is refused.
      {"SELECT 1 /*!50000 + 2", kMariadb, nullptr},
      {"SELECT 1 /*!99999 + 2", kMariadb, nullptr},
      {"SELECT 1 /* + 2", kMariadb, nullptr},
      {"SELECT 1 /*/", kMysql, nullptr},
      {"SELECT 1 /*! + 2 /*!99999 + 3 */ + 4", kMariadb, nullptr},
      {"SELECT 1 /*! + 2 /* c */ + 4", kMariadb, nullptr},
      {"SELECT 1 /*!99999 + 2 /* a /* b */ + 3 */", kMariadb, "SELECT 1  "},
      {"SELECT 1 /*!99999 + 2 /* a */", kMariadb, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = mysql_statement_as_run(c.statement, c.server);
    if (!c.as_run) {
      ASSERT_FALSE(got) << c.statement;
      EXPECT_EQ(got.error(),
                "o comando tem um comentário /* sem o */ que o fecha, e o servidor o recusa");
      continue;
    }
    ASSERT_TRUE(got) << c.statement;
    EXPECT_EQ(*got, c.as_run) << c.statement;
  }
}

std::vector<std::pair<PsqlPieceKind, std::string>> pieces(std::string_view text,
                                                          bool* unterminated = nullptr) {
  std::vector<std::pair<PsqlPieceKind, std::string>> out;
  PsqlScriptReader reader(text);
  while (auto p = reader.next()) {
    out.emplace_back(p->kind, std::string(p->span.text(text)));
    if (unterminated && p->kind == PsqlPieceKind::CopyData) *unterminated = p->unterminated;
  }
  return out;
}

using K = PsqlPieceKind;

TEST(ClientScript, PsqlReadsBackslashLinesAndCopyData) {
  const std::string script =
      "\\restrict abc123\n"
      "-- a comment\n"
      "SET standard_conforming_strings = on;\n"
      "COPY public.t (a, b) FROM stdin;\n"
      "1\ttab\\there\n"
      "2\t\\N\n"
      "3\t\\\\.\n"
      "\\.\n"
      "SELECT 'a; b';\n"
      "\\unrestrict abc123\n";
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Backslash, "\\restrict abc123"},
      {K::Statement, "SET standard_conforming_strings = on"},
      {K::Statement, "COPY public.t (a, b) FROM stdin"},
      {K::CopyData, "1\ttab\\there\n2\t\\N\n3\t\\\\.\n"},
      {K::Statement, "SELECT 'a; b'"},
      {K::Backslash, "\\unrestrict abc123"},
  };
  EXPECT_EQ(pieces(script), expected);
}

TEST(ClientScript, CopyDataEndsOnlyAtALineOfBackslashDot) {
  // CRLF line ends, a data line that starts with "\." but goes on, and an empty block.
  const std::string script =
      "COPY t FROM STDIN;\r\n\\.x\r\n\\.\r\nCOPY u FROM stdin;\n\\.\nSELECT 1;";
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Statement, "COPY t FROM STDIN"}, {K::CopyData, "\\.x\r\n"},
      {K::Statement, "COPY u FROM stdin"}, {K::CopyData, ""},
      {K::Statement, "SELECT 1"},
  };
  EXPECT_EQ(pieces(script), expected);
}

TEST(ClientScript, ACopyCutOffBeforeItsEndIsMarked) {
  bool unterminated = false;
  const auto got = pieces("COPY t FROM stdin;\n1\tum\n2\td", &unterminated);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (std::pair<K, std::string>{K::CopyData, "1\tum\n2\td"}));
  EXPECT_TRUE(unterminated);
}

TEST(ClientScript, BackslashLinesStandBeforeAStatementsCode) {
  // A shell escape and a file read are pieces of their own, never part of the SQL.
  const auto got = pieces("\\! rm -rf x\nSELECT 1;\n  \\copy t from '/etc/passwd'\n");
  const std::vector<std::pair<K, std::string>> expected = {
      {K::Backslash, "\\! rm -rf x"},
      {K::Statement, "SELECT 1"},
      {K::Backslash, "\\copy t from '/etc/passwd'"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(psql_command_word("\\copy t from '/etc/passwd'"), "\\copy");
  EXPECT_EQ(psql_command_word("\\!"), "\\!");
  EXPECT_EQ(psql_command_word("\\" + std::string(100, 'x')).size(), 40u);
}

TEST(ClientScript, CopyFromStdinIsTold) {
  struct Case {
    const char* statement;
    bool from_stdin;
    const char* target;
  };
  const Case cases[] = {
      {"COPY public.t (a, b) FROM stdin", true, "public.t"},
      {"copy \"Odd Name\" from STDIN with (format csv)", true, "\"Odd Name\""},
      {"COPY t FROM '/tmp/f'", false, "t"},
      {"COPY t TO STDOUT", false, "t"},
      {"COPY (SELECT a FROM t) TO STDOUT", false, ""},
      {"SELECT 1 FROM stdin", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_copy_from_stdin(c.statement), c.from_stdin) << c.statement;
    if (!std::string_view(c.statement).starts_with("SELECT")) {
      EXPECT_EQ(copy_target_text(c.statement), c.target) << c.statement;
    }
  }
}

TEST(ClientScript, BackslashQuotesFollowStandardConformingStrings) {
  // With standard_conforming_strings off, 'a\';' is one string: the ";" inside ends nothing.
  const auto got = pieces("SET standard_conforming_strings = off;\nSELECT 'a\\'; b';\nSELECT 2;");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].second, "SELECT 'a\\'; b'");
}

}  // namespace
}  // namespace tavoln::db
