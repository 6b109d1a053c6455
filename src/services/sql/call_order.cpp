/*
 * Makes one connection's calls take effect in the order sent. Tickets rise by one per call; a
 * read's ticket stays in unsettled_reads until settle_read or return_read takes it out, and
 * wait_for_turn holds a write back while a lower one is there.
 */
#include "services/sql/call_order.hpp"

namespace qpos::services::sql {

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
        // A returned read runs once no lower ticket is unsettled: for ticket 5, with 4 returned
        // and 3 unsettled, this waits for 3 first.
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
    // The lock is free here, so tickets can be taken and reads settled while this read runs.
    earlier();
  }
}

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

void settle_read(Connection& connection, std::uint64_t ticket) {
  {
    std::lock_guard lock(connection.order.mutex);
    if (connection.order.unsettled_reads.erase(ticket) == 0) return;
  }
  connection.order.changed.notify_all();
}

void return_read(Connection& connection, std::uint64_t ticket, std::function<void()> run) {
  // The job posted below waits with ticket + 1 because the bound is exclusive and must take in
  // this read itself.
  Connection* target = &connection;
  {
    std::lock_guard lock(connection.order.mutex);
    // Both changes happen under one lock; otherwise a waiting write could find the ticket in
    // neither place and run ahead of the read.
    connection.order.unsettled_reads.erase(ticket);
    connection.order.returned_reads.emplace(ticket, std::move(run));
  }
  connection.order.changed.notify_all();
  // Runs it when no later write has already done so.
  connection.worker.post([target, ticket] { wait_for_turn(*target, ticket + 1); });
}

}  // namespace qpos::services::sql
