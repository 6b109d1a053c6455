#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "printer/transport.hpp"
#include "printer_peer.hpp"
#include "test_support.hpp"

namespace qpos::printer {
namespace {

using namespace std::string_literals;
using qpos::testing::PrinterBehaviour;
using qpos::testing::PrinterListener;
using qpos::testing::RefusingPort;
using qpos::testing::TempDir;
using qpos::testing::UnansweringPort;

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(NetworkTransport, SendsEveryByteToThePrinter) {
  PrinterListener printer;
  const std::string bytes = "\x1b\x40"s + "receipt\n" + std::string(200000, 'x') + "\0end"s;
  ASSERT_TRUE(send_to_printer(NetworkConnection{"127.0.0.1", printer.port()}, bytes).ok());
  EXPECT_EQ(printer.received(), bytes);
}

TEST(NetworkTransport, RefusedConnectionNamesTheAddress) {
  RefusingPort port;
  const auto sent = send_to_printer(NetworkConnection{"127.0.0.1", port.port()}, "x");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text, "Can't reach printer at 127.0.0.1:" + std::to_string(port.port()) +
                                   ": Connection refused (os error 111)");
}

TEST(NetworkTransport, BracketedIpv6AddressNeedsNoLookUp) {
  // Whether or not this machine has IPv6, the address is tried rather than
  // looked up as a host name; nothing listens there.
  RefusingPort port;
  const std::string address = "[::1]:" + std::to_string(port.port());
  const auto sent = send_to_printer(NetworkConnection{"[::1]", port.port()}, "x");
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().text.starts_with("Can't reach printer at " + address + ": "))
      << sent.error().text;
}

TEST(NetworkTransport, UnansweredConnectionTimesOut) {
  UnansweringPort port;
  const auto sent = send_to_printer(NetworkConnection{"127.0.0.1", port.port()}, "x");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text, "Can't reach printer at 127.0.0.1:" + std::to_string(port.port()) +
                                   ": connection timed out");
}

TEST(NetworkTransport, UnknownHostCannotBeResolved) {
  const auto sent = send_to_printer(NetworkConnection{"no-such-printer.invalid", 9100}, "x");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text,
            "Can't resolve no-such-printer.invalid:9100: failed to lookup address information: "
            "Name or service not known");
}

// Writes `text` whole to `path`; answers whether it could.
bool write_whole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Makes this process root of a user, mount and network namespace of its own
// whose only name server is a socket on its own loopback that takes every
// question and answers none. False when this machine does not allow it.
bool enter_world_with_a_silent_name_server(const std::filesystem::path& folder) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) return false;
  if (!write_whole("/proc/self/setgroups", "deny") ||
      !write_whole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_whole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const auto resolv = folder / "resolv.conf";
  const auto nsswitch = folder / "nsswitch.conf";
  // One try with a long wait, so the system resolver alone would take 30 s.
  write_bytes(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  write_bytes(nsswitch, "hosts: dns\n");
  if (::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
    return false;
  }
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::snprintf(loopback.ifr_name, IFNAMSIZ, "lo");
  if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &loopback) != 0) return false;
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0) return false;
  // The silent name server: bound, never read, never closed before the exit.
  const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return server >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

TEST(NetworkTransport, ANameServerThatNeverAnswersEndsTheLookUpAtItsTimeOut) {
  TempDir dir;
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  constexpr int kNotAllowedHere = 77;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (!enter_world_with_a_silent_name_server(dir.path())) ::_exit(kNotAllowedHere);
    const auto sent = send_to_printer(NetworkConnection{"till-printer.example", 9100}, "x");
    const std::string text = sent.ok() ? "sent" : sent.error().text;
    const bool told = ::write(pipe_fds[1], text.data(), text.size()) >= 0;
    // Leaves the look-up's thread waiting on the silent server.
    ::_exit(told ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string told;
  char chunk[512];
  // Bounded: ends when the child has told and gone, or after a minute.
  for (pollfd readable{pipe_fds[0], POLLIN, 0}; ::poll(&readable, 1, 60000) > 0;) {
    const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    told.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotAllowedHere) {
    GTEST_SKIP() << "no user and network namespaces here";
  }
  EXPECT_EQ(told,
            "Can't resolve till-printer.example:9100: the name lookup took more than 3 seconds");
}

TEST(NetworkTransport, EmptyHostGivesColonAndPort) {
  const auto sent = send_to_printer(NetworkConnection{"", 9100}, "x");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text.rfind("Can't resolve :9100: ", 0), 0u) << sent.error().text;
}

TEST(NetworkTransport, PrinterHangingUpMidWriteIsAnErrorNotACrash) {
  PrinterListener printer(PrinterBehaviour::hangs_up);
  // Far more than the socket buffers hold, so the send is still going when
  // the printer closes its end.
  const std::string bytes(64 << 20, 'x');
  const auto sent = send_to_printer(NetworkConnection{"127.0.0.1", printer.port()}, bytes);
  printer.received();
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().text == "Broken pipe (os error 32)" ||
              sent.error().text == "Connection reset by peer (os error 104)")
      << sent.error().text;
}

