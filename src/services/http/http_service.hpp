#pragma once
// The HTTP client service for the page (namespace "http").
//
// Every request runs on a worker thread of its own; the reply comes from
// that thread. TLS certificates are verified against the system's roots.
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
//     Any HTTP status is an answer. Rejected, with no status, when no answer
//     came: "error sending request for url ({url}): {libcurl's reason}"
//     (refused, no route, name look-up, TLS, time-out; a whole request may
//     take at most 60 s), "request cancelled",
//     or "url not allowed on the configured scope: {url}" when the address
//     matches no allow entry {"url": pattern} of the call's scope (or a deny
//     entry). Only http and https are ever fetched, also on redirects.
//     A request with an Authorization header goes only to https or to plain
//     http on a loopback address, else it is rejected before connecting:
//     "refusing to send credentials over plain http to {host}: use https";
//     a redirect to another origin does not receive that header.
//
//   fetch_cancel {rid: integer | string} -> null
//     Aborts the fetch started with that rid; the fetch then rejects with
//     "request cancelled". An unknown or finished rid is not an error.
//
//   fetch_send, fetch_read_body, fetch_cancel_body
//     -> refused: "{command} is not supported: fetch answers the whole
//        response in one call"
#include "services/service.hpp"

namespace qpos::services {

Service make_http_service();

}  // namespace qpos::services
