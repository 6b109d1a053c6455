#pragma once
// Loopback stand-ins for a network printer: a listener that records what one
// client sends, a port that refuses connections and one that never answers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace qpos::testing {

inline int bound_loopback_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// What the listener does with the one connection it accepts.
enum class PrinterBehaviour {
  reads,       // keeps every byte until the client closes
  hangs_up,    // closes at once without reading
  never_reads  // holds the connection open, unread, until the listener ends
};

// Accepts one connection on 127.0.0.1 and behaves as asked. Gives up after
// ten seconds without a client (or, never reading, after twenty seconds
// holding one) so a failing test cannot hang.
class PrinterListener {
 public:
  explicit PrinterListener(PrinterBehaviour behaviour = PrinterBehaviour::reads) {
    fd_ = bound_loopback_socket(port_);
    ::listen(fd_, 1);
    worker_ = std::thread([this, behaviour, done = std::move(received_promise_)]() mutable {
      done.set_value(serve(behaviour));
    });
  }
  ~PrinterListener() {
    release_.set_value();
    if (worker_.joinable()) worker_.join();
    ::close(fd_);
  }
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes of the one connection, once it has ended.
  std::string received() { return received_.get(); }

 private:
  std::string serve(PrinterBehaviour behaviour) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return "<no client>";
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return "<accept failed>";
    std::string bytes;
    if (behaviour == PrinterBehaviour::reads) {
      char buffer[4096];
      for (;;) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) break;
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
      }
    } else if (behaviour == PrinterBehaviour::never_reads) {
      released_.wait_for(std::chrono::seconds(20));
    }
    ::close(client);
    return bytes;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::promise<std::string> received_promise_;
  std::future<std::string> received_ = received_promise_.get_future();
  std::promise<void> release_;
  std::future<void> released_ = release_.get_future();
  std::thread worker_;
};

// A port bound on 127.0.0.1 but not listening: connections are refused.
class RefusingPort {
 public:
  RefusingPort() { fd_ = bound_loopback_socket(port_); }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A listener whose one-place accept queue is already taken by a connection
// it never accepts: the kernel drops further connection requests unanswered,
// as from a printer that is switched off.
class UnansweringPort {
 public:
  UnansweringPort() {
    fd_ = bound_loopback_socket(port_);
    ::listen(fd_, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~UnansweringPort() {
    ::close(filler_);
    ::close(fd_);
  }
  UnansweringPort(const UnansweringPort&) = delete;
  UnansweringPort& operator=(const UnansweringPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qpos::testing
