// Strict readers of receipt nodes and printer settings, for bridge arguments
// and for the settings file.
#include "printer/settings.hpp"

namespace qpos::printer {

namespace {

using json::Fault;
using json::Value;

// Lets a reader callback read and store a field in one expression. A good value is moved into the
// target and nullopt means carry on; a fault leaves the target as it was and is handed back for
// the callback to return.
template <class T>
std::optional<Fault> take(T& target, json::Read<T> read) {
  if (!read) return std::move(read).error();
  target = std::move(read).value();
  return std::nullopt;
}

// Order matters in these field tables: the callbacks below store by position, here 0 text, 1
// align, 2 bold, 3 large. Moving or inserting a field needs the same change in read_node's switch.
constexpr json::Field kTextFields[] = {
    {"text"}, {"align", false}, {"bold", false}, {"large", false}};
constexpr json::Field kColumnsFields[] = {{"left"}, {"right"}, {"bold", false}};
constexpr json::Field kFeedFields[] = {{"lines", false}};
// The enumerators follow the order of kNodeVariants, because read_node compares the variant index
// with them. Reorder both together.
enum NodeKind : std::size_t { kText, kColumns, kRule, kFeed };
constexpr json::Variant kNodeVariants[] = {
    {"text", {"struct variant Node::Text", kTextFields}},
    {"columns", {"struct variant Node::Columns", kColumnsFields}},
    {"rule", {"unit variant Node::Rule", {}}},
    {"feed", {"struct variant Node::Feed", kFeedFields}},
};
constexpr json::Tagged kNodeShape{"type", "internally tagged enum Node", kNodeVariants};

constexpr json::Field kNetworkFields[] = {{"host"}, {"port"}};
// Device and file connections share this table, so read_connection can fill one path for either
// and let the kind decide the type.
constexpr json::Field kPathFields[] = {{"path"}};
// Same order as kConnectionVariants, for the same reason as NodeKind.
enum ConnectionKind : std::size_t { kNetwork, kDevice, kFile };
constexpr json::Variant kConnectionVariants[] = {
    {"network", {"struct variant Connection::Network", kNetworkFields}},
    {"device", {"struct variant Connection::Device", kPathFields}},
    {"file", {"struct variant Connection::File", kPathFields}},
};
constexpr json::Tagged kConnectionShape{"kind", "internally tagged enum Connection",
                                        kConnectionVariants};

constexpr json::Field kSettingsFields[] = {
    {"connection"}, {"width", false}, {"openDrawerOnSale", false}};
constexpr json::Shape kSettingsShape{"struct PrinterSettings", kSettingsFields};

// The limit is inclusive: 255 passes and 256 is refused. A value that is no valid number keeps the
// fault read_usize gave it.
json::Read<std::uint64_t> read_width(const Value& value) {
  auto width = json::read_usize(value);
  if (width && *width > kMaxReceiptWidth) {
    return json::invalid_value(
        value, "a width of at most " + std::to_string(kMaxReceiptWidth) + " characters");
  }
  return width;
}

// Fields are gathered in locals while the object is read, and the connection is built from the
// ones its kind uses once reading has succeeded.
json::Read<Connection> read_connection(const Value& value) {
  std::size_t kind = kNetwork;
  NetworkConnection network;
  std::string path;
  auto fault = json::read_tagged(
      value, kConnectionShape, kind,
      [&](std::size_t variant, std::size_t field, const Value& found) -> std::optional<Fault> {
        if (variant != kNetwork) return take(path, json::read_string(found));
        if (field == 0) return take(network.host, json::read_string(found));
        return take(network.port, json::read_u16(found));
      });
  if (fault) return *fault;
  switch (kind) {
    case kNetwork:
      return Connection(std::move(network));
    case kDevice:
      return Connection(DeviceConnection{std::move(path)});
    default:
      return Connection(FileConnection{std::move(path)});
  }
}

}  // namespace

// Collects fields into one local per node type, then moves out the one the kind names. For a
// columns node, field 0 goes to left and field 1 to right. A field the callback is not called for
// keeps its struct default, such as an empty align, which render_text prints left-aligned.
json::Read<Node> read_node(const Value& value) {
  std::size_t kind = kText;
  TextNode text;
  ColumnsNode columns;
  FeedNode feed;
  auto fault = json::read_tagged(
      value, kNodeShape, kind,
      [&](std::size_t variant, std::size_t field, const Value& found) -> std::optional<Fault> {
        if (variant == kText) {
          switch (field) {
            case 0:
              return take(text.text, json::read_string(found));
            case 1:
              return take(text.align, json::read_string(found));
            case 2:
              return take(text.bold, json::read_bool(found));
            default:
              return take(text.large, json::read_bool(found));
          }
        }
        if (variant == kColumns) {
          switch (field) {
            case 0:
              return take(columns.left, json::read_string(found));
            case 1:
              return take(columns.right, json::read_string(found));
            default:
              return take(columns.bold, json::read_bool(found));
          }
        }
        // Rule has no fields, so only feed gets here. The count fits 0 to 255, and render_feed
        // still advances one line for 0.
        return take(feed.lines, json::read_u8(found));
      });
  if (fault) return *fault;
  switch (kind) {
    case kText:
      return Node(std::move(text));
    case kColumns:
      return Node(std::move(columns));
    case kRule:
      return Node(RuleNode{});
    default:
      return Node(feed);
  }
}

// Starts from the struct defaults, so width stays 48 and the drawer flag false unless the callback
// sets them. A fault inside the connection comes out through take and ends the whole read.
json::Read<PrinterSettings> read_printer_settings(const Value& value) {
  PrinterSettings settings;
  auto fault = json::read_struct(
      value, kSettingsShape, [&](std::size_t field, const Value& found) -> std::optional<Fault> {
        switch (field) {
          case 0:
            return take(settings.connection, read_connection(found));
          case 1:
            return take(settings.width, read_width(found));
          default:
            return take(settings.open_drawer_on_sale, json::read_bool(found));
        }
      });
  if (fault) return *fault;
  return settings;
}

// Syntax is checked first, then the shape. Both faults are located against the same text, so a
// missing brace and a width of 300 are reported in the same manner.
Result<PrinterSettings> deserialize_printer_settings(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return fail(json::located(document.error(), text));
  auto settings = read_printer_settings(*document);
  if (!settings) return fail(json::located(settings.error(), text));
  return std::move(settings).value();
}

}  // namespace qpos::printer
