// Requests are parsed with a SAX handler of our own rather than the library's
// tree builder: that one looks every key up in the object being filled, which
// with insertion-ordered objects costs time quadratic in the number of keys,
// and it has no bound on nesting.
#include "bridge/message.hpp"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qpos::bridge {
namespace {

// Objects up to this many keys find a repeated key by scanning; larger ones
// through an index built on first need.
constexpr std::size_t kScannedKeys = 16;

class RequestBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
  bool number_float(number_float_t value, const string_t& text) override {
    // A float id is echoed as sent: a whole number beyond 64 bits arrives
    // here and would come back rounded.
    const bool id = at_id();
    put_value(Json(value));
    if (id) id_text_ = text;
    return true;
  }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool too_deep() const { return too_deep_; }

  // The request's id when reading stopped part-way: known if it was read
  // whole before the point where reading stopped.
  std::string id_text_so_far() const {
    if (open_.empty() || !open_.front().container->is_object()) return "null";
    for (const auto& [key, value] : open_.front().members) {
      if (key != "id") continue;
      if (open_.size() > 1 && open_[1].container == &value) return "null";  // still open
      return id_text_.empty() ? value.dump(-1, ' ', false, Json::error_handler_t::replace)
                              : id_text_;
    }
    return "null";
  }
  Json& root() { return root_; }
  std::string& id_text() { return id_text_; }

 private:
  bool at_id() const {
    return open_.size() == 1 && open_.back().container->is_object() && key_ == "id";
  }

  // An open array or object. An object's members gather here and move into
  // it when it closes: the object's own storage keeps its keys const, so
  // growing it in place would copy every member (and all below it) again.
  struct Frame {
    Json* container;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, std::size_t> keys;  // filled once the object grows large
  };

  bool open(Json container) {
    if (open_.size() >= kRequestDepthLimit) {
      too_deep_ = true;
      return false;
    }
    Json* placed = put_value(std::move(container));
    open_.push_back(Frame{placed, {}, {}});
    return true;
  }

  bool close() {
    Frame& frame = open_.back();
    if (frame.container->is_object()) {
      auto& members =
          static_cast<Json::object_t::Container&>(frame.container->get_ref<Json::object_t&>());
      members.reserve(frame.members.size());
      for (auto& [key, value] : frame.members)
        members.emplace_back(std::move(key), std::move(value));
    }
    open_.pop_back();
    return true;
  }

  bool put(Json value) {
    put_value(std::move(value));
    return true;
  }

  // Places `value` in the open container (or as the root) and answers where.
  Json* put_value(Json value) {
    if (at_id()) id_text_.clear();  // a repeated id: the last one counts
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.container->is_array()) {
      auto& items = frame.container->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    return put_member(frame, std::move(value));
  }

  // A repeated key keeps its first place and takes the last value, as the
  // library's own reader does.
  Json* put_member(Frame& frame, Json value) {
    auto& members = frame.members;
    std::optional<std::size_t> existing;
    if (members.size() < kScannedKeys) {
      for (std::size_t i = 0; i < members.size() && !existing; ++i) {
        if (members[i].first == key_) existing = i;
      }
    } else {
      if (frame.keys.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) frame.keys.emplace(members[i].first, i);
      }
      if (auto found = frame.keys.find(key_); found != frame.keys.end()) {
        existing = found->second;
      } else {
        frame.keys.emplace(key_, members.size());
      }
    }
    if (existing) {
      members[*existing].second = std::move(value);
      return &members[*existing].second;
    }
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  Json root_;
  std::vector<Frame> open_;
  std::string key_;
  std::string id_text_;
  bool too_deep_ = false;
};

