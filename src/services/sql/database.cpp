#include "services/sql/database.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <system_error>
#include <vector>

#include "common/fs.hpp"

namespace qpos::services::sql {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Every byte of a BLOB becomes a number of the reply; beyond this a value
// would cost the page and the bridge far more than any column of ours holds.
constexpr int kLargestBlob = 1024 * 1024;

constexpr std::string_view kOtherFileRefused =
    "ATTACH and VACUUM are refused: the till's databases stay in its application folder";

DbError last_error(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  // Our authorizer is the only one that refuses statements.
  if (code == SQLITE_AUTH) return DbError{code, std::string(kOtherFileRefused)};
  return DbError{code, sqlite3_errmsg(db)};
}

// ATTACH (and VACUUM INTO, which attaches its target) would create or open
// files anywhere the user may write. SQLite names the file to the authorizer
// only when it is a plain literal, so every ATTACH is refused, whatever names
// the file; the attached-database limit of 0 backs this up. A plain VACUUM
// attaches a temporary database and goes with it: the till never needs it.
int refuse_other_files(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

// "$N" with N from 1: the position of the value it takes; 0 for any other name.
std::size_t placeholder_position(const char* name) {
  if (name == nullptr || name[0] != '$') return 0;
  std::string_view digits(name + 1);
  std::size_t position = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return position;
}

int bind_value(sqlite3_stmt* statement, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(statement, index);
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Every number is a REAL, whole ones too; column affinity does the rest.
      return sqlite3_bind_double(statement, index, value.get<double>());
    default: {
      const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

std::optional<DbError> bind_values(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    const std::size_t position = placeholder_position(name);
    const std::string shown = name ? name : "?";
    if (position == 0) {
      return DbError{std::nullopt, "unsupported placeholder " + shown + ": use $1, $2, ..."};
    }
    if (!values.is_array() || position > values.size()) {
      return DbError{std::nullopt, "no value for placeholder " + shown + ": " +
                                       std::to_string(values.is_array() ? values.size() : 0) +
                                       " values given"};
    }
    if (bind_value(statement, index, values[position - 1]) != SQLITE_OK) return last_error(db);
  }
  return std::nullopt;
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      Json array = Json::array();
      auto& items = array.get_ref<Json::array_t&>();
      items.reserve(static_cast<std::size_t>(size));
      for (int i = 0; i < size; ++i) items.emplace_back(bytes[i]);
      return array;
    }
    default:
      return nullptr;
  }
}

// A text column that is not UTF-8 cannot travel as a JSON string; refuse the
// statement rather than hand the bridge a value it cannot serialise.
std::optional<DbError> append_row(sqlite3_stmt* statement, Json& rows) {
  Json row = Json::object();
  const int columns = sqlite3_column_count(statement);
  for (int column = 0; column < columns; ++column) {
    const char* name = sqlite3_column_name(statement, column);
    if (sqlite3_column_type(statement, column) == SQLITE_BLOB &&
        sqlite3_column_bytes(statement, column) > kLargestBlob) {
      return DbError{std::nullopt, std::string("column ") + (name ? name : "?") + " holds " +
                                       std::to_string(sqlite3_column_bytes(statement, column)) +
                                       " bytes of binary data, more than the " +
                                       std::to_string(kLargestBlob) + " a value may hand back"};
    }
    Json value = column_value(statement, column);
    if (value.is_string() && !is_valid_utf8(value.get_ref<const std::string&>())) {
      return DbError{std::nullopt, std::string("column ") + (name ? name : "?") +
                                       " holds text that is not UTF-8"};
    }
    row[name ? name : ""] = std::move(value);
  }
  rows.push_back(std::move(row));
  return std::nullopt;
}

// Binds, steps and collects one prepared statement; leaves it reset and
// unbound so it can be run again.
std::optional<DbError> run_statement(sqlite3* db, sqlite3_stmt* statement, const Json& values,
                                     Json* rows, Outcome& outcome) {
  struct ResetAfterRun {
    sqlite3_stmt* statement;
    ~ResetAfterRun() {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
  } reset{statement};
  if (auto fault = bind_values(db, statement, values)) return fault;
  const auto changes_before = sqlite3_total_changes64(db);
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return last_error(db);
    if (rows) {
      if (auto fault = append_row(statement, *rows)) return fault;
    }
  }
  // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so
  // only take it when this statement changed something.
  if (sqlite3_total_changes64(db) != changes_before) outcome.rows_affected += sqlite3_changes64(db);
  return std::nullopt;
}

bool only_blanks(const char* from, const char* end) {
  for (; from < end; ++from) {
    if (*from != ' ' && *from != '\t' && *from != '\n' && *from != '\r') return false;
  }
  return true;
}

// A query that only reads rows: read-only to SQLite and starting with a
// word that begins a query. BEGIN, ATTACH and some pragmas are also
// read-only to SQLite but change the connection's state.
bool plain_query(sqlite3_stmt* statement) {
  if (!sqlite3_stmt_readonly(statement)) return false;
  std::string_view text = sqlite3_sql(statement);
  const auto start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  const auto word = text.substr(0, text.find_first_of(" \t\n\r("));
  const auto is = [word](std::string_view keyword) {
    return word.size() == keyword.size() &&
           std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == b;
           });
  };
  return is("SELECT") || is("WITH") || is("VALUES");
}

}  // namespace

