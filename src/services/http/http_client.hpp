#pragma once
// One blocking HTTP exchange over libcurl. Used by the HTTP service (on a
// worker thread per request) and by the updater.
//
// TLS server certificates are always verified, peer and host name, against
// the system's trusted roots; nothing here can switch that off.
#include <atomic>
#include <optional>
#include <string>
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

// Performs the exchange. Fails with a text naming the address and libcurl's
// description when no answer was obtained (refused connection, name look-up,
// TLS, connect time-out) and with "request cancelled" when `cancelled` turns
// true meanwhile. Any HTTP status is an answer, not a failure.
Result<HttpResponse> perform_request(const HttpRequest& request,
                                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace qpos::services
