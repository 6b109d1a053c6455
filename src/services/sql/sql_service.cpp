#include "services/sql/sql_service.hpp"

#include <malloc.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/app_data.hpp"
#include "services/args/service_args.hpp"
#include "services/sql/database.hpp"
#include "services/sql/migrator.hpp"
#include "services/sql/worker.hpp"

namespace qpos::services::sql {
namespace {

constexpr std::string_view kScheme = "sqlite:";

// The migrations of one connection text, applied at most once per process.
struct MigrationPlan {
  std::string connection;
  std::vector<Migration> migrations;
  std::mutex running;  // two connections of one text never migrate at once
  bool applied = false;
};

struct Connection {
  explicit Connection(std::string text_, std::string file_name_)
      : text(std::move(text_)), file_name(std::move(file_name_)) {}
  const std::string text;
  const std::string file_name;
  Database db;                // touched only by jobs on `worker`; empty until a load succeeds
  StatementCache statements;  // of `db`; cleared before it closes
  std::atomic<bool> closed{false};
  Worker worker;  // last: finishes its jobs before the handle goes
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

struct Batch {
  std::vector<std::pair<std::string, Json>> statements;  // query and its values
};

// One entry of a batch: a map with a "query" text and optional "values".
json::Read<std::pair<std::string, Json>> read_statement(const Json& entry) {
  if (!entry.is_object()) return json::invalid_type(json::from_json(entry), "a statement");
  const auto query = entry.find("query");
  // Received values carry no position, so the empty value places the fault.
  if (query == entry.end()) return json::missing_field("query", json::Value{});
  json::Read<std::string> text = json::read_string(json::from_json(*query));
  if (!text) return std::move(text).error();
  const auto values = entry.find("values");
  json::Read<Json> bound = values == entry.end() ? Json::array() : read_sequence(*values);
  if (!bound) return std::move(bound).error();
  return std::pair{std::move(text).value(), std::move(bound).value()};
}

Result<Batch> batch_arg(const Call& call) {
  if (!call.args.is_object() || !call.args.contains("statements")) {
    return missing_arg(call, "statements");
  }
  const Json& list = call.args["statements"];
  if (!list.is_array()) {
    return invalid_arg(call, "statements",
                       json::invalid_type(json::from_json(list), "a sequence").description);
  }
  Batch batch;
  for (const Json& entry : list) {
    auto statement = read_statement(entry);
    if (!statement) return invalid_arg(call, "statements", statement.error().description);
    batch.statements.push_back(std::move(statement).value());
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
    return fail("database name must be a plain file name in the application folder: " + name);
  }
  return name;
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

Result<Json> load_on_worker(Connection& connection, MigrationPlan* plan) {
  if (!connection.db) {
    auto path = platform::app_data_file(connection.file_name);
    if (!path) return path.error();
    auto db = open_database(*path);
    if (!db) return fail(refusal_text(db.error()));
    connection.db = std::move(db).value();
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
  if (!outcome) return fail(refusal_text(outcome.error()));
  return want_rows ? rows : outcome_json(*outcome);
}

Result<Json> batch_on_worker(Connection& connection, const Batch& batch) {
  if (!connection.db) return not_loaded(connection.text);
  sqlite3* db = connection.db.get();
  if (auto begin = run_sql(db, "BEGIN IMMEDIATE"); !begin) return fail(refusal_text(begin.error()));
  Json outcomes = Json::array();
  for (const auto& [query, values] : batch.statements) {
    auto outcome = run_sql(db, query, values, nullptr, &connection.statements);
    if (!outcome) {
      if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
      return fail(refusal_text(outcome.error()));
    }
    outcomes.push_back(outcome_json(*outcome));
  }
  if (auto commit = run_sql(db, "COMMIT"); !commit) {
    if (!sqlite3_get_autocommit(db)) (void)run_sql(db, "ROLLBACK");
    return fail(refusal_text(commit.error()));
  }
  return outcomes;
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

void load(const std::shared_ptr<State>& state, const Call& call, const Reply& reply) {
  auto text = string_arg(call, "db");
  if (!text) return reply(text.error());
  auto file_name = database_file_name(*text);
  if (!file_name) return reply(file_name.error());

  MigrationPlan* plan =
      state->plan && state->plan->connection == *text ? state->plan.get() : nullptr;
  std::lock_guard lock(state->mutex);
  auto& connection = state->open[*text];
  if (!connection) connection = std::make_unique<Connection>(*text, *file_name);
  Connection* target = connection.get();
  // The plan outlives every connection: the state owns both.
  target->worker.post(
      [target, plan, reply] { answer(reply, [&] { return load_on_worker(*target, plan); }); });
}

// Queues `work` on the loaded connection named by the "db" argument.
template <class Work>
void on_connection(State& state, const Call& call, const Reply& reply, Work work) {
  auto text = string_arg(call, "db");
  if (!text) return reply(text.error());
  std::lock_guard lock(state.mutex);
  auto found = state.open.find(*text);
  if (found == state.open.end()) return reply(not_loaded(*text));
  Connection* target = found->second.get();
  target->worker.post([target, reply, work = std::move(work)]() mutable {
    answer(reply, [&] { return work(*target); });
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
    // One answer once every connection has let go of its file.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(targets.size());
    for (Connection* target : targets) {
      target->worker.post([target, remaining, reply] {
        target->statements.clear();
        target->db.reset();
        if (remaining->fetch_sub(1) == 1) reply(Json(true));
        target->closed = true;
      });
    }
  }
}

void handle(const std::shared_ptr<State>& state, const Call& call, const Reply& reply) {
  reap_closed(*state);
  const std::string& command = call.command;
  if (command == "load") return load(state, call, reply);
  if (command == "close") return close(*state, call, reply);
  if (command == "execute" || command == "select") {
    auto query = string_arg(call, "query");
    if (!query) return reply(query.error());
    auto values = sequence_arg(call, "values");
    if (!values) return reply(values.error());
    const bool want_rows = command == "select";
    return on_connection(*state, call, reply,
                         [query = std::move(*query), values = std::move(*values),
                          want_rows](Connection& connection) {
                           return statement_on_worker(connection, query, values, want_rows);
                         });
  }
  if (command == "batch") {
    auto batch = batch_arg(call);
    if (!batch) return reply(batch.error());
    return on_connection(*state, call, reply,
                         [batch = std::move(*batch)](Connection& connection) mutable {
                           Batch done = std::move(batch);
                           Result<Json> outcome = batch_on_worker(connection, done);
                           if (done.statements.size() >= kLargeBatch) {
                             // A catalogue refresh frees tens of megabytes of
                             // statements; hand them back to the system rather
                             // than keep them in the heap while the till idles.
                             done = Batch{};
                             malloc_trim(0);
                           }
                           return outcome;
                         });
  }
  reply(fail("unknown command of the sql service: " + command));
}

}  // namespace

Service make_sql_service(std::string migrated_connection, std::vector<Migration> migrations) {
  auto state = std::make_shared<State>();
  state->plan = std::make_shared<MigrationPlan>();
  state->plan->connection = std::move(migrated_connection);
  state->plan->migrations = std::move(migrations);
  return Service{"sql", [state](Call call, Reply reply) {
                   try {
                     handle(state, call, reply);
                   } catch (const std::exception& e) {
                     reply(fail(e.what()));
                   }
                 }};
}

}  // namespace qpos::services::sql
