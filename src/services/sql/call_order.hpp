#pragma once
// Keeping a connection's calls in the order sent (CallOrder, connection.hpp):
// tickets as calls are sent, and the wait a write makes for the reads sent
// before it.
#include <cstdint>
#include <utility>

#include "services/sql/connection.hpp"

namespace qpos::services::sql {

// Under the state's lock, as the call is sent.
std::uint64_t take_ticket(Connection& connection);
std::uint64_t take_read_ticket(Connection& connection);

// On the connection's thread, before the call holding `ticket` runs: waits
// until every read sent before it has taken its snapshot, and runs in turn
// the reads sent before it that came back from the readers.
void wait_for_turn(Connection& connection, std::uint64_t ticket);

// A read on a reader has taken its snapshot: writes sent after it may go.
void settle_read(Connection& connection, std::uint64_t ticket);

// Hands a read back from its reader to the connection, where `run` runs in
// the place of its ticket: before any write sent after it.
void return_read(Connection& connection, std::uint64_t ticket, std::function<void()> run);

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

}  // namespace qpos::services::sql
