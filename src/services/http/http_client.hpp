#pragma once
// One blocking HTTP exchange over libcurl. Used by the HTTP service (on its
// pool of worker threads) and by the updater.
//
// Each thread keeps its libcurl handle, and with it its open connections,
// between requests: a series of requests to one server costs one round trip
// each rather than a new TCP and TLS handshake each. A kept connection that
// holds unread bytes (or has ended) when the next request is due is closed,
// never reused, so every answer belongs to its own request. TLS sessions and
// name look-ups are shared between threads.
//
// TLS server certificates are always verified, peer and host name, against
// the system's trusted roots; nothing here can switch that off.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace qpos::services::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a page's fetch may answer: its body as the reply hands it to the
// page (see http_service.hpp), well above the largest real answer (a
// 50,000-item catalogue is about 20 MB). This one figure bounds the memory
// an answer takes: in the shell about twice it (the text and the reply),
// in the page about three times (the parts, the reply, the body).
inline constexpr std::size_t kFetchAnswerLimit = 64 * 1024 * 1024;

// Takes the answer's bytes as they arrive, in place of HttpResponse::body.
// An error ends the exchange and becomes its failure.
using BodySink = std::function<Result<void>(std::string_view bytes)>;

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
  // The answer's bytes after content decoding; beyond it the exchange ends
  // with a failure. With a sink, counted as they are handed to it.
  std::size_t max_body_bytes = kFetchAnswerLimit;
  BodySink body_sink;
  // A PEM file of certificates to trust in place of the system's roots. Only
  // development builds driven by tests set it (a test server's own CA).
  std::string ca_file;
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
// the connection was made, with "...: the answer is larger than the {limit}
// the till accepts" beyond max_body_bytes, and with "request cancelled"
// when `cancelled` turns true or `stop` is requested meanwhile. When the
// till itself runs short (open files, memory) the text says so instead of
// blaming the server: "the till could not open a connection: {reason}".
// Any HTTP status is an answer, not a failure.
//
// A request carrying credentials (an Authorization header or a user in the
// address) is refused before connecting when credentials_may_go_to() says
// no: "refusing to send credentials over plain http to {host}: use https".
// On a redirect to another origin (scheme, host or port) the Authorization
// header is left out.
Result<HttpResponse> perform_request(const HttpRequest& request,
                                     const std::atomic<bool>* cancelled = nullptr,
                                     std::stop_token stop = {});

// "64 MB", "1 MB", "512 kB": a byte limit as a person reads it.
std::string size_text(std::size_t bytes);

// "error sending request for url ({url}): the answer is larger than the
// {limit} the till accepts"
std::string answer_too_large_text(std::string_view url, std::size_t limit);

}  // namespace qpos::services::http
