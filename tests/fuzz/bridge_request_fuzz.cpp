// libFuzzer target: one bridge request text read as both transports read it,
// its arguments walked as the services walk them, and its reply written.
// Checks that reading never crashes, agrees with the library's own reader
// on what it accepts (and its short road with its general reader), and that
// every reply is valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/message.hpp"
#include "common/json_reader.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = qpos::bridge::read_bridge_request(text);
  // The short road for calls without arguments reads as the general reader.
  const auto in_full = qpos::bridge::read_bridge_request_in_full(text);
  check(request.ok() == in_full.ok());
  if (request) {
    check(request->command == in_full->command && request->args == in_full->args &&
          request->id_text == in_full->id_text);
  }
  if (!request) {
    const std::string reply = qpos::bridge::encode_bridge_reply(
        qpos::fail(qpos::bridge::too_deep_text()), request.error().id_text);
    check(!qpos::Json::parse(reply, nullptr, false).is_discarded());
    return 0;
  }
  // What was accepted is what the library reads from the same text.
  const qpos::Json whole = qpos::Json::parse(text, nullptr, false);
  check(whole.is_object() && whole.contains("cmd"));
  check(whole["cmd"] == request->command);
  check(whole.value("args", qpos::Json::object()) == request->args);

  (void)qpos::json::from_json(request->args);
  const std::string reply = qpos::bridge::encode_bridge_reply(request->args, request->id_text);
  const qpos::Json parsed = qpos::Json::parse(reply, nullptr, false);
  check(parsed.is_object() && parsed.contains("id") && parsed.contains("ok"));
  return 0;
}
