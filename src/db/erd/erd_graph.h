// The ER diagram's graph: one node per loaded table with the columns it draws, one link per
// foreign key that resolves to a loaded table, and the neighbourhood of a focus table up to a
// depth. Built by the diagram tab's model after each load and depth change; pure values and
// functions, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::db {

struct ErdColumn {
  std::string name;
  std::string type;
  bool is_pk = false;
  bool is_fk = false;
  bool required = false;  // in the primary key or NOT NULL
  bool operator==(const ErdColumn&) const = default;
};

struct ErdTable {
  std::string name;
  std::vector<ErdColumn> columns;
  bool operator==(const ErdTable&) const = default;
};

struct ErdEdge {
  std::vector<std::string> from_columns;
  std::vector<std::string> to_columns;
  std::size_t from = 0;
  std::size_t to = 0;  // equal to `from` for a self-reference
  bool optional = false;
  bool operator==(const ErdEdge&) const = default;
};

struct ErdGraph {
  std::vector<ErdTable> tables;
  std::vector<ErdEdge> edges;
  std::optional<std::size_t> focus_index;
  bool more_beyond = false;  // some table lies beyond the depth
};

// The graph of `structures` (views left out); with a focus that resolves (exact name first,
// then lower-cased), only the tables within `depth` (at least 1) foreign-key steps of it.
ErdGraph build_erd_graph(const std::vector<TableStructure>& structures,
                         const std::optional<std::string>& focus, std::size_t depth);

// Neighbour indices per table, ascending, without repeats; self-references left out.
std::vector<std::vector<std::size_t>> erd_adjacency(std::size_t table_count,
                                                    const std::vector<ErdEdge>& edges);

// The indices of the columns a box shows: all, or with `keys_only` the key columns.
std::vector<std::size_t> erd_visible_columns(const ErdTable& table, bool keys_only);

// Where a link meets a box whose top is `box_y`: the middle of the first shown column named in
// `names`, else the middle of the header.
float erd_column_anchor_y(const ErdTable& table, float box_y, bool keys_only,
                          const std::vector<std::string>& names);

// The declared type as a box row draws it: lower-cased, long PostgreSQL names shortened.
std::string erd_short_type_name(std::string_view type);

// Box measures shared by the sizing, the anchors and the canvas (diagram units).
inline constexpr float kErdHeaderHeight = 34.0f;
inline constexpr float kErdRowHeight = 22.0f;
inline constexpr float kErdListPadding = 4.0f;

}  // namespace tavoln::db
