#include "services/sql/closing.hpp"

#include "bridge/args.hpp"
#include "services/sql/call_order.hpp"

namespace qpos::services::sql {

void reap_closed(State& state) {
  // Joined as `finished` goes, outside the lock; their threads have nothing
  // left to do.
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

void close(State& state, const bridge::Call& call, const Reply& reply) {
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

}  // namespace qpos::services::sql
