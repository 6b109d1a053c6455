/*
 * Runs a line-based request loop: each line that is not blank is counted as owed, parsed, and then
 * either refused on the spot or handed to the call handler with a callback that writes its reply.
 * The loop and the callbacks share one ReplyWriter, whose mutex guards both the output stream and
 * the count. Once input ends, the function blocks until that count is back at zero.
 */
#include "bridge/stdio.hpp"

#include <condition_variable>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "bridge/message.hpp"

namespace qpos::bridge {

namespace {

constexpr std::string_view kRequestShape = R"({"id", "cmd", "args"})";

// Serialises writes from the reading thread and the services' threads and
// counts the calls still owed an answer.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::ostream& out) : out_(out) {}

  void opened() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }

  void write(std::string_view id_text, const Result<Json>& result) {
    const std::string line = encode_bridge_reply(result, id_text);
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

void serve_stdio(const CallHandler& on_call, std::istream& in, std::ostream& out) {
  auto writer = std::make_shared<ReplyWriter>(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Counted before parsing because write() takes one off for refusals too, and a handler that
    // answers inside on_call must find its call already counted.
    writer->opened();
    auto request = read_bridge_request(line);
    if (!request) {
      const RequestRefusal& refusal = request.error();
      writer->write(refusal.id_text, refusal_error(refusal, kRequestShape));
      continue;
    }
    on_call(std::move(request->command), std::move(request->args), true,
            [writer, id = std::move(request->id_text)](const Result<Json>& result) {
              writer->write(id, result);
            });
  }
  writer->wait_until_drained();
}

}  // namespace qpos::bridge
