/*
 * Does the work of a connection's own thread: loading, single statements and batches. A load must
 * succeed first, as it opens the handle the other two use; without one they answer that the
 * database is not loaded. Loading also sets the flags that decide whether readers may serve
 * queries, and single statements keep the transaction flag current.
 */
#include "services/sql/connection.hpp"

#include "platform/app_data.hpp"
#include "services/sql/folder.hpp"
#include "services/sql/migrator.hpp"

namespace qpos::services::sql {

namespace {

bool in_wal_mode(sqlite3* db) {
  Json rows = Json::array();
  // A failed query counts as "not write-ahead logging", which keeps reads on the connection
  // itself.
  if (!run_sql(db, "PRAGMA journal_mode", Json::array(), &rows)) return false;
  return rows.size() == 1 && rows[0].value("journal_mode", "") == "wal";
}

Json outcome_json(const Outcome& outcome) {
  return Json{{"rowsAffected", outcome.rows_affected}, {"lastInsertId", outcome.last_insert_id}};
}

}  // namespace

Error not_loaded(const std::string& connection) {
  return fail("database " + connection + " is not loaded");
}

Result<Json> load_on_worker(Connection& connection, MigrationPlan* plan) {
  // A repeated load keeps the handle already open and goes on to the steps below.
  if (!connection.db) {
    auto path = platform::app_data_file(connection.file_name);
    if (!path) return path.error();
    auto db = open_in_folder(*path, connection.file_name);
    if (!db) return db.error();
    connection.db = std::move(db).value();
    std::lock_guard lock(connection.path_mutex);
    connection.path = *path;
  }
  if (plan) {
    // Held for the whole migration: a second connection sharing the plan waits here, then finds
    // applied set and skips it.
    std::lock_guard lock(plan->running);
    if (!plan->applied) {
      if (auto migrated = apply_migrations(connection.db.get(), plan->migrations); !migrated) {
        // No statement may run on a half-migrated database; the next load
        // reopens and tries again.
        connection.statements.clear();
        connection.db.reset();
        return migrated.error();
      }
      plan->applied = true;
    }
  }
  connection.shares_reads = in_wal_mode(connection.db.get());
  // Set after shares_reads, so code that sees loaded as true also finds the journal mode noted.
  connection.loaded = true;
  return Json(connection.text);
}

Result<Json> statement_on_worker(Connection& connection, const std::string& query,
                                 const Json& values, bool want_rows) {
  if (!connection.db) return not_loaded(connection.text);
  Json rows = Json::array();
  auto outcome = run_sql(connection.db.get(), query, values, want_rows ? &rows : nullptr,
                         &connection.statements);
  // Noted before the outcome is looked at, because a failing statement can also end a transaction.
  // Autocommit is off between BEGIN and its COMMIT or ROLLBACK, so a plain "BEGIN" sets the flag
  // to true.
  connection.in_transaction = !sqlite3_get_autocommit(connection.db.get());
  if (!outcome) return fail(refusal_text(outcome.error()));
  return want_rows ? rows : outcome_json(*outcome);
}

Result<Json> batch_on_worker(Connection& connection, const Batch& batch) {
  if (!connection.db) return not_loaded(connection.text);
  sqlite3* db = connection.db.get();
  // IMMEDIATE takes the write lock now, so a busy database refuses the batch before any statement
  // has run. Inside an open transaction BEGIN fails too, and returning without a rollback leaves
  // that transaction as it was.
  if (auto begin = run_sql(db, "BEGIN IMMEDIATE"); !begin) return fail(refusal_text(begin.error()));
  const Json no_values = Json::array();
  // Two flat lists rather than an object a statement: a catalogue refresh
  // answers for tens of thousands of statements.
  Json rows_affected = Json::array();
  Json last_insert_ids = Json::array();
  rows_affected.get_ref<Json::array_t&>().reserve(batch.statements.size());
  last_insert_ids.get_ref<Json::array_t&>().reserve(batch.statements.size());
  for (const BatchStatement& statement : batch.statements) {
    const Json& values = statement.values->is_null() ? no_values : *statement.values;
    // statement.query is an index into batch.queries, so statements can share one text and differ
    // in their values.
    auto outcome =
        run_sql(db, batch.queries[statement.query], values, nullptr, &connection.statements);
    if (!outcome) {
      // SQLite rolls back by itself on some errors; autocommit is then on again and a ROLLBACK
      // would fail. If the second of three statements is refused, the first is undone and the
      // third never runs.
      if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
      return fail(refusal_text(outcome.error()));
    }
    rows_affected.push_back(outcome->rows_affected);
    last_insert_ids.push_back(outcome->last_insert_id);
  }
  if (auto commit = run_sql(db, "COMMIT"); !commit) {
    // A COMMIT refused as busy leaves the transaction open, and the next batch's BEGIN would then
    // fail.
    if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
    return fail(refusal_text(commit.error()));
  }
  // Entry i of both lists belongs to statement i of the batch.
  return Json{{"rowsAffected", std::move(rows_affected)},
              {"lastInsertId", std::move(last_insert_ids)}};
}

}  // namespace qpos::services::sql
