// Catalogue columns as the servers report them, and comparing a table read back from a server,
// in the designer's terms, with the design that was applied to it. Shared by the schema tests.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/schema/model.h"

namespace tavoln::test {

// A column as a server catalogue reports it; key columns are NOT NULL there.
inline db::ColumnInfo col(std::string name, std::string type, std::int64_t pk = 0,
                          bool not_null = false, std::optional<std::string> def = std::nullopt) {
  db::ColumnInfo c;
  c.name = db::SharedText(std::move(name));
  c.data_type = db::SharedText(std::move(type));
  c.pk_position = pk;
  c.not_null = not_null || pk > 0;
  if (def) c.default_value = db::SharedText(*def);
  return c;
}

inline db::ColumnDesign* find_row(db::TableDesign& d, std::string_view name) {
  for (db::ColumnDesign& c : d.columns)
    if (c.name == name) return &c;
  ADD_FAILURE() << "no row " << name;
  return &d.columns[0];
}

// Names trimmed, rows with blank names left out.
inline void expect_same_design(const db::TableDesign& got, const db::TableDesign& want) {
  EXPECT_EQ(got.name, std::string(db::trim_space(want.name)));
  EXPECT_EQ(got.auto_numbering, want.auto_numbering);
  EXPECT_EQ(got.table_constraints, want.table_constraints);
  auto named = db::collect_non_blank(want.columns);
  ASSERT_EQ(got.columns.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const db::ColumnDesign& g = got.columns[i];
    const db::ColumnDesign& w = *named[i];
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.name, std::string(db::trim_space(w.name)));
    EXPECT_EQ(g.data_type, w.data_type);
    EXPECT_EQ(g.default_value, w.default_value);
    // Server keys are NOT NULL; SQLite's INTEGER PRIMARY KEY is written without it.
    if (got.engine != db::DbKind::Sqlite) {
      EXPECT_EQ(g.not_null, w.not_null || w.primary_key);
    } else if (!w.primary_key) {
      EXPECT_EQ(g.not_null, w.not_null);
    }
    EXPECT_EQ(g.primary_key, w.primary_key);
    EXPECT_EQ(g.unique, w.unique);
    EXPECT_EQ(g.reference, w.reference);
    EXPECT_EQ(g.ref_actions, w.ref_actions);
  }
}

}  // namespace tavoln::test
