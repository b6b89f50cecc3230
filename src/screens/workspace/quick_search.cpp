// Quick search candidates and ranking.
#include "screens/workspace/quick_search.h"

#include <algorithm>

#include "db/base/overloaded.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// Gathers tables, saved queries, routines and actions into one candidate list and ranks it against
// the typed text. quick_candidates builds the list, with actions already filtered by
// offered_quick_actions; quick_search_results then lowercases both sides, scores each candidate
// and returns copies of the best ones. The remaining functions map an item to its text, group,
// icon and kind label through the variant, so a new item type must be added to each of them. No
// state is kept between calls.
struct ActionInfo {
  std::string_view label;
  Icon icon;
  std::optional<std::string_view> command;
};

// Indexed by the enumerator's value, so the rows must stand in the order of QuickAction. A row out
// of place compiles and shows another action's label, icon and command.
constexpr std::array<ActionInfo, kQuickActionCount> kActions = {{
    {"Nova consulta", Icon::Code, "new-query"},
    {"Nova tabela", Icon::Plus, "new-table"},
    {"Criar backup do banco de dados…", Icon::Archive, std::nullopt},
    {"Restaurar backup do banco de dados…", Icon::ArchiveRestore, std::nullopt},
    {"Exportar dados…", Icon::Download, std::nullopt},
    {"Importar dados…", Icon::Upload, std::nullopt},
    {"Copiar o esquema do banco para IA", Icon::Sparkles, std::nullopt},
    {"Recarregar tabelas", Icon::Refresh, "refresh-schema"},
    {"Gerenciar usuários e permissões…", Icon::Users, std::nullopt},
    {"Diagrama ER do banco (ERD)", Icon::Diagram, std::nullopt},
    {"Comparar estrutura ou dados (outra tabela ou outro banco)", Icon::Columns, std::nullopt},
    {"Monitor de atividade (sessões, consultas lentas, locks)", Icon::Zap, std::nullopt},
}};

const ActionInfo& info(QuickAction a) { return kActions[static_cast<std::size_t>(a)]; }

}  // namespace

std::string_view quick_action_label(QuickAction action) { return info(action).label; }
Icon quick_action_icon(QuickAction action) { return info(action).icon; }
std::optional<std::string_view> quick_action_command(QuickAction action) {
  return info(action).command;
}

// Walks the enum by number, so the offered actions keep the table's order. A read-only SQLite
// connection loses five: the three that write and the two that need a server.
std::vector<QuickAction> offered_quick_actions(db::DbKind dialect, bool read_only) {
  std::vector<QuickAction> out;
  for (std::size_t i = 0; i < kQuickActionCount; ++i) {
    const auto a = static_cast<QuickAction>(i);
    if (read_only && (a == QuickAction::NewTable || a == QuickAction::RestoreBackup ||
                      a == QuickAction::ImportData))
      continue;
    if (dialect == db::DbKind::Sqlite &&
        (a == QuickAction::ManageUsers || a == QuickAction::ActivityMonitor))
      continue;
    out.push_back(a);
  }
  return out;
}

// The view can point into the item, so it mustn't outlive it.
std::string_view quick_item_text(const QuickItem& item) {
  return std::visit(
      db::Overloaded{[](const quick_item::Table& t) -> std::string_view { return t.name; },
                     [](const quick_item::Query& q) -> std::string_view { return q.query.name; },
                     [](const quick_item::Routine& r) -> std::string_view { return r.name; },
                     [](const quick_item::Action& a) { return quick_action_label(a.action); }},
      item);
}

// The second sort key: among equally good matches tables come first, then views, queries, routines
// and actions.
int quick_item_group(const QuickItem& item) {
  return std::visit(db::Overloaded{[](const quick_item::Table& t) { return t.is_view ? 1 : 0; },
                                   [](const quick_item::Query&) { return 2; },
                                   [](const quick_item::Routine&) { return 3; },
                                   [](const quick_item::Action&) { return 4; }},
                    item);
}

Icon quick_item_icon(const QuickItem& item) {
  return std::visit(
      db::Overloaded{
          [](const quick_item::Table& t) { return t.is_view ? Icon::View : Icon::Table; },
          [](const quick_item::Query&) { return Icon::Code; },
          [](const quick_item::Routine& r) {
            switch (r.kind) {
              case db::RoutineKind::Sequence: return Icon::Sequence;
              case db::RoutineKind::Trigger: return Icon::Zap;
              // Functions and procedures share an icon; their kind labels tell them apart.
              default: return Icon::Function;
            }
          },
          [](const quick_item::Action& a) { return quick_action_icon(a.action); }},
      item);
}

