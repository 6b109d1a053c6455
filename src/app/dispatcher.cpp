/*
 * Turns a command name and its JSON arguments into an OwnCall, which holds either a finished reply
 * or PrinterWork to be run later. read_own_command finds the name in a table, wraps the arguments
 * in an ArgReader and runs the matching body. A body that takes arguments reads them all, returns
 * the reader's fault if there is one, and only then uses the values. Settings, cashier and device
 * commands do their work before returning, while the three that drive the printer hand back a
 * closure.
 */
#include "app/dispatcher.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "cashiers/cashier_store.hpp"
#include "common/json_reader.hpp"
#include "device/device_identity.hpp"
#include "printer/printer.hpp"

namespace qpos::app {

namespace {

using bridge::ArgReader;

// Makes a list reader out of a reader for one element. The function pointer is captured by value,
// so the result can outlive this call.
template <class T>
std::function<json::Read<std::vector<T>>(const json::Value&)> list_of(
    json::Read<T> (*element)(const json::Value&)) {
  return [element](const json::Value& value) {
    return json::read_array<T>(value, std::function<json::Read<T>(const json::Value&)>(element));
  };
}

// Success without a value becomes JSON null; an error passes through unchanged. For Result<void>
// this overload is preferred to the template below, which needs a value to convert.
Result<Json> as_reply(Result<void> done) {
  if (!done) return std::move(done).error();
  return Json(nullptr);
}

template <class T>
Result<Json> as_reply(Result<T> done) {
  if (!done) return std::move(done).error();
  return Json(std::move(done).value());
}

using Body = OwnCall (*)(ArgReader& args);

Result<Json> device_id(ArgReader&) { return as_reply(device::get_or_create_device_id()); }

Result<Json> set_pin(ArgReader& args) {
  cashiers::NewCashierPin request;
  auto name = args.string("cashierRecordName");
  auto display = args.string("displayName");
  auto role = args.string("role");
  auto pos_role = args.string("posRole");
  auto profile = args.string("posProfile");
  auto pin = args.string("pin");
  // The values may be dereferenced only once fault() is clear, so this test has to stay between
  // the reads and their use.
  if (args.fault()) return *args.fault();
  // Filled by position from six strings: a swapped pair would compile and store the wrong fields.
  request = {*name, *display, *role, *pos_role, *profile, *pin};
  return as_reply(cashiers::set_cashier_pin(request));
}

Result<Json> verify_pin(ArgReader& args) {
  auto name = args.string("cashierRecordName");
  auto pin = args.string("pin");
  if (args.fault()) return *args.fault();
  return as_reply(cashiers::verify_cashier_pin(*name, *pin));
}

Result<Json> list_cashiers(ArgReader&) { return cashiers::list_local_cashiers(); }

Result<Json> sync_roster(ArgReader& args) {
  auto roster = args.required<std::vector<cashiers::CashierRosterEntry>>(
      "roster", list_of(&cashiers::read_roster_entry));
  if (args.fault()) return *args.fault();
  return as_reply(cashiers::sync_cashier_roster(*roster));
}

Result<Json> get_printer(ArgReader&) {
  auto settings = printer::get_printer_settings();
  if (!settings) return std::move(settings).error();
  // Having no settings is a success and is answered with null, distinct from the error above. The
  // ** below unwraps first the Result, then the optional.
  if (!settings.value()) return Json(nullptr);
  return printer::to_json(**settings);
}

Result<Json> save_printer(ArgReader& args) {
  auto settings =
      args.required<printer::PrinterSettings>("settings", &printer::read_printer_settings);
  if (args.fault()) return *args.fault();
  return as_reply(printer::save_printer_settings(*settings));
}

OwnCall print(ArgReader& args) {
  auto nodes = args.required<std::vector<printer::Node>>("nodes", list_of(&printer::read_node));
  auto open_drawer = args.boolean("openDrawer");
  if (args.fault()) return *args.fault();
  // The work owns its nodes, because the reader and the call behind it are gone once
  // read_own_command returns. Bad arguments have been answered by now, before any work exists.
  return PrinterWork([nodes = std::move(*nodes), open_drawer = *open_drawer] {
    return as_reply(printer::print_receipt(nodes, open_drawer));
  });
}

OwnCall test_print(ArgReader& args) {
  auto settings =
      args.optional<printer::PrinterSettings>("settings", &printer::read_printer_settings);
  if (args.fault()) return *args.fault();
  return PrinterWork(
      [settings = std::move(*settings)] { return as_reply(printer::test_printer(settings)); });
}

OwnCall open_drawer(ArgReader&) {
  return PrinterWork([] { return as_reply(printer::open_cash_drawer()); });
}

// A command answered on the spot, as the table takes it.
template <Result<Json> (*body)(ArgReader&)>
OwnCall answered(ArgReader& args) {
  // With the body as a template argument each instance is a plain function that fits Body, and the
  // Result converts to an OwnCall here.
  return body(args);
}

struct OwnCommand {
  std::string_view name;
  Body body;
};

constexpr OwnCommand kOwnCommands[] = {
    {"print_receipt", print},
    {"test_printer", test_print},
    {"open_cash_drawer", open_drawer},
    {"get_printer_settings", answered<get_printer>},
    {"save_printer_settings", answered<save_printer>},
    {"verify_cashier_pin", answered<verify_pin>},
    {"set_cashier_pin", answered<set_pin>},
    {"list_local_cashiers", answered<list_cashiers>},
    {"sync_cashier_roster", answered<sync_roster>},
    {"get_or_create_device_id", answered<device_id>},
};

}  // namespace

std::optional<OwnCall> read_own_command(std::string_view command, Json args) {
  for (const OwnCommand& own : kOwnCommands) {
    if (own.name == command) {
      const bridge::Call call{std::string(command), std::move(args), {}};
      bridge::ArgReader reader(call);
      return own.body(reader);
    }
  }
  // Means the name is not in the table. A known command with bad arguments returns an OwnCall
  // holding the fault instead.
  return std::nullopt;
}

}  // namespace qpos::app
