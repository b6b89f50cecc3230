// The data grid's plain records: columns, column metadata and formats, row references, the
// sort state and the events the grid sends its owner. Plain values; the grid model and its
// view use them on the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/sql/filter.h"
#include "db/sql/type_affinity.h"

namespace tavoln::ui {

// A new row's cells: an absent cell is DEFAULT (the database supplies the value).
using NewRow = std::vector<std::optional<db::CellValue>>;

// Position of a loaded row in load order: stable across sorting and filtering, and the index
// of its identity in the owner's list.
using RowHandle = std::size_t;

// A header cell's measured widths (header_width.cpp), kept with its column.
struct HeaderMetrics {
  std::string key;  // what they were measured for
  float min_header_width = 0;
  float type_label_extra = 0;
  float filter_button_extra = 0;
  float name_width = 0;
  float short_type_width = 0;
  float full_type_width = 0;
};

struct GridColumn {
  db::SharedText name;
  db::SharedText type_name;
  HeaderMetrics header;
  float width = 0;
  bool numeric = false;
  bool hidden = false;
  bool sized_by_hand = false;  // a width the user chose: a zoom change keeps it
};

struct GotoTarget {
  std::string table;
  std::optional<std::string> column;
};
struct FkTarget {
  std::string table;
  std::string column;
};

struct ColumnMeta {
  db::SharedText placeholder;
  std::optional<GotoTarget> goto_target;
  std::optional<FkTarget> fk_target;
  bool editable = false;
  bool primary_key = false;
  bool not_null = false;  // NULL is refused by the database
  // How typed text is read; a column of unknown type keeps the text as typed.
  db::TypeAffinity input_kind = db::TypeAffinity::Text;
};

// Display formats the owner derives from the column names.
struct StarsFormat {
  int count = 5;
};
struct ProgressFormat {
  double max = 100;
};
struct LinkFormat {};
struct EmailFormat {};
struct CheckFormat {};
struct ImageFormat {
  std::optional<int> width;
  std::optional<int> height;
};
struct MoneyFormat {
  std::string code;
};
struct EnumFormat {
  std::string name;
};
enum class TimeUnit : std::uint8_t {
  Seconds = 0,
  Milliseconds = 1,
  Microseconds = 2,
  Nanoseconds = 3
};
struct UnixTimeFormat {
  TimeUnit unit = TimeUnit::Seconds;
  bool utc = false;
  bool iso = false;
};
using ColumnFormat = std::variant<StarsFormat, ProgressFormat, LinkFormat, EmailFormat, CheckFormat,
                                  ImageFormat, MoneyFormat, EnumFormat, UnixTimeFormat>;

// Enum type name → value text → label. Filled by the owner, read by the grid.
using FormatLabels = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

enum class SortDirection : std::uint8_t { Ascending, Descending };

// The sort the header shows. `in_memory` marks a sort the grid did itself (a query result):
// rows arriving later are put in that order too. A sort done by the owner's server arrives in
// order with its pages.
struct GridSort {
  std::size_t column = 0;
  SortDirection direction = SortDirection::Ascending;
  bool in_memory = false;
  friend bool operator==(const GridSort&, const GridSort&) = default;
};

// A new row (index into the new rows) or a loaded row (index into the shown rows).
struct RowRef {
  enum class Kind : std::uint8_t { New, Loaded };
  Kind kind = Kind::Loaded;
  std::size_t index = 0;
  static RowRef new_row(std::size_t i) { return {Kind::New, i}; }
  static RowRef loaded(std::size_t i) { return {Kind::Loaded, i}; }
  friend bool operator==(const RowRef&, const RowRef&) = default;
};

struct LocalFilter {
  std::size_t column = 0;
  std::string needle;  // as typed, trimmed; never empty
  friend bool operator==(const LocalFilter&, const LocalFilter&) = default;
};

struct RelatedLookup {
  std::string table;
  std::optional<std::string> column;
  db::CellValue value;
  std::size_t column_index = 0;
};

// The owner's answer to one RelatedLookup, kept in the grid's details cache.
struct RelatedPending {};
struct RelatedFound {
  std::vector<std::pair<db::SharedText, db::CellValue>> cells;  // the record, columns in order
};
struct RelatedMissing {};
struct RelatedFailed {
  std::string message;
};
using RelatedState = std::variant<RelatedPending, RelatedFound, RelatedMissing, RelatedFailed>;
// (grid column, value_literal_text of the id value).
using RelatedKey = std::pair<std::size_t, std::string>;

// What the grid asks of its owner; variants in their fixed order.
struct SortRequested {
  std::size_t column = 0;
  std::optional<SortDirection> direction;  // absent: remove the sort
};
struct LoadMore {};
struct Notice {
  std::string text;
  bool error = false;
};
struct EditsChanged {};
struct HiddenColumnsChanged {
  std::vector<std::string> names;
};
struct FilterRequested {
  std::string column;
  db::CellValue value;
  db::FilterOp op = db::FilterOp::Contains;
};
struct OpenForeignKey {
  std::string first;
  std::optional<std::string> second;
  db::CellValue value;
};
struct FetchRelated {
  std::vector<RelatedLookup> lookups;
};
struct SaveCellRequested {
  std::string column;
  RowHandle row = 0;
};
// A cut text was opened for editing: the owner reads the whole value by the row's identity,
// hands it to DataGridModel::finish_whole_cell, and opens the edit again on it.
struct LoadCellRequested {
  std::string column;
  RowHandle row = 0;
  std::uint64_t generation = 0;  // the result the row belongs to
  std::size_t column_index = 0;
  bool in_window = false;
};
using DataGridEvent = std::variant<SortRequested, LoadMore, Notice, EditsChanged,
                                   HiddenColumnsChanged, FilterRequested, OpenForeignKey,
                                   FetchRelated, SaveCellRequested, LoadCellRequested>;

}  // namespace tavoln::ui
