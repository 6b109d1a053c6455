#include "services/http/http_service.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/fs.hpp"
#include "services/http/call_args.hpp"
#include "services/http/http_client.hpp"
#include "services/http/scope_match.hpp"

namespace qpos::services {
namespace {

constexpr std::string_view kFetch = "fetch";

// Requests in flight by the caller's rid, so fetch_cancel can reach them.
struct InFlight {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> by_rid;
};

// Decodes bytes as UTF-8, each invalid sequence becoming U+FFFD, as a
// browser's text decoder does; the JSON reply can only carry valid text.
std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    if (i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

Result<HeaderList> read_headers(const Json& args) {
  HeaderList headers;
  const auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return headers;
  const auto bad = [] {
    return arg_fault(kFetch, "headers", "expected a list of [name, value] pairs or a map of texts");
  };
  if (it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return bad();
      headers.emplace_back(name, value.get<std::string>());
    }
  } else if (it->is_array()) {
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return bad();
      }
      headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  } else {
    return bad();
  }
  return headers;
}

Result<std::optional<std::string>> read_rid(const Json& args, std::string_view command,
                                            bool required) {
  const auto it = args.find("rid");
  if (it == args.end() || it->is_null()) {
    if (!required) return std::optional<std::string>{};
    return arg_fault(command, "rid",
                     "command " + std::string(command) + " missing required key rid");
  }
  if (!it->is_string() && !it->is_number_integer()) {
    return arg_fault(command, "rid",
                     "invalid type: " + json_kind_text(*it) + ", expected an integer or a string");
  }
  return std::optional<std::string>(it->dump());
}

Result<HttpRequest> read_fetch(const Json& args) {
  HttpRequest request;
  auto url = string_arg(args, kFetch, "url");
  if (!url) return std::move(url).error();
  request.url = std::move(*url);
  auto method = optional_string_arg(args, kFetch, "method");
  if (!method) return std::move(method).error();
  if (*method) request.method = std::move(**method);
  auto body = optional_string_arg(args, kFetch, "body");
  if (!body) return std::move(body).error();
  request.body = std::move(*body);
  auto headers = read_headers(args);
  if (!headers) return std::move(headers).error();
  request.headers = std::move(*headers);
  if (const auto it = args.find("connectTimeout"); it != args.end() && !it->is_null()) {
    if (!it->is_number_integer() || it->get<long long>() < 0) {
      return arg_fault(
          kFetch, "connectTimeout",
          "invalid value: " + it->dump() + ", expected milliseconds as a whole number");
    }
    request.connect_timeout_ms = static_cast<long>(it->get<long long>());
  }
  return request;
}

Json response_json(const HttpResponse& response) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) {
    headers.push_back(Json::array({utf8_lossy(name), utf8_lossy(value)}));
  }
  return Json{{"status", response.status},
              {"statusText", utf8_lossy(response.status_text)},
              {"url", utf8_lossy(response.url)},
              {"headers", std::move(headers)},
              {"body", utf8_lossy(response.body)}};
}

void fetch(const std::shared_ptr<InFlight>& in_flight, const Call& call, Reply reply) {
  if (!call.args.is_object()) {
    reply(arg_fault(kFetch, "url", "command fetch missing required key url"));
    return;
  }
  auto request = read_fetch(call.args);
  if (!request) return reply(std::move(request).error());
  if (!url_in_scope(call.scope, request->url)) {
    return reply(fail("url not allowed on the configured scope: " + request->url));
  }
  auto rid = read_rid(call.args, kFetch, false);
  if (!rid) return reply(std::move(rid).error());

  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  if (*rid) {
    std::lock_guard lock(in_flight->mutex);
    if (!in_flight->by_rid.emplace(**rid, cancelled).second) {
      return reply(fail("request id " + **rid + " is already in use"));
    }
  }
  const auto forget = [in_flight, rid = *rid] {
    if (!rid) return;
    std::lock_guard lock(in_flight->mutex);
    in_flight->by_rid.erase(*rid);
  };

  try {
    std::thread([request = std::move(*request), cancelled, forget, reply]() {
      auto response = perform_request(request, cancelled.get());
      forget();
      if (!response) return reply(std::move(response).error());
      reply(response_json(*response));
    }).detach();
  } catch (const std::system_error& e) {
    forget();
    reply(fail(std::string("could not start the request: ") + e.what()));
  }
}

void fetch_cancel(const std::shared_ptr<InFlight>& in_flight, const Call& call,
                  const Reply& reply) {
  auto rid = read_rid(call.args.is_object() ? call.args : Json::object(), "fetch_cancel", true);
  if (!rid) return reply(std::move(rid).error());
  std::lock_guard lock(in_flight->mutex);
  if (const auto it = in_flight->by_rid.find(**rid); it != in_flight->by_rid.end()) {
    it->second->store(true);
  }
  reply(Json(nullptr));
}

}  // namespace

Service make_http_service() {
  auto in_flight = std::make_shared<InFlight>();
  return Service{
      "http", [in_flight](Call call, Reply reply) {
        if (call.command == "fetch") return fetch(in_flight, call, std::move(reply));
        if (call.command == "fetch_cancel") return fetch_cancel(in_flight, call, reply);
        if (call.command == "fetch_send" || call.command == "fetch_read_body" ||
            call.command == "fetch_cancel_body") {
          return reply(fail(call.command + " is not supported: fetch answers the whole response in "
                                           "one call"));
        }
        reply(fail("Command plugin:http|" + call.command + " not found"));
      }};
}

}  // namespace qpos::services
