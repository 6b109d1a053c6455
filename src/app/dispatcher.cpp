#include "app/dispatcher.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cashiers/cashier_store.hpp"
#include "common/json_reader.hpp"
#include "device/device_identity.hpp"
#include "printer/printer.hpp"

namespace qpos::app {

namespace {

// Reads the arguments of one call in order; the first fault stops the call
// with "invalid args `{key}` for command `{command}`: {description}".
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command) {
    if (args.is_object()) {
      for (const auto& [key, value] : args.items())
        values_.emplace_back(key, json::from_json(value));
    }
  }

  const std::optional<Error>& fault() const { return fault_; }

  template <class T>
  std::optional<T> required(std::string_view key,
                            const std::function<json::Read<T>(const json::Value&)>& read) {
    if (fault_) return std::nullopt;
    const json::Value* value = find(key);
    if (!value) {
      refuse(key, "command " + std::string(command_) + " missing required key " + std::string(key));
      return std::nullopt;
    }
    return convert(key, *value, read);
  }

  // Absent or null gives none; anything else is read.
  template <class T>
  std::optional<std::optional<T>> optional(
      std::string_view key, const std::function<json::Read<T>(const json::Value&)>& read) {
    if (fault_) return std::nullopt;
    const json::Value* value = find(key);
    if (!value || value->kind == json::Kind::null) return std::optional<T>{};
    auto converted = convert(key, *value, read);
    if (!converted) return std::nullopt;
    return std::optional<T>{std::move(*converted)};
  }

  std::optional<std::string> string(std::string_view key) {
    return required<std::string>(key, json::read_string);
  }
  std::optional<bool> boolean(std::string_view key) { return required<bool>(key, json::read_bool); }

 private:
  const json::Value* find(std::string_view key) const {
    for (const auto& [name, value] : values_) {
      if (name == key) return &value;
    }
    return nullptr;
  }

  template <class T>
  std::optional<T> convert(std::string_view key, const json::Value& value,
                           const std::function<json::Read<T>(const json::Value&)>& read) {
    auto result = read(value);
    if (!result) {
      refuse(key, result.error().description);
      return std::nullopt;
    }
    return std::move(result).value();
  }

  void refuse(std::string_view key, const std::string& description) {
    fault_ = fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                  "`: " + description);
  }

  std::string_view command_;
  std::vector<std::pair<std::string, json::Value>> values_;
  std::optional<Error> fault_;
};

template <class T>
std::function<json::Read<std::vector<T>>(const json::Value&)> list_of(
    json::Read<T> (*element)(const json::Value&)) {
  return [element](const json::Value& value) {
    return json::read_array<T>(value, std::function<json::Read<T>(const json::Value&)>(element));
  };
}

Result<Json> as_reply(Result<void> done) {
  if (!done) return std::move(done).error();
  return Json(nullptr);
}

template <class T>
Result<Json> as_reply(Result<T> done) {
  if (!done) return std::move(done).error();
  return Json(std::move(done).value());
}

using Body = Result<Json> (*)(std::string_view command, Args& args);

Result<Json> device_id(std::string_view, Args&) {
  return as_reply(device::get_or_create_device_id());
}

Result<Json> set_pin(std::string_view, Args& args) {
  cashiers::NewCashierPin request;
  auto name = args.string("cashierRecordName");
  auto display = args.string("displayName");
  auto role = args.string("role");
  auto pos_role = args.string("posRole");
  auto profile = args.string("posProfile");
  auto pin = args.string("pin");
  if (args.fault()) return *args.fault();
  request = {*name, *display, *role, *pos_role, *profile, *pin};
  return as_reply(cashiers::set_cashier_pin(request));
}

Result<Json> verify_pin(std::string_view, Args& args) {
  auto name = args.string("cashierRecordName");
  auto pin = args.string("pin");
  if (args.fault()) return *args.fault();
  return as_reply(cashiers::verify_cashier_pin(*name, *pin));
}

Result<Json> list_cashiers(std::string_view, Args&) { return cashiers::list_local_cashiers(); }

Result<Json> sync_roster(std::string_view, Args& args) {
  auto roster = args.required<std::vector<cashiers::CashierRosterEntry>>(
      "roster", list_of(&cashiers::read_roster_entry));
  if (args.fault()) return *args.fault();
  return as_reply(cashiers::sync_cashier_roster(*roster));
}

Result<Json> get_printer(std::string_view, Args&) {
  auto settings = printer::get_printer_settings();
  if (!settings) return std::move(settings).error();
  if (!settings.value()) return Json(nullptr);
  return printer::to_json(**settings);
}

Result<Json> save_printer(std::string_view, Args& args) {
  auto settings =
      args.required<printer::PrinterSettings>("settings", &printer::read_printer_settings);
  if (args.fault()) return *args.fault();
  return as_reply(printer::save_printer_settings(*settings));
}

Result<Json> print(std::string_view, Args& args) {
  auto nodes = args.required<std::vector<printer::Node>>("nodes", list_of(&printer::read_node));
  auto open_drawer = args.boolean("openDrawer");
  if (args.fault()) return *args.fault();
  return as_reply(printer::print_receipt(*nodes, *open_drawer));
}

Result<Json> test_print(std::string_view, Args& args) {
  auto settings =
      args.optional<printer::PrinterSettings>("settings", &printer::read_printer_settings);
  if (args.fault()) return *args.fault();
  return as_reply(printer::test_printer(*settings));
}

Result<Json> open_drawer(std::string_view, Args&) { return as_reply(printer::open_cash_drawer()); }

struct OwnCommand {
  std::string_view name;
  Body body;
};

constexpr OwnCommand kOwnCommands[] = {
    {"print_receipt", print},
    {"test_printer", test_print},
    {"open_cash_drawer", open_drawer},
    {"get_printer_settings", get_printer},
    {"save_printer_settings", save_printer},
    {"verify_cashier_pin", verify_pin},
    {"set_cashier_pin", set_pin},
    {"list_local_cashiers", list_cashiers},
    {"sync_cashier_roster", sync_roster},
    {"get_or_create_device_id", device_id},
};

}  // namespace

std::optional<Result<Json>> invoke_handler(std::string_view command, const Json& args) {
  for (const OwnCommand& own : kOwnCommands) {
    if (own.name == command) {
      Args reader(command, args);
      return own.body(command, reader);
    }
  }
  return std::nullopt;
}

}  // namespace qpos::app
