#pragma once
// Where a "select" runs: on the less busy of the connection's readers, from
// a snapshot of the last commit, or on the connection itself when a reader
// may not see what the page expects.
#include <string>

#include "services/sql/connection.hpp"

namespace qpos::services::sql {

// Queues a query on the loaded connection named `text`.
void select(State& state, const std::string& text, const Reply& reply, std::string query,
            Json values);

}  // namespace qpos::services::sql
