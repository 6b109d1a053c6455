#pragma once
// A loaded database as the SQL service holds it: the connection that runs
// its writes in the order sent, the readers beside it, and the work that
// runs on the connection's own thread.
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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/call.hpp"
#include "common/worker.hpp"
#include "services/sql/database.hpp"
#include "services/sql/migrations.hpp"
#include "services/sql/sql_args.hpp"

namespace qpos::services::sql {

using bridge::Reply;

// The migrations of one connection text, applied at most once per process.
struct MigrationPlan {
  std::string connection;
  std::vector<Migration> migrations;
  std::mutex running;  // two connections of one text never migrate at once
  bool applied = false;
};

// The order in which a connection's calls were sent (call_order.hpp).
// Writes run one after another on the connection's thread; reads run beside
// them on the readers, each from a snapshot of the last commit (write-ahead
// logging), so a read never waits for a write that is running. Each call
// takes a ticket as it is sent, and a write waits until every read sent
// before it has taken its snapshot, so no read sees a write sent after it.
// A read a reader may not run (a "select" of a statement that writes) comes
// back to the connection, where it runs in its ticket's place among the
// writes.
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

// The service's databases, by connection text.
struct State {
  std::shared_ptr<MigrationPlan> plan;
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Connection>> open;
  std::vector<std::unique_ptr<Connection>> closing;
};

Error not_loaded(const std::string& connection);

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

// ---- work on a connection's thread -------------------------------------------

// Opens the file once, applies `plan` when it has not been applied yet, and
// notes whether the readers may serve the connection.
Result<Json> load_on_worker(Connection& connection, MigrationPlan* plan);

Result<Json> statement_on_worker(Connection& connection, const std::string& query,
                                 const Json& values, bool want_rows);

// The whole batch in one transaction, rolled back at its first refusal.
Result<Json> batch_on_worker(Connection& connection, const Batch& batch);

}  // namespace qpos::services::sql
