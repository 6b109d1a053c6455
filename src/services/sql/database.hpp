#pragma once
// SQLite connections and statements as the SQL service runs them.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::services::sql {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// A refused statement: SQLite's extended result code and message, or, for a
// fault found before SQLite saw the values (a placeholder without a value),
// no code and our own message.
struct DbError {
  std::optional<int> code;
  std::string message;
};

// "error returned from database: (code: {code}) {message}" for SQLite's
// refusals; our own faults read as their message alone.
std::string refusal_text(const DbError& error);

// Opens the file, creating it when missing. A new database is switched to
// write-ahead logging; every connection gets foreign keys on and waits up to
// 5 seconds on a locked database.
Result<Database, DbError> open_database(const std::filesystem::path& path);

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Prepared statements of one connection, kept by their text: the page sends
// the same few statements thousands of times (a catalogue refresh), and
// preparing each afresh would cost more than running it. Must be cleared
// before its connection closes.
class StatementCache {
 public:
  sqlite3_stmt* find(std::string_view sql) const;
  void keep(std::string sql, Statement statement);
  void clear() { statements_.clear(); }

 private:
  static constexpr std::size_t kCapacity = 128;
  std::map<std::string, Statement, std::less<>> statements_;
};

// Whether every statement of `sql` only reads rows (a SELECT, WITH or VALUES
// query), so that it may run on a connection other than the one that writes.
// False for a text that does not prepare.
bool only_reads(sqlite3* db, std::string_view sql);

struct Outcome {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// Runs each statement of `sql` in turn. Placeholders "$N" take values[N-1]
// (bound by name: SQLite numbers them by first appearance). Rows of every
// statement are appended to `rows` when it is given, as objects keyed by
// column name in column order.
Result<Outcome, DbError> run_sql(sqlite3* db, std::string_view sql,
                                 const Json& values = Json::array(), Json* rows = nullptr,
                                 StatementCache* cache = nullptr);

}  // namespace qpos::services::sql
