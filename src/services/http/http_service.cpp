/*
 * Turns a page's fetch call into one HTTP exchange on a worker thread and sends the whole answer
 * back as a single JSON reply. The calling thread reads the arguments, checks the address against
 * the call's scope, registers the caller's rid and posts a job; the job runs the exchange, decodes
 * the bytes as they arrive, drops the rid and replies. Both sides share the table of cancel flags,
 * guarded by its mutex. fetch_cancel only raises a flag: the fetch itself is still answered by its
 * own job.
 */
#include "services/http/http_service.hpp"

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "common/worker_pool.hpp"
#include "services/http/answer_text.hpp"
#include "services/http/http_client.hpp"
#include "services/http/scope_match.hpp"

namespace qpos::services::http {
namespace {

// Requests in flight by the caller's rid, so fetch_cancel can reach them.
struct InFlight {
  std::mutex mutex;
  // Each flag is shared with its job, which hands it to the exchange to be read without the mutex;
  // hence the atomic.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> by_rid;
};

// A list of [name, value] pairs or a map of texts.
std::optional<HeaderList> headers_of(const json::Value& value) {
  HeaderList headers;
  if (value.kind == json::Kind::object) {
    for (const json::Member& member : value.members) {
      if (member.value.kind != json::Kind::string) return std::nullopt;
      headers.emplace_back(member.key, member.value.text);
    }
  } else if (value.kind == json::Kind::array) {
    for (const json::Value& pair : value.items) {
      // The size is tested before the items are touched. One ill-formed pair refuses the whole
      // list, so a request never goes out with part of its headers missing.
      if (pair.kind != json::Kind::array || pair.items.size() != 2 ||
          pair.items[0].kind != json::Kind::string || pair.items[1].kind != json::Kind::string) {
        return std::nullopt;
      }
      headers.emplace_back(pair.items[0].text, pair.items[1].text);
    }
  } else {
    return std::nullopt;
  }
  return headers;
}

Result<HeaderList> read_headers(const Call& call) {
  std::optional<json::Value> value = optional_arg(call, "headers");
  if (!value || value->kind == json::Kind::null) return HeaderList{};
  std::optional<HeaderList> headers = headers_of(*value);
  if (!headers) {
    return invalid_arg(call, "headers", "expected a list of [name, value] pairs or a map of texts");
  }
  return std::move(*headers);
}

// Integers and strings both name a request; the JSON text keeps 1 and "1" apart.
json::Read<std::string> read_request_id(const json::Value& value) {
  // dump() keeps the quotes, so the string 1 gives a three-character key and the integer 1 a
  // one-character key. fetch and fetch_cancel both read ids through here, so a fetch started under
  // one form is not reached by the other.
  if (value.kind == json::Kind::string) return Json(value.text).dump();
  if (value.kind == json::Kind::integer) {
    return value.negative ? std::to_string(value.signed_integer)
                          : std::to_string(value.unsigned_integer);
  }
  return json::invalid_type(value, "an integer or a string");
}

// Stops at the first argument that cannot be read. What the page leaves out keeps HttpRequest's
// defaults, and the overall time limit, the allowed schemes and the size limit are not the page's
// to set.
Result<HttpRequest> read_fetch(const Call& call) {
  HttpRequest request;
  auto url = string_arg(call, "url");
  if (!url) return std::move(url).error();
  request.url = std::move(*url);
  auto method = optional_string_arg(call, "method");
  if (!method) return std::move(method).error();
  if (*method) request.method = std::move(**method);
  auto body = optional_string_arg(call, "body");
  if (!body) return std::move(body).error();
  request.body = std::move(*body);
  auto headers = read_headers(call);
  if (!headers) return std::move(headers).error();
  request.headers = std::move(*headers);
  auto timeout = optional_integer_arg(call, "connectTimeout",
                                      {.min = 0,
                                       .max = std::numeric_limits<long>::max(),
                                       .expected = "milliseconds as a whole number"});
  if (!timeout) return std::move(timeout).error();
  // The range asked for above ends at long's maximum, so the cast loses nothing.
  if (*timeout) request.connect_timeout_ms = static_cast<long>(**timeout);
  return request;
}

// Header and status texts are bytes from the server and must become valid UTF-8 before they enter
// JSON. The body skips that step because fetch() has already put AnswerText's decoded text in it.
Json response_json(HttpResponse&& response) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) {
    headers.push_back(Json::array({utf8_lossy(name), utf8_lossy(value)}));
  }
  Json reply{{"status", response.status},
             {"statusText", utf8_lossy(response.status_text)},
             {"url", utf8_lossy(response.url)},
             {"headers", std::move(headers)}};
  // Moved in, not listed above: an initializer list copies what it holds.
  reply["body"] = std::move(response.body);
  return reply;
}

