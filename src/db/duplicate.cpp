// Table duplication: PostgreSQL through LIKE ... INCLUDING ALL, own sequences and foreign keys
// under savepoints, in its own transaction or a savepoint of the user's; SQLite from the
// stored CREATE texts, renamed, in one transaction.
#include "db/duplicate.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "db/mysql/catalog.h"
#include "db/mysql/connection.h"
#include "db/mysql/runner.h"
#include "db/postgres/names.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/table_reads.h"
#include "db/sql/qualified_name.h"
#include "db/sql/classify.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

std::string doubled_quotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string raw_error(const PGresult* r, PGconn* conn) {
  std::string t = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  if (t.empty()) t = PQerrorMessage(conn);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

using Warnings = std::vector<std::string>;

std::expected<Warnings, std::string> pg_duplicate(const PostgresConnection& pg, const std::string& source,
                                                  const std::string& new_name, bool with_data) {
  auto lock = lock_pg_client(pg);
  if (!lock) return std::unexpected(lock.error());
  PGconn* conn = lock->conn();
  // A savepoint when the user has a transaction open, so their COMMIT or ROLLBACK stays theirs.
  auto work = PgOwnWork::begin(conn);
  if (!work) return std::unexpected(work.error());
  // Every early return rolls the whole copy back.
  struct Rollback {
    PgOwnWork& work;
    bool armed = true;
    ~Rollback() {
      if (armed) work.rollback();
    }
  } rollback{*work};
  auto step = [&](const char* name, const std::string& sql) -> std::expected<void, std::string> {
    PgResult r(PQexec(conn, sql.c_str()));
    if (pg_result_ok(r.get())) return {};
    return std::unexpected(with_cause(name, pg_error_text(r.get(), conn)));
  };
  auto rel = pg_relation_kind(conn, source);
  if (!rel) return std::unexpected(rel.error());
  if (rel->relkind != "r" && rel->relkind != "p") return std::unexpected(std::string("Só tabelas podem ser duplicadas"));
  const std::string src = split_qualified_name(source);
  const std::string dst = split_qualified_name(new_name);
  if (auto r = step("Criar a tabela", fmt::format("CREATE TABLE {} (LIKE {} INCLUDING ALL)", dst, src)); !r)
    return std::unexpected(r.error());
  const std::string oid = std::to_string(rel->oid);
  const char* oid_param[] = {oid.c_str()};
  PgResult cols(PQexecParams(conn,
      "SELECT a.attname::text, a.attgenerated::text <> '', pg_get_expr(d.adbin, d.adrelid),\n"
      "                        a.attidentity::text <> ''\n"
      "                 FROM pg_catalog.pg_attribute a\n"
      "                 LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
      "                 WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped\n"
      "                 ORDER BY a.attnum",
      1, nullptr, oid_param, nullptr, nullptr, 0));
  if (!cols || PQresultStatus(cols.get()) != PGRES_TUPLES_OK) return std::unexpected(raw_error(cols.get(), conn));
  auto [schema, table] = split_pg_relation(new_name);
  const std::string qschema = quote_ident(DbKind::Postgres, schema);
  std::vector<std::string> renumber;
  std::string copy_list;
  for (int i = 0; i < PQntuples(cols.get()); ++i) {
    const std::string name = PQgetvalue(cols.get(), i, 0);
    const bool generated = std::string_view(PQgetvalue(cols.get(), i, 1)) == "t";
    const bool identity = std::string_view(PQgetvalue(cols.get(), i, 3)) == "t";
    const std::string qcol = quote_ident(DbKind::Postgres, name);
    if (!generated) copy_list += (copy_list.empty() ? "" : ", ") + qcol;
    if (identity) {
      renumber.push_back(name);
      continue;
    }
    const std::string def = PQgetisnull(cols.get(), i, 2) ? "" : PQgetvalue(cols.get(), i, 2);
    if (def.size() < 8 || !def.starts_with("nextval(")) continue;
    // A serial column: the copy gets a sequence of its own instead of sharing the source's.
    const std::string base = table + "_" + name + "_seq";
    std::string candidate = base;
    for (int n = 2;; ++n) {
      const std::string probe = qschema + "." + quote_ident(DbKind::Postgres, candidate);
      const char* p[] = {probe.c_str()};
      PgResult e(PQexecParams(conn, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, p, nullptr, nullptr, 0));
      if (!e || PQresultStatus(e.get()) != PGRES_TUPLES_OK) return std::unexpected(raw_error(e.get(), conn));
      if (std::string_view(PQgetvalue(e.get(), 0, 0)) != "t") break;
      candidate = base + std::to_string(n);
    }
    const std::string seq = qschema + "." + quote_ident(DbKind::Postgres, candidate);
    if (auto r = step("Criar a sequência da cópia",
                      fmt::format("CREATE SEQUENCE {0} OWNED BY {1}.{2};\n"
                                  "                 ALTER TABLE {1} ALTER COLUMN {2} SET DEFAULT nextval('{3}'::regclass)",
                                  seq, dst, qcol, doubled_quotes(seq)));
        !r)
      return std::unexpected(r.error());
    renumber.push_back(name);
  }
  if (with_data) {
    if (auto r = step("Copiar os dados", fmt::format("INSERT INTO {0} ({1}) OVERRIDING SYSTEM VALUE SELECT {1} FROM {2}",
                                                     dst, copy_list, src));
        !r)
      return std::unexpected(r.error());
    for (const std::string& name : renumber) {
      if (auto r = step("Ajustar a numeração automática",
                        fmt::format("SELECT setval(pg_get_serial_sequence('{0}', '{1}'), coalesce(max({2}), 0) + 1, false) FROM {3}",
                                    doubled_quotes(dst), doubled_quotes(name),
                                    quote_ident(DbKind::Postgres, name), dst));
          !r)
        return std::unexpected(r.error());
    }
  }
  Warnings warnings;
  PgResult fks(PQexecParams(conn,
      "SELECT conname::text, pg_get_constraintdef(oid) FROM pg_catalog.pg_constraint\n"
      "             WHERE conrelid = $1 AND contype = 'f' ORDER BY conname",
      1, nullptr, oid_param, nullptr, nullptr, 0));
  if (!fks || PQresultStatus(fks.get()) != PGRES_TUPLES_OK) return std::unexpected(raw_error(fks.get(), conn));
  for (int i = 0; i < PQntuples(fks.get()); ++i) {
    const std::string name = PQgetvalue(fks.get(), i, 0);
    if (auto r = pg_exec(conn, "SAVEPOINT tavoln_fk"); !r) return std::unexpected(r.error());
    PgResult add(PQexec(conn, fmt::format("ALTER TABLE {} ADD CONSTRAINT {} {}", dst,
                                          quote_ident(DbKind::Postgres, name), PQgetvalue(fks.get(), i, 1))
                                  .c_str()));
    if (pg_result_ok(add.get())) {
      if (auto r = pg_exec(conn, "RELEASE SAVEPOINT tavoln_fk"); !r) return std::unexpected(r.error());
    } else {
      std::string why = pg_error_text(add.get(), conn);
      if (auto r = pg_exec(conn, "ROLLBACK TO SAVEPOINT tavoln_fk"); !r) return std::unexpected(r.error());
      warnings.push_back(fmt::format("A chave estrangeira \"{}\" não foi copiada: {}", name, why));
    }
  }
  PgResult trig(PQexecParams(conn, "SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgrelid = $1 AND NOT tgisinternal",
                             1, nullptr, oid_param, nullptr, nullptr, 0));
  if (!trig || PQresultStatus(trig.get()) != PGRES_TUPLES_OK) return std::unexpected(raw_error(trig.get(), conn));
  const long long triggers = std::atoll(PQgetvalue(trig.get(), 0, 0));
  if (triggers > 0)
    warnings.push_back(fmt::format(
        "Os gatilhos ({}) não foram copiados: veja o \"SQL: CREATE\" da tabela original.", triggers));
  rollback.armed = false;
  if (auto r = work->commit(); !r) return std::unexpected(r.error());
  return warnings;
}

// --- SQLite ------------------------------------------------------------------------

// Runs stored DDL text read from the file: exactly one statement, a tail is refused (a
// crafted file could otherwise smuggle a second statement into the copy).
std::expected<void, std::string> sqlite_run_one(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  for (const char* p = tail; p && *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)))
      return std::unexpected(std::string("O texto guardado no arquivo tem mais de um comando"));
  if (!st) return std::unexpected(std::string("Nada para executar"));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
  if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db)));
  return {};
}

