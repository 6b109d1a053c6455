#include "printer/transport.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/file_descriptor.hpp"
#include "common/fs.hpp"

namespace qpos::printer {

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{3000};
constexpr std::chrono::milliseconds kResolveTimeout{3000};
constexpr std::chrono::seconds kSendTimeout{5};

struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// The end of the message for a printer that accepted no byte within the send time-out.
std::string took_nothing_text() {
  return ": the printer took nothing for " + std::to_string(kSendTimeout.count()) + " seconds";
}

// `send_chunk` answers the bytes taken, 0 when the other side takes no more,
// or -1 with errno set.
template <class SendChunk>
Result<void> write_all(std::string_view bytes, SendChunk send_chunk) {
  while (!bytes.empty()) {
    const ssize_t put = send_chunk(bytes);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (put == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// One name look-up, shared by the thread that runs it and the print that
// waits for it; whichever leaves last frees what was found.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int rc = 0;
  int system_error = 0;
  addrinfo* found = nullptr;

  Lookup() = default;
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() {
    if (found != nullptr) ::freeaddrinfo(found);
  }
};

Result<AddressList> resolve(const std::string& host, std::uint16_t port) {
  // A bracketed IPv6 literal is an address already; strip the brackets.
  std::string node = host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (node.size() >= 2 && node.front() == '[' && node.back() == ']') {
    node = node.substr(1, node.size() - 2);
    hints.ai_flags = AI_NUMERICHOST;
  }
  // The system resolver has no time limit of its own: a name server that
  // never answers holds it for its configured time-outs and retries, tens of
  // seconds. It runs on a thread of its own; past the limit the print gives
  // up, and the thread finishes alone and frees what it found.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, node, service = std::to_string(port), hints] {
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &found);
    const int system_error = errno;
    const std::lock_guard lock(lookup->mutex);
    lookup->rc = rc;
    lookup->system_error = system_error;
    lookup->found = found;
    lookup->done = true;
    lookup->finished.notify_all();
  }).detach();

  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_for(lock, kResolveTimeout, [&] { return lookup->done; })) {
    return fail(
        "the name lookup took more than " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kResolveTimeout).count()) +
        " seconds");
  }
  if (lookup->rc != 0) {
    if (lookup->rc == EAI_SYSTEM) return fail(os_error_text(lookup->system_error));
    return fail(std::string("failed to lookup address information: ") + ::gai_strerror(lookup->rc));
  }
  return AddressList(std::exchange(lookup->found, nullptr));
}

Result<void> connect_with_timeout(int fd, const addrinfo& address) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(os_error_text(errno));
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return fail(os_error_text(errno));
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    pollfd waiting{fd, POLLOUT, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("connection timed out");
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      if (ready > 0) break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return fail(os_error_text(errno));
    }
    if (error != 0) return fail(os_error_text(error));
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) return fail(os_error_text(errno));
  return {};
}

Result<void> send_over_network(const NetworkConnection& network, std::string_view bytes) {
  const std::string address_text = network.host + ":" + std::to_string(network.port);
  auto addresses = resolve(network.host, network.port);
  if (!addresses) return fail("Can't resolve " + address_text + ": " + addresses.error().text);
  const addrinfo* first = addresses->get();
  if (first == nullptr) return fail("Can't resolve " + address_text);

  FileDescriptor socket(::socket(first->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  Result<void> connected =
      socket.valid() ? connect_with_timeout(socket.get(), *first) : fail(os_error_text(errno));
  if (!connected)
    return fail("Can't reach printer at " + address_text + ": " + connected.error().text);

  const timeval send_timeout{kSendTimeout.count(), 0};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) !=
      0) {
    return fail(os_error_text(errno));
  }
  // MSG_NOSIGNAL: a printer that drops the connection gives an error, not SIGPIPE.
  bool timed_out = false;
  auto written = write_all(bytes, [&](std::string_view rest) {
    const ssize_t put = ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    // The send time-out ends a blocked send with EAGAIN, whose system text
    // ("Resource temporarily unavailable") would tell a cashier nothing.
    timed_out = put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return put;
  });
  if (timed_out) return fail("Can't write to printer at " + address_text + took_nothing_text());
  return written;
}

// A device path may name a pipe: a write after its reader has gone raises
// SIGPIPE, which would end the whole till. Blocked on this thread for the
// write (the signal goes to the writing thread), the write fails with EPIPE
// instead, and a signal it left pending is taken off before unblocking.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    sigset_t pending;
    already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_) == 0;
  }
  ~PipeSignalBlock() {
    if (!blocked_) return;
    if (!already_pending_) {
      const timespec no_wait{};
      ::sigtimedwait(&pipe_signal_, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t pipe_signal_{};
  sigset_t previous_{};
  bool already_pending_ = false;
  bool blocked_ = false;
};

// A path is opened and written without blocking, within the times a network
// printer gets: a pipe without a reader (or a device that is not ready) has
// the connect time-out to become ready, and every write the send time-out to
// find room. Without these bounds a printer that never takes the bytes would
// hold the UI thread, and with it the window, for good.
Result<FileDescriptor> open_path_for_writing(const std::string& path, int open_flags) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  for (;;) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | open_flags, 0666));
    if (file.valid()) return file;
    const int error = errno;
    if (error == EINTR) continue;
    // ENXIO: a pipe that nobody reads yet, or a device that is not there.
    if (error != ENXIO || std::chrono::steady_clock::now() >= deadline) {
      return fail("Can't open " + path + ": " + os_error_text(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

enum class Room { ready, timed_out, failed };

// Waits until `fd` takes more bytes or `deadline` passes; `failed` leaves
// errno set.
Room wait_for_room(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Room::timed_out;
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
    if (ready > 0) return Room::ready;  // room, or an error the next write reports
    if (ready < 0 && errno != EINTR) return Room::failed;
  }
}

Result<void> write_to_path(const std::string& path, int open_flags, std::string_view bytes) {
  auto file = open_path_for_writing(path, open_flags);
  if (!file) return std::move(file).error();
  const PipeSignalBlock no_pipe_signal;
  bool timed_out = false;
  auto written = write_all(bytes, [&](std::string_view rest) -> ssize_t {
    // Each write has the send time-out to make progress.
    const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
    for (bool waited = false;; waited = true) {
      const ssize_t put = ::write(file->get(), rest.data(), rest.size());
      if (put >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return put;
      // A device that cannot report readiness is always "ready": do not spin.
      if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const Room room = wait_for_room(file->get(), deadline);
      if (room == Room::ready) continue;
      timed_out = room == Room::timed_out;
      if (timed_out) errno = ETIMEDOUT;
      return -1;
    }
  });
  if (timed_out) {
    return fail("Can't write to " + path + took_nothing_text());
  }
  return written;
}

}  // namespace

Result<void> send_to_printer(const Connection& connection, std::string_view bytes) {
  if (const auto* network = std::get_if<NetworkConnection>(&connection)) {
    return send_over_network(*network, bytes);
  }
  // A device path is never created: a printer that is unplugged would
  // otherwise "print" every receipt into a new regular file in its place,
  // report success, and keep the device node from coming back.
  if (const auto* device = std::get_if<DeviceConnection>(&connection)) {
    return write_to_path(device->path, 0, bytes);
  }
  return write_to_path(std::get<FileConnection>(connection).path, O_APPEND | O_CREAT, bytes);
}

}  // namespace qpos::printer
