// The table tab's data engine: page jobs, counts on sessions of their own, filter and sort,
// edits applied in one transaction.
#include "screens/table_view/table_view_model.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <fmt/format.h>

#include "components/data_grid/cell_files.h"
#include "components/ui/builders.h"
#include "components/ui/jobs.h"
#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/base/target.h"
#include "db/cancel.h"
#include "db/open.h"
#include "db/sql/filter.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sql/table_select.h"
#include "db/sql/type_affinity.h"
#include "db/sql/view_sql.h"
#include "db/table_ops.h"
#include "db/table_reads.h"
#include "platform/mutex.h"
#include "screens/table_view/cell_fetch.h"
#include "screens/table_view/structure_mode.h"
#include "store/settings_values.h"
#include "tabs/foreign_key_lookup.h"
#include "tabs/key_target.h"

namespace tavoln::ui {

// Sessions for the row counts: a count runs on a session of its own, so a slow count of an
// old filter never holds up the next page (which waits for the tab's session lock).
struct CountConnections {
  // The tab's own connection: the pattern from which counting sessions are opened, and the
  // fallback when none can be.
  db::Connection main;
  platform::Mutex mutex;
  std::vector<db::Connection> idle GUARDED_BY(mutex);  // at most one kept

  // (session, whether it is one of ours); the tab's own session when no other opens.
  std::pair<db::Connection, bool> take() {
    {
      // The lock covers the idle list and no more. Opening a session below can take a while and
      // must not hold up stop_older(), which the UI thread calls.
      const platform::MutexLock lock(mutex);
      if (!idle.empty()) {
        db::Connection c = std::move(idle.back());
        idle.pop_back();
        return {std::move(c), true};
      }
    }
    // Only a session that kept what it was opened with can be opened again.
    const bool reopenable = db::on_engine(
        main, [](const db::SqliteConnection& c) { return c.path != nullptr; },
        [](const db::PostgresConnection& c) { return c.shared && c.shared->settings; },
        [](const db::MysqlConnection& c) {
          return c.shared && c.shared->options && c.shared->config;
        });
    if (reopenable) {
      // A failure to open is not reported: the count falls back to the tab's session.
      if (auto opened = db::open_query_connection(main)) return {std::move(*opened), true};
    }
    // The false tells the caller to leave this session out of `running` and never to give it back,
    // so a newer request cannot cancel the tab's own reads.
    return {main, false};
  }
  // When two counts finish close together the second session finds the place taken and is let go
  // with `c`.
  void give_back(db::Connection c) {
    const platform::MutexLock lock(mutex);
    if (idle.empty()) idle.push_back(std::move(c));
  }

  // Counts on sessions of their own, by the generation they count for: a newer request stops
  // the older ones, whose answers would be dropped anyway, so they stop loading the server.
  // A stopped session is never reused: the stop travels on a thread of its own and could reach
  // the session's next count.
  struct Running {
    std::uint64_t generation = 0;
    db::Connection session;
    bool stopped = false;
  };
  std::vector<Running> running GUARDED_BY(mutex);
  // Called before the count begins, as stop_older() can stop only the sessions listed here.
  void started(std::uint64_t generation, const db::Connection& c) {
    const platform::MutexLock lock(mutex);
    running.push_back({generation, c, false});
  }
  // Whether the session may serve another count.
  bool finished(std::uint64_t generation) {
    // Removes the entry and reads its stopped mark under one lock, so no stop can slip in between
    // and hit a session already marked as reusable. It has to be called after failed counts too,
    // or the entry would stay in the list.
    const platform::MutexLock lock(mutex);
    bool reusable = true;
    std::erase_if(running, [&](const Running& r) {
      if (r.generation != generation) return false;
      reusable = !r.stopped;
      return true;
    });
    return reusable;
  }
  // A count scans the whole table and may open a session first: it waits for the page read it
  // goes with, so a quick first page does not share the server with either, but no longer
  // than a few milliseconds, so a slow page (a slow catalogue, a filter that scans) does not
  // hold the count up.
  platform::CondVar page_cv;
  // the newest generation whose page has been read
  std::uint64_t pages_read GUARDED_BY(mutex) = 0;
  std::uint64_t newest GUARDED_BY(mutex) = 0;  // the newest generation a count was asked for
  void page_read(std::uint64_t generation) {
    {
      const platform::MutexLock lock(mutex);
      // Page jobs can finish out of order, and the maximum keeps a late old page from turning the
      // number back.
      pages_read = std::max(pages_read, generation);
    }
    page_cv.notify_all();
  }
  // Whether the count of `generation` is still wanted once its page has been read.
  bool wait_for_page(std::uint64_t generation) {
    // The deadline is fixed before the loop, so early wake-ups do not prolong the wait. For
    // generation 7 with a page that takes 80 ms, the count starts after about 5 ms; if generation
    // 8 is requested during the wait, the result is false and nothing is counted.
    const platform::MutexLock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (pages_read < generation && newest <= generation) {
      if (!page_cv.wait_until(mutex, deadline)) break;
    }
    return newest <= generation;
  }

