/*
 * Exercises the HTTP service and its client against servers inside the test process, so requests,
 * connections and threads can be counted from both ends. A fetch goes through the service together
 * with a Scope that says which addresses it may reach. call_service hands back the reply as a
 * value, while tests of fetches in flight call handle themselves and collect replies through
 * promises. Tests of the client's time limits fill an HttpRequest and call perform_request
 * directly. Where fetches are in flight, the server is declared before the service, so the service
 * is destroyed first.
 */
#include "services/http/http_service.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <optional>

#include "bridge/message.hpp"
#include "endless_answer_server.hpp"
#include "loopback_http_server.hpp"
#include "service_call.hpp"
#include "services/http/answer_text.hpp"
#include "services/http/http_client.hpp"
#include "services/http/scope_match.hpp"
#include "test_support.hpp"
#include "tls_loopback_server.hpp"

using namespace qpos;
using namespace qpos::services;
using namespace qpos::services::http;
using qpos::testing::call_service;
using qpos::testing::CannedResponse;
using qpos::testing::EndlessAnswerServer;
using qpos::testing::LoopbackHttpServer;
using qpos::testing::ReceivedRequest;
using qpos::testing::TlsLoopbackServer;

namespace {

// The first list allows http and https on any host, port and path; the second, the deny list, is
// empty. Tests that need a refusal add to `deny` or pass an empty Scope.
Scope http_scope() {
  return Scope{{Json{{"url", "http://*:*/*"}}, Json{{"url", "https://*:*/*"}}}, {}};
}

// `size` zero bytes as one gzip member: a small answer that decodes huge.
std::string gzip_of_zeros(std::size_t size) {
  z_stream z{};
  // In zlib, 15 asks for the largest window and the added 16 for a gzip wrapper in place of zlib's
  // own. The wrapper has to match the `Content-Encoding: gzip` the server sends with these bytes.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // One block of 1 MiB is fed over and over, so the input never takes `size` bytes of memory. For
  // 200 MiB it is handed over 200 times.
  const std::string block(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (std::size_t left = size; left > 0 || z.avail_in > 0;) {
    if (z.avail_in == 0) {
      const std::size_t take = std::min(left, block.size());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
      z.avail_in = static_cast<uInt>(take);
      left -= take;
    }
    // A full buffer means deflate may have more to give, so it is called again until it leaves
    // room. By then it has taken in the whole block.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  int status = Z_OK;
  // Z_FINISH brings out what zlib still holds and adds the gzip trailer. It is repeated until
  // Z_STREAM_END because the rest may not fit one buffer; stopping earlier would leave a cut-off
  // member.
  while (status != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    status = deflate(&z, Z_FINISH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

// Linux keeps one entry per thread in /proc/self/task, so the number of entries is the number of
// threads at that instant.
int threads_of_this_process() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// Address and port are stored in network byte order. Port 0 lets the kernel choose a free port
// when the socket is bound.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A loopback listener that never accepts. With `fill_queue`, its accept queue
// is filled by a few connections of its own (listen backlog 0), after which
// the kernel drops further connection attempts instead of answering them.
class SilentListener {
 public:
  // The order of steps matters: bind to port 0 makes the kernel choose, getsockname writes the
  // chosen port back into addr, and the fillers then connect to that address.
  explicit SilentListener(bool fill_queue) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, fill_queue ? 0 : 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; fill_queue && i < 3; ++i) {
      // Non-blocking, so connect returns at once and the constructor cannot hang on an attempt the
      // kernel leaves unanswered.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~SilentListener() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  // A copy would close the same descriptors a second time.
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // True when one more connection attempt stays unanswered for `wait`.
  bool drops_connections(std::chrono::milliseconds wait) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback_address(port_);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pollfd p{fd, POLLOUT, 0};
    // A non-blocking connect ends with the socket becoming writable or reporting an error, and
    // either wakes poll. A result of 0 means that neither came within `wait`.
    const bool unanswered = ::poll(&p, 1, static_cast<int>(wait.count())) == 0;
    ::close(fd);
    return unanswered;
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(UrlScope, GrantedPatternsAdmitAnyHostPortAndPathOfHttpAndHttps) {
  const Scope scope = http_scope();
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8000/api/method/x", true},
      {"https://erp.example.com/api/method/x?y=1", true},
      {"http://192.168.1.20:8080", true},
      {"HTTPS://Example.COM/", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(scope, c.url), c.admitted) << c.url;
}

TEST(UrlScope, DenyEntryWinsAndEmptyAllowAdmitsNothing) {
  Scope scope = http_scope();
  // The private address also matches an allow entry, so this shows that deny outweighs allow.
  scope.deny.push_back(Json{{"url", "http://*:*/private/*"}});
  EXPECT_TRUE(url_in_scope(scope, "http://h/public/a"));
  EXPECT_FALSE(url_in_scope(scope, "http://h/private/a"));
  // No allow entries means that nothing is granted, not that nothing is restricted.
  EXPECT_FALSE(url_in_scope(Scope{}, "https://example.com/"));
}

TEST(UrlScope, OpenerPatterns) {
  EXPECT_TRUE(url_matches("mailto:*", "mailto:shop@example.com"));
  EXPECT_TRUE(url_matches("tel:*", "tel:+441234"));
  // A pattern that names neither port nor path leaves both open, so 8443 and /a/b are admitted.
  EXPECT_TRUE(url_matches("https://*", "https://example.com:8443/a/b"));
  EXPECT_FALSE(url_matches("https://*", "http://example.com/"));
  EXPECT_FALSE(url_matches("http://*", "file:///etc/passwd"));
  EXPECT_TRUE(url_matches("http://example.com:8080/*", "http://example.com:8080/x"));
  // An address without a port means port 80 for http, which is not the 8080 the pattern asks for.
  EXPECT_FALSE(url_matches("http://example.com:8080/*", "http://example.com/x"));
}

TEST(GlobMatch, SingleStarStopsAtSlashDoubleStarCrossesIt) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"/home/u/**", "/home/u/a/b/c.txt", true},
      {"/home/u/*", "/home/u/a.txt", true},
      {"/home/u/*", "/home/u/a/b.txt", false},
      {"/home/u/**", "/home/uv/a", false},
      {"a*c", "abbbc", true},
      // A "**" followed by a "*" that stops at "/": the "**" must take the
      // slashes the later "*" may not.
      {"/h/**/x*", "/h/a/x1/x2", true},
      {"/h/**/x*", "/h/a/x1/y2", false},
      {"/h/**.txt", "/h/a/b.txt", true},
      {"/h/*.txt", "/h/a/b.txt", false},
      {"**", "", true},
      {"", "a", false},
      {"*/*", "a/b", true},
      {"*/*", "a/b/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.text);
    EXPECT_EQ(glob_match(c.pattern, c.text, false), c.matches);
  }
}

TEST(HttpService, RoundTripsStatusHeadersAndBodyOfAPost) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse{417,
                          "Expectation Failed",
                          {{"Content-Type", "application/json"}, {"X-Trace", "abc"}},
                          R"({"_server_messages":"[]"})"};
  });
  const Service http = make_http_service();
  const std::string url = server.url("/api/method/quorvanta_core.api.sales.complete_sale");
  auto reply =
      call_service(http, "fetch",
                   Json{{"method", "POST"},
                        {"url", url},
                        {"headers", Json::array({Json::array({"Content-Type", "application/json"}),
                                                 Json::array({"Authorization", "token k:s"})})},
                        {"body", R"({"a":"é"})"},
                        {"connectTimeout", 8000}},
                   http_scope());
  // A 417 is still a complete answer. The fetch succeeds and leaves it to the caller to judge the
  // status.
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ((*reply)["status"], 417);
  EXPECT_EQ((*reply)["statusText"], "Expectation Failed");
  EXPECT_EQ((*reply)["url"], url);
  EXPECT_EQ((*reply)["body"], R"({"_server_messages":"[]"})");
  // Headers come back as name and value pairs. The pair is looked for anywhere in the list, so
  // neither its place nor the other headers are pinned.
  EXPECT_NE(std::find((*reply)["headers"].begin(), (*reply)["headers"].end(),
                      Json::array({"X-Trace", "abc"})),
            (*reply)["headers"].end());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/method/quorvanta_core.api.sales.complete_sale");
  // The é takes two bytes in UTF-8, and the body must reach the server with those same bytes.
  EXPECT_EQ(requests[0].body, R"({"a":"é"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "token k:s");
  // libcurl can add `Expect: 100-continue` to a post by itself and then wait for an interim
  // answer. The request must go out without it.
  EXPECT_EQ(requests[0].header("Expect"), "");
}

TEST(HttpService, GetWithHeaderMapAndBinaryBodyGivesValidText) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse{200, "OK", {}, std::string("ok\xff\xfe", 4)};
  });
  const Service http = make_http_service();
  // Headers are given as an object here; the post above gives them as a list of pairs. Both forms
  // are accepted.
  auto reply = call_service(
      http, "fetch", Json{{"url", server.url("/x")}, {"headers", {{"Accept", "text/plain"}}}},
      http_scope());
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ((*reply)["status"], 200);
  // FF and FE are not UTF-8, so each becomes U+FFFD, which takes three bytes. The four bytes sent
  // thus arrive as eight.
  EXPECT_EQ((*reply)["body"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  ASSERT_EQ(server.requests().size(), 1u);
  // The call named no method, so this pins GET as the default.
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].header("Accept"), "text/plain");
}

