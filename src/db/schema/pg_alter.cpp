// PostgreSQL ALTER statements for an edited design, one action per statement.
#include "db/schema/pg_alter.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/schema/column_matching.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

std::string q(std::string_view name) { return quote_ident(DbKind::Postgres, name); }

// A name as a string literal that reads the same whatever standard_conforming_strings says.
std::string text_literal(std::string_view s) {
  return sql_literal(DbKind::Postgres, CellValue::text(std::string(s)));
}

// An added or removed reference counts as a difference. When both sides have one, the target table
// and column decide.
bool reference_differs(const ColumnDesign& a, const ColumnDesign& b) {
  if (a.reference.has_value() != b.reference.has_value()) return true;
  return a.reference && *a.reference != *b.reference;
}

// Only the first dot splits: "sales.orders" gives {"sales", "orders"}. A name without a dot is
// taken to be in schema public, so "orders" and "public.orders" compare equal in the schema and
// name step of pg_alter_statements.
std::pair<std::string, std::string> split_at_dot(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {"public", std::string(name)};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace

// Accepts only a default that is exactly one nextval call on a regclass literal and returns its
// sequence name quoted for a statement: nextval('shop.item_id_seq'::regclass) yields shop and
// item_id_seq, each passed through q and joined by a dot. Anything else gives nullopt, and the
// caller then drops no sequence.
std::optional<std::string> serial_sequence_of_default(std::string_view text) {
  constexpr std::string_view kHead = "nextval('";
  constexpr std::string_view kTail = "'::regclass)";
  // Head and tail can share their quote: "nextval('::regclass)" has 20 characters and matches
  // both, though they need 9 + 12 = 21. Without the size test the length computed for substr would
  // wrap below zero.
  if (text.size() < kHead.size() + kTail.size() || !text.starts_with(kHead) ||
      !text.ends_with(kTail))
    return std::nullopt;
  std::string_view literal = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
  // The literal's own quotes are doubled; a lone one means the text is not one literal.
  std::string regclass;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\'') {
      if (i + 1 >= literal.size() || literal[i + 1] != '\'') return std::nullopt;
      ++i;
    }
    regclass += literal[i];
  }
  // regclass text: identifiers, bare or in double quotes, joined by dots.
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Each round reads one identifier and then needs either the end of the text or a dot. After a
  // dot another identifier must follow, so "shop." fails on its empty last part.
  while (true) {
    std::string part;
    if (i < regclass.size() && regclass[i] == '"') {
      ++i;
      bool closed = false;
      while (i < regclass.size()) {
        if (regclass[i] == '"') {
          // Inside double quotes a doubled quote stands for one character, and dots belong to the
          // name: "a""b.c" is the single part a"b.c.
          if (i + 1 < regclass.size() && regclass[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        part += regclass[i++];
      }
      if (!closed || part.empty()) return std::nullopt;
    } else {
      while (i < regclass.size() && regclass[i] != '.') {
        char c = regclass[i];
        // Upper-case letters are refused because PostgreSQL folds bare identifiers to lower case,
        // so quoting them as they stand would name a different object. The cast is needed because
        // char may be signed, which would make bytes from 0x80 up compare as negative.
        const bool ok = (c >= 'a' && c <= 'z') || c == '_' ||
                        (c >= '0' && c <= '9' && !part.empty()) || c == '$' ||
                        static_cast<unsigned char>(c) >= 0x80;
        if (!ok) return std::nullopt;
        part += c;
        ++i;
      }
      if (part.empty()) return std::nullopt;
    }
    parts.push_back(std::move(part));
    if (i == regclass.size()) break;
    if (regclass[i] != '.') return std::nullopt;
    ++i;
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '.';
    out += q(p);
  }
  return out;
}

// Builds texts and runs nothing. The order of the steps matters: renames come first, so later
// steps use new column names, while the table keeps its old name until the last two statements.
// The one error returned here is automatic numbering without exactly one key column.
std::expected<StructureChangePlan, std::string> pg_alter_statements(const TableStructure& table,
                                                                    const TableDesign& design) {
  ColumnMatching m = match_columns(table, design);
  StructureChangePlan plan;
  const std::string table_ref = quote_relation(
      DbKind::Postgres, relation_of_display_name(table.name.view(), DbKind::Postgres));
  auto wrap = [&](const std::string& action) {
    plan.statements.push_back("ALTER TABLE " + table_ref + " " + action);
  };

  // These pointers refer into m.old_design, so m has to outlive them. The key's order here is the
  // order of the column rows, not pk_position.
  std::vector<const ColumnDesign*> old_key;
  for (const ColumnDesign& o : m.old_design.columns)
    if (o.primary_key) old_key.push_back(&o);
  std::vector<std::string> new_key;
  for (const ColumnDesign* c : m.named)
    if (c->primary_key) new_key.emplace_back(trim_space(c->name));
  // Also guarantees that new_key[0] exists when the identity step reads it.
  if (design.auto_numbering && new_key.size() != 1)
    return std::unexpected(
        "Os números automáticos (identidade) só funcionam com uma chave primária de UMA coluna.");

  // Renames first; later statements use the new names.
  for (auto [kept, partner] : m.pairs)
    if (trim_space(kept->name) != partner->name)
      wrap(fmt::format("RENAME COLUMN {} TO {}", q(partner->name), q(trim_space(kept->name))));

  // The old key goes when it changed (with a dropped key column it goes by itself).
  bool key_changed = old_key.size() != new_key.size();
  // PostgreSQL removes a primary key constraint together with any of its columns, so an explicit
  // DROP CONSTRAINT is left out in that case.
  bool key_column_dropped = false;
  for (std::size_t i = 0; i < old_key.size(); ++i) {
    const ColumnDesign* kept = m.kept_for(old_key[i]);
    if (!kept) key_column_dropped = true;
    // Keys are compared position by position under the new names. Renaming the key column id to
    // code is no key change, but going from (a, b) to (b, a) is.
    if (!kept || i >= new_key.size() || trim_space(kept->name) != new_key[i]) key_changed = true;
  }
  if (key_changed && !key_column_dropped)
    for (const IndexInfo& ix : table.indexes)
      if (ix.origin == "pk") {
        wrap("DROP CONSTRAINT " + q(ix.name.view()));
        break;
      }

  // Constraints that change: drops now, adds after the key.
  std::vector<std::string> adds;
  // Lookups in the loaded indexes and foreign keys use partner->name, the old name they were read
  // with; the added constraints use the new name. They wait in adds because a reference back to
  // this table may need the new primary key to exist first.
  for (auto [kept, partner] : m.pairs) {
    const std::string name(trim_space(kept->name));
    if (kept->unique != partner->unique) {
      if (partner->unique) {
        for (const IndexInfo& ix : table.indexes)
          if (ix.origin == "u" && ix.columns.size() == 1 && ix.columns[0].view() == partner->name) {
            wrap("DROP CONSTRAINT " + q(ix.name.view()));
            break;
          }
      } else {
        adds.push_back("ADD UNIQUE (" + q(name) + ")");
      }
    }
    // A changed reference is dropped and added anew, so it can produce two statements.
    if (reference_differs(*kept, *partner)) {
      if (partner->reference) {
        for (const ForeignKeyInfo& fk : table.foreign_keys)
          if (fk.columns.size() == 1 && fk.columns[0].view() == partner->name && !fk.name.empty()) {
            wrap("DROP CONSTRAINT " + q(fk.name.view()));
            break;
          }
      }
      if (kept->reference && !kept->reference->ref_table.empty()) {
        std::string target =
            quote_relation(DbKind::Postgres,
                           relation_of_display_name(kept->reference->ref_table, DbKind::Postgres));
        // Without a column list PostgreSQL refers to the target's primary key.
        if (!kept->reference->ref_column.empty())
          target += "(" + q(kept->reference->ref_column) + ")";
        adds.push_back(fmt::format("ADD FOREIGN KEY ({}) REFERENCES {}{}", q(name), target,
                                   kept->ref_actions.empty() ? "" : " " + kept->ref_actions));
      }
    }
  }

  // Dropped columns.
  std::vector<std::string> gone;
  for (const ColumnDesign* o : m.dropped) {
    wrap("DROP COLUMN " + q(o->name));
    gone.push_back(o->name);
  }
  if (!gone.empty()) {
    std::string names;
    for (const std::string& g : gone) names += (names.empty() ? "" : ", ") + g;
    plan.notes.push_back(fmt::format("Os dados das colunas removidas ({}) serão perdidos.", names));
  }

  // Type, nullability and default of kept columns.
  for (auto [kept, partner] : m.pairs) {
    const std::string name(trim_space(kept->name));
    const std::string_view type = trim_space(kept->data_type);
    // A blank type leaves the column's type alone, and a difference in case only, such as INTEGER
    // against integer, emits nothing.
    if (!type.empty() && !ascii_iequals(type, trim_space(partner->data_type))) {
      // The explicit USING cast allows conversions PostgreSQL won't make by itself, such as text
      // to integer.
      wrap(fmt::format("ALTER COLUMN {} TYPE {} USING {}::{}", q(name), type, q(name), type));
      plan.notes.push_back(fmt::format(
          "A coluna \"{}\" muda de tipo: os valores atuais são convertidos. Se algum não couber no tipo novo, nada é "
          "alterado.",
          name));
    }
    // Key columns are skipped because ADD PRIMARY KEY makes its columns NOT NULL itself.
    if (kept->not_null != partner->not_null && !kept->primary_key)
      wrap(fmt::format("ALTER COLUMN {} {}", q(name),
                       kept->not_null ? "SET NOT NULL" : "DROP NOT NULL"));
    // Identity text is not an expression that SET DEFAULT could take; the identity step handles
    // that change.
    if (!is_identity_default(kept->default_value) && !is_identity_default(partner->default_value)) {
      auto now = default_value_sql(kept->default_value, DbKind::Postgres);
      auto before = default_value_sql(partner->default_value, DbKind::Postgres);
      if (now != before) {
        if (!now) wrap(fmt::format("ALTER COLUMN {} DROP DEFAULT", q(name)));
        else wrap(fmt::format("ALTER COLUMN {} SET DEFAULT {}", q(name), *now));
      }
    }
  }

  // Added columns; their key membership comes with the key below.
  for (const ColumnDesign* c : m.added) {
    // Works on a copy so that the design stays untouched. Automatic numbering is passed as false
    // because the identity step adds it later.
    ColumnDesign copy = *c;
    copy.primary_key = false;
    wrap("ADD COLUMN " + column_definition(copy, false, false, DbKind::Postgres));
  }

  // Column order cannot change in place.
  std::vector<std::string> old_order, new_order;
  // Both lists hold old names of surviving columns, so neither a rename nor a dropped column looks
  // like a reordering.
  for (const ColumnDesign& o : m.old_design.columns)
    if (m.kept_for(&o)) old_order.push_back(o.name);
  for (auto [kept, partner] : m.pairs) new_order.push_back(partner->name);
  bool order_changed = old_order != new_order;
  // Catches what the lists miss: with rows a, new, b the old columns still read a, b, yet b
  // follows an added row, which PostgreSQL can only append.
  bool seen_added = false;
  for (const ColumnDesign* c : m.named) {
    if (!c->original_name) seen_added = true;
    else if (seen_added &&
             std::any_of(m.pairs.begin(), m.pairs.end(), [&](auto p) { return p.first == c; }))
      order_changed = true;
  }
  if (order_changed)
    plan.notes.push_back(
        "O PostgreSQL não muda a ordem das colunas de uma tabela que já existe: as colunas novas vão para o fim, e a "
        "nova ordem foi ignorada.");

  // The new key, then the collected constraints.
  if (key_changed && !new_key.empty())
    wrap("ADD PRIMARY KEY (" + quoted_name_list(DbKind::Postgres, new_key) + ")");
  for (const std::string& a : adds) wrap(a);

  // Identity.
  std::optional<std::string> old_identity, new_identity;
  // Recorded under the new name, so renaming the identity column alone leaves old and new equal
  // and emits nothing.
  if (m.old_design.auto_numbering && !old_key.empty())
    if (const ColumnDesign* kept = m.kept_for(old_key[0]))
      old_identity = std::string(trim_space(kept->name));
  if (design.auto_numbering) new_identity = new_key[0];
  if ((old_identity || new_identity) && old_identity != new_identity) {
    if (old_identity)
      wrap(fmt::format("ALTER COLUMN {} DROP IDENTITY IF EXISTS", q(*old_identity)));
    if (new_identity) {
      // Stays null when the identity column is newly added; there is then no old default to clear.
      const ColumnDesign* partner = nullptr;
      for (auto [kept, p] : m.pairs)
        if (trim_space(kept->name) == *new_identity) partner = p;
      if (partner) {
        std::string_view old_default = trim_space(partner->default_value);
        // PostgreSQL refuses to add an identity to a column that still has a default. The default
        // must also go before its sequence, since it depends on it.
        if (!old_default.empty() && !is_identity_default(old_default)) {
          wrap(fmt::format("ALTER COLUMN {} DROP DEFAULT", q(*new_identity)));
          if (auto sequence = serial_sequence_of_default(old_default))
            plan.statements.push_back("DROP SEQUENCE IF EXISTS " + *sequence);
        }
      }
      wrap(fmt::format("ALTER COLUMN {} ADD GENERATED BY DEFAULT AS IDENTITY", q(*new_identity)));
      // Starts numbering after the existing rows: with a highest value of 41, the false argument
      // makes 42 the next number handed out, and an empty table starts at 1.
      // pg_get_serial_sequence parses its first argument as an identifier, hence the quoted
      // table_ref, but takes the column name literally.
      plan.statements.push_back(fmt::format(
          "SELECT setval(pg_get_serial_sequence({}, {}), coalesce(max({}), 0) + 1, false) FROM {}",
          text_literal(table_ref), text_literal(*new_identity), q(*new_identity), table_ref));
    }
  }

  // Schema and table name last.
  auto [old_schema, old_table] = split_at_dot(table.name.view());
  auto [new_schema, new_table] = split_at_dot(trim_space(design.name));
  // The schema moves first, so the rename addresses the new schema with the old table name. From
  // shop.items to store.goods, items is first moved to store, then store.items is renamed to
  // goods.
  if (old_schema != new_schema) wrap("SET SCHEMA " + q(new_schema));
  if (old_table != new_table)
    plan.statements.push_back(
        fmt::format("ALTER TABLE {}.{} RENAME TO {}", q(new_schema), q(old_table), q(new_table)));
  return plan;
}

}  // namespace tavoln::db
