/*
 * Feeds requests read line by line to the router and writes each answer as one line of JSON
 * carrying the request's id. Lines that fail the shape check are answered directly, without
 * reaching the router. The reading loop and the reply callbacks share a ReplyWriter, which locks
 * the stream and counts open calls, so the loop can wait for late answers after input ends.
 */
#include "bridge/stdio_bridge.hpp"

#include <condition_variable>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace qpos::bridge {

namespace {

// Serialises writes from the reading thread and the services' threads and
// counts the calls still owed an answer.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::ostream& out) : out_(out) {}

  void opened() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }

  void write(const Json& id, const Result<Json>& result) {
    Json reply = Json::object();
    reply["id"] = id;
    if (result) {
      reply["ok"] = result.value();
    } else {
      reply["error"] = result.error().text;
    }
    // Indent -1 keeps the reply on one line, which the line protocol depends on. The replace
    // handler substitutes invalid UTF-8 where dump would otherwise throw.
    const std::string line = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    out_ << line << '\n';
    out_.flush();
    --pending_;
    if (pending_ == 0) drained_.notify_all();
  }

  void wait_until_drained() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable drained_;
  int pending_ = 0;
};

}  // namespace

void serve_stdio(const app::Router& router, std::istream& in, std::ostream& out) {
  auto writer = std::make_shared<ReplyWriter>(out);
  const app::Caller caller{"main", true};
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    writer->opened();
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
        !request["cmd"].is_string()) {
      // A refused object still gets its id back: {"id":7} is answered with id 7, while [1] is
      // answered with a null id.
      const Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
      writer->write(id, fail("invalid request: expected {\"id\", \"cmd\", \"args\"}"));
      continue;
    }
    const Json id = request.value("id", Json(nullptr));
    Json args = request.contains("args") ? std::move(request["args"]) : Json::object();
    router.call(request["cmd"].get<std::string>(), std::move(args), caller,
                [writer, id](Result<Json> result) { writer->write(id, result); });
  }
  writer->wait_until_drained();
}

}  // namespace qpos::bridge
