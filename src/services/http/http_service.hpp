#pragma once
// The HTTP client service for the page (namespace "http").
//
// Requests run on a pool of worker threads (at most `max_workers` at once;
// the rest wait their turn in order), and the reply comes from the worker.
// The pool's threads are joined when the service goes; requests still
// running or waiting then are cancelled, as they are, and every later one,
// once the service is stopped (the window closing). Each worker keeps its connections
// open between requests. TLS certificates are verified against the
// system's roots.
//
// Commands (arguments -> reply):
//
//   fetch {url: string,
//          method?: string = "GET",
//          headers?: [[name, value], ...] | {name: value, ...},
//          body?: string | null,            // sent as is (UTF-8 text)
//          connectTimeout?: integer | null, // milliseconds to establish the connection
//          rid?: integer | string}          // caller-chosen id for fetch_cancel
//     -> {status: integer, statusText: string, url: string (final address),
//         headers: [[name, value], ...] (final answer, arrival order),
//         body: string (bytes that are not UTF-8 become U+FFFD)}
//     Any HTTP status is an answer. A body that would take more than 64 MB
//     in the reply (counted after any content encoding is removed, as the
//     reply writes the text: a control character as six characters, a byte
//     that is not UTF-8 as the three of U+FFFD) is not read to its end: the
//     fetch rejects with "error sending request for url ({url}): the answer
//     is larger than the 64 MB the till accepts". Rejected, with no status, when no answer
//     came: "error sending request for url ({url}): {libcurl's reason}"
//     (refused, no route, name look-up, TLS, time-out; a whole request may
//     take at most 60 s), "request cancelled",
//     or "url not allowed on the configured scope: {url}" when the address
//     matches no allow entry {"url": pattern} of the call's scope (or a deny
//     entry). Only http and https are ever fetched, also on redirects.
//     A request with an Authorization header goes only to https or to plain
//     http on a loopback address, else it is rejected before connecting:
//     "refusing to send credentials over plain http to {host}: use https";
//     a redirect to another origin does not receive that header. When the
//     till itself is short of open files or memory the rejection says so
//     ("the till could not open a connection: ...") instead of blaming the
//     server.
//
//   fetch_cancel {rid: integer | string} -> null
//     Aborts the fetch started with that rid; the fetch then rejects with
//     "request cancelled". An unknown or finished rid is not an error.
//
//   fetch_send, fetch_read_body, fetch_cancel_body
//     -> refused: "{command} is not supported: fetch answers the whole
//        response in one call"
#include <cstddef>
#include <string>

#include "services/service.hpp"

namespace qpos::services::http {

struct HttpServiceOptions {
  std::size_t max_workers = 32;
  // Trusted in place of the system's roots; set only by development builds
  // under test (see HttpRequest::ca_file).
  std::string ca_file;
};

Service make_http_service(HttpServiceOptions options = {});

}  // namespace qpos::services::http