TEST(NetworkTransport, APrinterThatStopsReadingEndsTheSendAtItsTimeOut) {
  PrinterListener printer(PrinterBehaviour::never_reads);
  // Far more than the socket buffers hold: the send blocks once they are
  // full, until the 5 s send time-out gives up.
  const std::string bytes(64 << 20, 'x');
  const auto sent = send_to_printer(NetworkConnection{"127.0.0.1", printer.port()}, bytes);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text,
            "Can't write to printer at 127.0.0.1:" + std::to_string(printer.port()) +
                ": the printer took nothing for 5 seconds");
}

TEST(FileTransport, AppendsEachPrint) {
  TempDir dir;
  const auto path = dir.path() / "receipts.bin";
  const FileConnection file{path.string()};
  ASSERT_TRUE(send_to_printer(file, "first\x1d\x56\x42\x00"s).ok());
  ASSERT_TRUE(send_to_printer(file, "second").ok());
  EXPECT_EQ(file_bytes(path), "first\x1d\x56\x42\x00second"s);
}

// An unplugged USB printer: its device node is gone. The print fails and
// nothing is left at the path.
TEST(DeviceTransport, FailsAndCreatesNothingWhenThePathIsMissing) {
  TempDir dir;
  const auto path = dir.path() / "lp0";
  const auto sent = send_to_printer(DeviceConnection{path.string()}, "abc");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text,
            "Can't open " + path.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileTransport, CreatesThePathWhenMissing) {
  TempDir dir;
  const auto path = dir.path() / "receipts.txt";
  ASSERT_TRUE(send_to_printer(FileConnection{path.string()}, "abc").ok());
  EXPECT_EQ(file_bytes(path), "abc");
}

TEST(DeviceTransport, OverwritesFromTheStartAndKeepsTheRest) {
  TempDir dir;
  const auto path = dir.path() / "lp0";
  write_bytes(path, "0123456789");
  ASSERT_TRUE(send_to_printer(DeviceConnection{path.string()}, "abc").ok());
  EXPECT_EQ(file_bytes(path), "abc3456789");
}

TEST(DeviceTransport, APipeWhoseReaderGoesAwayFailsTheWrite) {
  TempDir dir;
  const auto path = dir.path() / "spooler";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The reader is there before the write opens the pipe, takes one chunk and
  // leaves while the write is still going.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::thread reading([reader] {
    pollfd readable{reader, POLLIN, 0};
    if (::poll(&readable, 1, 10000) == 1) {
      char chunk[4096];
      [[maybe_unused]] const ssize_t got = ::read(reader, chunk, sizeof chunk);
    }
    ::close(reader);
  });
  const auto sent = send_to_printer(DeviceConnection{path.string()}, std::string(64 << 20, 'x'));
  reading.join();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text, "Broken pipe (os error 32)");
}

// Sends on a thread of its own. Should the send still wait after a minute
// (as it once did, for good), `release` unblocks it, so that the test ends
// and fails instead of hanging.
Result<void> send_or_release(const Connection& connection, const std::string& bytes,
                             const std::function<void()>& release) {
  auto sending = std::async(std::launch::async, [&] { return send_to_printer(connection, bytes); });
  if (sending.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    release();
    sending.wait();
    return fail("the send waited until the test released it");
  }
  return sending.get();
}

// Empties a pipe until it is closed or a while passes with nothing new.
void drain(int reader) {
  char chunk[65536];
  for (;;) {
    pollfd readable{reader, POLLIN, 0};
    if (::poll(&readable, 1, 2000) != 1 || ::read(reader, chunk, sizeof chunk) <= 0) return;
  }
}

TEST(PathTransports, APipeNobodyReadsFailsToOpenInsteadOfWaitingForEver) {
  TempDir dir;
  const auto path = dir.path() / "spooler";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const Connection& connection :
       {Connection(DeviceConnection{path.string()}), Connection(FileConnection{path.string()})}) {
    const auto sent = send_or_release(connection, "x", [&] {
      const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      drain(reader);
      ::close(reader);
    });
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().text,
              "Can't open " + path.string() + ": No such device or address (os error 6)");
  }
}

TEST(PathTransports, APipeWhoseReaderNeverReadsEndsTheWriteAtTheSendTimeOut) {
  TempDir dir;
  const auto path = dir.path() / "spooler";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Far more than a pipe holds.
  const auto sent = send_or_release(DeviceConnection{path.string()}, std::string(4 << 20, 'x'),
                                    [&] { drain(reader); });
  ::close(reader);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().text,
            "Can't write to " + path.string() + ": the printer took nothing for 5 seconds");
}

TEST(PathTransports, UnopenablePathNamesIt) {
  TempDir dir;
  const std::string path = (dir.path() / "missing" / "lp0").string();
  for (const Connection& connection :
       {Connection(DeviceConnection{path}), Connection(FileConnection{path})}) {
    const auto sent = send_to_printer(connection, "x");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().text, "Can't open " + path + ": No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace qpos::printer