  void stop_older(std::uint64_t generation) {
    {
      const platform::MutexLock lock(mutex);
      // Raised under the same lock that guards the list, so a waiting count sees it as soon as it
      // wakes.
      newest = std::max(newest, generation);
      for (Running& r : running) {
        // The request's own generation is left alone. The mark prevents a second cancel of the
        // same session and later makes finished() refuse its reuse.
        if (r.generation < generation && !r.stopped) {
          r.stopped = true;
          db::cancel_running_query(r.session);
        }
      }
    }
    // Wakes counts still waiting for their page, which then see that they are outdated and give up
    // before taking a session.
    page_cv.notify_all();
  }
};

struct TableViewModel::Page {
  std::expected<db::TablePageRead, std::string> result;
};

std::optional<db::TableSort> TableViewModel::table_sort() const {
  if (!sort_) return std::nullopt;
  // The second part of sort_ is true for descending order.
  return db::TableSort{sort_->first, sort_->second};
}

namespace {

// "auto", "padrão: …", "obrigatório" or "NULL": what a new row's empty cell will hold.
std::string default_hint(const db::TableStructure& s, const db::ColumnInfo& c) {
  // The checks run from the strongest to the weakest: a value made by the server wins over the
  // text of a default, and a default wins over NOT NULL, since such a cell may be left empty.
  const std::string_view def = c.default_value ? c.default_value->view() : std::string_view();
  bool server = false;
  switch (s.engine) {
    case db::DbKind::Postgres:
      // A default of nextval('pedidos_id_seq') shows "auto", whereas now() shows "padrão: now()".
      server = c.default_value &&
               (def.starts_with("nextval(") || def.find("IDENTITY") != std::string_view::npos);
      break;
    case db::DbKind::Mysql: server = c.default_value && def == "auto_increment"; break;
    default: {
      // In SQLite a column numbers itself when it is the sole primary key column, its type is
      // exactly "integer" in any case and the table has row ids. An INT key or a key of two
      // columns gets no "auto".
      const auto key = db::primary_key_columns(s.columns);
      // Compares addresses, so `c` has to be an element of s.columns itself; a copy of the column
      // would never match.
      server = key.size() == 1 && key.front() == &c &&
               db::ascii_iequals(c.data_type.view(), "integer") && !s.without_rowid;
      break;
    }
  }
  if (server) return "auto";
  if (c.default_value) return "padrão: " + std::string(def);
  if (c.not_null) return "obrigatório";
  return "NULL";
}

std::vector<std::string> column_names(const std::vector<db::ResultColumn>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c.name.str());
  return out;
}

// filter_columns_of() casts one enumeration to the other by number, so their values have to stay
// in step. This stops the build when these two drift apart.
static_assert(static_cast<int>(db::TypeAffinity::Real) ==
                  static_cast<int>(db::ValueAffinity::Real) &&
              static_cast<int>(db::TypeAffinity::Numeric) ==
                  static_cast<int>(db::ValueAffinity::Numeric));

// A column the structure does not know (read before it changed) is filtered as text.
std::vector<db::FilterColumn> filter_columns_of(const std::vector<std::string>& names,
                                                const db::TableStructure& s) {
  std::vector<db::FilterColumn> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    // Starts as text and is replaced only when a column of that name is found in the structure.
    db::FilterColumn column{name, db::ValueAffinity::Text};
    for (const db::ColumnInfo& c : s.columns)
      if (c.name.view() == name) {
        column.affinity =
            static_cast<db::ValueAffinity>(db::type_affinity(s.engine, c.data_type.view()));
        break;
      }
    out.push_back(std::move(column));
  }
  return out;
}

// What the grid needs per column to edit a table's rows and follow its keys.
std::vector<ColumnMeta> column_details(const db::TableStructure& s,
                                       const std::vector<GridColumn>& columns) {
  // The result has one entry per grid column, in the grid's order. Columns that are not in the
  // structure get an entry too, or those behind them would be matched with the wrong details.
  std::vector<ColumnMeta> meta;
  for (const GridColumn& g : columns) {
    ColumnMeta m;
    const auto info =
        std::find_if(s.columns.begin(), s.columns.end(),
                     [&](const db::ColumnInfo& c) { return c.name.view() == g.name.view(); });
    // Such a column is treated as plain nullable text with no key, so it can still be edited.
    if (info == s.columns.end()) {
      m.editable = true;
      m.placeholder = db::SharedText("NULL");
      m.input_kind = db::TypeAffinity::Text;
      meta.push_back(std::move(m));
      continue;
    }
    // The database computes generated columns itself, so their cells take no input.
    m.editable = info->generated == 0;
    m.primary_key = info->pk_position > 0;
    m.not_null = info->not_null;
    m.placeholder = db::SharedText(default_hint(s, *info));
    m.input_kind = db::type_affinity(s.engine, info->data_type.view());
    for (const db::ForeignKeyInfo& fk : s.foreign_keys) {
      // Keys over several columns are passed over, because a single cell does not hold the whole
      // value needed to find the referenced row. When a column is in several keys, the first one
      // counts.
      if (fk.columns.size() == 1 && fk.columns.front().view() == g.name.view()) {
        GotoTarget target{fk.ref_table.str(), std::nullopt};
        // A foreign key may name its table without a column. The jump target then holds just the
        // table, and no fk_target is set.
        if (!fk.ref_columns.empty()) {
          target.column = fk.ref_columns.front().str();
          m.fk_target = FkTarget{fk.ref_table.str(), fk.ref_columns.front().str()};
        }
        m.goto_target = std::move(target);
        break;
      }
    }
    meta.push_back(std::move(m));
  }
  return meta;
}

}  // namespace

