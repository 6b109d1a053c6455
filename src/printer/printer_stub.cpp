/*
 * Gives every printer function a body that does no work: commands and readers report an error, and
 * to_json, whose return type has no room for one, answers JSON null. The other sources define
 * these same functions, so a program can link only one set.
 */
#include "printer/printer.hpp"

namespace qpos::printer {

namespace {
// not_built("print_receipt") fails with "print_receipt is not built yet".
Error not_built(const char* what) { return fail(std::string(what) + " is not built yet"); }
}  // namespace

json::Read<Node> read_node(const json::Value&) {
  return json::Fault{"receipt nodes are not read yet", std::nullopt};
}
json::Read<PrinterSettings> read_printer_settings(const json::Value&) {
  return json::Fault{"printer settings are not read yet", std::nullopt};
}
Json to_json(const PrinterSettings&) { return nullptr; }
Result<std::optional<PrinterSettings>> get_printer_settings() {
  return not_built("get_printer_settings");
}
Result<void> save_printer_settings(const PrinterSettings&) {
  return not_built("save_printer_settings");
}
Result<void> print_receipt(const std::vector<Node>&, bool) { return not_built("print_receipt"); }
Result<void> test_printer(const std::optional<PrinterSettings>&) {
  return not_built("test_printer");
}
Result<void> open_cash_drawer() { return not_built("open_cash_drawer"); }

}  // namespace qpos::printer