bool only_reads(sqlite3* db, std::string_view sql) {
  if (sql.empty() || sql.size() > static_cast<std::size_t>(INT_MAX) ||
      sql.find('\0') != std::string_view::npos) {
    return false;
  }
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  bool any = false;
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) {
      return false;
    }
    Statement statement(raw);
    if (!statement) break;  // only blanks or a comment were left
    if (!plain_query(statement.get())) return false;
    any = true;
    next = tail;
  }
  return any;
}

sqlite3_stmt* StatementCache::find(std::string_view sql) const {
  const auto found = statements_.find(sql);
  return found == statements_.end() ? nullptr : found->second.get();
}

void StatementCache::keep(std::string sql, Statement statement) {
  if (statements_.size() >= kCapacity) statements_.clear();
  statements_.emplace(std::move(sql), std::move(statement));
}

std::string refusal_text(const DbError& error) {
  if (!error.code) return error.message;
  return "error returned from database: (code: " + std::to_string(*error.code) + ") " +
         error.message;
}

Result<Database, DbError> open_database(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const bool fresh = ec || size == 0;

  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    if (!db) return DbError{rc, sqlite3_errstr(rc)};
    return last_error(db.get());
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db.get(), refuse_other_files, nullptr);
  if (fresh) {
    if (auto wal = run_sql(db.get(), "PRAGMA journal_mode = WAL"); !wal) return wal.error();
  }
  if (auto keys = run_sql(db.get(), "PRAGMA foreign_keys = ON"); !keys) return keys.error();
  return db;
}

Result<Outcome, DbError> run_sql(sqlite3* db, std::string_view sql, const Json& values, Json* rows,
                                 StatementCache* cache) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return DbError{SQLITE_TOOBIG, "string or blob too big"};
  }
  Outcome outcome;
  if (sqlite3_stmt* cached = cache ? cache->find(sql) : nullptr) {
    if (auto fault = run_statement(db, cached, values, rows, outcome)) return *fault;
    outcome.last_insert_id = sqlite3_last_insert_rowid(db);
    return outcome;
  }
  // SQLite reads a text only up to its first NUL, so the rest would never be
  // consumed; refuse it whole before any statement of it runs. (A cached text
  // never holds one.)
  if (sql.find('\0') != std::string_view::npos) {
    return DbError{std::nullopt, "SQL text must not contain a NUL character"};
  }
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) {
      return last_error(db);
    }
    Statement statement(raw);
    const bool whole_text = next == sql.data() && only_blanks(tail, end);
    if (!statement && tail <= next) break;  // nothing consumed: nothing more to run
    next = tail;
    if (!statement) continue;  // only blanks or a comment were left

    if (auto fault = run_statement(db, statement.get(), values, rows, outcome)) return *fault;
    if (cache && whole_text) cache->keep(std::string(sql), std::move(statement));
  }
  outcome.last_insert_id = sqlite3_last_insert_rowid(db);
  return outcome;
}

}  // namespace qpos::services::sql