TEST(HttpService, RefusedConnectionRejectsWithCurlsReason) {
  const Service http = make_http_service();
  // Nothing listens on this port, so the connection is refused straight away and the 8000 ms limit
  // plays no part.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(qpos::testing::closed_loopback_port()) + "/";
  auto reply =
      call_service(http, "fetch", Json{{"url", url}, {"connectTimeout", 8000}}, http_scope());
  ASSERT_FALSE(reply);
  // rfind from position 0 can only match at the start, so this checks the prefix. What follows is
  // curl's own wording, of which the next check asks for one word, without its first letter so
  // that either case fits.
  EXPECT_EQ(reply.error().text.rfind("error sending request for url (" + url + "): ", 0), 0u)
      << reply.error().text;
  EXPECT_NE(reply.error().text.find("onnect"), std::string::npos) << reply.error().text;
}

TEST(HttpClient, ConnectTimeOutIsATransportFailure) {
  const SilentListener full(true);
  // Whether a full queue drops attempts depends on the kernel, so it is tried out first. If a
  // further connection gets an answer, no connect time-out can be provoked and the test is
  // skipped.
  if (!full.drops_connections(std::chrono::milliseconds(300))) {
    GTEST_SKIP() << "this kernel answers connections beyond a full accept queue";
  }
  HttpRequest request;
  request.url = full.url("/");
  // Far below the overall limit, which keeps its default of 60000 ms, so the connect limit is the
  // one that ends the request.
  request.connect_timeout_ms = 300;
  const auto response = perform_request(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text.rfind("error sending request for url (" + request.url + "): ", 0),
            0u)
      << response.error().text;
  EXPECT_NE(response.error().text.find("imeout"), std::string::npos) << response.error().text;
  // Those words belong to a server that did accept, the case the next test covers.
  EXPECT_EQ(response.error().text.find("accepted the connection"), std::string::npos);
}

