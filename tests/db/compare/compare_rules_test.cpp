// The comparison's value rules, row pairing, structure lines and report text over values built
// in the test: equality of numbers, texts and bytes, key texts that never collide, pairing
// first in first out, and the exact Portuguese lines.
#include <gtest/gtest.h>

#include "db/compare/data.h"
#include "db/compare/report.h"
#include "db/compare/structure.h"

namespace tavoln::db {
namespace {

// Takes the number as text, so its scale, sign and blanks reach the comparison as written: "1.50"
// is not shortened to 1.5 beforehand.
CellValue num(const char* s) { return CellValue::numeric(s); }
CellValue txt(std::string_view s) { return CellValue::text(s); }
CellValue bin(std::vector<std::uint8_t> b) { return CellValue::bytes(std::move(b)); }

// Runs cells_equal over pairs of values, several of them in both orders, since source and target
// may come from different engines and hold one value in different kinds of cell.
TEST(CompareRules, ValueEquality) {
  struct Case {
    CellValue source, target;
    bool equal;
    const char* why;
  };
  // The sign of zero counts only where a float is involved: decimals "-0.00" and "0" are equal,
  // floats 0.0 and -0.0 are not, nor are integer 0 and -0.0. A text that is no plain decimal falls
  // back to comparison as written, so "abc" equals itself while "1e3" differs from "1000". Blobs
  // known only by size are equal when the sizes are.
  const Case cases[] = {
      {num("1.50"), num("+1.5"), true, "trailing zero and plus sign"},
      {num("-0.00"), num("0"), true, "negative zero decimal"},
      {num("1e3"), num("1000"), false, "exponent is not an exact decimal"},
      {num(" 007.10 "), num("7.1"), true, "blanks and leading zeros"},
      {num("10"), CellValue::integer(10), true, "numeric against integer"},
      {CellValue::integer(10), num("10.0"), true, "integer against numeric"},
      {num("abc"), num("abc"), true, "unreadable texts compare as written"},
      {CellValue::real(0.0), CellValue::real(-0.0), false, "float zeros differ by sign"},
      {CellValue::integer(1), CellValue::real(1.0), true, "integer 1 and float 1.0"},
      {CellValue::integer(0), CellValue::real(-0.0), false, "integer 0 and float -0.0"},
      {CellValue::real(1.5), num("1.5"), true, "float and decimal"},
      {txt("1"), CellValue::integer(1), true, "text 1 and integer 1"},
      {CellValue::null(), CellValue::null(), true, "NULL and NULL"},
      {CellValue::null(), txt(""), false, "NULL and empty text"},
      {txt(""), CellValue::null(), false, "empty text and NULL"},
      {CellValue::blob(16), CellValue::blob(16), true, "sizes only"},
      {CellValue::blob(16), CellValue::blob(15), false, "sizes differ"},
      {bin({1, 2, 3}), bin({1, 2, 3}), true, "same bytes"},
      {bin({1, 2, 3}), bin({1, 2, 4}), false, "same size, other bytes"},
      {bin({'a', 'b'}), txt("ab"), true, "bytes against the same text"},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_equal(c.source, c.target), c.equal) << c.why;
}

TEST(CompareRules, KeyTextsNeverCollide) {
  // Builds a key as the parts of one row, appended in order to a single string. Two rows can pair
  // only if these strings are identical, so different keys must never give the same string.
  auto key = [](std::vector<CellValue> cells) {
    std::string k;
    for (const auto& c : cells) append_key_part(k, c);
    return k;
  };
  // Built by count, because a string made from the literal "\0" would end at the zero byte and be
  // empty.
  const std::string nul(1, '\0'), us(1, '\x1f');
  // Each pair joined by the old separator would have read the same.
  EXPECT_NE(key({txt("a" + us + "b"), txt("c")}), key({txt("a"), txt("b" + us + "c")}));
  // A text holding a zero byte, an empty text and NULL have to stay three different keys, alone or
  // followed by another part.
  EXPECT_NE(key({txt(nul)}), key({CellValue::null()}));
  EXPECT_NE(key({txt(nul), txt("x")}), key({CellValue::null(), txt("x")}));
  EXPECT_NE(key({txt("")}), key({CellValue::null()}));
  // Same length, other content: a key built from the size of the bytes would merge these two.
  EXPECT_NE(key({bin(std::vector<std::uint8_t>(16, 1))}),
            key({bin(std::vector<std::uint8_t>(16, 2))}));
  // Keys must agree with cells_equal, where text 1 and integer 1 are equal. Otherwise the same id
  // read as text from one engine and as a number from the other would never pair.
  EXPECT_EQ(key({txt("1")}), key({CellValue::integer(1)}));
  // Where one part ends is part of the key, whatever the parts hold.
  EXPECT_NE(key({txt("ab"), txt("c")}), key({txt("a"), txt("bc")}));
  // Joined with a V, both keys would read aVbVc. In the next check the parts simply run together,
  // and both would read a1:bc.
  EXPECT_NE(key({txt("aVb"), txt("c")}), key({txt("a"), txt("bVc")}));
  EXPECT_NE(key({txt("a1:b"), txt("c")}), key({txt("a"), txt("1:bc")}));
}

// Builds a result set as if it had been read from a database. Only the column names are filled in,
// so these tests depend on names and cell values alone. Each row must have its cells in the order
// of the columns.
QueryRows table(std::vector<std::string> columns, std::vector<Row> rows) {
  QueryRows out;
  for (auto& c : columns) out.columns.push_back(ResultColumn{SharedText(c), {}, {}});
  out.rows = RowBatch(rows);
  return out;
}

TEST(CompareRules, PairsFirstInFirstOutUnderOneKey) {
  auto source = table({"id", "v"}, {{CellValue::integer(1), txt("a")},
                                    {CellValue::integer(1), txt("b")},
                                    {CellValue::integer(1), txt("c")}});
  auto target =
      table({"ID", "v"}, {{CellValue::integer(1), txt("b")}, {CellValue::integer(1), txt("b")}});
  // The key is asked for as "id", and the target's "ID" must be found without regard to case.
  auto d = pair_table_rows(source, target, {"id"});
  ASSERT_TRUE(d) << d.error();
  // a pairs with the first target row (changed), b with the second (equal), c is left over.
  EXPECT_EQ(d->changed_count, 1u);
  EXPECT_EQ(d->equal_count, 1u);
  EXPECT_EQ(d->only_in_source_count, 1u);
  EXPECT_EQ(d->only_in_target_count, 0u);
  ASSERT_EQ(d->changed_rows.size(), 1u);
  // This shows the order: if source rows were taken last first, c would be the changed row and a
  // the one left over, with the same counts.
  EXPECT_EQ(d->changed_rows[0].cells.at(0).source, txt("a"));
  EXPECT_EQ(d->key_columns, (std::vector<std::string>{"id"}));
}

TEST(CompareRules, CompositeKeysPairOnEveryPartApart) {
  // Run together, the first rows of both sides read abc, and joined with a V the second rows read
  // aVbVc. v is equal row by row, so colliding keys would show up as two equal rows.
  auto s =
      table({"a", "b", "v"}, {{txt("ab"), txt("c"), txt("1")}, {txt("aVb"), txt("c"), txt("2")}});
  auto t =
      table({"a", "b", "v"}, {{txt("a"), txt("bc"), txt("1")}, {txt("a"), txt("bVc"), txt("2")}});
  auto d = pair_table_rows(s, t, {"a", "b"});
  ASSERT_TRUE(d) << d.error();
  // The counts are unsigned, so a sum of zero means that both are zero.
  EXPECT_EQ(d->equal_count + d->changed_count, 0u);
  EXPECT_EQ(d->only_in_source_count, 2u);
  EXPECT_EQ(d->only_in_target_count, 2u);
}

TEST(CompareRules, PairingFailuresAndKeylessTables) {
  // The target lacks the key column but shares nome, so the failure is about the key and not about
  // shared columns.
  auto source = table({"id", "nome"}, {{CellValue::integer(1), txt("Ana")}});
  auto no_id = table({"nome"}, {{txt("Ana")}});
  auto missing = pair_table_rows(source, no_id, {"id"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "A coluna da chave \"id\" não existe no destino");
  // Having no column in common is an error even when no key is asked for and the target has no
  // rows.
  auto none = pair_table_rows(source, table({"x"}, {}), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "As duas tabelas não têm nenhuma coluna com o mesmo nome");

  // Without a key every shared column pairs: a changed cell is one row on each side.
  auto s = table({"a", "b", "so_origem"}, {{CellValue::integer(1), txt("x"), txt("?")},
                                           {CellValue::integer(2), txt("y"), txt("?")}});
  // The target lists its columns in the other order, so cells have to be found by name. (1, x)
  // pairs across the two; (2, y) and (2, z) are different keys and stay single.
  auto t =
      table({"b", "a"}, {{txt("x"), CellValue::integer(1)}, {txt("z"), CellValue::integer(2)}});
  auto d = pair_table_rows(s, t, {});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->key_columns, (std::vector<std::string>{"a", "b"}));
  // A column on one side only is reported here and kept out of both key and comparison. Its "?"
  // therefore does not stop the first row from being equal.
  EXPECT_EQ(d->one_side_columns, (std::vector<std::string>{"so_origem"}));
  EXPECT_EQ(d->equal_count, 1u);
  EXPECT_EQ(d->only_in_source_count, 1u);
  EXPECT_EQ(d->only_in_target_count, 1u);
  ASSERT_EQ(d->only_in_target_rows.size(), 1u);
  // Target key cells are taken at the target's positions, in key order.
  EXPECT_EQ(d->only_in_target_rows[0], (std::vector<CellValue>{CellValue::integer(2), txt("z")}));
}

TEST(CompareRules, BinaryKeysPairOnTheirBytes) {
  std::vector<std::uint8_t> a(16, 0xaa), b(16, 0xbb);
  auto s = table({"k", "v"}, {{bin(a), txt("1")}, {bin(b), txt("2")}});
  // Rows are in reverse order and both keys are 16 bytes long, so neither position nor size can
  // pair them. The aa row differs in v ("1" against "9"); the bb row is equal.
  auto t = table({"k", "v"}, {{bin(b), txt("2")}, {bin(a), txt("9")}});
  auto d = pair_table_rows(s, t, {"k"});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->equal_count, 1u);
  EXPECT_EQ(d->changed_count, 1u);
  EXPECT_EQ(d->only_in_source_count + d->only_in_target_count, 0u);
  // Sixteen bytes of 0xaa are shown as 32 hex digits, two for each byte.
  EXPECT_EQ(key_display_text(d->changed_rows.at(0).key), "0x" + std::string(32, 'a'));
}

TEST(CompareRules, CapsListsButCountsEverything) {
  std::vector<Row> rows;
  // One row more than the lists hold. With an empty target all 201 rows are single: the count
  // reports 201 while the list stops at 200.
  for (int i = 0; i < 201; ++i) rows.push_back({CellValue::integer(i)});
  auto d = pair_table_rows(table({"id"}, rows), table({"id"}, {}), {"id"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->only_in_source_count, 201u);
  EXPECT_EQ(d->only_in_source_rows.size(), 200u);
}

// pk is the column's place in the primary key, counted from 1, with 0 for a column outside it.
// Leaving def out means no default at all, which is not the same as a default of "0" or an empty
// text.
ColumnInfo col(const char* name, const char* type, bool not_null = false, int pk = 0,
               std::optional<const char*> def = std::nullopt) {
  ColumnInfo c;
  c.name = SharedText(name);
  c.data_type = SharedText(type);
  c.not_null = not_null;
  c.pk_position = pk;
  if (def) c.default_value = SharedText(*def);
  return c;
}

// Makes a foreign key of a single column. The tests give names and delete rules that differ
// between the sides to show that neither produces a line.
ForeignKeyInfo fk(const char* name, const char* column, const char* ref, const char* ref_column,
                  const char* on_delete = "") {
  ForeignKeyInfo f;
  f.name = SharedText(name);
  f.columns = {SharedText(column)};
  f.ref_table = SharedText(ref);
  f.ref_columns = {SharedText(ref_column)};
  f.on_delete = on_delete;
  return f;
}

// The engine matters to the result: two structures of one engine have types and defaults compared
// by their text, while two engines are compared by type family and without defaults.
TableStructure structure(const char* name, DbKind engine, std::vector<ColumnInfo> columns,
                         std::vector<ForeignKeyInfo> fks = {}) {
  TableStructure t;
  t.name = SharedText(name);
  t.engine = engine;
  t.columns = std::move(columns);
  t.foreign_keys = std::move(fks);
  return t;
}

TEST(CompareRules, StructureLines) {
  // Many differences here must give no line: blanks and case in " VARCHAR(20)", Email against
  // email, 'novo' against " 'NOVO' ", the swapped places of status and obs, and the foreign key's
  // name, delete rule and table case. Érea and érea do not match, because only ASCII letters are
  // folded, and give one line for each side.
  auto s = structure(
      "Pedidos", DbKind::Postgres,
      {col("id", "integer", true, 1), col("Email", " VARCHAR(20)"), col("nome", "varchar(20)"),
       col("Érea", "text"), col("obs", "", false), col("status", "text", false, 0, "'novo'")},
      {fk("a", "cliente_id", "Clientes", "id", "CASCADE")});
  auto t = structure("pedidos", DbKind::Postgres,
                     {col("id", "integer", false, 1), col("email", "varchar(20)"),
                      col("nome", "varchar(40)"), col("érea", "text"),
                      col("status", "TEXT", false, 0, " 'NOVO' "), col("obs", "", false, 0, "1")},
                     {fk("b", "cliente_id", "clientes", "id")});
  t.is_view = true;
  // The order is fixed: the source's columns in their own order, then columns only in the target,
  // then the table-or-view line. That is why érea comes after obs.
  EXPECT_EQ(compare_table_structures(s, t), (std::vector<std::string>{
                                                "id: NOT NULL → aceita NULL",
                                                "nome: tipo varchar(20) → varchar(40)",
                                                "coluna só na origem: Érea (text)",
                                                "obs: valor padrão (nenhum) → 1",
                                                "coluna só no destino: érea (text)",
                                                "é tabela de um lado e view do outro",
                                            }));
  // Different dialects: families decide the type, defaults are not compared.
  auto lite =
      structure("t", DbKind::Sqlite, {col("id", "INTEGER", true, 1, "0"), col("b", "BLOB")});
  auto pg = structure("t", DbKind::Postgres, {col("id", "bigint", true, 1), col("b", "bytea")});
  EXPECT_EQ(compare_table_structures(lite, pg), (std::vector<std::string>{"b: tipo blob → bytea"}));
  // The key line lists columns by their place in the key, not in the table: both tables have a
  // before b, yet swapped reads (b, a).
  auto two = structure("k", DbKind::Sqlite, {col("a", "int", false, 1), col("b", "int", false, 2)});
  auto swapped =
      structure("k", DbKind::Sqlite, {col("a", "int", false, 2), col("b", "int", false, 1)});
  auto keyless = structure("k", DbKind::Sqlite, {col("a", "int"), col("b", "int")});
  EXPECT_EQ(compare_table_structures(two, swapped),
            (std::vector<std::string>{"chave primária: (a, b) → (b, a)"}));
  EXPECT_EQ(compare_table_structures(two, keyless),
            (std::vector<std::string>{"chave primária: (a, b) → (nenhuma)"}));
  // Foreign keys are printed in lower case, so A, Pai and ID come out as (a) → pai(id).
  auto with_fk = structure("k", DbKind::Sqlite, {col("a", "int")}, {fk("", "A", "Pai", "ID")});
  auto plain = structure("k", DbKind::Sqlite, {col("a", "int")});
  EXPECT_EQ(compare_table_structures(with_fk, plain),
            (std::vector<std::string>{"chave estrangeira só na origem: (a) → pai(id)"}));
  EXPECT_EQ(compare_table_structures(plain, with_fk),
            (std::vector<std::string>{"chave estrangeira só no destino: (a) → pai(id)"}));
  EXPECT_TRUE(
      compare_table_structures(structure("e", DbKind::Mysql, {}), structure("e", DbKind::Mysql, {}))
          .empty());
}

TEST(CompareRules, SchemasPairByLowerCasedName) {
  auto a = structure("Clientes", DbKind::Sqlite, {col("id", "int")});
  auto b = structure("clientes", DbKind::Sqlite, {col("id", "int")});
  auto only_s = structure("velha", DbKind::Sqlite, {});
  auto only_t = structure("nova", DbKind::Sqlite, {});
  auto changed_s = structure("t", DbKind::Sqlite, {col("x", "int")});
  auto changed_t = structure("T", DbKind::Sqlite, {col("x", "text")});
  // Clientes pairs with clientes and t with T, whatever their place in the two lists. velha and
  // nova have no partner and are listed by side.
  SchemaDiff d = compare_schemas({a, only_s, changed_s}, {only_t, b, changed_t});
  EXPECT_EQ(d.equal_count, 1u);
  EXPECT_EQ(d.only_in_source, (std::vector<std::string>{"velha"}));
  EXPECT_EQ(d.only_in_target, (std::vector<std::string>{"nova"}));
  ASSERT_EQ(d.changed.size(), 1u);
  // A changed table goes by the source's spelling, t and not T.
  EXPECT_EQ(d.changed[0].table, "t");
  EXPECT_EQ(compare_report_text(compare_outcome::Database{d}),
            "Estrutura: 1 iguais, 1 diferentes, 1 só na origem, 1 só no destino\n"
            "- só na origem: velha\n"
            "- só no destino: nova\n"
            "\n"
            "t\n"
            "  - x: tipo int → text\n");
}

TEST(CompareRules, ReportTexts) {
  DataDiff d;
  d.key_columns = {"id"};
  d.compared_columns = {"id", "nome", "foto"};
  d.equal_count = 5;
  d.changed_count = 3;
  // Ids 7 to 9 make three listed rows, matching changed_count. The report does not derive one from
  // the other, so the test must set both.
  for (int i = 7; i < 10; ++i)
    d.changed_rows.push_back(
        RowDiff{{CellValue::integer(i)},
                {CellDiff{"nome", txt("Ana"), txt("Ana Maria")},
                 CellDiff{"idade", CellValue::null(), CellValue::integer(31)}}});
  std::string report = compare_report_text(compare_outcome::Data{"a", "b", d});
  EXPECT_EQ(report,
            "Dados de a x b (chave: id): 5 iguais, 3 diferentes, 0 só na origem, 0 só no destino\n"
            "- 7: nome: Ana → Ana Maria; idade: NULL → 31;\n"
            "- 8: nome: Ana → Ana Maria; idade: NULL → 31;\n"
            "- 9: nome: Ana → Ana Maria; idade: NULL → 31;\n");
  d.size_only_columns = {"foto"};
  // The first line takes its numbers from the count fields and the rest from the row lists. With
  // the list cleared the header still says 3 diferentes, and the target row is printed although
  // its count is 0. Capped lists rely on this, since they hold fewer rows than were counted.
  d.changed_rows.clear();
  // A key of two parts is shown in parentheses, where the single key above was a bare 7. The
  // integer 2024 gets no thousands separator.
  d.only_in_target_rows = {{CellValue::integer(7), CellValue::integer(2024)}};
  EXPECT_EQ(compare_report_text(compare_outcome::Data{"a", "b", d}),
            "Dados de a x b (chave: id): 5 iguais (comparadas só pelo tamanho: foto), 3 "
            "diferentes, 0 só na origem, 0 só no destino\n"
            "- só no destino: (7, 2024)\n");
  EXPECT_EQ(compare_report_text(compare_outcome::Table{"a", "b", {"x: tipo int → text"}}),
            "Estrutura de a x b: 1 diferença(s)\n- x: tipo int → text\n");
  // A key with no parts still gives a readable text.
  EXPECT_EQ(key_display_text({}), "()");
}

}  // namespace
}  // namespace tavoln::db
