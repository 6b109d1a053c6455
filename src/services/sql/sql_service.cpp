#include "services/sql/sql_service.hpp"

#include <malloc.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "common/worker.hpp"
#include "platform/app_data.hpp"
#include "services/sql/database.hpp"
#include "services/sql/migrator.hpp"

namespace qpos::services::sql {
namespace {

constexpr std::string_view kScheme = "sqlite:";
constexpr std::string_view kPlainNameRule =
    "database name must be a plain file name in the application folder: ";

// The migrations of one connection text, applied at most once per process.
struct MigrationPlan {
  std::string connection;
  std::vector<Migration> migrations;
  std::mutex running;  // two connections of one text never migrate at once
  bool applied = false;
};

// The order in which a connection's calls were sent. Writes run one after
// another on the connection's thread; reads run beside them on the readers,
// each from a snapshot of the last commit (write-ahead logging), so a read
// never waits for a write that is running. Each call takes a ticket as it is
// sent, and a write waits until every read sent before it has taken its
// snapshot, so no read sees a write sent after it. A read a reader may not
// run (a "select" of a statement that writes) comes back to the connection,
// where it runs in its ticket's place among the writes.
struct CallOrder {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next_ticket = 0;
  std::set<std::uint64_t> unsettled_reads;  // handed to a reader, snapshot not yet taken
  std::map<std::uint64_t, std::function<void()>> returned_reads;
};

// A second handle on a connection's file that serves its plain queries, so
// that a short look-up does not wait behind a long search or a write:
// write-ahead logging lets it read the last commit while a write goes on.
struct Reader {
  Database db;                // touched only by jobs on `worker`; opened at its first query
  StatementCache statements;  // of `db`; holds plain queries only
  StatementCache snapshots;   // of `db`: what begins and ends a read's snapshot
  std::atomic<int> queued{0};
  Worker worker;  // last: finishes its jobs before the handle goes
};

// Two readers: one for the search the till keeps running while the cashier
// types, one free for the code look-up that Enter starts meanwhile.
constexpr std::size_t kReaders = 2;

struct Connection {
  explicit Connection(std::string text_, std::string file_name_)
      : text(std::move(text_)), file_name(std::move(file_name_)) {}
  const std::string text;
  const std::string file_name;
  Database db;                // touched only by jobs on `worker`; empty until a load succeeds
  StatementCache statements;  // of `db`; cleared before it closes
  std::atomic<bool> closed{false};
  // Set on `worker`, read when a query is handed out: readers serve only a
  // loaded (migrated) database in write-ahead-log mode, and not while an
  // explicit transaction is open on `db`, whose reads must see its writes.
  std::atomic<bool> loaded{false};
  std::atomic<bool> shares_reads{false};
  std::atomic<bool> in_transaction{false};
  CallOrder order;
  std::mutex path_mutex;
  std::filesystem::path path;  // of the file, once a load has found it
  std::array<Reader, kReaders> readers;
  Worker worker;  // last: finishes its jobs (also those readers pass on) before the handles go
};

struct State {
  std::shared_ptr<MigrationPlan> plan;
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Connection>> open;
  std::vector<std::unique_ptr<Connection>> closing;
};

// ---- arguments --------------------------------------------------------------

// Batches at least this long give their memory back when done.
constexpr std::size_t kLargeBatch = 1000;

// A batch as it travels: each distinct SQL text once under "queries", each
// statement a pair [index into queries, values]. A catalogue refresh repeats
// one INSERT tens of thousands of times; sending its text once keeps the
// message a fraction of the size.
struct BatchStatement {
  std::size_t query;
  const Json* values;  // into the call's arguments
};

struct Batch {
  std::vector<std::string> queries;
  std::vector<BatchStatement> statements;
};

json::Read<BatchStatement> read_statement(const Json& entry, std::size_t query_count) {
  constexpr std::string_view kPair = "a pair of a query index and values";
  if (!entry.is_array() || entry.size() != 2) {
    return json::invalid_type(json::from_json(entry), kPair);
  }
  const bridge::IntegerRange index_range{0, static_cast<std::int64_t>(query_count) - 1,
                                         "an index into queries"};
  json::Read<std::int64_t> index = read_integer(json::from_json(entry[0]), index_range);
  if (!index) return std::move(index).error();
  const Json& values = entry[1];
  if (!values.is_null() && !values.is_array()) {
    return json::invalid_type(json::from_json(values), "a sequence");
  }
  return BatchStatement{static_cast<std::size_t>(*index), &values};
}

// Reads the whole batch before any of it runs; the statements point into
// `call`, which must outlive the batch.
Result<Batch> batch_arg(const Call& call) {
  auto queries = string_array_arg(call, "queries");
  if (!queries) return queries.error();
  if (!call.args.contains("statements")) return missing_arg(call, "statements");
  const Json& list = call.args["statements"];
  if (!list.is_array()) {
    return invalid_arg(call, "statements",
                       json::invalid_type(json::from_json(list), "a sequence").description);
  }
  Batch batch{std::move(*queries), {}};
  batch.statements.reserve(list.size());
  for (const Json& entry : list) {
    auto statement = read_statement(entry, batch.queries.size());
    if (!statement) return invalid_arg(call, "statements", statement.error().description);
    batch.statements.push_back(*statement);
  }
  return batch;
}

// "sqlite:NAME" -> NAME, which must name a file directly inside the
// application-data folder: the page may not open files anywhere else.
Result<std::string> database_file_name(const std::string& connection) {
  if (!connection.starts_with(kScheme)) {
    return fail("unsupported database connection text: " + connection);
  }
  std::string name = connection.substr(kScheme.size());
  const bool plain = !name.empty() && name.find('/') == std::string::npos &&
                     name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
                     name.find('\0') == std::string::npos && name != ".";
  if (!plain) {
    return fail(std::string(kPlainNameRule) + name);
  }
  return name;
}

// A plain name may still lead elsewhere through a symbolic link planted in
// the folder: follow the links of the file itself (also dangling ones, which
// opening would create at their target) and require that the file they end
// at is in the folder.
Result<void> stays_in_folder(const std::filesystem::path& path, const std::string& name) {
  namespace fs = std::filesystem;
  constexpr int kMostLinks = 40;
  const auto outside = [&] {
    return fail(std::string(kPlainNameRule) + name + " leads outside it");
  };
  std::error_code ec;
  const fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return fail("the application folder cannot be read: " + os_error_text(ec));
  fs::path file = path;
  for (int links = 0; fs::is_symlink(fs::symlink_status(file, ec)); ++links) {
    if (links == kMostLinks) return outside();
    const fs::path target = fs::read_symlink(file, ec);
    if (ec) return outside();
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  const fs::path resolved = fs::weakly_canonical(file, ec);
  if (ec || resolved.parent_path() != folder) return outside();
  return {};
}

Error not_loaded(const std::string& connection) {
  return fail("database " + connection + " is not loaded");
}

// ---- work on a connection's thread -------------------------------------------

// Answers once, also when the work throws (allocation failure and the like).
template <class Work>
void answer(const Reply& reply, Work&& work) {
  Result<Json> result = fail("internal error");
  try {
    result = work();
  } catch (const std::exception& e) {
    result = fail(e.what());
  }
  reply(std::move(result));
}

// Opens the connection's file, which must still lie in the folder.
Result<Database> open_in_folder(const std::filesystem::path& path, const std::string& file_name) {
  if (auto inside = stays_in_folder(path, file_name); !inside) return inside.error();
  auto db = open_database(path);
  if (!db) return fail(refusal_text(db.error()));
  return std::move(db).value();
}

bool in_wal_mode(sqlite3* db) {
  Json rows = Json::array();
  if (!run_sql(db, "PRAGMA journal_mode", Json::array(), &rows)) return false;
  return rows.size() == 1 && rows[0].value("journal_mode", "") == "wal";
}

Result<Json> load_on_worker(Connection& connection, MigrationPlan* plan) {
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
  connection.loaded = true;
  return Json(connection.text);
}

Json outcome_json(const Outcome& outcome) {
  return Json{{"rowsAffected", outcome.rows_affected}, {"lastInsertId", outcome.last_insert_id}};
}

Result<Json> statement_on_worker(Connection& connection, const std::string& query,
                                 const Json& values, bool want_rows) {
  if (!connection.db) return not_loaded(connection.text);
  Json rows = Json::array();
  auto outcome = run_sql(connection.db.get(), query, values, want_rows ? &rows : nullptr,
                         &connection.statements);
  connection.in_transaction = !sqlite3_get_autocommit(connection.db.get());
  if (!outcome) return fail(refusal_text(outcome.error()));
  return want_rows ? rows : outcome_json(*outcome);
}

Result<Json> batch_on_worker(Connection& connection, const Batch& batch) {
  if (!connection.db) return not_loaded(connection.text);
  sqlite3* db = connection.db.get();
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
    auto outcome =
        run_sql(db, batch.queries[statement.query], values, nullptr, &connection.statements);
    if (!outcome) {
      if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
      return fail(refusal_text(outcome.error()));
    }
    rows_affected.push_back(outcome->rows_affected);
    last_insert_ids.push_back(outcome->last_insert_id);
  }
  if (auto commit = run_sql(db, "COMMIT"); !commit) {
    if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
    return fail(refusal_text(commit.error()));
  }
  return Json{{"rowsAffected", std::move(rows_affected)},
              {"lastInsertId", std::move(last_insert_ids)}};
}

// ---- the order of calls ---------------------------------------------------------

// On the connection's thread, before the call holding `ticket` runs: waits
// until every read sent before it has taken its snapshot, and runs in turn
// the reads sent before it that came back from the readers.
void wait_for_turn(Connection& connection, std::uint64_t ticket) {
  CallOrder& order = connection.order;
  for (;;) {
    std::function<void()> earlier;
    {
      std::unique_lock lock(order.mutex);
      for (;;) {
        const std::uint64_t first_unsettled =
            order.unsettled_reads.empty() ? UINT64_MAX : *order.unsettled_reads.begin();
        const auto first_returned = order.returned_reads.begin();
        if (first_returned != order.returned_reads.end() && first_returned->first < ticket &&
            first_returned->first < first_unsettled) {
          earlier = std::move(first_returned->second);
          order.returned_reads.erase(first_returned);
          break;
        }
        if (first_unsettled >= ticket) return;
        order.changed.wait(lock);
      }
    }
    earlier();
  }
}

// Under the state's lock, as the call is sent.
std::uint64_t take_ticket(Connection& connection) {
  std::lock_guard lock(connection.order.mutex);
  return connection.order.next_ticket++;
}

std::uint64_t take_read_ticket(Connection& connection) {
  std::lock_guard lock(connection.order.mutex);
  const std::uint64_t ticket = connection.order.next_ticket++;
  connection.order.unsettled_reads.insert(ticket);
  return ticket;
}

// A read on a reader has taken its snapshot: writes sent after it may go.
void settle_read(Connection& connection, std::uint64_t ticket) {
  {
    std::lock_guard lock(connection.order.mutex);
    if (connection.order.unsettled_reads.erase(ticket) == 0) return;
  }
  connection.order.changed.notify_all();
}

void select_on_connection_now(Connection& connection, const Reply& reply, const std::string& query,
                              const Json& values) {
  answer(reply, [&] { return statement_on_worker(connection, query, values, true); });
}

// Hands a read back from its reader to the connection, where it runs in the
// place of its ticket: before any write sent after it.
void return_read(Connection& connection, std::uint64_t ticket, const Reply& reply,
                 std::string query, Json values) {
  Connection* target = &connection;
  {
    std::lock_guard lock(connection.order.mutex);
    connection.order.unsettled_reads.erase(ticket);
    connection.order.returned_reads.emplace(
        ticket, [target, reply, query = std::move(query), values = std::move(values)] {
          select_on_connection_now(*target, reply, query, values);
        });
  }
  connection.order.changed.notify_all();
  // Runs it when no later write has already done so.
  connection.worker.post([target, ticket] { wait_for_turn(*target, ticket + 1); });
}

// Ends the reader's read transaction however the query went.
struct EndRead {
  Reader& reader;
  ~EndRead() {
    sqlite3* db = reader.db.get();
    if (!sqlite3_get_autocommit(db))
      (void)run_sql(db, "COMMIT", Json::array(), nullptr, &reader.snapshots);
  }
};

// The rows of a plain query, run on `reader` from one snapshot; nothing when
// the query is not plain or the reader cannot open the file, for the
// connection to run it. The snapshot is taken before anything else, and
// the read settled, so writes sent after it need not wait for the query.
std::optional<Result<Json>> read_on_reader(Connection& connection, Reader& reader,
                                           std::uint64_t ticket, const std::string& query,
                                           const Json& values) {
  if (!reader.db) {
    std::filesystem::path path;
    {
      std::lock_guard lock(connection.path_mutex);
      path = connection.path;
    }
    auto db = open_in_folder(path, connection.file_name);
    if (!db) return std::nullopt;
    reader.db = std::move(db).value();
  }
  sqlite3* db = reader.db.get();
  // Only plain queries are ever kept, so a kept text needs no second look.
  if (!reader.statements.find(query) && !only_reads(db, query)) return std::nullopt;
  EndRead end{reader};
  const Json no_values = Json::array();
  if (auto begun = run_sql(db, "BEGIN", no_values, nullptr, &reader.snapshots); !begun) {
    return Result<Json>(fail(refusal_text(begun.error())));
  }
  // Reading the schema's version takes the snapshot.
  if (auto taken = run_sql(db, "PRAGMA schema_version", no_values, nullptr, &reader.snapshots);
      !taken) {
    return Result<Json>(fail(refusal_text(taken.error())));
  }
  settle_read(connection, ticket);
  Json rows = Json::array();
  auto outcome = run_sql(db, query, values, &rows, &reader.statements);
  if (!outcome) return Result<Json>(fail(refusal_text(outcome.error())));
  return Result<Json>(std::move(rows));
}

Reader& least_busy(Connection& connection) {
  Reader* best = &connection.readers.front();
  for (Reader& reader : connection.readers) {
    if (reader.queued < best->queued) best = &reader;
  }
  return *best;
}

// ---- the handler -------------------------------------------------------------

// Closed connections are joined here, outside the lock; their threads have
// nothing left to do.
void reap_closed(State& state) {
  std::vector<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(state.mutex);
    auto& closing = state.closing;
    for (auto it = closing.begin(); it != closing.end();) {
      if ((*it)->closed) {
        finished.push_back(std::move(*it));
        it = closing.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Queues a load, a write or a query that must run on the connection on its
// own thread, in the order sent. Called under the state's lock.
template <class Work>
void post_write(Connection& connection, const Reply& reply, Work work) {
  const std::uint64_t ticket = take_ticket(connection);
  connection.worker.post([target = &connection, ticket, reply, work = std::move(work)]() mutable {
    wait_for_turn(*target, ticket);
    answer(reply, [&] { return work(*target); });
  });
}

void load(const std::shared_ptr<State>& state, const Call& call, const Reply& reply) {
  auto text = string_arg(call, "db");
  if (!text) return reply(text.error());
  auto file_name = database_file_name(*text);
  if (!file_name) return reply(file_name.error());

  MigrationPlan* plan =
      state->plan && state->plan->connection == *text ? state->plan.get() : nullptr;
  std::lock_guard lock(state->mutex);
  // Connections still closing hold their threads too.
  const std::size_t open = state->open.size() + state->closing.size();
  if (!state->open.contains(*text) && open >= kMostDatabases) {
    return reply(fail("database " + *text + " cannot be loaded: " + std::to_string(open) +
                      " databases are open, the most the till keeps at once; close one first"));
  }
  auto& connection = state->open[*text];
  if (!connection) connection = std::make_unique<Connection>(*text, *file_name);
  Connection* target = connection.get();
  // The plan outlives every connection: the state owns both.
  post_write(*target, reply,
             [plan](Connection& connection) { return load_on_worker(connection, plan); });
}

// Queues a write on the loaded connection named `text`.
template <class Work>
void post_to_connection(State& state, const std::string& text, const Reply& reply, Work work) {
  std::lock_guard lock(state.mutex);
  auto found = state.open.find(text);
  if (found == state.open.end()) return reply(not_loaded(text));
  post_write(*found->second, reply, std::move(work));
}

// Queues a query on a reader of the connection named `text`, or on the
// connection itself when a reader may not see what the page expects.
void select(State& state, const std::string& text, const Reply& reply, std::string query,
            Json values) {
  std::lock_guard lock(state.mutex);
  auto found = state.open.find(text);
  if (found == state.open.end()) return reply(not_loaded(text));
  Connection* target = found->second.get();
  if (!target->loaded || !target->shares_reads || target->in_transaction) {
    return post_write(
        *target, reply,
        [query = std::move(query), values = std::move(values)](Connection& connection) {
          return statement_on_worker(connection, query, values, true);
        });
  }
  Reader* reader = &least_busy(*target);
  ++reader->queued;
  const std::uint64_t ticket = take_read_ticket(*target);
  reader->worker.post([target, reader, ticket, reply, query = std::move(query),
                       values = std::move(values)]() mutable {
    std::optional<Result<Json>> rows;
    try {
      rows = read_on_reader(*target, *reader, ticket, query, values);
    } catch (const std::exception& e) {
      rows = Result<Json>(fail(e.what()));
    }
    --reader->queued;
    if (!rows) return return_read(*target, ticket, reply, std::move(query), std::move(values));
    settle_read(*target, ticket);  // when the query failed before its snapshot
    reply(std::move(*rows));
  });
}

void close(State& state, const Call& call, const Reply& reply) {
  auto text = optional_string_arg(call, "db");
  if (!text) return reply(text.error());
  std::vector<Connection*> targets;
  {
    std::lock_guard lock(state.mutex);
    if (*text) {
      auto found = state.open.find(**text);
      if (found == state.open.end()) return reply(not_loaded(**text));
      targets.push_back(found->second.get());
      state.closing.push_back(std::move(found->second));
      state.open.erase(found);
    } else {
      for (auto& entry : state.open) {
        targets.push_back(entry.second.get());
        state.closing.push_back(std::move(entry.second));
      }
      state.open.clear();
    }
    if (targets.empty()) return reply(Json(true));
    // One answer once every connection and its readers have let go of the file.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(targets.size());
    for (Connection* target : targets) {
      auto handles = std::make_shared<std::atomic<std::size_t>>(1 + kReaders);
      // Marked closed before the answer, so a load sent after it finds the
      // connection's threads free to be reaped.
      const auto let_go = [target, handles, remaining, reply] {
        if (handles->fetch_sub(1) != 1) return;
        target->closed = true;
        if (remaining->fetch_sub(1) == 1) reply(Json(true));
      };
      const std::uint64_t ticket = take_ticket(*target);
      target->worker.post([target, ticket, let_go] {
        wait_for_turn(*target, ticket);
        target->loaded = false;
        target->statements.clear();
        target->db.reset();
        let_go();
      });
      for (Reader& reader : target->readers) {
        reader.worker.post([&reader, let_go] {
          reader.statements.clear();
          reader.snapshots.clear();
          reader.db.reset();
          let_go();
        });
      }
    }
  }
}

void handle(const std::shared_ptr<State>& state, Call call, const Reply& reply) {
  reap_closed(*state);
  const std::string& command = call.command;
  if (command == "load") return load(state, call, reply);
  if (command == "close") return close(*state, call, reply);
  if (command == "execute" || command == "select") {
    auto text = string_arg(call, "db");
    if (!text) return reply(text.error());
    auto query = string_arg(call, "query");
    if (!query) return reply(query.error());
    auto values = sequence_arg(call, "values");
    if (!values) return reply(values.error());
    if (command == "select") {
      return select(*state, *text, reply, std::move(*query), std::move(*values));
    }
    return post_to_connection(
        *state, *text, reply,
        [query = std::move(*query), values = std::move(*values)](Connection& connection) {
          return statement_on_worker(connection, query, values, false);
        });
  }
  if (command == "batch") {
    auto text = string_arg(call, "db");
    if (!text) return reply(text.error());
    // Read and run on the connection's thread: a catalogue refresh carries
    // megabytes of arguments, which the calling (UI) thread should not walk.
    return post_to_connection(
        *state, *text, reply,
        [call = std::move(call)](Connection& connection) mutable -> Result<Json> {
          auto batch = batch_arg(call);
          if (!batch) return batch.error();
          Result<Json> outcome = batch_on_worker(connection, *batch);
          if (batch->statements.size() >= kLargeBatch) {
            // A catalogue refresh frees tens of megabytes of statements; hand
            // them back to the system rather than keep them in the heap while
            // the till idles.
            batch = Batch{};
            call = Call{};
            malloc_trim(0);
          }
          return outcome;
        });
  }
  reply(bridge::unknown_service_command("sql", command));
}

}  // namespace

Service make_sql_service(std::string migrated_connection, std::vector<Migration> migrations) {
  auto state = std::make_shared<State>();
  state->plan = std::make_shared<MigrationPlan>();
  state->plan->connection = std::move(migrated_connection);
  state->plan->migrations = std::move(migrations);
  return Service{"sql", [state](Call call, const Reply& reply) {
                   try {
                     handle(state, std::move(call), reply);
                   } catch (const std::exception& e) {
                     reply(fail(e.what()));
                   }
                 }};
}

}  // namespace qpos::services::sql
