// Value syntax: classification, the JSON check and its messages, re-indenting, scans.
#include "components/syntax/syntax.h"

#include <gtest/gtest.h>

#include "db/base/json_scan.h"

namespace tavoln::ui {
namespace {

using db::TokenKind;

// Covers how a value's text is classified, checked, laid out and scanned. The classifier weighs
// the text together with a type name, and the JSON check returns either nothing or a Portuguese
// message with a position. The layout tests hold the re-indenter to changing only whitespace, and
// to handing back unchanged any JSON that is invalid or nested too deep. The scan tests look
// tokens up by index, which works because whitespace runs are tokens too.
TEST(DetectSyntax, RulesInOrder) {
  struct Case {
    std::string text, type;
    TextSyntax want;
  };
  // The unclosed "[1, 2" is Json only when the type is "jsonb"; without a type the text has to
  // qualify by itself. In the same way "<br" lacks its ">" and stays Plain.
  const std::vector<Case> cases = {
      {"  [1, 2]", "", TextSyntax::Json},    {"[1, 2", "jsonb", TextSyntax::Json},
      {"[1, 2", "", TextSyntax::Plain},      {"<p>x</p>", "", TextSyntax::Markup},
      {"a < b", "", TextSyntax::Plain},      {"<br>", "", TextSyntax::Markup},
      {"<br", "", TextSyntax::Plain},        {"<!DOCTYPE html>", "", TextSyntax::Markup},
      {"x", "text/xml", TextSyntax::Markup}, {"x", "TEXT", TextSyntax::Plain},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_syntax(c.text, c.type), c.want) << c.text;
}

TEST(JsonError, MessagesOfOurOwnValidator) {
  struct Case {
    std::string text;
    std::string prefix;  // empty: valid
  };
  // Prefixes leave the end of a message open, so "[1 2]" fixes the line but not the column. The
  // 200 open brackets pass the 128 level limit, and that is reported instead of the missing "]".
  const std::vector<Case> cases = {
      {" [1] ", ""},
      {"{\"a\": [true, false, null, -1.5e3, \"\\u00e9\\ud83d\\ude00\"]}", ""},
      {"[1 2]", "esperava-se \",\" ou \"]\" (linha 1, coluna "},
      {"{1: 2}", "o nome de um campo deve vir entre aspas"},
      {"[1,]", "vírgula sobrando antes do fechamento"},
      {"{\"a\":1,}", "vírgula sobrando antes do fechamento"},
      {"{} x", "há mais texto depois do fim do JSON"},
      {std::string(200, '['), "listas e objetos aninhados fundo demais (mais de 128 níveis)"},
      {"", "o texto acaba no meio de um valor"},
      {"[", "o texto acaba antes de fechar uma lista (\"]\")"},
      {"{\"a\"", "o texto acaba antes de fechar um objeto (\"}\")"},
      {"\"abc", "o texto acaba no meio de um texto entre aspas"},
      {"{\"a\" 1}", "esperava-se \":\" depois do nome do campo"},
      {"{\"a\":1 \"b\"}", "esperava-se \",\" ou \"}\""},
      {"tru", "o texto acaba no meio de um valor"},
      {"trux", "palavra desconhecida (esperava-se true, false ou null)"},
      {"?", "esperava-se um valor"},
      {"\"\\q\"", "sequência de escape inválida"},
      {"-x", "número inválido"},
      {"1.", "número inválido"},
      {"1e999", "número fora do intervalo"},
      {"\"a\tb\"", "caractere de controle (U+0000 a U+001F) dentro de um texto entre aspas"},
      {"\"\\udc00\"", "escape \\u com metade de um par substituto"},
      {"\"\\ud800x\"", "escape \\u incompleto (faltou a segunda metade do par)"},
  };
  for (const auto& c : cases) {
    auto e = json_error(c.text);
    if (c.prefix.empty()) {
      EXPECT_FALSE(e) << c.text << ": " << e.value_or("");
    } else {
      // This has to be an ASSERT because the next lines dereference the optional.
      ASSERT_TRUE(e) << c.text;
      EXPECT_TRUE(e->starts_with(c.prefix)) << c.text << ": " << *e;
      EXPECT_NE(e->find(" (linha "), std::string::npos) << *e;
    }
  }
  // Lines and columns count from 1: "x" follows two spaces on the second line, hence column 3.
  EXPECT_EQ(json_error("[1,\n  x]"), "esperava-se um valor (linha 2, coluna 3)");
  // Exactly 128 levels are still valid.
  EXPECT_EQ(json_error(std::string(128, '[') + std::string(128, ']')), std::nullopt);
}

TEST(ReindentJson, PrettyAndMinifiedKeepNumbersAndStrings) {
  // Empty containers stay closed on one line, as "{}" does here and "[ ]" below, while each filled
  // one adds two spaces of indent.
  EXPECT_EQ(reindent_json("[1, [2,{}], null]", true),
            "[\n  1,\n  [\n    2,\n    {}\n  ],\n  null\n]");
  EXPECT_EQ(reindent_json("[1, [2,{}], null]", false), "[1,[2,{}],null]");
  EXPECT_EQ(reindent_json("[ ]", true), "[]");
  // The number is copied as written; reading and printing it again would lose the "1.50E+2"
  // spelling.
  EXPECT_EQ(reindent_json("{\"k\" :  1.50E+2}", true), "{\n  \"k\": 1.50E+2\n}");
  EXPECT_EQ(reindent_json("[\"a  b\\u00e9\"]", false), "[\"a  b\\u00e9\"]");
}

TEST(ReindentJson, OnlyValidJsonWithinTheDepthLimitIsLaidOut) {
  // Nested past the limit: kept as it is, whatever the depth, so the output stays the size
  // of the input. The shallower case comes first: laid out, it would already be ~18 MB.
  for (std::size_t depth : {std::size_t{3000}, std::size_t{100000}}) {
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const std::string pretty = reindent_json(deep, true);
    // Sizes are asserted first, so a wrong layout stops here before the long strings are compared
    // and printed. Indenting grows with the square of the depth: two spaces a level over 100000
    // levels would come to about 20 GB.
    ASSERT_EQ(pretty.size(), deep.size()) << depth;
    EXPECT_EQ(pretty, deep);
    EXPECT_EQ(reindent_json(deep, false), deep);
  }
  const std::string at_limit =
      std::string(db::kJsonMaxDepth, '[') + std::string(db::kJsonMaxDepth, ']');
  // At the limit itself the text is still laid out, so it must differ from the input.
  EXPECT_NE(reindent_json(at_limit, true), at_limit);
  for (const char* invalid : {"]]x", "[1, 2", "{\"a\" : }", "[1,]", "nope", "[1] [2]", ""}) {
    EXPECT_EQ(reindent_json(invalid, true), invalid) << invalid;
    EXPECT_EQ(reindent_json(invalid, false), invalid) << invalid;
  }
}

TEST(ReindentMarkup, NestingTextAndStandaloneItems) {
  // An item holding only text stays on one line; one that mixes text with a child element is
  // opened up, each part on its own line.
  EXPECT_EQ(reindent_markup("<ul><li>a</li><li>b <i>c</i></li></ul>"),
            "<ul>\n  <li>a</li>\n  <li>\n    b\n    <i>c</i>\n  </li>\n</ul>");
  // "<br/>" and "<img>" open no level, the ">" inside the quoted attribute does not end the tag,
  // and the unmatched "</p>" stays at the outermost indent.
  EXPECT_EQ(reindent_markup("<!DOCTYPE html><div><!-- c --><br/><img src=\"a>b\"></div></p>"),
            "<!DOCTYPE html>\n<div>\n  <!-- c -->\n  <br/>\n  <img src=\"a>b\">\n</div>\n</p>");
  // The script's first line loses its own indent and gets two spaces. Later lines keep theirs and
  // gain two, so "b();" goes from 4 to 6, and the "\r" is dropped.
  EXPECT_EQ(reindent_markup("<script>\n  if (a) {\n    b();\n  }\r\n</script>"),
            "<script>\n  if (a) {\n      b();\n    }\n</script>");
  EXPECT_EQ(xml_tag_name("</DIV class=x>"), "div");
}

TEST(SyntaxScans, JsonKeysAndMarkupComments) {
  std::string j = "{\"k\"  : \"v\", \"n\": 1}";
  auto t = tokenize_json(j);
  // The tokens run "{", "k", spaces, ":", space, "v", which puts the key at 1 and its value at 5.
  EXPECT_EQ(t[1].kind, TokenKind::QuotedIdentifier);  // key despite the spaces before ':'
  EXPECT_EQ(t[5].kind, TokenKind::String);
  std::string m = "<a href='x'>t<!-- open";
  auto mt = tokenize_markup(m);
  // An unclosed comment runs to the end of the text. Before it, index 1 is the tag name, 3 the
  // attribute name and 5 its quoted value.
  EXPECT_EQ(mt.back().kind, TokenKind::Comment);
  EXPECT_EQ(mt.back().end, m.size());
  EXPECT_EQ(mt[1].kind, TokenKind::Keyword);
  EXPECT_EQ(mt[3].kind, TokenKind::QuotedIdentifier);
  EXPECT_EQ(mt[5].kind, TokenKind::String);
  // Scans cover the text without gaps.
  for (const auto& toks : {t, mt}) {
    for (std::size_t i = 1; i < toks.size(); ++i) EXPECT_EQ(toks[i].start, toks[i - 1].end);
  }
}

}  // namespace
}  // namespace tavoln::ui