std::string_view quick_item_kind_label(const QuickItem& item) {
  return std::visit(
      db::Overloaded{[](const quick_item::Table& t) -> std::string_view {
                       return t.is_view ? "view" : "tabela";
                     },
                     [](const quick_item::Query&) -> std::string_view { return "consulta"; },
                     [](const quick_item::Routine& r) -> std::string_view {
                       switch (r.kind) {
                         case db::RoutineKind::Function: return "função";
                         case db::RoutineKind::Procedure: return "procedure";
                         case db::RoutineKind::Sequence: return "sequência";
                         case db::RoutineKind::Trigger: return "gatilho";
                       }
                       // Reached only by a value outside the enumerators.
                       return "";
                     },
                     [](const quick_item::Action&) -> std::string_view { return "ação"; }},
      item);
}

std::string quick_needle(std::string_view input) {
  return db::unicode_lower(db::trim_unicode_whitespace(input));
}

// 0 for a prefix, 1 for a substring, 2 for characters scattered in order, none otherwise. Bytes
// are compared exactly, so both arguments must already be lowercase. In "pedidos_itens", "ped"
// gives 0, "dos" gives 1, "pit" gives 2 and "sp" gives none, as no p follows the s.
std::optional<int> quick_match_rank(std::string_view text, std::string_view needle) {
  // An empty needle matches everything at the best rank, so an empty search box lists candidates
  // by group and name.
  if (needle.empty() || text.starts_with(needle)) return 0;
  if (text.find(needle) != std::string_view::npos) return 1;
  // Characters in order: a needle character is one UTF-8 sequence, matched as bytes.
  std::size_t at = 0;
  std::size_t i = 0;
  while (i < needle.size()) {
    std::size_t len = 1;
    const auto b = static_cast<unsigned char>(needle[i]);
    // The lead byte tells the length of the sequence: ã is C3 A3, so 2 bytes. Matching whole
    // sequences stops half of one character from matching half of another.
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    // A sequence cut off at the needle's end is matched by the bytes it has, which keeps `i` and
    // `at` in step with what was really compared.
    len = std::min(len, needle.size() - i);
    const std::size_t found = text.find(needle.substr(i, len), at);
    if (found == std::string_view::npos) return std::nullopt;
    // Continues after the match, so a repeated character needs as many occurrences: "ss" doesn't
    // match "rosa".
    at = found + len;
    i += len;
  }
  return 2;
}

std::vector<QuickItem> quick_candidates(std::vector<quick_item::Table> tables,
                                        const std::vector<SavedQuery>& queries,
                                        std::vector<quick_item::Routine> routines,
                                        const std::vector<QuickAction>& actions) {
  std::vector<QuickItem> out;
  out.reserve(tables.size() + queries.size() + routines.size() + actions.size());
  for (auto& t : tables) out.emplace_back(std::move(t));
  for (const auto& q : queries) out.emplace_back(quick_item::Query{q});
  for (auto& r : routines) out.emplace_back(std::move(r));
  for (QuickAction a : actions) out.emplace_back(quick_item::Action{a});
  return out;
}

std::vector<QuickItem> quick_search_results(const std::vector<QuickItem>& candidates,
                                            std::string_view input) {
  const std::string needle = quick_needle(input);
  struct Ranked {
    int rank;
    int group;
    std::string key;
    std::size_t index;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Lowercased like the needle; the same key then serves the alphabetical order, which therefore
    // ignores case.
    std::string key = db::unicode_lower(quick_item_text(candidates[i]));
    auto rank = quick_match_rank(key, needle);
    if (!rank) continue;
    ranked.push_back({*rank, quick_item_group(candidates[i]), std::move(key), i});
  }
  auto less = [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.group != b.group) return a.group < b.group;
    if (a.key != b.key) return a.key < b.key;
    // partial_sort isn't stable. The index makes the order total, so items with equal names don't
    // swap places between keystrokes.
    return a.index < b.index;
  };
  // Caps the sorted range at the number of matches; with fewer matches than the maximum, the
  // middle iterator would otherwise run past the end.
  const std::size_t keep = std::min(ranked.size(), kQuickResultsMax);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                    ranked.end(), less);
  std::vector<QuickItem> out;
  out.reserve(keep);
  // Items are copied only now, for the rows that made the cut; ranking handles just keys and
  // indexes.
  for (std::size_t i = 0; i < keep; ++i) out.push_back(candidates[ranked[i].index]);
  return out;
}

// Wraps at both ends and uses only the sign of `step`, with zero moving forward. With 5 results,
// down from 4 gives 0, and up from 0 gives (0 + 5 - 1) % 5 = 4.
std::size_t move_quick_selection(std::size_t selected, std::size_t count, int step) {
  // Avoids a modulo by zero when nothing matched.
  if (count == 0) return selected;
  // `count` is added before subtracting, because the unsigned value would wrap around below zero.
  return step >= 0 ? (selected + 1) % count : (selected + count - 1) % count;
}

}  // namespace tavoln::ui
