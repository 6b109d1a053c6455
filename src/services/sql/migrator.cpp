/*
 * Brings a database's schema up to a given list of migrations and keeps a table of what has been
 * applied. apply_migrations creates that table if needed, refuses a database with a failed or
 * unknown version, then goes through the list: a recorded version must match the digest of its
 * text, a new one goes to apply_one. There the SQL and its row are committed in one transaction,
 * so neither is kept without the other. The run time is added after that commit.
 */
#include "services/sql/migrator.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/sql/database.hpp"

namespace qpos::services::sql {
namespace {

const std::string kTable(kMigrationsTable);

Error bookkeeping_failure(const DbError& error) {
  return fail("while executing migrations: " + error.message);
}

std::string ensure_table_sql() {
  return "CREATE TABLE IF NOT EXISTS " + kTable +
         " (\n"
         "    version BIGINT PRIMARY KEY,\n"
         "    description TEXT NOT NULL,\n"
         "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "    success BOOLEAN NOT NULL,\n"
         "    checksum BLOB NOT NULL,\n"
         "    execution_time BIGINT NOT NULL\n"
         ");";
}

struct Recorded {
  std::int64_t version = 0;
  std::vector<unsigned char> checksum;
};

// The checksum BLOB comes back from run_sql as a JSON array of byte values. Any other type leaves
// the checksum empty, which matches no digest, so apply_migrations treats a known version as
// modified.
Result<std::vector<Recorded>, DbError> read_recorded(sqlite3* db) {
  Json rows = Json::array();
  auto read = run_sql(db, "SELECT version, checksum FROM " + kTable + " ORDER BY version",
                      Json::array(), &rows);
  if (!read) return read.error();
  std::vector<Recorded> recorded;
  for (const auto& row : rows) {
    Recorded entry;
    if (row["version"].is_number_integer()) entry.version = row["version"].get<std::int64_t>();
    if (row["checksum"].is_array()) {
      for (const auto& byte : row["checksum"]) entry.checksum.push_back(byte.get<unsigned char>());
    }
    recorded.push_back(std::move(entry));
  }
  return recorded;
}

// Runs one bookkeeping statement whose values `bind` sets. Versions are bound
// as integers, never through the REAL binding of page values, so they read
// back as the same 64-bit numbers.
template <class Bind>
Result<void, DbError> run_bound(sqlite3* db, const std::string& sql, Bind bind) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
  bind(raw);
  if (sqlite3_step(raw) != SQLITE_DONE) {
    return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
  }
  return {};
}

// execution_time starts at -1 because the transaction this insert belongs to is still open and its
// duration not yet known; record_execution_time fills it in. The ?N placeholders work because
// run_bound leaves binding by index to its callback, where run_sql takes only $N.
Result<void, DbError> record_applied(sqlite3* db, const Migration& migration,
                                     const Sha384& checksum) {
  return run_bound(
      db,
      "INSERT INTO " + kTable +
          " (version, description, success, checksum, execution_time)"
          " VALUES (?1, ?2, TRUE, ?3, -1)",
      [&](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, migration.version);
        sqlite3_bind_text64(statement, 2, migration.description.data(),
                            migration.description.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_blob64(statement, 3, checksum.data(), checksum.size(), SQLITE_TRANSIENT);
      });
}

Result<void, DbError> record_execution_time(sqlite3* db, std::int64_t version,
                                            std::int64_t nanoseconds) {
  return run_bound(db, "UPDATE " + kTable + " SET execution_time = ?1 WHERE version = ?2",
                   [&](sqlite3_stmt* statement) {
                     sqlite3_bind_int64(statement, 1, nanoseconds);
                     sqlite3_bind_int64(statement, 2, version);
                   });
}

void roll_back(sqlite3* db) {
  // SQLite may already have ended the transaction on some errors.
  if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
}

// A failure up to and including COMMIT undoes both the SQL and its row, so the next run tries the
// version again. A failure to store the time is reported too, but the version stays applied and
// keeps -1.
Result<void> apply_one(sqlite3* db, const Migration& migration) {
  const auto started = std::chrono::steady_clock::now();
  // IMMEDIATE takes the write lock here, so a database locked by another writer fails before any
  // of the migration has run.
  if (auto begin = run_sql(db, "BEGIN IMMEDIATE"); !begin)
    return bookkeeping_failure(begin.error());
  if (auto run = run_sql(db, migration.sql); !run) {
    roll_back(db);
    return fail("while executing migration " + std::to_string(migration.version) + ": " +
                run.error().message);
  }
  if (auto row = record_applied(db, migration, sha384(migration.sql)); !row) {
    roll_back(db);
    return bookkeeping_failure(row.error());
  }
  // A COMMIT that fails on a busy database leaves the transaction open, which would make the next
  // BEGIN on this connection fail.
  if (auto commit = run_sql(db, "COMMIT"); !commit) {
    roll_back(db);
    return bookkeeping_failure(commit.error());
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  if (auto timed = record_execution_time(db, migration.version, elapsed.count()); !timed) {
    return bookkeeping_failure(timed.error());
  }
  return {};
}

}  // namespace

Sha384 sha384(std::string_view bytes) {
  Sha384 digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr);
  return digest;
}

Result<void> apply_migrations(sqlite3* db, const std::vector<Migration>& migrations) {
  if (auto table = run_sql(db, ensure_table_sql()); !table)
    return bookkeeping_failure(table.error());

  Json dirty = Json::array();
  auto dirty_read = run_sql(
      db, "SELECT version FROM " + kTable + " WHERE success = false ORDER BY version LIMIT 1",
      Json::array(), &dirty);
  if (!dirty_read) return bookkeeping_failure(dirty_read.error());
  if (!dirty.empty()) {
    return fail("migration " + dirty[0]["version"].dump() +
                " is partially applied; fix it and remove its row from the `" + kTable + "` table");
  }

  auto recorded = read_recorded(db);
  if (!recorded) return bookkeeping_failure(recorded.error());
  // A database that records version 15 while the list ends at 14 stops here, before any migration
  // runs against a schema the list does not describe.
  for (const auto& entry : *recorded) {
    const bool known = std::any_of(migrations.begin(), migrations.end(),
                                   [&](const Migration& m) { return m.version == entry.version; });
    if (!known) {
      return fail("migration " + std::to_string(entry.version) +
                  " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const auto& migration : migrations) {
    // The recorded rows are read once and not updated in this loop, so a version listed twice
    // would be applied twice; at the latest, the second insert breaks the primary key.
    const auto found = std::find_if(recorded->begin(), recorded->end(), [&](const Recorded& r) {
      return r.version == migration.version;
    });
    if (found != recorded->end()) {
      const Sha384 digest = sha384(migration.sql);
      // The lengths are compared as well, so a short or empty checksum counts as a mismatch.
      if (!std::equal(found->checksum.begin(), found->checksum.end(), digest.begin(),
                      digest.end())) {
        return fail("migration " + std::to_string(migration.version) +
                    " was previously applied but has been modified");
      }
      continue;
    }
    // Stops at the first failure. Versions applied earlier in the loop stay committed, and the
    // next run finds them recorded and only compares them.
    if (auto applied = apply_one(db, migration); !applied) return applied;
  }
  return {};
}

}  // namespace qpos::services::sql