std::string replace_range(std::string text, std::size_t a, std::size_t b, const std::string& with) {
  return text.replace(a, b - a, with);
}

std::expected<bool, std::string> sqlite_name_taken(sqlite3* db, const std::string& name) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
  return sqlite3_column_int64(st, 0) > 0;
}

std::expected<Warnings, std::string> sqlite_duplicate(const SqliteConnection& sc, const std::string& source,
                                                      const std::string& new_name, bool with_data) {
  std::lock_guard lock(sc.db->mutex);
  sqlite3* db = sc.db->handle;
  if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  struct Rollback {
    sqlite3* db;
    bool armed = true;
    ~Rollback() {
      if (armed) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } rollback{db};
  const std::string qnew = quote_ident(DbKind::Sqlite, new_name);
  const std::string qsrc = quote_ident(DbKind::Sqlite, source);
  std::string create;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1", -1, &st, nullptr) != SQLITE_OK)
      return std::unexpected(fmt::format("\"{}\" não existe mais no banco", source));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW || !sqlite3_column_text(st, 0))
      return std::unexpected(fmt::format("\"{}\" não existe mais no banco", source));
    create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  auto tokens = significant_token_list(create, DbKind::Sqlite);
  auto span = create_statement_name_span(create, tokens);
  if (!span) return std::unexpected(std::string("Não foi possível entender o CREATE TABLE da tabela original"));
  if (auto r = sqlite_run_one(db, replace_range(create, std::get<0>(*span), std::get<1>(*span), qnew)); !r)
    return std::unexpected(r.error());
  if (with_data) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, hidden FROM pragma_table_xinfo(?1)", -1, &st, nullptr) != SQLITE_OK)
      return std::unexpected(std::string(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    std::string cols;
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (sqlite3_column_int(st, 1) != 0) continue;  // generated or hidden
      if (!cols.empty()) cols += ", ";
      cols += quote_ident(DbKind::Sqlite, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    if (auto r = sqlite_run_one(db, fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}", qnew, cols, qsrc)); !r)
      return std::unexpected(with_cause("Copiar os dados", r.error()));
  }
  std::vector<std::pair<std::string, std::string>> indexes;
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema\n             WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL",
                           -1, &st, nullptr) != SQLITE_OK)
      return std::unexpected(std::string(sqlite3_errmsg(db)));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    sqlite3_bind_text(st, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  Warnings warnings;
  for (const auto& [name, text] : indexes) {
    std::string base = name;
    if (std::size_t at = name.find(source); at != std::string::npos) base.replace(at, source.size(), new_name);
    else base = new_name + "_" + name;
    std::string free = base;
    for (int n = 2;; ++n) {
      auto taken = sqlite_name_taken(db, free);
      if (!taken) return std::unexpected(taken.error());
      if (!*taken) break;
      free = base + "_" + std::to_string(n);
    }
    auto toks = significant_token_list(text, DbKind::Sqlite);
    auto ispan = create_statement_name_span(text, toks);
    std::optional<NameSpan> tspan;
    if (ispan) {
      for (std::size_t k = std::get<2>(*ispan); k < toks.size(); ++k) {
        std::string_view t(text.data() + toks[k].start, toks[k].end - toks[k].start);
        if (t.size() == 2 && (t[0] == 'o' || t[0] == 'O') && (t[1] == 'n' || t[1] == 'N')) {
          tspan = qualified_name_span_at(text, toks, k + 1);
          break;
        }
      }
    }
    if (!ispan || !tspan) {
      warnings.push_back(fmt::format("O índice \"{}\" não foi copiado: comando não reconhecido", name));
      continue;
    }
    std::string sql = replace_range(text, std::get<0>(*tspan), std::get<1>(*tspan), qnew);
    sql = replace_range(sql, std::get<0>(*ispan), std::get<1>(*ispan), quote_ident(DbKind::Sqlite, free));
    if (auto r = sqlite_run_one(db, sql); !r)
      warnings.push_back(fmt::format("O índice \"{}\" não foi copiado: {}", name, r.error()));
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db)));  // the guard rolls back
  rollback.armed = false;
  return warnings;
}

