// The key dialogs' checks without a server: TTL texts, the escaped form, the new
// key's name from the filter, the TTL prefill, item prefills, and what a submit hands its job.
#include "screens/redis/dialogs/redis_dialog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using namespace std::string_literals;
using Kind = db::RedisKeyType::Kind;

// Checks the logic behind the key dialogs as plain values, with no window: a make function or an
// initializer builds a dialog, a test may edit its fields as typing would, and validate_dialog
// turns it into a request or an error text. Titles, labels and messages are compared whole, so
// rewording one means changing the expected text here too. The tests share no mutable state and
// can run in any order.
constexpr const char* kTtlError =
    "A validade é um número inteiro de segundos (ex.: 3600), ou vazio para nunca expirar";

TEST(RedisDialogTexts, TtlSeconds) {
  struct Case {
    std::string text;
    // Empty has two readings: with ok true the key never expires, with ok false the field is not
    // compared.
    std::optional<std::uint64_t> seconds;
    bool ok;
  };
  // The limits are those of an unsigned 64-bit count: 18446744073709551615 passes and one more is
  // refused instead of wrapping round to 0. Outer blanks are dropped, including the no-break and
  // em spaces, but "6 0" fails. Zero is an error, not another way to say "never expires".
  const std::vector<Case> cases = {
      {"", std::nullopt, true},
      {"   ", std::nullopt, true},
      {" 60 ", 60, true},
      {"\u00a060\u2003", 60, true},
      {"+60", 60, true},
      {"18446744073709551615", 18446744073709551615ull, true},
      {"0", std::nullopt, false},
      {"-60", std::nullopt, false},
      {"+", std::nullopt, false},
      {"-", std::nullopt, false},
      {"++60", std::nullopt, false},
      {"1.5", std::nullopt, false},
      {"6 0", std::nullopt, false},
      {"60s", std::nullopt, false},
      {"18446744073709551616", std::nullopt, false},
      {"123456789012345678901", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto r = parse_ttl_seconds(c.text);
    // Must stop the test on a mismatch, since the lines below read the value or the error
    // according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok) << "'" << c.text << "'";
    if (c.ok) EXPECT_EQ(*r, c.seconds) << c.text;
    else EXPECT_EQ(r.error(), kTtlError) << c.text;
  }
}

TEST(RedisDialogTexts, EscapedFormAndNamePrefill) {
  // Bytes above 0x7f alone do not force escaping: the accented letter is valid UTF-8.
  EXPECT_FALSE(needs_escaped_form("usuário:1"));
  EXPECT_FALSE(needs_escaped_form("a\tb"));
  EXPECT_TRUE(needs_escaped_form("a\nb"));
  EXPECT_TRUE(needs_escaped_form("\xff\x01"s));
  // The s suffix keeps the bytes after the NUL; a plain literal would arrive as just "nul" and
  // need no escaping.
  EXPECT_TRUE(needs_escaped_form("nul\0x"s));

  // Trailing stars go, and what remains is used only if it holds no other pattern character:
  // "a:**" gives "a:", while "*x*" still has its leading star and gives nothing.
  const std::vector<std::pair<std::string, std::string>> filters = {
      {"usuario:*", "usuario:"},
      {"usuario", "usuario"},
      {"  a:**  ", "a:"},
      {"u?:*", ""},
      {"a[b]", ""},
      {"*x*", ""},
      {"", ""},
  };
  for (const auto& [filter, name] : filters)
    EXPECT_EQ(new_key_name_prefill(filter), name) << filter;
}

TEST(RedisDialogTexts, TtlPrefillRoundsUp) {
  // Milliseconds become whole seconds, rounded up: 1500 gives "2" and 999 gives "1". Rounding down
  // would turn 999 into "0", which the TTL parser refuses. Redis answers -1 for no expiry and -2
  // for a missing key, and both leave the input empty.
  const std::vector<std::pair<std::optional<std::int64_t>, std::string>> cases = {
      {std::nullopt, ""}, {1, "1"},      {999, "1"}, {1000, "1"},
      {1500, "2"},        {60000, "60"}, {-1, ""},   {-2, ""},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(ttl_prefill(ms), text);
    EXPECT_EQ(make_ttl_dialog("k", ms).ttl, text);
  }
}

TEST(RedisDialogTexts, ItemPrefills) {
  const db::RedisKeyType hash{Kind::Hash, {}}, zset{Kind::ZSet, {}}, stream{Kind::Stream, {}};
  auto plain = make_write_item_dialog("h", hash, db::CollectionField{"campo", "valor"});
  EXPECT_EQ(plain.first, "campo");
  EXPECT_EQ(plain.second, "valor");
  EXPECT_FALSE(plain.escaped);
  // One binary part escapes both, so that both are read back the same way.
  auto binary = make_write_item_dialog("h", hash, db::CollectionField{"campo", "\xff\n"s});
  EXPECT_TRUE(binary.escaped);
  EXPECT_EQ(binary.first, "campo");
  // The two bytes become six visible characters, while "campo" reads the same in either form.
  EXPECT_EQ(binary.second, "\\xff\\n");
  auto scored = make_write_item_dialog("z", zset, db::CollectionScored{"m", "2.5"});
  EXPECT_EQ(scored.first, "m");
  EXPECT_EQ(scored.second, "2.5");
  auto entry = make_write_item_dialog("s", stream, db::CollectionEntry{"1-0", {{"f", "v"}}});
  EXPECT_EQ(entry.first, "");
  EXPECT_EQ(entry.second, "");
  // The title depends on whether an item was passed in, even though a stream entry prefills
  // neither text.
  EXPECT_EQ(dialog_title(RedisDialog(entry)), "Editar item");
  EXPECT_EQ(dialog_title(RedisDialog(make_write_item_dialog("s", stream, std::nullopt))),
            "Nova entrada");
  EXPECT_EQ(dialog_ok_label(RedisDialog(scored)), "Salvar");
}

TEST(RedisDialogTexts, DeleteLines) {
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back("k" + std::to_string(i));
  names[1] = "a\nb";
  EXPECT_EQ(dialog_title(RedisDialog(make_delete_dialog(names))), "Excluir 7 chaves?");
  // Only the first five names are listed, escaped where needed, so k5 and k6 are the two counted
  // by the next check.
  EXPECT_EQ(delete_name_lines(names), (std::vector<std::string>{"k0", "a\\nb", "k2", "k3", "k4"}));
  EXPECT_EQ(delete_more_line(names), "… e mais 2");
  EXPECT_EQ(dialog_title(RedisDialog(make_delete_dialog({"x"}))), "Excluir a chave?");
  // Exactly five names leave nothing over, so there is no extra line.
  EXPECT_FALSE(delete_more_line({"a", "b", "c", "d", "e"}));
}

// Type lookup passed to validate_dialog: "h" is a hash, and every other name gets a default type.
db::RedisKeyType listed_type(const std::string& name) {
  return name == "h" ? db::RedisKeyType{Kind::Hash, {}} : db::RedisKeyType{};
}

TEST(RedisDialogTexts, SubmitChecks) {
  const db::RedisKeyType hash{Kind::Hash, {}};
  struct Case {
    RedisDialog dialog;
    std::string error;  // empty: passes
  };
  redis_dialog::CreateKey unnamed;
  // Positional order is type, name, first text, second text, TTL, flag. The four texts share a
  // type, so swapping two still compiles.
  redis_dialog::CreateKey bad_ttl{{}, "k", "", "", "0", false};
  redis_dialog::CreateKey no_field{hash, "k", "", "v", "", false};
  redis_dialog::CreateKey empty_string{{}, "k", "", "", "", false};
  redis_dialog::RenameKey empty_name{"k", "", false};
  redis_dialog::SetTtl bad{"k", "1.5", false, {}};
  redis_dialog::WriteItem field_missing;
  field_missing.key_type = hash;
  field_missing.second = "v";
  const std::vector<Case> cases = {
      {unnamed, "Dê um nome à chave"},
      {bad_ttl, kTtlError},
      {no_field, "Informe o nome do campo"},
      {empty_string, ""},
      {empty_name, "O nome não pode ficar vazio"},
      {bad, kTtlError},
      {field_missing, "Informe o nome do campo"},
  };
  for (const Case& c : cases) {
    auto r = validate_dialog(c.dialog, listed_type);
    // The streamed r.error() is evaluated only when the check fails, so it is never read from a
    // successful result.
    if (c.error.empty()) EXPECT_TRUE(r) << r.error();
    else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }

  // A name with a line feed shows escaped; unchanged it sends nothing, with a suffix it
  // sends the real line feed.
  auto rename = make_rename_dialog("a\nb");
  EXPECT_EQ(rename.name, "a\\nb");
  auto same = validate_dialog(rename, listed_type);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::holds_alternative<dialog_request::Unchanged>(*same));
  rename.name += "2";
  auto moved = validate_dialog(rename, listed_type);
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::get<dialog_request::RenameKey>(*moved).new_name, "a\nb2");

  auto rename_hash = make_rename_dialog("h");
  rename_hash.name = "h2";
  auto typed = validate_dialog(rename_hash, listed_type);
  ASSERT_TRUE(typed);
  // The rename dialog was given only a name, so the hash type here comes from listed_type.
  EXPECT_EQ(std::get<dialog_request::RenameKey>(*typed).key_type, hash);

  // Escaped item texts go back to the bytes.
  auto item = make_write_item_dialog("h", hash, db::CollectionField{"\xfe"s, "v"});
  item.second = "\\x00w";
  auto written = validate_dialog(item, listed_type);
  ASSERT_TRUE(written);
  const auto& w = std::get<dialog_request::WriteItem>(*written);
  EXPECT_EQ(w.first, "\xfe"s);
  // The typed \x00 becomes one real NUL byte, giving two bytes in all; the s suffix is needed to
  // compare both.
  EXPECT_EQ(w.second, "\0w"s);

  redis_dialog::CreateKey with_ttl{{}, "k", "v", "", " 60 ", false};
  auto created = validate_dialog(with_ttl, listed_type);
  ASSERT_TRUE(created);
  EXPECT_EQ(std::get<dialog_request::CreateKey>(*created).seconds, 60u);
}