std::string id_text_of(const Json& request, std::string exact) {
  if (!exact.empty()) return exact;
  const auto found = request.find("id");
  if (found == request.end()) return "null";
  return found->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A call without arguments as the page's invoke() writes it, byte for byte:
// {"cmd":"NAME","args":{}} with a name of printable ASCII and no escapes.
// Such calls are answered on the UI thread many times a second, and reading
// them here costs a fraction of the general reader; anything else, however
// close, goes to the general reader, which reads this form the same way.
std::optional<BridgeRequest> read_call_without_args(std::string_view text) {
  constexpr std::string_view kHead = R"({"cmd":")";
  constexpr std::string_view kTail = R"(","args":{}})";
  if (text.size() < kHead.size() + kTail.size() || !text.starts_with(kHead) ||
      !text.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::string_view name =
      text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') return std::nullopt;
  }
  BridgeRequest out;
  out.command = name;
  out.args = Json::object();
  return out;
}

}  // namespace

Result<BridgeRequest, RequestRefusal> read_bridge_request(std::string_view text) {
  if (auto call = read_call_without_args(text)) return std::move(*call);
  return read_bridge_request_in_full(text);
}

Result<BridgeRequest, RequestRefusal> read_bridge_request_in_full(std::string_view text) {
  RequestBuilder builder;
  const bool parsed = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json);
  if (builder.too_deep()) return RequestRefusal{RequestFault::too_deep, builder.id_text_so_far()};
  Json& request = builder.root();
  if (!parsed || !request.is_object()) return RequestRefusal{};
  std::string id_text = id_text_of(request, std::move(builder.id_text()));
  const auto command = request.find("cmd");
  if (command == request.end() || !command->is_string()) {
    return RequestRefusal{RequestFault::malformed, std::move(id_text)};
  }
  BridgeRequest out;
  out.id_text = std::move(id_text);
  out.command = std::move(command->get_ref<std::string&>());
  // Moved, not copied: a catalogue refresh sends megabytes of arguments.
  const auto args = request.find("args");
  out.args = args == request.end() ? Json::object() : std::move(*args);
  return out;
}

std::string too_deep_text() {
  return "invalid request: nested deeper than " + std::to_string(kRequestDepthLimit) + " levels";
}

Error refusal_error(const RequestRefusal& refusal, std::string_view shape) {
  if (refusal.fault == RequestFault::too_deep) return fail(too_deep_text());
  return fail("invalid request: expected " + std::string(shape));
}

namespace {

// Room to set aside for `value`'s JSON text: what its strings and those of
// its own members can take (a fetch's body among them, a byte at most six
// characters), with a little for everything else. Deeper values are not
// walked, which would cost as much as writing them: room that falls short
// only lets the text grow as it would have anyway.
std::size_t room_for(const Json& value, bool members = true) {
  constexpr std::size_t kEscaped = 6;
  constexpr std::size_t kOther = 32;
  if (value.is_string()) return kEscaped * value.get_ref<const std::string&>().size() + kOther;
  std::size_t room = kOther;
  if (!members) return room;
  if (value.is_array()) {
    for (const Json& item : value.get_ref<const Json::array_t&>()) room += room_for(item, false);
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
      room += kEscaped * key.size() + room_for(item, false);
    }
  }
  return room;
}

// Writes `value`'s JSON text at the end of `out`, with no copy of its own
// in between, into room set aside at once: a long answer's reply is not
// copied as it grows, and the room the text does not reach costs nothing.
void append_json(std::string& out, const Json& value) {
  out.reserve(out.size() + room_for(value));
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

}  // namespace

std::string encode_bridge_reply(const Result<Json>& result, std::string_view id_text) {
  // Many commands answer nothing: no serializer for that.
  if (id_text.empty() && result && result.value().is_null()) return std::string(kNullReply);
  std::string out = "{";
  if (!id_text.empty()) {
    out += "\"id\":";
    out += id_text;
    out += ',';
  }
  if (result) {
    out += "\"ok\":";
    append_json(out, result.value());
  } else {
    out += "\"error\":";
    append_json(out, Json(result.error().text));
  }
  out += '}';
  return out;
}

}  // namespace qpos::bridge
