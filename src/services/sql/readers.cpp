#include "services/sql/readers.hpp"

#include <optional>

#include "services/sql/call_order.hpp"
#include "services/sql/folder.hpp"

namespace qpos::services::sql {

namespace {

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

Result<Json> select_on_connection(Connection& connection, const std::string& query,
                                  const Json& values) {
  return statement_on_worker(connection, query, values, true);
}

}  // namespace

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
          return select_on_connection(connection, query, values);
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
    if (!rows) {
      return return_read(
          *target, ticket, [target, reply, query = std::move(query), values = std::move(values)] {
            answer(reply, [&] { return select_on_connection(*target, query, values); });
          });
    }
    settle_read(*target, ticket);  // when the query failed before its snapshot
    reply(std::move(*rows));
  });
}

}  // namespace qpos::services::sql