TEST(RedisDialogTexts, InputTextsPerType) {
  // Columns are the type, the two labels when creating a key, then the two when writing an item.
  // An empty label means that input is absent.
  const std::vector<std::tuple<Kind, std::string, std::string, std::string, std::string>> cases = {
      {Kind::String, "Valor", "", "Valor", ""},
      {Kind::Hash, "Primeiro campo", "Valor do campo", "Campo", "Valor"},
      {Kind::List, "Primeiro item", "", "Valor", ""},
      {Kind::Set, "Primeiro membro", "", "Membro", ""},
      {Kind::ZSet, "Primeiro membro", "Pontuação (número)", "Membro", "Pontuação (número)"},
      {Kind::Stream, "Campo da primeira entrada", "Valor", "Campo", "Valor"},
      {Kind::Other, "Valor", "", "Valor", ""},
  };
  for (const auto& [kind, c1, c2, w1, w2] : cases) {
    const db::RedisKeyType t{kind, kind == Kind::Other ? "ReJSON-RL" : ""};
    EXPECT_EQ(create_key_input_texts(t).first, c1);
    EXPECT_EQ(create_key_input_texts(t).second, c2);
    EXPECT_EQ(write_item_input_texts(t).first, w1);
    EXPECT_EQ(write_item_input_texts(t).second, w2);
    // Checked against the creation label, which is empty for the same types as the item label.
    EXPECT_EQ(has_second_input(t), !c2.empty());
  }
}

}  // namespace
}  // namespace tavoln::ui