TEST(HttpClient, AServerThatNeverAnswersHitsTheOverallLimit) {
  // Pins the default before this test replaces it with a shorter limit.
  EXPECT_EQ(HttpRequest{}.total_timeout_ms, 60000);
  // With room in the queue the kernel completes the handshake although nothing ever calls accept.
  // The connection therefore succeeds and only the answer is missing.
  const SilentListener silent(false);
  HttpRequest request;
  request.url = silent.url("/api/method/ping");
  request.connect_timeout_ms = 8000;
  // Much shorter than the connect limit, and the number the error text has to repeat.
  request.total_timeout_ms = 500;
  const auto response = perform_request(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "error sending request for url (" + request.url +
                "): the server accepted the connection but gave no complete answer within 500 ms");
}

TEST(HttpClient, CredentialsTravelOnlyOverHttpsOrToLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://erp.example.com/api/method/x", true},
      {"https://192.168.1.20:8443/", true},
      {"http://127.0.0.1:8000/api", true},
      {"http://127.45.6.7/", true},
      {"http://localhost:8000/", true},
      {"http://LocalHost/", true},
      {"http://[::1]:8000/", true},
      {"http://erp.example.com/api/method/x", false},
      {"HTTP://erp.example.com/", false},
      {"http://192.168.1.20:8000/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://[::2]/", false},
      {"http://0.0.0.0:8000/", false},
      {"erp.example.com/api", false},
      {"http://[::1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(credentials_may_go_to(c.url), c.allowed) << c.url;
}

TEST(HttpService, CredentialsOverPlainHttpToANonLoopbackHostAreRefusedBeforeConnecting) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse{}; });
  // 0.0.0.0 is no loopback address, yet a connection to it stays on this
  // machine and would reach the server, so a failed refusal shows here.
  const std::string url = "http://0.0.0.0:" + std::to_string(server.port()) + "/api";
  const std::string with_user = "http://k:s@0.0.0.0:" + std::to_string(server.port()) + "/api";
  const Service http = make_http_service();
  // Credentials arrive in three ways: a header in an object, a lower-case header in a list of
  // pairs, and a user and password inside the address. Each must be noticed.
  for (const Json& args :
       {Json{{"url", url}, {"headers", {{"Authorization", "token k:s"}}}},
        Json{{"url", url},
             {"headers", Json::array({Json::array({"authorization", "Basic eA=="})})}},
        Json{{"url", with_user}}}) {
    auto reply = call_service(http, "fetch", args, http_scope());
    ASSERT_FALSE(reply) << args.dump();
    // The text names the host alone, so the user and password in the third address are not
    // repeated in the error.
    EXPECT_EQ(reply.error().text,
              "refusing to send credentials over plain http to 0.0.0.0: use https");
  }
  EXPECT_TRUE(server.requests().empty());

  // Without credentials the same address is fetched.
  auto plain = call_service(http, "fetch", Json{{"url", url}}, http_scope());
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpService, AuthorizationFollowsARedirectOnlyWithinTheOrigin) {
  LoopbackHttpServer other_origin([](const ReceivedRequest&) {
    return CannedResponse{200, "OK", {}, "elsewhere"};
  });
  // The handler builds its redirect from other_origin, which therefore has to be declared before
  // this server and outlive it.
  LoopbackHttpServer origin([&other_origin](const ReceivedRequest& request) {
    if (request.target == "/away") {
      return CannedResponse{302, "Found", {{"Location", other_origin.url("/landed")}}, ""};
    }
    // A Location without a host stays on the same host and port, so the credential may go along.
    if (request.target == "/stay") return CannedResponse{302, "Found", {{"Location", "/here"}}, ""};
    return CannedResponse{200, "OK", {}, "here"};
  });
  const Service http = make_http_service();
  const Json authorization = {{"Authorization", "token k:s"}};

  auto away = call_service(
      http, "fetch", Json{{"url", origin.url("/away")}, {"headers", authorization}}, http_scope());
  ASSERT_TRUE(away) << away.error().text;
  EXPECT_EQ((*away)["body"], "elsewhere");
  ASSERT_EQ(other_origin.requests().size(), 1u);
  EXPECT_EQ(other_origin.requests()[0].target, "/landed");
  // The redirect was followed, but the header was dropped on the way.
  EXPECT_EQ(other_origin.requests()[0].header("Authorization"), "");

  auto stay = call_service(
      http, "fetch", Json{{"url", origin.url("/stay")}, {"headers", authorization}}, http_scope());
  ASSERT_TRUE(stay) << stay.error().text;
  EXPECT_EQ((*stay)["body"], "here");
  const auto requests = origin.requests();
  // The three are /away, /stay and the /here that /stay led to. /landed went to the other server.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Authorization"), "token k:s");
  EXPECT_EQ(requests[2].target, "/here");
  EXPECT_EQ(requests[2].header("Authorization"), "token k:s");
}

