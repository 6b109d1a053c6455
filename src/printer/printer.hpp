#pragma once
// Receipt printing: the document model, the settings store and the three
// printing commands.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace qpos::printer {

struct TextNode {
  std::string text;
  std::string align;
  bool bold = false;
  bool large = false;
};
struct ColumnsNode {
  std::string left;
  std::string right;
  bool bold = false;
};
struct RuleNode {};
struct FeedNode {
  std::uint8_t lines = 0;
};
using Node = std::variant<TextNode, ColumnsNode, RuleNode, FeedNode>;

struct NetworkConnection {
  std::string host;
  std::uint16_t port = 0;
};
struct DeviceConnection {
  std::string path;
};
struct FileConnection {
  std::string path;
};
using Connection = std::variant<NetworkConnection, DeviceConnection, FileConnection>;

// Characters per line. A rule line and column padding are as long as the
// width, so the settings readers refuse anything wider than a receipt can be.
inline constexpr std::uint64_t kMaxReceiptWidth = 255;

struct PrinterSettings {
  Connection connection;
  std::uint64_t width = 48;
  bool open_drawer_on_sale = false;
};

// Readers of the bridge arguments (object and array forms). The settings
// reader refuses a width above kMaxReceiptWidth.
json::Read<Node> read_node(const json::Value& value);
json::Read<PrinterSettings> read_printer_settings(const json::Value& value);

// The compact reply form.
Json to_json(const PrinterSettings& settings);

// Command bodies.
Result<std::optional<PrinterSettings>> get_printer_settings();
Result<void> save_printer_settings(const PrinterSettings& settings);
Result<void> print_receipt(const std::vector<Node>& nodes, bool open_drawer);
Result<void> test_printer(const std::optional<PrinterSettings>& settings);
Result<void> open_cash_drawer();

}  // namespace qpos::printer
