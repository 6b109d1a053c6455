#include "services/sql/sql_service.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bridge/args.hpp"
#include "services/sql/call_order.hpp"
#include "services/sql/closing.hpp"
#include "services/sql/connection.hpp"
#include "services/sql/folder.hpp"
#include "services/sql/readers.hpp"
#include "services/sql/sql_args.hpp"

namespace qpos::services::sql {
namespace {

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

void handle(const std::shared_ptr<State>& state, Call call, const Reply& reply) {
  reap_closed(*state);
  const std::string& command = call.command;
  if (command == "load") return load(state, call, reply);
  if (command == "close") return close(*state, call, reply);
  if (command == "execute" || command == "select") {
    auto args = statement_args(call);
    if (!args) return reply(args.error());
    if (command == "select") {
      return select(*state, args->db, reply, std::move(args->query), std::move(args->values));
    }
    return post_to_connection(
        *state, args->db, reply,
        [query = std::move(args->query), values = std::move(args->values)](Connection& connection) {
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
            // the till idles, with the pages the write left in this
            // connection's cache, which the sales that follow seldom touch.
            batch = Batch{};
            call = Call{};
            if (connection.db) sqlite3_db_release_memory(connection.db.get());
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