// The parameters are moved into the members, so the dialect and the read-only flag are taken from
// connection_ and not from the emptied parameter.
TableViewModel::TableViewModel(db::Connection connection, db::QualifiedName table, bool is_view,
                               DataGridModel& grid, std::vector<std::string> hidden_columns,
                               QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      table_(std::move(table)),
      is_view_(is_view),
      dialect_(db::connection_dialect(connection_)),
      read_only_(db::target_read_only(db::connection_identity(connection_))),
      grid_(grid),
      counts_(std::make_shared<CountConnections>()),
      hidden_columns_(std::move(hidden_columns)) {
  counts_->main = connection_;
  grid_.set_table_source(db::SharedText(db::quote_relation(dialect_, table_)), dialect_);
  // The sink captures `this`, which is why the destructor has to remove it again.
  grid_.set_event_sink([this](const DataGridEvent& e) { handle_grid_event(e); });
}

namespace {

// A page's row identities hold a heap value or more per row: a long list of them is freed on
// the pool, as the grid frees its rows.
constexpr std::size_t kInlineReleaseKeys = 20'000;

// The size of the old list decides, not that of the new one: 500 keys are freed in place, 50,000
// are handed to the background.
void replace_keys(std::vector<db::RowIdentity>& keys, std::vector<db::RowIdentity> next) {
  if (keys.size() < kInlineReleaseKeys) keys = std::move(next);
  else release_in_background(std::exchange(keys, std::move(next)));
}

}  // namespace

TableViewModel::~TableViewModel() {
  // The grid lives longer than the model, and an event arriving later would otherwise call into a
  // destroyed object.
  grid_.set_event_sink({});
  replace_keys(row_keys_, {});
}

// The override in page_rows_ comes before the setting, and the lower limit applies to both.
std::uint64_t TableViewModel::page_rows() const {
  const std::uint64_t n = page_rows_ ? page_rows_() : settings_values().table_page_rows();
  return std::max(n, kMinTablePageRows);
}

// ---- loading

void TableViewModel::load_page(std::uint64_t page_rows, bool keep_error, bool reloading) {
  // Raising the number makes all answers still under way outdated: pages, counts and key lookups
  // compare theirs with it and drop their result.
  const std::uint64_t generation = ++generation_;
  loading_ = true;
  // The answer of a next page still being read will be dropped as outdated and will not reset this
  // flag itself. Left set, it would block load_more() for good.
  loading_more_ = false;
  if (!keep_error) error_.reset();
  // Kept for a filter that the database refuses: the old rows then stay, and their count has to
  // come back with them.
  count_before_load_ = row_count_;
  row_count_.reset();
  // An empty grid is not an empty table until the page says so.
  grid_.set_empty_text(db::SharedText(kLoadingRows));
  emit changed();
  const auto started = std::chrono::steady_clock::now();
  db::TablePageRequest request{table_, applied_where_, table_sort(), {}, page_rows};
  // Only a reload may drop a filter because its column is gone. A condition just applied by the
  // user has to fail instead, so that the error can be shown.
  request.drop_gone_filter = reloading;
  // A refresh or a restored tab shows the table as it is now, not as the schema load saw it.
  request.fresh_structure = reloading;
  // The job runs away from the UI thread and works on copies, never on `this`. Its answer is
  // handled by the second function, which may touch the model and the grid.
  run_db_job(
      this,
      [connection = connection_, request = std::move(request), counts = counts_, generation] {
        Page page{db::read_table_page(connection, request)};
        // Reported for failed reads as well, so the count does not wait for a page that will not
        // come.
        counts->page_read(generation);
        return page;
      },
      [this, generation, page_rows, keep_error, started](Page page) {
        apply_first_page(generation, page_rows, keep_error, started, std::move(page));
      });
  // The count gets the same generation as the page but its own job, so the rows can be shown
  // before the total is known.
  start_count(generation, true);
}

void TableViewModel::start_count(std::uint64_t generation, bool after_page) {
  // Done at once and not in the job: older counts stop even if the new job has to wait for its
  // turn.
  counts_->stop_older(generation);
  run_db_job(
      this,
      [counts = counts_, table = table_, where = applied_where_, generation, after_page] {
        using Counted = std::expected<std::uint64_t, std::string>;
        // A newer request came meanwhile: this answer would be dropped.
        if (after_page && !counts->wait_for_page(generation))
          return Counted(std::unexpect, std::string());
        auto [session, own] = counts->take();
        // Only a session of the counts' own is stopped: the tab's would lose its page.
        if (own) counts->started(generation, session);
        Counted counted = db::count_table_rows(session, table, where);
        // finished() runs for every registered session, whether or not the count worked, because
        // it also takes the session off the list.
        const bool reusable = own && counts->finished(generation);
        // After a failed count the session itself may be broken, so it is not kept for the next
        // one.
        if (reusable && counted) counts->give_back(std::move(session));
        return counted;
      },
      [this, generation](std::expected<std::uint64_t, std::string> counted) {
        if (generation != generation_) return;
        // A failed count shows no error: row_count_ stays empty and the status bar gives the
        // number of loaded rows alone.
        if (counted) row_count_ = *counted;
        emit changed();
      });
}

void TableViewModel::apply_first_page(std::uint64_t generation, std::uint64_t page_rows,
                                      bool keep_error,
                                      std::chrono::steady_clock::time_point started, Page page) {
  if (generation != generation_) return;
  loading_ = false;
  // Measured from the request to the arrival of the answer, so waiting for the session counts as
  // well as the query.
  last_load_ms_ = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
  if (!page.result) {
    // Treated as a refused filter only if rows are already shown and the condition differs from
    // theirs. If "total > 10" is shown and "total >" fails, the tab goes back to "total > 10". A
    // failure of the first load or of a plain reload takes the other branch.
    if (structure_ && applied_where_ != shown_where_) {
      // The rows shown are still those of the filter before: the marks say so, and the
      // answer of the refused filter's count is dropped as of an older request.
      error_ = fmt::format("{}: {}", kFilterRefused, page.result.error());
      applied_where_ = shown_where_;
      filter_refused_ = true;
      row_count_ = count_before_load_;
      ++generation_;
      grid_.set_empty_text(
          db::SharedText(applied_where_ ? "Nenhuma linha corresponde ao filtro" : "Tabela vazia"));
    } else {
      error_ = page.result.error();
      grid_.set_empty_text(db::SharedText(kRowsNotRead));
    }
    emit changed();
    return;
  }
  db::TablePageRead& r = *page.result;
  // Has to come first: it may change the applied filter, the sort and the hidden columns, which
  // the lines below take as valid for this page.
  drop_gone_columns(r);
  shown_where_ = applied_where_;
  filter_refused_ = false;
  auto names = column_names(r.columns);
  // Compared before set_result() replaces the grid's columns. Order counts as well as names.
  const bool same_columns =
      names.size() == grid_.columns().size() &&
      std::equal(names.begin(), names.end(), grid_.columns().begin(),
                 [](const std::string& n, const GridColumn& c) { return c.name.view() == n; });
  // The signal is sent only when names or affinities changed, so paging and sorting do not disturb
  // the filter bar.
  if (auto columns = filter_columns_of(names, r.structure); columns != filter_columns_) {
    filter_columns_ = std::move(columns);
    emit filter_columns_changed();
  }
  grid_.set_empty_text(
      db::SharedText(applied_where_ ? "Nenhuma linha corresponde ao filtro" : "Tabela vazia"));
  // A full page is taken to mean that more rows follow. A table of exactly 300 rows read in pages
  // of 300 therefore costs one more read, which comes back empty. Both values are taken before the
  // rows are moved into the grid.
  const bool more = r.rows.size() == page_rows;
  const std::size_t rows = r.rows.size();
  // A reload after a save keeps the layout; if the table's columns changed meanwhile the
  // result is rebuilt in full, so no row is wider or narrower than its columns.
  grid_.set_result(std::move(r.columns), std::move(r.rows), more);
  // After a save with unchanged columns the grid already hides the right ones and keeps its
  // layout.
  if (!keep_error || !same_columns) grid_.set_hidden_columns(hidden_columns_);
  grid_.clear_column_filters();
  // The edits belonged to the rows just replaced, and after a save they are already in the
  // database.
  grid_.clear_edits();
  if (rows == 0) grid_.clear_selection();
  grid_.refresh_visible_columns();
  std::optional<std::pair<std::size_t, SortDirection>> shown;
  // The sort is kept by name, so its position is looked up in the new columns. If the column is
  // not among them, no arrow is shown.
  if (sort_) {
    for (std::size_t i = 0; i < grid_.columns().size(); ++i) {
      if (grid_.columns()[i].name.view() == sort_->first) {
        shown.emplace(i, sort_->second ? SortDirection::Descending : SortDirection::Ascending);
        break;
      }
    }
  }
  grid_.show_server_sort(shown);
  // Must precede the next steps: set_editable() below reads the new structure, and
  // set_column_details() needs both the structure and the editable flag.
  structure_ = std::move(r.structure);
  replace_keys(row_keys_, std::move(r.keys));
  next_cursor_ = std::move(r.next_cursor);
  grid_.set_editable(!read_only_ && !is_view_ && !structure_->is_view);
  set_column_details();
  emit changed();
}

void TableViewModel::drop_gone_columns(const db::TablePageRead& page) {
  // The tab would otherwise fail on them at every reload, and save them with the session.
  if (page.sort_dropped && sort_) {
    toast(
        fmt::format("A ordenação por \"{}\" foi removida: a coluna não existe mais", sort_->first),
        ToastKind::Notice);
    sort_.reset();
  }
  if (page.filter_dropped) {
    applied_where_.reset();
    // An empty snapshot clears the filter bar, so it does not go on showing a condition that no
    // longer applies.
    emit filter_restored(FilterSnapshot{});
    toast("O filtro foi removido: ele cita uma coluna que não existe mais", ToastKind::Notice);
    // The count under the old filter is wrong or fails: it is dropped as of an older request.
    row_count_.reset();
    // The page in hand has already passed its check, so raising the generation affects just the
    // count under way. The false skips the wait: no page will be reported for this new number.
    start_count(++generation_, false);
  }
  const auto names = column_names(page.columns);
  const auto gone = [&](const std::string& n) {
    return std::ranges::find(names, n) == names.end();
  };
  // The signal leads to a write of the preferences, so it is sent only when a name was really
  // removed.
  if (std::ranges::any_of(hidden_columns_, gone)) {
    std::erase_if(hidden_columns_, gone);
    emit hidden_columns_changed(hidden_columns_);
  }
}

void TableViewModel::set_column_details() {
  // Grids that cannot be edited get an empty list, which also clears the details of an earlier
  // table layout.
  const bool editable = grid_.settings().editable && structure_;
  grid_.set_column_meta(editable ? column_details(*structure_, grid_.columns())
                                 : std::vector<ColumnMeta>{});
}

void TableViewModel::load_more() {
  // The grid may ask again while scrolling. Two reads from the same cursor would append the same
  // rows twice.
  if (loading_ || loading_more_) return;
  loading_more_ = true;
  emit changed();
  // The number is not raised here: the next page belongs to the same result, and its count stays
  // valid.
  const std::uint64_t generation = generation_;
  const std::uint64_t limit = page_rows();
  // The cursor carries the place where the last page ended and the number of rows already loaded.
  db::TablePageRequest request{table_, applied_where_, table_sort(),
                               db::KeysetCursor{next_cursor_, row_keys_.size()}, limit};
  run_db_job(
      this,
      [connection = connection_, request = std::move(request)] {
        return Page{db::read_table_page(connection, request)};
      },
      [this, generation, limit](Page page) {
        apply_next_page(generation, limit, std::move(page));
      });
}

void TableViewModel::apply_next_page(std::uint64_t generation, std::uint64_t page_rows, Page page) {
  // loading_more_ needs no reset here: the load_page() that made this answer outdated has already
  // done it.
  if (generation != generation_) return;
  loading_more_ = false;
  if (!page.result) {
    error_ = page.result.error();
    emit changed();
    return;
  }
  db::TablePageRead& r = *page.result;
  if (column_names(r.columns).size() != grid_.columns().size()) {
    // The table changed between the pages: rows of another shape cannot join these.
    error_ = "As colunas da tabela mudaram. Recarregue a tabela.";
    emit changed();
    return;
  }
  const bool more = r.rows.size() == page_rows;
  // Keys and rows grow together, so row_keys_[i] names the i-th stored row. Saving, reading whole
  // cells and the status text all depend on that.
  row_keys_.insert(row_keys_.end(), std::make_move_iterator(r.keys.begin()),
                   std::make_move_iterator(r.keys.end()));
  next_cursor_ = std::move(r.next_cursor);
  grid_.append_rows_filtered(std::move(r.rows), more);
  emit changed();
}

// ---- grid events

void TableViewModel::handle_grid_event(const DataGridEvent& event) {
  // There is no catch-all handler, so a new kind of grid event does not compile until it is dealt
  // with here.
  std::visit(db::Overloaded{
                 [this](const SortRequested& e) {
                   // No direction means that the sort was taken off. A column index outside the
                   // grid is treated the same way.
                   if (e.direction && e.column < grid_.columns().size()) {
                     sort_.emplace(grid_.columns()[e.column].name.str(),
                                   *e.direction == SortDirection::Descending);
                   } else {
                     sort_.reset();
                   }
                   load_page(page_rows(), false);
                 },
                 [this](const LoadMore&) { load_more(); },
                 [this](const Notice& e) {
                   toast(e.text, e.error ? ToastKind::Error : ToastKind::Success);
                 },
                 [this](const EditsChanged&) { emit changed(); },
                 [this](const HiddenColumnsChanged& e) {
                   hidden_columns_ = e.names;
                   emit hidden_columns_changed(hidden_columns_);
                   emit changed();
                 },
                 [this](const FilterRequested& e) { apply_filter(e.column, e.op, e.value); },
                 [this](const OpenForeignKey& e) {
                   // With the referenced column known, the event can go out directly. Without it
                   // open_key_target() gets the connection and the value to find the target, and
                   // its events are passed on.
                   if (e.second) {
                     emit view_event(view_event::OpenReferenced{e.first, *e.second, e.value});
                   } else {
                     open_key_target(this, connection_, e.first, e.value,
                                     [this](const ViewEvent& v) { emit view_event(v); });
                   }
                 },
                 [this](const FetchRelated& e) { look_up_related(e.lookups); },
                 [this](const SaveCellRequested& e) {
                   // A row added in the grid but not saved yet has no key, so there is nothing in
                   // the database to read for it.
                   if (e.row < row_keys_.size()) emit save_cell_requested(e.column, e.row);
                 },
                 [this](const LoadCellRequested& e) { load_whole_cell(e); },
             },
             event);
}

void TableViewModel::set_structure_grid(DataGridModel& grid) {
  structure_grid_ = &grid;
  // The rows stay in the order in which the table defines its columns.
  grid.set_sortable(false);
  // The structure is read only: its grid's notices (copied cells and the like) reach the tab,
  // and it asks for nothing else.
  grid.set_event_sink([this](const DataGridEvent& event) {
    std::visit(db::Overloaded{
                   [this](const Notice& e) {
                     toast(e.text, e.error ? ToastKind::Error : ToastKind::Success);
                   },
                   [](const SortRequested&) {},
                   [](const LoadMore&) {},
                   [](const EditsChanged&) {},
                   [](const HiddenColumnsChanged&) {},
                   [](const FilterRequested&) {},
                   [](const OpenForeignKey&) {},
                   [](const FetchRelated&) {},
                   [](const SaveCellRequested&) {},
                   [](const LoadCellRequested&) {},
               },
               event);
  });
}

// Answers of an older generation are dropped: the rows were reloaded meanwhile and the
// record read before may be out of date. Their keys are asked again when next shown.
void TableViewModel::look_up_related(const std::vector<RelatedLookup>& lookups) {
  if (lookups.empty()) return;
  const std::uint64_t generation = generation_;
  run_db_job(
      this,
      [connection = connection_, lookups] { return foreign_key_lookup_job(connection, lookups); },
      [this, generation](std::vector<RelatedAnswer> answers) {
        for (RelatedAnswer& a : answers) {
          // The same pair of column and literal text is used to drop and to set an answer, so it
          // has to match the key under which the grid keeps its question.
          RelatedKey key{a.column_index, db::value_literal_text(a.value)};
          if (generation != generation_) {
            grid_.drop_pending_related(key);
            continue;
          }
          grid_.set_related(std::move(key), std::move(a.state));
        }
        emit changed();
      });
}

// ---- filter, reload, saved state

bool TableViewModel::refuse_if_pending(const char* text) {
  // Returns true when the action must not go on. A new first page clears all edits, so actions
  // that load one ask here before they change anything.
  if (!has_pending_changes()) return false;
  toast(text, ToastKind::Error);
  return true;
}

void TableViewModel::apply_where(std::optional<std::string> where) {
  if (refuse_if_pending(kFilterRefusedPending)) return;
  // Applying the condition already in force would only read the same page again.
  if (where == applied_where_) return;
  applied_where_ = std::move(where);
  load_page(page_rows(), false);
}

void TableViewModel::apply_filter(const std::string& column, db::FilterOp op,
                                  const db::CellValue& value) {
  if (refuse_if_pending(kFilterRefusedPending)) return;
  // Unlike apply_where(), this reloads even if the condition stays the same. It also leaves
  // structure mode, as the filtered rows would otherwise be out of sight.
  std::string condition = db::value_filter_condition_sql(column, op, value, dialect_);
  emit filter_condition_set(column, op, db::value_to_string(value), condition);
  applied_where_ = std::move(condition);
  structure_mode_ = false;
  load_page(page_rows(), false);
  emit focus_grid_requested();
}

void TableViewModel::refresh() {
  // Reading the structure again does not touch the rows, so pending edits are no obstacle in this
  // mode.
  if (structure_mode_) {
    load_structure();
    return;
  }
  if (refuse_if_pending(kReloadRefusedPending)) return;
  load_page(page_rows(), false, true);
}

void TableViewModel::restore_state(const TableViewState& state) {
  emit filter_restored(state.filter);
  // With the list emptied, the comparison in apply_first_page() finds a difference and sends the
  // columns to the filter bar again, which has just been given a new content.
  filter_columns_.clear();
  applied_where_ = state.applied_filter;
  sort_.reset();
  if (state.sort) sort_.emplace(state.sort->first, state.sort->second == SortDir::Desc);
  structure_mode_ = state.structure;
  if (structure_mode_) load_structure();
  // Loaded as a reload: the state may be old, and a filter or sort on a column that is gone is
  // then dropped instead of failing.
  load_page(page_rows(), false, true);
}

TableViewState TableViewModel::state(const FilterSnapshot& filter) const {
  TableViewState s;
  s.filter = filter;
  s.applied_filter = applied_where_;
  if (sort_) s.sort.emplace(sort_->first, sort_->second ? SortDir::Desc : SortDir::Asc);
  s.structure = structure_mode_;
  return s;
}

// Asks the grid and not the stored names, so a name without a matching column does not count.
bool TableViewModel::has_filter_or_hidden_columns() const {
  if (applied_where_) return true;
  return std::any_of(grid_.columns().begin(), grid_.columns().end(),
                     [](const GridColumn& c) { return c.hidden; });
}

std::string TableViewModel::select_sql() const {
  // Stays without a value when nothing is hidden, so that "all columns" differs from a written
  // list of them.
  std::optional<std::vector<std::string>> visible;
  if (std::any_of(grid_.columns().begin(), grid_.columns().end(),
                  [](const GridColumn& c) { return c.hidden; })) {
    visible.emplace();
    for (const auto& c : grid_.columns())
      if (!c.hidden) visible->push_back(c.name.str());
  }
  return db::table_select_sql(dialect_, table_, visible, applied_where_, table_sort());
}

// ---- hand-off of the SELECT

std::string TableViewModel::display_name() const {
  return dialect_ == db::DbKind::Postgres ? db::display_qualified_name(table_) : table_.name;
}

std::string TableViewModel::query_name_base() const {
  // The table "pedidos" gives "pedidos filtrada" under a filter and "pedidos" without one. The
  // suggested view name is derived from the same text.
  return applied_where_ ? fmt::format("{} filtrada", display_name()) : display_name();
}

void TableViewModel::open_as_query() {
  // The query gets a closing semicolon. The view below does not, because there the SELECT becomes
  // part of a longer statement.
  emit view_event(view_event::SaveAsQuery{select_sql() + ";", query_name_base()});
}

void TableViewModel::create_view_from_query() {
  emit view_event(
      view_event::CreateView{select_sql(), db::view_name_suggestion(query_name_base())});
}

// ---- structure mode

void TableViewModel::set_structure_mode(bool on) {
  structure_mode_ = on;
  // Later switches show what was read before. A failed read leaves the mark set, so it is
  // refresh() that tries again, not another switch.
  if (on && !structure_requested_) load_structure();
  emit changed();
}

// No generation: overlapping loads each apply as they arrive, like the catalogue they read.
void TableViewModel::load_structure() {
  structure_requested_ = true;
  // Makes the view build its panel and hand over the grid before the job starts, so the answer
  // finds a grid to fill.
  if (!structure_grid_ && make_structure_grid_) make_structure_grid_();
  run_db_job(
      this,
      [connection = connection_, table = display_name()] {
        return load_structure_job(connection, table);
      },
      [this](std::expected<StructureLoad, std::string> loaded) {
        if (!loaded) {
          error_ = loaded.error();
          emit changed();
          return;
        }
        if (structure_grid_) {
          // The rows are built from the structure first; after that the summary can be moved out
          // of the answer.
          StructureRows rows = structure_grid_rows(loaded->structure);
          structure_grid_->set_result(std::move(rows.columns), db::RowBatch(rows.rows), false);
        }
        ddl_text_ = loaded->structure.ddl;
        ai_summary_text_ = std::move(loaded->summary);
        emit changed();
      });
}

void TableViewModel::set_ddl_panel_mode(int mode) {
  // Any number other than 1 falls back to the DDL.
  ddl_panel_mode_ = mode == 1 ? 1 : 0;
  emit changed();
}

void TableViewModel::copy_panel_text() {
  const auto& text = ddl_panel_mode_ == 0 ? ddl_text_ : ai_summary_text_;
  QGuiApplication::clipboard()->setText(QString::fromStdString(text.value_or(std::string())));
  toast(ddl_panel_mode_ == 0 ? "DDL copiado" : "Resumo para IA copiado", ToastKind::Success);
}

// ---- cell to file

std::string TableViewModel::cell_file_suggestion(const std::string& column, std::size_t row) const {
  // Rows are numbered from 1 for the reader: column "foto" of the first row of "pedidos" gives
  // "pedidos-foto-1.bin".
  return fmt::format("{}-{}-{}.bin", file_name_part(display_name()), file_name_part(column),
                     row + 1);
}

void TableViewModel::save_cell_to_file(std::filesystem::path path, std::string shown_path,
                                       std::size_t row, std::string column) {
  // The rows may have been replaced by fewer ones while the dialog was open.
  if (row >= row_keys_.size()) return;
  run_db_job(
      this,
      [connection = connection_, table = table_, key = row_keys_[row], column = std::move(column),
       path = std::move(path)] {
        return fetch_cell_to_file_job(connection, table, key, column, path);
      },
      [this, shown = std::move(shown_path)](std::expected<std::uint64_t, std::string> written) {
        if (!written) {
          toast(fmt::format("Não foi possível salvar: {}", written.error()), ToastKind::Error);
          return;
        }
        toast(fmt::format("Salvo em {} ({})", shown, cell_file_size_text(*written)),
              ToastKind::Success);
      });
}

void TableViewModel::load_whole_cell(const LoadCellRequested& request) {
  if (request.row >= row_keys_.size()) return;
  run_db_job(
      this,
      [connection = connection_, table = table_, key = row_keys_[request.row],
       column = request.column] { return fetch_whole_cell_job(connection, table, key, column); },
      [this, request](std::expected<db::CellValue, std::string> whole) {
        if (!whole) {
          toast(fmt::format("Não foi possível ler o valor inteiro: {}", whole.error()),
                ToastKind::Error);
          return;
        }
        // Without a position the cell cannot take the value any more, for example after a reload,
        // and no editor is opened. Otherwise `changed` goes first, so the grid is redrawn before
        // the editor starts.
        if (auto at = grid_.finish_whole_cell(request, *whole)) {
          emit changed();
          emit edit_cell_requested(*at, request.column_index, request.in_window);
        }
      });
}

// ---- edits

void TableViewModel::save_changes() {
  // A second click or key press during a save would otherwise write the same changes twice.
  if (saving_ || !has_pending_changes()) return;
  // Turns the edits into changes that name their rows by key. If one of them cannot be expressed,
  // nothing is sent at all.
  auto changes = grid_.collect_pending_changes(row_keys_);
  if (!changes) {
    error_ = changes.error();
    toast("Nada foi gravado: " + changes.error(), ToastKind::Error);
    emit changed();
    return;
  }
  // Taken now, because the reload after the save clears the edits that are counted here.
  const std::size_t count = grid_.pending_edit_counts();
  saving_ = true;
  error_.reset();
  emit changed();
  run_db_job(
      this,
      [connection = connection_, table = table_, changes = std::move(*changes)] {
        return db::apply_row_changes(connection, table, changes);
      },
      [this, count](std::expected<std::uint64_t, std::string> done) {
        saving_ = false;
        // The changes run in one transaction, so a failure leaves the table as it was. The edits
        // stay in the grid to be corrected and saved again.
        if (!done) {
          error_ = done.error();
          toast("Nada foi gravado: " + done.error(), ToastKind::Error);
          emit changed();
          return;
        }
        toast(
            format_thousands(count) + (count == 1 ? " alteração gravada" : " alterações gravadas"),
            ToastKind::Success);
        // Reads as many rows as were loaded, so the user does not lose the place: with 900 rows
        // loaded and pages of 300 it asks for 900. The true keeps the grid's layout. The edits go
        // when this page arrives.
        load_page(std::max<std::uint64_t>(row_keys_.size(), page_rows()), true);
      });
}

void TableViewModel::discard_changes() {
  // Has to be read before the edits are cleared. The selection may lie on a new row that is about
  // to vanish.
  const bool had_new_rows = grid_.new_row_count() > 0;
  grid_.clear_edits();
  if (had_new_rows) grid_.clear_selection();
  error_.reset();
  emit changed();
}

bool TableViewModel::discard_action() {
  // False tells the caller that Escape was not used, so it can be offered to the views around the
  // tab.
  if (saving_ || !has_pending_changes()) return false;
  // Shared by the toast's handler and Ctrl+Z; taken by the first of them.
  auto discarded = std::make_shared<std::optional<DiscardedEdits>>(grid_.pending_snapshot());
  discarded_ = discarded;
  // The old function belongs to the toast of an earlier discard. The new toast supplies its own
  // through the last part of the action.
  take_down_discard_toast_ = nullptr;
  discard_changes();
  // The toast can outlive the tab, so its handlers check this pointer before they use the model.
  QPointer<TableViewModel> self(this);
  ToastAction undo{kUndoDiscard,
                   [self, discarded](QWidget*) {
                     if (!self || !*discarded) return;
                     DiscardedEdits edits = std::move(**discarded);
                     // Moving out of an optional does not empty it. Without this reset a second
                     // use would restore edits that have already been taken.
                     discarded->reset();
                     self->undo_discard(std::move(edits));
                   },
                   [self, discarded](std::function<bool()> take_down) {
                     // A toast that appears late must not replace the function of a newer discard.
                     if (self && self->discarded_ == discarded)
                       self->take_down_discard_toast_ = std::move(take_down);
                   }};
  emit view_event(view_event::Toast{kChangesDiscarded, ToastKind::Success, std::move(undo)});
  return true;
}

bool TableViewModel::undo_discard_action() {
  if (!discarded_ || !*discarded_ || !take_down_discard_toast_) return false;
  // Only while the toast shows: once it has gone, the discard is final.
  if (!std::exchange(take_down_discard_toast_, nullptr)()) return false;
  // Taken over only after the toast has been removed, so its own button can no longer offer the
  // same edits.
  DiscardedEdits edits = std::move(**discarded_);
  discarded_.reset();
  undo_discard(std::move(edits));
  return true;
}

void TableViewModel::undo_discard(DiscardedEdits discarded) {
  if (saving_) return;
  // The grid can refuse, in which case it gets no edits back and the user is told that it is too
  // late.
  if (!grid_.restore_discarded(std::move(discarded))) {
    toast(kUndoDiscardTooLate, ToastKind::Error);
    return;
  }
  emit changed();
}

std::string TableViewModel::pending_changes_sql() const {
  auto changes = grid_.collect_pending_changes(row_keys_);
  // Errors are written as SQL comments, so the copied text can still be pasted into an editor. The
  // same is done below for a single change that has no statement.
  if (!changes) return "-- " + changes.error();
  const std::string table = db::quote_relation(dialect_, table_);
  std::string out;
  for (const db::RowChange& change : *changes) {
    db::StatementArgs args{dialect_, true, {}};
    auto sql = db::edits_to_sql(args, table, change);
    // Puts a line break between statements but none at the start or the end.
    if (!out.empty()) out += '\n';
    out += sql ? *sql + ";" : "-- " + sql.error();
  }
  return out;
}

void TableViewModel::copy_changes_sql() {
  QGuiApplication::clipboard()->setText(QString::fromStdString(pending_changes_sql()));
  toast("SQL das alterações copiado", ToastKind::Success);
}

void TableViewModel::dismiss_error() {
  error_.reset();
  emit changed();
}

// Unknown structures and views count as having no identity. Next comes the primary key; MySQL
// tables pass even without one, and other engines need a column that page_identity_column() can
// name.
bool TableViewModel::rows_have_identity() const {
  if (!structure_ || structure_->is_view || is_view_) return false;
  if (!db::primary_key_columns(structure_->columns).empty()) return true;
  if (structure_->engine == db::DbKind::Mysql) return true;
  return db::page_identity_column(*structure_).has_value();
}

std::string TableViewModel::status_text() const {
  // No page yet: a count of zero would read as an empty table.
  if (loading_ && grid_.total_rows() == 0) return kLoadingRows;
  // The number of keys is the number of stored rows loaded, so rows added but not saved are left
  // out. With a known total it reads "300 de 950 linhas", before that "300 linhas".
  const std::string loaded = format_thousands(row_keys_.size());
  if (row_count_) return loaded + " de " + format_thousands(*row_count_) + " linhas";
  return loaded + " linhas";
}

void TableViewModel::toast(std::string text, ToastKind kind) {
  emit view_event(view_event::Toast{std::move(text), kind});
}

// Changes the list in memory and writes no file; the caller does that. An empty list of names
// means that nothing is hidden any more.
void store_hidden_columns(std::vector<DbPrefs>& entries, const DbTarget& target,
                          const std::string& table, const std::vector<std::string>& names) {
  const std::string key = connection_key(target);
  auto it =
      std::find_if(entries.begin(), entries.end(), [&](const DbPrefs& p) { return p.key == key; });
  if (it == entries.end()) {
    // Nothing was stored and nothing is to be stored, so no entry is made.
    if (names.empty()) return;
    DbPrefs fresh;
    fresh.key = key;
    entries.push_back(std::move(fresh));
    // Adding an entry can move the whole list, which makes the earlier iterator invalid.
    it = std::prev(entries.end());
  }
  if (names.empty()) it->hidden_columns.erase(table);
  else it->hidden_columns[table] = names;
  // Comes last because erasing can invalidate `it`. It removes entries that hold nothing any more,
  // among them the one that has just lost its last hidden column.
  std::erase_if(entries, [](const DbPrefs& p) { return p.is_empty(); });
}

}  // namespace tavoln::ui
