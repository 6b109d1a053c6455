#pragma once
// One blocking HTTP exchange over libcurl. Used by the HTTP service (on a
// worker thread per request) and by the updater.
//
// TLS server certificates are always verified, peer and host name, against
// the system's trusted roots; nothing here can switch that off.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace qpos::services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::optional<long> connect_timeout_ms;
  // Limit on the whole exchange, so a server that accepts and never answers
  // cannot hold a caller for ever. 0 means none.
  long total_timeout_ms = 60000;
  // Schemes allowed for the address and for every redirect ("http,https" or
  // "https").
  std::string protocols = "http,https";
};

struct HttpResponse {
  long status = 0;
  std::string status_text;  // reason phrase of the final answer; empty over HTTP/2
  std::string url;          // final address after redirects
  HeaderList headers;       // headers of the final answer, in arrival order
  std::string body;         // raw bytes, content encoding already removed
};

// True unless `url` is plain http to a host other than a loopback address
// (127.0.0.0/8, ::1, localhost): credentials never cross a network in the
// clear. An address that cannot be read is not allowed.
bool credentials_may_go_to(std::string_view url);

// Performs the exchange. Fails with a text naming the address and libcurl's
// description when no answer was obtained (refused connection, name look-up,
// TLS, connect time-out), with "...: the server accepted the connection but
// gave no complete answer within {limit}" when the overall limit passes after
// the connection was made, and with "request cancelled" when `cancelled`
// turns true meanwhile. Any HTTP status is an answer, not a failure.
//
// A request carrying credentials (an Authorization header or a user in the
// address) is refused before connecting when credentials_may_go_to() says
// no: "refusing to send credentials over plain http to {host}: use https".
// On a redirect to another origin (scheme, host or port) the Authorization
// header is left out.
Result<HttpResponse> perform_request(const HttpRequest& request,
                                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace qpos::services