std::expected<std::vector<std::string>, std::string> mysql_duplicate(const MysqlConnection& my,
                                                                     const std::string& source,
                                                                     const std::string& new_name,
                                                                     bool with_data) {
  auto lock = lock_mysql_conn(my);
  if (!lock) return std::unexpected(lock.error());
  st_mysql* client = lock->client();
  MysqlClientRows rows(client);
  auto kind = rows.query(
      "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
      {source});
  if (!kind) return std::unexpected(translate_mysql_error(kind.error()));
  if (kind->empty()) return std::unexpected(fmt::format("A tabela \"{}\" não existe", source));
  if (kind->front().empty() || kind->front()[0] != std::optional<std::string>("BASE TABLE"))
    return std::unexpected(std::string("Só tabelas podem ser duplicadas"));
  const std::string to = quote_ident(DbKind::Mysql, new_name);
  const std::string from = quote_ident(DbKind::Mysql, source);
  if (auto r = mysql_run_statement(client, fmt::format("CREATE TABLE {} LIKE {}", to, from), 0, 0); !r)
    return std::unexpected(fmt::format("Criar a tabela: {}", translate_mysql_error(r.error())));
  if (with_data) {
    auto columns = rows.query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS\n"
        "                         WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND EXTRA NOT LIKE '%VIRTUAL%' AND EXTRA NOT LIKE '%STORED%' AND EXTRA NOT LIKE '%PERSISTENT%'\n"
        "                         ORDER BY ORDINAL_POSITION",
        {source});
    if (!columns) return std::unexpected(translate_mysql_error(columns.error()));
    std::string list;
    for (const auto& r : *columns) {
      if (!list.empty()) list += ", ";
      list += quote_ident(DbKind::Mysql, r.empty() || !r[0] ? std::string() : *r[0]);
    }
    auto copied = mysql_run_statement(client, fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}", to, list, from), 0, 0);
    if (!copied) {
      (void)mysql_run_statement(client, "DROP TABLE " + to, 0, 0);
      return std::unexpected(fmt::format("Copiar os dados: {}", translate_mysql_error(copied.error())));
    }
  }
  std::vector<std::string> warnings;
  auto positive = [&](const char* sql) {
    auto r = rows.query(sql, {source});
    return r && !r->empty() && !r->front().empty() && r->front()[0] &&
           std::strtoull(r->front()[0]->c_str(), nullptr, 10) > 0;
  };
  if (positive("SELECT COUNT(DISTINCT CONSTRAINT_NAME) FROM information_schema.KEY_COLUMN_USAGE\n"
               "                 WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND REFERENCED_TABLE_NAME IS NOT NULL"))
    warnings.emplace_back("as chaves estrangeiras não foram copiadas (o MySQL não as copia com CREATE TABLE ... LIKE)");
  if (positive("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = ?"))
    warnings.emplace_back("os gatilhos não foram copiados");
  return warnings;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> duplicate_table(const Connection& connection,
                                                                     const std::string& source,
                                                                     const std::string& new_name,
                                                                     bool with_data) {
  if (connection.is_postgres()) return pg_duplicate(connection.postgres(), source, new_name, with_data);
  if (connection.is_sqlite()) return sqlite_duplicate(connection.sqlite(), source, new_name, with_data);
  return mysql_duplicate(connection.mysql(), source, new_name, with_data);
}

}  // namespace tavoln::db
