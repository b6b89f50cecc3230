// Builders of table structures for the diagram's tests, and a measurer that gives every
// character the same width. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/erd/erd_layout.h"
#include "db/schema/model.h"

namespace tavoln::test {

struct ErdCol {
  std::string name;
  std::string type = "integer";
  std::int64_t pk = 0;
  bool not_null = false;
};

struct ErdFk {
  std::vector<std::string> columns;
  std::string table;
  std::vector<std::string> ref_columns;
};

inline db::TableStructure erd_table(std::string name, std::vector<ErdCol> cols,
                                    std::vector<ErdFk> fks = {}, bool is_view = false) {
  db::TableStructure t;
  t.name = db::SharedText(name);
  t.is_view = is_view;
  for (const ErdCol& c : cols) {
    db::ColumnInfo info;
    info.name = db::SharedText(c.name);
    info.data_type = db::SharedText(c.type);
    info.pk_position = c.pk;
    info.not_null = c.not_null;
    t.columns.push_back(info);
  }
  for (const ErdFk& f : fks) {
    db::ForeignKeyInfo fk;
    fk.ref_table = db::SharedText(f.table);
    for (const auto& c : f.columns) fk.columns.emplace_back(c);
    for (const auto& c : f.ref_columns) fk.ref_columns.emplace_back(c);
    t.foreign_keys.push_back(fk);
  }
  return t;
}

// Every character 7 px wide, whatever the style.
class FixedWidthMeasurer : public db::ErdTextMeasurer {
 public:
  double width(db::ErdFont, std::string_view text) const override {
    return 7.0 * double(text.size());
  }
};

}  // namespace tavoln::test
