// The users tab's grants grid over 10 000 tables in 20 schemas: opening it (the objects'
// index, the grouped rows, the first paint) and one filter keystroke (the rows again and a
// paint), each beside a bare Qt peer doing the same work with stock parts: a QTableView over
// a QAbstractTableModel of the same rows, filtered by a QSortFilterProxyModel. Offscreen,
// in memory (no server). Prints min and median of 3 runs of each side and the ratio.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "bench_support.h"
#include "screens/users_view/grants_grid.h"
#include "screens/users_view/grants_rows.h"

namespace {

using namespace tavoln;
using namespace tavoln::bench;

constexpr int kTables = 10000;
constexpr int kSchemas = 20;

db::RoleGrants make_grants() {
  db::RoleGrants g;
  g.database = "bench";
  for (int s = 0; s < kSchemas; ++s)
    g.schemas.push_back(
        {s == 0 ? "public" : "schema_" + std::to_string(s), false, s % 2 == 0, false});
  for (int i = 0; i < kTables; ++i) {
    db::ObjectGrant o;
    o.table = {g.schemas[static_cast<std::size_t>(i % kSchemas)].name,
               "tabela_" + std::to_string(i) + (i % 7 == 0 ? "_pedidos" : "_itens")};
    o.privileges[0] = i % 3 == 0;
    o.privileges[1] = i % 5 == 0;
    g.objects.push_back(std::move(o));
  }
  std::ranges::stable_sort(g.objects, {}, [&](const db::ObjectGrant& o) {
    return std::ranges::find(g.schemas, o.table.schema, &db::SchemaGrant::name) - g.schemas.begin();
  });
  return g;
}

// The peer's rows: the object's key and its seven boxes as check states.
class PeerModel : public QAbstractTableModel {
 public:
  explicit PeerModel(const db::RoleGrants& g) {
    for (const auto& o : g.objects) {
      keys_.push_back(QString::fromStdString(o.key()));
      flags_.push_back(o.privileges);
    }
  }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(keys_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 8; }
  QVariant data(const QModelIndex& index, int role) const override {
    const auto r = static_cast<std::size_t>(index.row());
    if (index.column() == 0) return role == Qt::DisplayRole ? QVariant(keys_[r]) : QVariant();
    if (role == Qt::CheckStateRole)
      return flags_[r][static_cast<std::size_t>(index.column() - 1)] ? Qt::Checked : Qt::Unchecked;
    return {};
  }

 private:
  std::vector<QString> keys_;
  std::vector<db::TablePrivileges> flags_;
};

struct Figures {
  double min = 0, median = 0;
};

template <class F>
Figures three(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) t.push_back(f());
  std::ranges::sort(t);
  return {t.front(), t[1]};
}

void print(const char* what, Figures ours, Figures peer, double goal_ms) {
  std::printf(
      "%s: grants grid min %.2f ms, median %.2f ms (goal <= %.0f ms); QTableView peer "
      "min %.2f ms, median %.2f ms; ratio of medians %.2fx\n",
      what, ours.min * 1e3, ours.median * 1e3, goal_ms, peer.min * 1e3, peer.median * 1e3,
      ours.median / peer.median);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BenchKitEnv kit;
  ui::install_kit_env(&kit);
  const db::RoleGrants grants = make_grants();
  const QSize size(760, 600);

  // Open: everything from the grants as read to the first frame.
  const Figures open_ours = three([&] {
    const auto t0 = Clock::now();
    ui::GrantsGrid grid;
    grid.resize(size);
    const ui::GrantsIndex index = ui::index_grants(grants);
    grid.set_rows(&grants, ui::grant_rows(grants, index, {}), true);
    grid.show();
    (void)grid.grab();
    return seconds_since(t0);
  });
  const Figures open_peer = three([&] {
    const auto t0 = Clock::now();
    QTableView view;
    view.resize(size);
    PeerModel model(grants);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view.setModel(&proxy);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(28);
    view.show();
    (void)view.grab();
    return seconds_since(t0);
  });
  print("open, 10 000 tables", open_ours, open_peer, 200);

  // One keystroke: the filter grows from "pedido" to "pedidos".
  ui::GrantsGrid grid;
  grid.resize(size);
  const ui::GrantsIndex index = ui::index_grants(grants);
  grid.set_rows(&grants, ui::grant_rows(grants, index, QStringLiteral("pedido")), true);
  grid.show();
  (void)grid.grab();
  const Figures key_ours = three([&] {
    grid.set_rows(&grants, ui::grant_rows(grants, index, QStringLiteral("pedido")), true);
    (void)grid.grab();
    const auto t0 = Clock::now();
    grid.set_rows(&grants, ui::grant_rows(grants, index, QStringLiteral("pedidos")), true);
    (void)grid.grab();
    return seconds_since(t0);
  });
  QTableView view;
  view.resize(size);
  PeerModel model(grants);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  view.setModel(&proxy);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->setDefaultSectionSize(28);
  view.show();
  const Figures key_peer = three([&] {
    proxy.setFilterFixedString(QStringLiteral("pedido"));
    (void)view.grab();
    const auto t0 = Clock::now();
    proxy.setFilterFixedString(QStringLiteral("pedidos"));
    (void)view.grab();
    return seconds_since(t0);
  });
  print("filter keystroke", key_ours, key_peer, 30);
  std::printf("rows painted in the last frame: %d of %zu\n", grid.rows_painted(),
              grid.rows().size());
  ui::install_kit_env(nullptr);
  return 0;
}
