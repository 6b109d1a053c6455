/*
 * Turns printer settings into JSON for replies and for the saved file. Both serialize functions
 * dump the value to_json builds and differ only in indent, so the two forms cannot drift apart.
 * Keys and kind names must match the tables in readers.cpp, or saved settings would not read back.
 */
#include <type_traits>

#include "printer/settings.hpp"

namespace qpos::printer {

namespace {

Json connection_json(const Connection& connection) {
  return std::visit(
      [](const auto& c) -> Json {
        using Kind = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Kind, NetworkConnection>) {
          return {{"kind", "network"}, {"host", c.host}, {"port", c.port}};
        } else if constexpr (std::is_same_v<Kind, DeviceConnection>) {
          return {{"kind", "device"}, {"path", c.path}};
        } else {
          // The last branch takes whatever type is left, which is FileConnection; a new connection
          // type needs its own branch above.
          return {{"kind", "file"}, {"path", c.path}};
        }
      },
      connection);
}

// Texts come from the strict reader and are valid UTF-8; `replace` only keeps
// a stray byte from throwing.
std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json to_json(const PrinterSettings& settings) {
  Json out = Json::object();
  out["connection"] = connection_json(settings.connection);
  out["width"] = settings.width;
  out["openDrawerOnSale"] = settings.open_drawer_on_sale;
  return out;
}

std::string serialize_printer_settings(const PrinterSettings& settings) {
  // An indent of -1 puts everything on one line.
  return dump(to_json(settings), -1);
}

std::string serialize_printer_settings_pretty(const PrinterSettings& settings) {
  return dump(to_json(settings), 2);
}

}  // namespace qpos::printer
