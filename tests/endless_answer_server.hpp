#pragma once
// A loopback HTTP server whose answer never ends: status 200 with a chunked
// body of zeros that goes on until the client hangs up (or, as a bound, 4 GB
// were sent). For tests of clients that must stop reading.
#include <cstdint>
#include <string>

#include "loopback_http_server.hpp"

namespace qpos::testing {

class EndlessAnswerServer {
 public:
  EndlessAnswerServer() = default;
  EndlessAnswerServer(const EndlessAnswerServer&) = delete;
  EndlessAnswerServer& operator=(const EndlessAnswerServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.port()) + std::string(path);
  }

 private:
  void answer(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!acceptor_.wait(fd, POLLIN)) return;
      const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return;
      head.append(buf, static_cast<std::size_t>(got));
    }
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    const std::string chunk = "10000\r\n" + std::string(0x10000, '\0') + "\r\n";
    constexpr std::uint64_t bound = 4ull << 30;
    for (std::uint64_t sent = 0; sent < bound; sent += 0x10000) {
      if (!send_all(fd, chunk)) return;
    }
  }

  bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      if (!acceptor_.wait(fd, POLLOUT)) return false;
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  LoopbackAcceptor acceptor_{[this](int fd) { answer(fd); }};
};

}  // namespace qpos::testing