TEST(HttpService, AddressesOutsideTheScopeAreRefusedBeforeAnyTraffic) {
  const Service http = make_http_service();
  for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd"}) {
    auto reply = call_service(http, "fetch", Json{{"url", url}}, http_scope());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, std::string("url not allowed on the configured scope: ") + url);
  }

  // A live listener shows that a refused address is never connected to.
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse{}; });
  Scope denied = http_scope();
  // The port is known only once the server runs, so the deny entry is built from it. It covers
  // this one server, while the scope's allow entries would still admit it.
  denied.deny.push_back(Json{{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/*"}});
  // Two roads to the same refusal: a deny entry that overrides the allow list, and a scope that
  // allows nothing.
  for (const Scope& scope : {denied, Scope{}}) {
    auto reply = call_service(http, "fetch", Json{{"url", server.url("/api")}}, scope);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "url not allowed on the configured scope: " + server.url("/api"));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpService, ArgumentFaultsAndUnusedCommands) {
  const Service http = make_http_service();
  auto missing = call_service(http, "fetch", Json::object(), http_scope());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "invalid args `url` for command `fetch`: command fetch missing required key url");
  auto bad_headers =
      call_service(http, "fetch", Json{{"url", "http://127.0.0.1/"}, {"headers", 3}}, http_scope());
  ASSERT_FALSE(bad_headers);
  EXPECT_NE(bad_headers.error().text.find("invalid args `headers`"), std::string::npos);
  // A `rid` may be a number or a string, and a boolean is neither.
  auto bad_rid = call_service(http, "fetch_cancel", Json{{"rid", true}}, http_scope());
  ASSERT_FALSE(bad_rid);
  EXPECT_EQ(bad_rid.error().text,
            "invalid args `rid` for command `fetch_cancel`: invalid type: boolean `true`, "
            "expected an integer or a string");
  // A negative limit is a whole number but no length of time, so the text speaks of an invalid
  // value and not of an invalid type.
  auto bad_timeout = call_service(
      http, "fetch", Json{{"url", "http://127.0.0.1:1/"}, {"connectTimeout", -1}}, http_scope());
  ASSERT_FALSE(bad_timeout);
  EXPECT_EQ(bad_timeout.error().text,
            "invalid args `connectTimeout` for command `fetch`: invalid value: integer `-1`, "
            "expected milliseconds as a whole number");
  // The line break inside the value would begin a header line of its own in the request. The fetch
  // is refused instead, and the error names the header without repeating its value.
  auto injected =
      call_service(http, "fetch",
                   Json{{"url", "http://127.0.0.1:1/"}, {"headers", {{"X-A", "1\r\nHost: evil"}}}},
                   http_scope());
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().text, "invalid header: X-A");
  // The command gets a text that explains the refusal, as one fetch already does the whole job.
  auto send = call_service(http, "fetch_send", Json{{"rid", 1}}, http_scope());
  ASSERT_FALSE(send);
  EXPECT_EQ(send.error().text,
            "fetch_send is not supported: fetch answers the whole response in one call");
}

TEST(HttpService, CancelAbortsARequestInFlight) {
  // Guards request_seen, which a server thread sets and the test's thread waits for.
  std::mutex mutex;
  std::condition_variable arrived;
  bool request_seen = false;
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    {
      // The flag is set under the lock, so the waiting thread cannot miss the change between
      // testing the flag and going to sleep.
      std::lock_guard lock(mutex);
      request_seen = true;
    }
    arrived.notify_all();
    // Hold the answer back until the server is torn down.
    while (!server.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CannedResponse{};
  });
  const Service http = make_http_service();
  std::promise<Result<Json>> done;
  // handle has to return while the request is still open, so the reply goes into a promise. The
  // `rid` of 7 is what fetch_cancel below uses to find this request.
  http.handle(Call{"fetch", Json{{"url", server.url("/slow")}, {"rid", 7}}, http_scope()},
              [&done](Result<Json> r) { done.set_value(std::move(r)); });
  {
    std::unique_lock lock(mutex);
    // Waits until the server has the request, since cancelling sooner might meet a fetch that had
    // not yet been sent.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return request_seen; }));
  }
  auto cancel = call_service(http, "fetch_cancel", Json{{"rid", 7}}, http_scope());
  ASSERT_TRUE(cancel) << cancel.error().text;
  // The cancel call has its own reply, a plain null. The cancelled fetch reports through the
  // callback it was given.
  EXPECT_TRUE(cancel->is_null());
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = future.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "request cancelled");
}

TEST(HttpService, AnswersAreReadOnlyUpToTheLimitAfterDecoding) {
  const std::string catalogue(20 * 1024 * 1024, 'c');
  const std::string bomb = gzip_of_zeros(200 * 1024 * 1024);
  // Keeps the case meaningful: so few bytes arrive that a limit on received bytes would let them
  // pass, and only a count of decoded bytes catches them.
  ASSERT_LT(bomb.size(), 1024u * 1024u);
  LoopbackHttpServer server([&](const ReceivedRequest& request) {
    if (request.target == "/bomb") {
      return CannedResponse{200, "OK", {{"Content-Encoding", "gzip"}}, bomb};
    }
    return CannedResponse{200, "OK", {}, catalogue};
  });
  EndlessAnswerServer endless;
  const Service http = make_http_service();

  // A catalogue-sized answer arrives whole.
  auto whole = call_service(http, "fetch", Json{{"url", server.url("/catalogue")}}, http_scope());
  ASSERT_TRUE(whole) << whole.error().text;
  // get_ref reads the size in place and spares a copy of 20 MiB.
  EXPECT_EQ((*whole)["body"].get_ref<const std::string&>().size(), catalogue.size());

  struct Case {
    const char* name;
    std::string url;
  };
  // The endless answer announces no length, so the limit has to be applied while bytes arrive.
  // Waiting for the end first would mean reading until the server's own bound of 4 GiB.
  const Case cases[] = {{"1 MB of gzip that decodes to 200 MB", server.url("/bomb")},
                        {"an answer that never ends", endless.url("/endless")}};
  for (const Case& c : cases) {
    auto refused = call_service(http, "fetch", Json{{"url", c.url}}, http_scope());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().text, "error sending request for url (" + c.url +
                                        "): the answer is larger than the 64 MB the till accepts")
        << c.name;
  }
}

// The answer's bytes decoded as they arrive, however the network cuts them,
// give the text decoded whole; the reply's size is that of its JSON string.
TEST(AnswerText, DecodingInPiecesGivesTheWholeTextAndItsReplySize) {
  // Begins with characters that JSON has to escape, then valid characters of two, three and four
  // bytes. The faults follow: a lone FF, a C3 with `(` after it, and two sequences that are cut
  // short. In the expected text each faulty byte gives its own U+FFFD, so the last three bytes, F0
  // 9F 98, become three of them.
  const std::string bytes =
      "a\"\\\n\x01\x7f \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF \xC3( \xE2\x82 \xF0\x9F\x98";
  const std::string expected =
      "a\"\\\n\x01\x7f \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBD( "
      "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  // dump() wraps the text in quotes, which reply_size leaves out, hence the 2.
  const std::size_t reply_size = Json(expected).dump().size() - 2;
  EXPECT_EQ(utf8_lossy(bytes), expected);
  // With pieces of one byte every longer character is split at each of its bytes; the last round
  // feeds everything at once.
  for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
    AnswerText text;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // substr stops at the end of the text, so the last piece may be shorter than the others.
      text.feed(std::string_view(bytes).substr(at, piece));
    }
    // The bytes end with F0 9F 98, which could still grow into a valid character. Only the end of
    // the input settles that they are faults, so the text is complete only after this call.
    text.finish();
    EXPECT_EQ(text.text(), expected) << "pieces of " << piece;
    EXPECT_EQ(text.reply_size(), reply_size) << "pieces of " << piece;
  }
}

// The limit bounds what the page is handed: a control byte takes six
// characters in the reply and a byte that is not UTF-8 the three of U+FFFD,
// so such answers fit six or three times fewer bytes.
TEST(HttpService, TheAnswerLimitCountsTheBodyAsTheReplyCarriesIt) {
  struct Case {
    const char* name;
    char byte;
    std::size_t reply_bytes_each;
  };
  const Case cases[] = {{"control bytes", '\x01', 6}, {"bytes that are not UTF-8", '\xFF', 3}};
  for (const Case& c : cases) {
    // The division rounds down, which gives the largest body that still fits. With a limit of 100
    // and six characters each it would be 16, making 96, and one byte more would make 102.
    const std::size_t most = kFetchAnswerLimit / c.reply_bytes_each;
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
      // The path chooses the size, so one server offers both the body that just fits and the one a
      // byte too long.
      const std::size_t size = request.target == "/most" ? most : most + 1;
      return CannedResponse{200, "OK", {}, std::string(size, c.byte)};
    });
    const Service http = make_http_service();
    auto whole = call_service(http, "fetch", Json{{"url", server.url("/most")}}, http_scope());
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().text;
    const std::string body = (*whole)["body"].dump();
    EXPECT_LE(body.size() - 2, kFetchAnswerLimit) << c.name;
    // Together with the check above, this pins `most` to the very edge: the body fits, and the
    // share of one more byte would not.
    EXPECT_GT(body.size() - 2 + c.reply_bytes_each, kFetchAnswerLimit) << c.name;
    // Encoding the whole reply must not make the body grow a second time. The 1024 bytes leave
    // room for the status, headers and address around it.
    EXPECT_LT(bridge::encode_bridge_reply(*whole).size(), kFetchAnswerLimit + 1024) << c.name;

    const std::string url = server.url("/more");
    auto refused = call_service(http, "fetch", Json{{"url", url}}, http_scope());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().text, "error sending request for url (" + url +
                                        "): the answer is larger than the 64 MB the till accepts")
        << c.name;
  }
}

TEST(HttpService, ManyFetchesInFlightShareABoundedSetOfThreads) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse{200, "OK", {}, "ok"};
  });
  constexpr int workers = 4;
  constexpr int fetches = 200;
  // Counted once the server exists, so what is added later is down to the service.
  const int before = threads_of_this_process();
  std::atomic<int> most_threads{0};
  std::atomic<int> answered{0};
  std::promise<void> all_answered;
  {
    // Lives in a scope of its own, so it is destroyed before the last thread count.
    const Service http = make_http_service({.max_workers = workers});
    for (int i = 0; i < fetches; ++i) {
      http.handle(Call{"fetch", Json{{"url", server.url("/n/" + std::to_string(i))}}, http_scope()},
                  [&](Result<Json> r) {
                    // Replies come from the workers, while the rest wait.
                    int seen = threads_of_this_process();
                    // Keeps the highest count seen by several workers at once. A failed exchange
                    // loads the newer value into `most`, and the loop ends once that is at least
                    // as high as `seen`.
                    int most = most_threads.load();
                    while (seen > most && !most_threads.compare_exchange_weak(most, seen)) {
                    }
                    EXPECT_TRUE(r && (*r)["status"] == 200) << (r ? r->dump() : r.error().text);
                    // Counted after the checks, so the promise is kept only when all 200 replies
                    // have been looked at. Just one callback sees the count reach 200, which
                    // matters because set_value may be called only once.
                    if (++answered == fetches) all_answered.set_value();
                  });
    }
    ASSERT_EQ(all_answered.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
  }
  EXPECT_LE(most_threads.load(), before + workers);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(fetches));
  // The service's threads are gone with it.
  EXPECT_EQ(threads_of_this_process(), before);
}

TEST(HttpService, ASeriesOfRequestsTravelsOnOneKeptConnection) {
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    // Echoes the body, so a reply handed to the wrong request would show another number.
    return CannedResponse{200, "OK", {}, request.body};
  });
  server.keep_connections();
  // With one worker the fetches follow one another. Several workers could each hold a connection,
  // and the count of one below would no longer be certain.
  const Service http = make_http_service({.max_workers = 1});
  for (int i = 0; i < 20; ++i) {
    // The number goes between two raw strings, each of which ends at `)"`. For i = 3 the body is
    // {"client_transaction_id":"3"}.
    const std::string body = R"({"client_transaction_id":")" + std::to_string(i) + R"("})";
    auto reply = call_service(http, "fetch",
                              Json{{"url", server.url("/api/method/x")},
                                   {"method", "POST"},
                                   {"headers", {{"Content-Type", "application/json"}}},
                                   {"body", body}},
                              http_scope());
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ((*reply)["body"], body);
  }
  EXPECT_EQ(server.requests().size(), 20u);
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpService, EachAnswerBelongsToItsOwnRequestWhenAServerAnswersTwice) {
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    return CannedResponse{200, "OK", {}, request.body};
  });
  server.keep_connections();
  const Service http = make_http_service({.max_workers = 1});
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    const std::string body = R"({"client_transaction_id":")" + std::to_string(i) + R"("})";
    auto reply =
        call_service(http, "fetch",
                     Json{{"url", server.url("/api/method/x")}, {"method", "POST"}, {"body", body}},
                     http_scope());
    ASSERT_TRUE(reply) << reply.error().text;
    // Round i would fail here if the spare copy of answer i - 1, still waiting on the old
    // connection, were taken for its answer.
    EXPECT_EQ((*reply)["body"], body);
    // The answer again, after the client has read the first: it waits on
    // the kept connection.
    server.repeat_last_answer();
  }
  // Each request went out once; the connection holding a stale copy was not
  // used again.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kRequests));
  // Connections are kept open by the server, so one new connection per request shows that the
  // client gave each of them up after its spare answer.
  EXPECT_EQ(server.connections(), kRequests);
}

TEST(HttpService, EachAnswerBelongsToItsOwnRequestWhenAServerAnswersTwiceOverHttps) {
  // Declared before the server, which is given this folder, so that the folder outlives it.
  const qpos::testing::TempDir folder;
  TlsLoopbackServer server(folder.path());
  // The server repeats its answers by itself here, so the loop has no call that asks for the copy.
  server.answer_twice();
  // The service needs the server's CA file to verify its certificate; without it the handshake
  // would fail and no answer would arrive.
  const Service http = make_http_service({.max_workers = 1, .ca_file = server.ca_file().string()});
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    const std::string body = R"({"client_transaction_id":")" + std::to_string(i) + R"("})";
    auto reply =
        call_service(http, "fetch",
                     Json{{"url", server.url("/api/method/x")}, {"method", "POST"}, {"body", body}},
                     http_scope());
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ((*reply)["body"], body);
  }
  EXPECT_EQ(server.requests(), kRequests);
  EXPECT_EQ(server.connections(), kRequests);
}

TEST(HttpService, APostIsNotSentAgainWhenAKeptConnectionClosesUnanswered) {
  // Atomic because the handler does not run on the test's thread.
  std::atomic<int> seen{0};
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    // The second request is read and then its connection closed unanswered.
    return ++seen == 2 ? CannedResponse{0} : CannedResponse{200, "OK", {}, "ok"};
  });
  server.keep_connections();
  const Service http = make_http_service({.max_workers = 1});
  const auto post = [&](const std::string& id) {
    return call_service(http, "fetch",
                        Json{{"url", server.url("/api/method/x")},
                             {"method", "POST"},
                             {"body", R"({"client_transaction_id":")" + id + R"("})"}},
                        http_scope());
  };
  ASSERT_TRUE(post("a"));
  // Had the client sent `b` again, that would have been the third request and answered with 200.
  // The failure thus shows that no second attempt was made.
  const auto dropped = post("b");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().text, "error sending request for url (" + server.url("/api/method/x") +
                                      "): the connection closed before the server answered");
  // The caller decides about sending again: each request went out once.
  ASSERT_TRUE(post("c"));
  // Compares the bodies in order of arrival, so a hidden repeat would show up as an extra entry.
  std::vector<std::string> bodies;
  for (const auto& request : server.requests()) bodies.push_back(request.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"client_transaction_id":"a"})",
                                              R"({"client_transaction_id":"b"})",
                                              R"({"client_transaction_id":"c"})"}));
}

TEST(HttpClient, RunningOutOfFilesIsReportedAsTheTillsOwnShortage) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return CannedResponse{}; });
  HttpRequest request;
  request.url = server.url("/api/method/ping");
  // Warm this thread's handle first, so the shortage meets the connection.
  ASSERT_TRUE(perform_request(request));

  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  std::vector<int> hogs;
  rlimit lowered = original;
  // Only the soft limit is lowered. A process may raise that again up to the hard limit without
  // special rights, so the original can be restored.
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Descriptors already open count towards the limit, so fewer than 256 of these succeed and the
  // loop ends at the first failure.
  for (int i = 0; i < 256; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    hogs.push_back(fd);
  }
  const auto response = perform_request(request);
  // The files are closed and the limit is restored before the response is judged. A failing ASSERT
  // returns at once and would otherwise leave the shortage to the tests that follow.
  for (const int fd : hogs) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            "the till could not open a connection: it is short of system resources (open files "
            "or memory); try again in a moment");
}

// Stopped (the window closing) or gone, the service cancels what runs and
// what waits; once stopped it answers a later fetch at once the same way.
TEST(HttpService, StoppingOrGoingAwayCancelsTheRunningAndTheWaitingFetches) {
  // The first round stops a service that lives on, the second destroys it.
  for (const bool going_away : {false, true}) {
    std::promise<void> first_arrived;
    std::atomic<bool> arrived{false};
    LoopbackHttpServer server([&](const ReceivedRequest&) {
      // exchange gives back the old value, so just one request finds false and keeps the promise.
      // Keeping it twice would throw.
      if (!arrived.exchange(true)) first_arrived.set_value();
      while (!server.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return CannedResponse{};
    });
    const int before = threads_of_this_process();
    std::vector<std::future<Result<Json>>> replies;
    {
      // Held in an optional so that the second round can destroy it at a chosen moment.
      std::optional<Service> http = make_http_service({.max_workers = 2});
      const auto fetch = [&] {
        // A promise cannot be copied, so a shared_ptr carries it into the callback, which may run
        // after this lambda has returned.
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        replies.push_back(promise->get_future());
        http->handle(Call{"fetch", Json{{"url", server.url("/slow")}}, http_scope()},
                     [promise](Result<Json> r) { promise->set_value(std::move(r)); });
      };
      // Two workers can run two of the six fetches at most, so the others are still waiting when
      // the service ends.
      for (int i = 0; i < 6; ++i) fetch();
      ASSERT_EQ(first_arrived.get_future().wait_for(std::chrono::seconds(30)),
                std::future_status::ready);
      if (going_away) {
        http.reset();
      } else {
        http->stop();
        fetch();
        // The replies may still be on their way when stop returns, so this round waits for all
        // seven. The other round does not wait: the check with zero seconds below requires that
        // destroying the service had already delivered its six.
        for (auto& reply : replies) reply.wait();
      }
    }
    for (auto& reply : replies) {
      ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      const auto result = reply.get();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, "request cancelled");
    }
    // By now the service is gone in both rounds, and its workers must have ended with it.
    EXPECT_EQ(threads_of_this_process(), before);
  }
}

}  // namespace
