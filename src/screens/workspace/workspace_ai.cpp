// The workspace's schema summaries for AI assistants: the whole database (one at a time) and
// one table with its row count and related tables, loaded on a copy of the connection and put
// on the clipboard as plain text.
#include "screens/workspace/workspace_ai.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "components/ui/jobs.h"
#include "db/base/messages.h"
#include "db/open.h"
#include "db/schema/summary.h"
#include "db/table_reads.h"
#include "host/host.h"
#include "platform/try.h"
#include "store/identity.h"

namespace tavoln::ui {

namespace {

// Carries a finished whole-database summary from the job to the result callback. `objects` is
// counted from the loaded structures, because the success toast needs a number that the plain text
// no longer gives.
struct SchemaSummary {
  std::string text;
  std::size_t objects = 0;
};

std::string summary_label(const db::Connection& connection) {
  return target_short_name(db::connection_identity(connection));
}

// Passing no table to schema_summary_text asks for every loaded structure. A failed load returns
// early with its error text, which copy_schema shows as the toast.
std::expected<SchemaSummary, std::string> schema_summary_job(const db::Connection& connection) {
  TAVOLN_TRY(auto all, db::load_all_table_structures(connection, true));
  std::string text = db::schema_summary_text(db::connection_dialect(connection),
                                             summary_label(connection), all, std::nullopt);
  return SchemaSummary{std::move(text), all.size()};
}

std::expected<std::string, std::string> table_summary_job(const db::Connection& connection,
                                                          const std::string& table) {
  // All structures are loaded even for one table, because the summary text also covers the related
  // tables and gets the whole list.
  TAVOLN_TRY(auto all, db::load_all_table_structures(connection, false));
  const db::DbKind dialect = db::connection_dialect(connection);
  // The match is on the full listed name. When nothing matches, only the count is skipped; the
  // text is still built for the requested name.
  auto found = std::ranges::find_if(
      all, [&](const db::TableStructure& s) { return s.name.view() == table; });
  if (found != all.end()) {
    // On Postgres the name splits at its first dot: "sales.orders" becomes {"sales", "orders"},
    // and a plain "orders" keeps the empty first part. Other engines keep a dot as part of the
    // table name.
    db::QualifiedName name{"", table};
    if (dialect == db::DbKind::Postgres) {
      if (const auto dot = table.find('.'); dot != std::string::npos)
        name = {table.substr(0, dot), table.substr(dot + 1)};
    }
    // A failed count only leaves the table line without it.
    if (auto n = db::count_table_rows(connection, name, std::nullopt))
      found->row_count = static_cast<std::int64_t>(*n);
  }
  return db::schema_summary_text(dialect, summary_label(connection), all, table);
}

void write_clipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace

WorkspaceAi::WorkspaceAi(db::Connection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

void WorkspaceAi::copy_schema() {
  if (running_) return;
  // Set before the signal, so a listener that reads running() from changed() already sees true.
  running_ = true;
  emit changed();
  run_db_job(
      this, [c = connection_] { return schema_summary_job(c); },
      [this](const std::expected<SchemaSummary, std::string>& r) {
        // Cleared on success and failure alike, before the second changed(); otherwise one failed
        // load would make every later request return at the guard.
        running_ = false;
        if (r) {
          write_clipboard(r->text);
          host().show_toast(ToastKind::Success, fmt::format("Esquema copiado para IA ({} objeto{})",
                                                            r->objects, db::plural_s(r->objects)));
        } else {
          host().show_toast(ToastKind::Error, r.error());
        }
        emit changed();
      });
}

// Table summaries neither read nor set `running_`, so they can overlap each other and a
// whole-database run. The clipboard then holds the text of whichever finished last.
void WorkspaceAi::copy_table(const std::string& table) {
  run_db_job(
      this, [c = connection_, table] { return table_summary_job(c, table); },
      [](const std::expected<std::string, std::string>& r) {
        if (!r) {
          host().show_toast(ToastKind::Error, r.error());
          return;
        }
        write_clipboard(*r);
        host().show_toast(ToastKind::Success, "Resumo da tabela copiado para IA");
      });
}

}  // namespace tavoln::ui
