/*
 * Turns a receipt, a test page or a drawer request into bytes and passes them to send_to_printer
 * in a single call. Receipts and the drawer need the saved settings, so a load failure ends the
 * command before any byte goes out.
 */
#include <string>

#include "printer/render.hpp"
#include "printer/settings.hpp"
#include "printer/transport.hpp"

namespace qpos::printer {

namespace {

Result<PrinterSettings> saved_settings() {
  auto loaded = get_printer_settings();
  if (!loaded) return loaded.error();
  // The outer result says whether loading worked, the inner optional whether anything was saved;
  // both must hold before the double dereference below.
  if (!loaded->has_value()) return fail("No printer has been set up for this till yet.");
  return std::move(**loaded);
}

std::vector<Node> test_page(std::uint64_t width) {
  return {
      TextNode{"Quorvanta POS", "center", true, true},
      TextNode{"Printer test", "center"},
      RuleNode{},
      ColumnsNode{"Characters per line", std::to_string(width)},
      ColumnsNode{"Sample item name", "1,234.00"},
      RuleNode{},
      TextNode{"If this looks right, you're set up.", "center"},
  };
}

// The document, then feed and cut; the drawer pulse when asked for.
Result<void> print_document(const PrinterSettings& settings, const std::vector<Node>& nodes,
                            bool pulse_drawer) {
  std::string bytes = render_receipt(nodes, settings.width);
  bytes += kFeed;
  bytes += kCut;
  // The pulse travels in the same buffer, so it needs no second connection.
  if (pulse_drawer) bytes += kDrawerPulse;
  return send_to_printer(settings.connection, bytes);
}

}  // namespace

Result<void> print_receipt(const std::vector<Node>& nodes, bool open_drawer) {
  auto settings = saved_settings();
  if (!settings) return settings.error();
  // The saved setting adds a pulse; it never takes away one the caller asks for.
  return print_document(*settings, nodes, open_drawer || settings->open_drawer_on_sale);
}

// Given settings are used without touching the store, so a setup can be tried before it is saved.
// The drawer stays shut even if they set open_drawer_on_sale.
Result<void> test_printer(const std::optional<PrinterSettings>& given) {
  auto settings = given ? Result<PrinterSettings>(*given) : saved_settings();
  if (!settings) return settings.error();
  return print_document(*settings, test_page(settings->width), false);
}

Result<void> open_cash_drawer() {
  auto settings = saved_settings();
  if (!settings) return settings.error();
  return send_to_printer(settings->connection, kDrawerPulse);
}

}  // namespace qpos::printer
