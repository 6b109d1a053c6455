#pragma once
// Closing databases: "close" answers once the connection and its readers
// have each let go of the file, after every call sent before it; their
// threads are joined later, outside any call.
#include "bridge/call.hpp"
#include "services/sql/connection.hpp"

namespace qpos::services::sql {

// "close" of the database named by "db", or of every database without one.
void close(State& state, const bridge::Call& call, const Reply& reply);

// Joins the threads of connections closed since.
void reap_closed(State& state);

}  // namespace qpos::services::sql
