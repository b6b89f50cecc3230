// The console's command line as tables: the tokenizer (quotes, escapes, \x bytes, the round
// trip through escape_bytes), the refused and confirmed commands, what counts as a read, the
// masks of AUTH and HELLO, the shown cut of a long reply and the elapsed texts.
#include "screens/redis/console/console_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/resp_text.h"

namespace tavoln::ui {
namespace {

using Args = std::vector<std::string>;

// Returns a marker argument when the line does not parse, so the caller's comparison fails with a
// readable value instead of reading an empty result.
Args tokens(std::string_view line) {
  auto r = tokenize_console_line(line);
  EXPECT_TRUE(r) << line;
  return r ? console_arg_bytes(*r) : Args{"<error>"};
}

TEST(ConsoleLine, TokenizerTable) {
  struct Case {
    std::string line;
    Args args;
  };
  // Quoted and bare pieces that touch join into one argument, so a"b c"d is "ab cd". Double quotes
  // decode escapes, but \x needs a lower-case x and two hex digits, and an unknown escape keeps
  // its backslash. Single quotes know only \', and outside quotes a backslash is plain text. A
  // vertical tab does not separate arguments, while form feed, carriage return and line feed do.
  // The NUL case passes its length, since a C string would end at the first byte.
  const std::vector<Case> cases = {
      {"GET a", {"GET", "a"}},
      {"  GET \t a  ", {"GET", "a"}},
      {"SET \"nome com espaço\" 'valor'", {"SET", "nome com espaço", "valor"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x'y z'\"w\"", {"xy zw"}},
      {"\"a\\x41b\"", {"aAb"}},
      {"\"\\x4\"", {"\\x4"}},
      {"\"\\x4g\"", {"\\x4g"}},
      {"\"\\X41\"", {"\\X41"}},
      {"\"\\q\"", {"\\q"}},
      {"\"\\é\"", {"\\é"}},
      {"\"\\\"\\'\\\\\"", {"\"'\\"}},
      {"\"\\a\\b\\n\\r\\t\"", {std::string("\a\b\n\r\t")}},
      {"\"\\x00\\xff\\xFF\"", {std::string("\0\xff\xff", 3)}},
      {"'it\\'s'", {"it's"}},
      {"'a\\\\b'", {"a\\\\b"}},
      {"'a\\nb'", {"a\\nb"}},
      {"a\\nb", {"a\\nb"}},
      {"\"\" ''", {"", ""}},
      {"a\vb c", {"a\vb", "c"}},
      {"a\fb\rc\nd", {"a", "b", "c", "d"}},
      {"clear all", {"clear", "all"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tokens(c.line), c.args);
  }
}

TEST(ConsoleLine, UnclosedQuotes) {
  struct Case {
    std::string line;
    ConsoleLineError error;
    std::string text;
  };
  // A backslash at the very end has nothing to escape, and an escaped quote does not close its
  // string, so both lines still report the quote as open.
  for (const Case& c :
       {Case{"GET \"abc", ConsoleLineError::UnclosedDoubleQuote, "Aspas duplas sem fechar"},
        Case{"GET \"abc\\", ConsoleLineError::UnclosedDoubleQuote, "Aspas duplas sem fechar"},
        Case{"GET 'abc", ConsoleLineError::UnclosedSingleQuote, "Aspas simples sem fechar"},
        Case{"GET 'abc\\'", ConsoleLineError::UnclosedSingleQuote, "Aspas simples sem fechar"}}) {
    SCOPED_TRACE(c.line);
    auto r = tokenize_console_line(c.line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(console_line_error_text(r.error()), c.text);
  }
}

TEST(ConsoleLine, EscapedBytesReadBackIntoTheSameBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Beyond all 256 byte values, this tries text with a broken and a truncated UTF-8 sequence, and
  // the empty value, which has to survive as an argument of its own.
  for (const std::string& bytes : {all, std::string("nome com espaço"), std::string("a\"b'c\\"),
                                   std::string("\xc3\x28 \xe2\x82"), std::string()}) {
    // The wrapping must use double quotes, as single quotes would leave the \x sequences
    // undecoded.
    const std::string line = "SET \"" + db::escape_bytes(bytes) + "\" v";
    EXPECT_EQ(tokens(line), (Args{"SET", bytes, "v"})) << line;
  }
}

TEST(ConsoleLine, RefusedConfirmedAndReadCommands) {
  const std::string tail = " não é suportado no console (ele prende a conexão esperando mensagens)";
  struct Refusal {
    Args args;
    bool resp3;
    std::optional<std::string> text;
  };
  // Only the first argument is examined, in any letter case, and the message shows it in capitals.
  // UNSUBSCRIBE is refused in RESP3 only, where its answer comes as a push and not as an ordinary
  // reply.
  for (const Refusal& c : {Refusal{{"subscribe", "news"}, false, "SUBSCRIBE" + tail},
                           Refusal{{"MONITOR"}, false, "MONITOR" + tail},
                           Refusal{{"PSubscribe", "a*"}, false, "PSUBSCRIBE" + tail},
                           Refusal{{"ssubscribe", "s"}, false, "SSUBSCRIBE" + tail},
                           Refusal{{"unsubscribe"}, false, std::nullopt},
                           Refusal{{"unsubscribe"}, true, "UNSUBSCRIBE" + tail},
                           Refusal{{"punsubscribe"}, true, "PUNSUBSCRIBE" + tail},
                           Refusal{{"get", "subscribe"}, true, std::nullopt}}) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(console_refusal(c.args, c.resp3), c.text);
  }
  struct Confirm {
    Args args;
    bool asks;
  };
  // SCRIPT and FUNCTION depend on their second word: FLUSH asks, other subcommands and a bare
  // SCRIPT do not. A dangerous name used as an argument, as in "del flushdb", does not ask either.
  for (const Confirm& c :
       {Confirm{{"FLUSHDB"}, true}, Confirm{{"flushall", "async"}, true}, Confirm{{"debug"}, true},
        Confirm{{"SwapDb", "0", "1"}, true}, Confirm{{"shutdown"}, true},
        Confirm{{"replicaof", "no", "one"}, true}, Confirm{{"SLAVEOF", "h", "1"}, true},
        Confirm{{"failover"}, true}, Confirm{{"SCRIPT", "FLUSH"}, true},
        Confirm{{"function", "flush", "sync"}, true}, Confirm{{"script", "exists", "x"}, false},
        Confirm{{"function", "list"}, false}, Confirm{{"script"}, false},
        Confirm{{"del", "flushdb"}, false}, Confirm{{"get", "a"}, false}}) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(console_needs_confirmation(c.args), c.asks);
  }
  struct Write {
    std::string name;
    bool may_write;
  };
  // The answer comes from the command name alone, so config, client and xinfo count as possible
  // writes even when the subcommand only reads.
  for (const Write& c : {Write{"get", false}, Write{"hgetall", false}, Write{"set", true},
                         Write{"config", true}, Write{"client", true}, Write{"xinfo", true},
                         Write{"config|get", true}, Write{"select", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console_may_write(c.name), c.may_write);
  }
  EXPECT_EQ(console_command_name("GeT"), "get");
  // The invalid byte becomes U+FFFD, the three bytes ef bf bd, so the name can be shown as valid
  // UTF-8.
  EXPECT_EQ(console_command_name("G\xffT"), "g\xef\xbf\xbdt");
}

TEST(ConsoleLine, PasswordsMasked) {
  struct Case {
    std::string line;
    std::string shown;
  };
  // Only the password is replaced; the user name, the letter case and the options after it stay as
  // typed. The mask has eight stars whatever the length, so "p w" and "segredo" look alike. The
  // first word decides, so SET with a key named AUTH is left alone.
  for (const Case& c : {
           Case{"AUTH segredo", "AUTH ********"},
           Case{"auth ana \"se gredo\"", "auth ana ********"},
           Case{"HELLO 3 AUTH ana segredo SETNAME x", "HELLO 3 AUTH ana ******** SETNAME x"},
           Case{"hello 3 auth ana 'p w'", "hello 3 auth ana ********"},
           Case{"HELLO 3", "HELLO 3"},
           Case{"AUTH", "AUTH"},
           Case{"GET auth", "GET auth"},
           Case{"SET AUTH segredo", "SET AUTH segredo"},
       }) {
    SCOPED_TRACE(c.line);
    // The mask is given the line together with the tokens read from that same line.
    auto args = tokenize_console_line(c.line);
    ASSERT_TRUE(args);
    EXPECT_EQ(mask_console_line(c.line, *args), c.shown);
  }
}

TEST(ConsoleLine, ShownTextOfLongReplies) {
  const std::string note = "\n… (resposta cortada: use o botão de copiar para levar tudo)";
  const std::string exact(60000, 'a');
  EXPECT_EQ(console_display_text(exact), exact);
  // The limit counts bytes: 60000 are shown untouched, and one more brings the note.
  EXPECT_EQ(console_display_text(exact + "b"), exact + note);
  // A two-byte character over byte 60000 is left out whole.
  const std::string spanning = std::string(59999, 'a') + "é" + "z";
  EXPECT_EQ(console_display_text(spanning), std::string(59999, 'a') + note);
  // Here the two-byte character ends exactly at byte 60000, so it is kept and only the "z" is cut.
  const std::string ending = std::string(59998, 'a') + "é" + "z";
  EXPECT_EQ(console_display_text(ending), std::string(59998, 'a') + "é" + note);
  // The euro sign fills bytes 2 to 4 of this five-byte text. A limit of 3 or 4 lands inside it and
  // falls back to 2, while 5 keeps everything.
  EXPECT_EQ(utf8_cut_length("ab€", 3), 2u);
  EXPECT_EQ(utf8_cut_length("ab€", 5), 5u);
  EXPECT_EQ(utf8_cut_length("ab€", 4), 2u);
}

TEST(ConsoleLine, ElapsedTexts) {
  using std::chrono::microseconds;
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string text;
  };
  // The decimal mark is a comma. The form is chosen before rounding: 9.96 ms still gets one
  // decimal and shows "10,0 ms", and 999.6 ms stays in milliseconds. A negative duration shows as
  // zero.
  for (const Case& c : {Case{microseconds(3200), "3,2 ms"}, Case{microseconds(9960), "10,0 ms"},
                        Case{microseconds(42000), "42 ms"}, Case{microseconds(999600), "1000 ms"},
                        Case{microseconds(1234000), "1,2 s"}, Case{microseconds(1500000), "1,5 s"},
                        Case{std::chrono::nanoseconds(-5), "0,0 ms"}}) {
    EXPECT_EQ(format_console_elapsed(c.elapsed), c.text);
  }
}

TEST(ConsoleLine, TrimAndClear) {
  // Trimming covers Unicode spaces too: the no-break space in front and the ideographic space at
  // the end.
  EXPECT_EQ(trim_console_line("\u00a0 CLEAR \u3000"), "CLEAR");
  EXPECT_TRUE(is_console_clear("CLEAR"));
  EXPECT_TRUE(is_console_clear("cls"));
  // The whole line has to match; with an argument it is an ordinary command for the server.
  EXPECT_FALSE(is_console_clear("clear all"));
  EXPECT_EQ(console_confirm_text("flushdb"),
            "\"flushdb\" pode apagar muitos dados ou parar o servidor. Enter de novo para "
            "confirmar.");
}

}  // namespace
}  // namespace tavoln::ui
