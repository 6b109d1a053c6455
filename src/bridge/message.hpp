#pragma once
// Reading one request of the page-shell channel and writing its reply, for
// every transport. Requests come from outside the shell, so reading is
// bounded: nesting deeper than `kRequestDepthLimit` is refused before any
// recursive walk could exhaust the stack, and objects with any number of keys
// are built in linear time.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qpos::bridge {

// Levels of arrays and objects a request may nest, its own object included.
inline constexpr std::size_t kRequestDepthLimit = 128;

struct BridgeRequest {
  // The id as it goes back: the exact text received for a number whose JSON
  // value would not repeat it (too large for a double), else its JSON text;
  // "null" when the request has none.
  std::string id_text = "null";
  std::string command;
  Json args;  // an empty object when the request has none
};

enum class RequestFault {
  malformed,  // not JSON, not an object, or no string "cmd"
  too_deep,   // nested beyond kRequestDepthLimit
};

struct RequestRefusal {
  RequestFault fault = RequestFault::malformed;
  std::string id_text = "null";  // the id, when the request is an object that has one
};

Result<BridgeRequest, RequestRefusal> read_bridge_request(std::string_view text);

// The general reader behind read_bridge_request, which reads the page's
// calls without arguments by a shorter road; both read every text alike.
Result<BridgeRequest, RequestRefusal> read_bridge_request_in_full(std::string_view text);

// "invalid request: nested deeper than 128 levels"
std::string too_deep_text();

// The answer to a request that could not be read: the depth refusal, or
// "invalid request: expected {shape}" where `shape` names the members the
// transport's requests carry.
Error refusal_error(const RequestRefusal& refusal, std::string_view shape);

// The reply of a call that answers nothing, without an id.
inline constexpr std::string_view kNullReply = R"({"ok":null})";

// The JSON text of a reply: {"ok": value} or {"error": text}, led by
// "id": `id_text` when one is given.
std::string encode_bridge_reply(const Result<Json>& result, std::string_view id_text = {});

}  // namespace qpos::bridge