// Decodes the answer's bytes as they come; past the limit, counted as the
// reply will carry the text, the exchange ends.
Result<void> take_answer(AnswerText& body, std::string_view bytes, const HttpRequest& request) {
  try {
    body.feed(bytes);
  } catch (const std::bad_alloc&) {
    return fail("the till could not hold the answer in memory");
  }
  // The limit is 67,108,864 bytes: a text of exactly that size passes, one byte more ends the
  // exchange.
  if (body.reply_size() > kFetchAnswerLimit) {
    return fail(answer_too_large_text(request.url, kFetchAnswerLimit));
  }
  return {};
}

struct HttpState {
  // The parameter has been moved from by the time the pool is built, so the worker count is read
  // from the member, which is declared, and so initialised, before the pool.
  explicit HttpState(HttpServiceOptions options)
      : options(std::move(options)), pool(this->options.max_workers) {}
  HttpServiceOptions options;
  // Shared so that a job can hold the table through its forget closure without holding the state.
  // A job owning the state could make a worker thread destroy, and try to join, its own pool.
  std::shared_ptr<InFlight> in_flight = std::make_shared<InFlight>();
  WorkerPool pool;  // last: joins its threads before the rest goes
};

void fetch(HttpState& state, const Call& call, const Reply& reply) {
  const std::shared_ptr<InFlight>& in_flight = state.in_flight;
  auto request = read_fetch(call);
  if (!request) return reply(std::move(request).error());
  request->ca_file = state.options.ca_file;
  if (!url_in_scope(call.scope, request->url)) {
    return reply(fail("url not allowed on the configured scope: " + request->url));
  }
  auto rid = read_optional_arg<std::string>(call, "rid", read_request_id);
  if (!rid) return reply(std::move(rid).error());

  // Registered only after the arguments and the scope have passed, so the early returns above have
  // no entry to clean up.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  if (*rid) {
    std::lock_guard lock(in_flight->mutex);
    // emplace leaves an existing entry as it is, so a duplicate rid is refused without disturbing
    // the fetch that owns it.
    if (!in_flight->by_rid.emplace(**rid, cancelled).second) {
      return reply(fail("request id " + **rid + " is already in use"));
    }
  }
  const auto forget = [in_flight, rid = *rid] {
    if (!rid) return;
    std::lock_guard lock(in_flight->mutex);
    in_flight->by_rid.erase(*rid);
  };

  auto posted = state.pool.post([request = std::move(*request), cancelled, forget,
                                 reply](std::stop_token stop) mutable {
    // With room for the network read that passes the limit, decoded
    // before it is refused.
    AnswerText body(kFetchAnswerLimit + 1024 * 1024);
    // The sink refers to this job's own body and request, so it is set here, where both have their
    // final place, and cleared once the exchange is over.
    request.body_sink = [&](std::string_view bytes) { return take_answer(body, bytes, request); };
    auto response = perform_request(request, cancelled.get(), stop);
    request.body_sink = nullptr;
    // Dropped before any reply below, so a page that has its answer can use the same rid again at
    // once.
    forget();
    if (!response) return reply(std::move(response).error());
    body.finish();
    // Tested again because finish() runs after the last call of the sink, so anything it adds to
    // the text has not been counted yet.
    if (body.reply_size() > kFetchAnswerLimit) {
      return reply(fail(answer_too_large_text(request.url, kFetchAnswerLimit)));
    }
    response->body = body.take();
    reply(response_json(std::move(*response)));
  });
  // The job will not run, so its rid is released here; otherwise it would stay taken for good.
  if (!posted) {
    forget();
    reply(fail("could not start the request: " + posted.error().text));
  }
}

void fetch_cancel(const std::shared_ptr<InFlight>& in_flight, const Call& call,
                  const Reply& reply) {
  auto rid = read_arg<std::string>(call, "rid", read_request_id);
  if (!rid) return reply(std::move(rid).error());
  std::lock_guard lock(in_flight->mutex);
  if (const auto it = in_flight->by_rid.find(*rid); it != in_flight->by_rid.end()) {
    it->second->store(true);
  }
  reply(Json(nullptr));
}

}  // namespace

Service make_http_service(HttpServiceOptions options) {
  auto state = std::make_shared<HttpState>(std::move(options));
  Service service{
      "http", [state](const Call& call, const Reply& reply) {
        if (call.command == "fetch") return fetch(*state, call, reply);
        if (call.command == "fetch_cancel") return fetch_cancel(state->in_flight, call, reply);
        if (call.command == "fetch_send" || call.command == "fetch_read_body" ||
            call.command == "fetch_cancel_body") {
          return reply(fail(call.command + " is not supported: fetch answers the whole response in "
                                           "one call"));
        }
        reply(bridge::unknown_service_command("http", call.command));
      }};
  // A fetch's answer is of no use to a page that is going; the outbox sends
  // again under the same id.
  service.stop = [state] { state->pool.stop(); };
  return service;
}

}  // namespace qpos::services::http
