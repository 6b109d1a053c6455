#pragma once
// The page's SQL service over SQLite: "load", "execute", "select", "close"
// and "batch" (several statements in one transaction).
//
// Connection texts are "sqlite:NAME", NAME being a plain file name in the
// application-data folder. Each loaded connection runs its writes in the
// order sent on a worker thread of its own; plain queries ("select" of a
// SELECT, WITH or VALUES that SQLite reports read-only) go to one of two
// further handles on the file, each on its own thread, and read the last
// commit, so that they wait neither for a write that is running nor for a
// long query. A query sees every write answered before it was sent and no
// write sent after it: a write waits until the queries sent before it have
// taken their snapshot. A "select" of a statement that writes runs on the
// connection in its place among the writes. No connection may attach
// another database. The handler only reads the arguments and queues the
// work. The migrations given for one connection text are applied at its
// first successful load in the process.
//
// Each database loaded keeps its three threads until it is closed, so at
// most kMostDatabases may be loaded at once; loading another fails with
// "database {text} cannot be loaded: {n} databases are open, the most the
// till keeps at once; close one first".
#include <string>
#include <vector>

#include "services/service.hpp"
#include "services/sql/migrations.hpp"

namespace qpos::services::sql {

inline constexpr const char* kCatalogConnection = "sqlite:catalog.db";

inline constexpr std::size_t kMostDatabases = 16;

Service make_sql_service(std::string migrated_connection, std::vector<Migration> migrations);

}  // namespace qpos::services::sql
