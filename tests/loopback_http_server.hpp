#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: serves one connection at a
// time on a background thread, answers each request with what the test's
// handler returns, records every request, and stops when destroyed. It
// closes each connection after one answer unless told to keep connections.
// Its accept loop (`LoopbackAcceptor`) serves the tests' other servers too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qpos::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return v;
      }
    }
    return {};
  }
};

struct CannedResponse {
  int status = 200;  // 0: close the connection without answering
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A listening socket on 127.0.0.1 at a port the system picks, put in `port`.
inline int open_loopback_listener(std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return listener;
}

// Sends all of `out` on the connection `fd`; false when it closed first.
inline bool send_all(int fd, std::string_view out) {
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A listening socket on 127.0.0.1 whose connections `serve` takes one at a
// time on a background thread; each is closed once `serve` returns. Stops
// when destroyed: a server holds it as its last member, so the thread ends
// before anything it reaches goes.
class LoopbackAcceptor {
 public:
  explicit LoopbackAcceptor(std::function<void(int fd)> serve)
      : serve_(std::move(serve)), listener_(open_loopback_listener(port_)) {
    thread_ = std::thread([this] { accept_each(); });
  }
  ~LoopbackAcceptor() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const { return port_; }
  bool stopping() const { return stop_; }
  // Connections accepted so far.
  int connections() const { return connections_; }

  // Waits for `events` on `fd` (a closed peer shows in the recv or send
  // that follows), giving up when the server stops.
  bool wait(int fd, short events = POLLIN) const {
    while (!stop_) {
      pollfd p{fd, events, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
    return false;
  }

 private:
  void accept_each() {
    while (wait(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      serve_(fd);
      ::close(fd);
    }
  }

  std::function<void(int fd)> serve_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const ReceivedRequest&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {}
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers further requests on a connection until the client closes it.
  void keep_connections() { keep_alive_ = true; }
  // Sends the last answer again on its connection, as a faulty server or
  // proxy may: the copy waits there for whatever request comes next. The
  // bytes have reached the client's side of the loopback when it returns.
  void repeat_last_answer() {
    std::lock_guard lock(mutex_);
    if (answering_fd_ >= 0) send_all(answering_fd_, last_answer_);
  }
  // Connections accepted so far.
  int connections() const { return acceptor_.connections(); }

  std::uint16_t port() const { return acceptor_.port(); }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  bool stopping() const { return acceptor_.stopping(); }
  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(int fd) {
    {
      std::lock_guard lock(mutex_);
      answering_fd_ = fd;
    }
    std::string data;
    while (handle(fd, data) && keep_alive_) {
    }
    std::lock_guard lock(mutex_);
    answering_fd_ = -1;
  }

  // Reads one request from `fd` (bytes already read wait in `data`) and
  // answers it; false when the connection ended first.
  bool handle(int fd, std::string& data) {
    std::size_t header_end = std::string::npos;
    char buf[4096];
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!acceptor_.wait(fd)) return false;
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return false;
      data.append(buf, static_cast<std::size_t>(got));
    }
    ReceivedRequest request;
    const std::string head = data.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.find(' ', sp1 + 1);
    request.method = request_line.substr(0, sp1);
    request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      const std::string line = head.substr(pos, next - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = next + 2;
    }
    const std::string length_text = request.header("Content-Length");
    const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length) {
      if (!acceptor_.wait(fd)) return false;
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return false;
      request.body.append(buf, static_cast<std::size_t>(got));
    }
    data = request.body.substr(length);
    request.body.resize(length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const CannedResponse response = handler_(request);
    if (response.status == 0) return false;
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [n, v] : response.headers) out += n + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keep_alive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    std::lock_guard lock(mutex_);
    last_answer_ = out;
    return send_all(fd, out);
  }

  Handler handler_;
  std::atomic<bool> keep_alive_{false};
  int answering_fd_ = -1;    // under mutex_
  std::string last_answer_;  // under mutex_
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  LoopbackAcceptor acceptor_{[this](int fd) { serve(fd); }};  // last: stops first
};

// A loopback port with nothing listening on it.
inline std::uint16_t closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qpos::testing
