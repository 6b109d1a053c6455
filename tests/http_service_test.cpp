#include "services/http/http_service.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "loopback_http_server.hpp"
#include "service_call.hpp"
#include "services/http/scope_match.hpp"

using namespace qpos;
using namespace qpos::services;
using qpos::testing::call_service;
using qpos::testing::CannedResponse;
using qpos::testing::LoopbackHttpServer;
using qpos::testing::ReceivedRequest;

namespace {

Scope http_scope() {
  return Scope{{Json{{"url", "http://*:*/*"}}, Json{{"url", "https://*:*/*"}}}, {}};
}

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
  scope.deny.push_back(Json{{"url", "http://*:*/private/*"}});
  EXPECT_TRUE(url_in_scope(scope, "http://h/public/a"));
  EXPECT_FALSE(url_in_scope(scope, "http://h/private/a"));
  EXPECT_FALSE(url_in_scope(Scope{}, "https://example.com/"));
}

TEST(UrlScope, OpenerPatterns) {
  EXPECT_TRUE(url_matches("mailto:*", "mailto:shop@example.com"));
  EXPECT_TRUE(url_matches("tel:*", "tel:+441234"));
  EXPECT_TRUE(url_matches("https://*", "https://example.com:8443/a/b"));
  EXPECT_FALSE(url_matches("https://*", "http://example.com/"));
  EXPECT_FALSE(url_matches("http://*", "file:///etc/passwd"));
  EXPECT_TRUE(url_matches("http://example.com:8080/*", "http://example.com:8080/x"));
  EXPECT_FALSE(url_matches("http://example.com:8080/*", "http://example.com/x"));
}

TEST(GlobMatch, SingleStarStopsAtSlashDoubleStarCrossesIt) {
  EXPECT_TRUE(glob_match("/home/u/**", "/home/u/a/b/c.txt", false));
  EXPECT_TRUE(glob_match("/home/u/*", "/home/u/a.txt", false));
  EXPECT_FALSE(glob_match("/home/u/*", "/home/u/a/b.txt", false));
  EXPECT_FALSE(glob_match("/home/u/**", "/home/uv/a", false));
  EXPECT_TRUE(glob_match("a*c", "abbbc", false));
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
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ((*reply)["status"], 417);
  EXPECT_EQ((*reply)["statusText"], "Expectation Failed");
  EXPECT_EQ((*reply)["url"], url);
  EXPECT_EQ((*reply)["body"], R"({"_server_messages":"[]"})");
  EXPECT_NE(std::find((*reply)["headers"].begin(), (*reply)["headers"].end(),
                      Json::array({"X-Trace", "abc"})),
            (*reply)["headers"].end());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/method/quorvanta_core.api.sales.complete_sale");
  EXPECT_EQ(requests[0].body, R"({"a":"é"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "token k:s");
  EXPECT_EQ(requests[0].header("Expect"), "");
}

TEST(HttpService, GetWithHeaderMapAndBinaryBodyGivesValidText) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return CannedResponse{200, "OK", {}, std::string("ok\xff\xfe", 4)};
  });
  const Service http = make_http_service();
  auto reply = call_service(
      http, "fetch", Json{{"url", server.url("/x")}, {"headers", {{"Accept", "text/plain"}}}},
      http_scope());
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ((*reply)["status"], 200);
  EXPECT_EQ((*reply)["body"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].header("Accept"), "text/plain");
}

TEST(HttpService, RefusedConnectionRejectsWithCurlsReason) {
  const Service http = make_http_service();
  const std::string url =
      "http://127.0.0.1:" + std::to_string(qpos::testing::closed_loopback_port()) + "/";
  auto reply =
      call_service(http, "fetch", Json{{"url", url}, {"connectTimeout", 8000}}, http_scope());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text.rfind("error sending request for url (" + url + "): ", 0), 0u)
      << reply.error().text;
  EXPECT_NE(reply.error().text.find("onnect"), std::string::npos) << reply.error().text;
}

TEST(HttpService, AddressesOutsideTheScopeAreRefusedBeforeAnyTraffic) {
  const Service http = make_http_service();
  for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd"}) {
    auto reply = call_service(http, "fetch", Json{{"url", url}}, http_scope());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, std::string("url not allowed on the configured scope: ") + url);
  }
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
  auto bad_rid = call_service(http, "fetch_cancel", Json{{"rid", true}}, http_scope());
  ASSERT_FALSE(bad_rid);
  EXPECT_EQ(bad_rid.error().text,
            "invalid args `rid` for command `fetch_cancel`: invalid type: boolean `true`, "
            "expected an integer or a string");
  auto bad_timeout = call_service(
      http, "fetch", Json{{"url", "http://127.0.0.1:1/"}, {"connectTimeout", -1}}, http_scope());
  ASSERT_FALSE(bad_timeout);
  EXPECT_EQ(bad_timeout.error().text,
            "invalid args `connectTimeout` for command `fetch`: invalid value: integer `-1`, "
            "expected milliseconds as a whole number");
  auto injected =
      call_service(http, "fetch",
                   Json{{"url", "http://127.0.0.1:1/"}, {"headers", {{"X-A", "1\r\nHost: evil"}}}},
                   http_scope());
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().text, "invalid header: X-A");
  auto send = call_service(http, "fetch_send", Json{{"rid", 1}}, http_scope());
  ASSERT_FALSE(send);
  EXPECT_EQ(send.error().text,
            "fetch_send is not supported: fetch answers the whole response in one call");
}

TEST(HttpService, CancelAbortsARequestInFlight) {
  std::mutex mutex;
  std::condition_variable arrived;
  bool request_seen = false;
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    {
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
  http.handle(Call{"fetch", Json{{"url", server.url("/slow")}, {"rid", 7}}, http_scope()},
              [&done](Result<Json> r) { done.set_value(std::move(r)); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return request_seen; }));
  }
  auto cancel = call_service(http, "fetch_cancel", Json{{"rid", 7}}, http_scope());
  ASSERT_TRUE(cancel) << cancel.error().text;
  EXPECT_TRUE(cancel->is_null());
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto result = future.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "request cancelled");
}

}  // namespace
