/*
 * Turns a save call into a request for the host's dialog and the person's choice back into a
 * reply. The handler checks the command, then that the host has a dialog, then the options, and
 * the first check that fails gives the reply. Options are read by nested readers, down to filters
 * and their extensions, and a fault at any depth travels up to become one invalid-argument error.
 * Once the dialog is asked, the reply comes from the callback handed to the host.
 */
#include "services/dialog/dialog_service.hpp"

#include "bridge/args.hpp"

namespace qpos::services::dialog {

namespace {

json::Read<std::vector<std::string>> read_extensions(const json::Value& value) {
  return json::read_array<std::string>(value, json::read_string);
}

json::Read<platform::FileFilter> read_filter(const json::Value& value) {
  static constexpr json::Field kFields[] = {{"name"}, {"extensions"}};
  platform::FileFilter filter;
  auto fault =
      json::read_struct(value, {"struct DialogFilter", kFields},
                        [&](std::size_t field, const json::Value& v) -> std::optional<json::Fault> {
                          // `field` is the position in kFields, so reordering that table means
                          // changing this test too.
                          if (field == 0) {
                            auto name = json::read_string(v);
                            if (!name) return name.error();
                            filter.name = std::move(name).value();
                          } else {
                            auto extensions = read_extensions(v);
                            if (!extensions) return extensions.error();
                            filter.extensions = std::move(extensions).value();
                          }
                          return std::nullopt;
                        });
  // A set value means failure here: it is the fault the callback returned or one read_struct found
  // itself.
  if (fault) return *fault;
  return filter;
}

json::Read<platform::SaveDialogRequest> read_options(const json::Value& value) {
  static constexpr json::Field kFields[] = {
      {"title", false}, {"defaultPath", false}, {"filters", false}};
  platform::SaveDialogRequest options;
  auto fault = json::read_struct(
      value, {"struct SaveDialogOptions", kFields},
      [&](std::size_t field, const json::Value& v) -> std::optional<json::Fault> {
        // A null member leaves the request's default in place, as if it were absent; tested first
        // so that the readers below never see the null.
        if (v.kind == json::Kind::null) return std::nullopt;
        if (field == 2) {
          auto filters = json::read_array<platform::FileFilter>(v, read_filter);
          if (!filters) return filters.error();
          options.filters = std::move(filters).value();
          return std::nullopt;
        }
        // Only fields 0 and 1 get this far. Anything but 0 is stored as the default path, so a
        // further field needs its own branch above.
        auto text = json::read_string(v);
        if (!text) return text.error();
        (field == 0 ? options.title : options.default_path) = std::move(text).value();
        return std::nullopt;
      });
  if (fault) return *fault;
  return options;
}

}  // namespace

Result<platform::SaveDialogRequest> read_save_options(const Call& call) {
  std::optional<json::Value> options = optional_arg(call, "options");
  if (!options || options->kind == json::Kind::null) return platform::SaveDialogRequest{};
  auto read = read_options(*options);
  if (!read) return invalid_arg(call, "options", read.error().description);
  return std::move(read).value();
}

Service make_dialog_service(const platform::Host& host) {
  return {"dialog", [&host](const Call& call, const Reply& reply) {
            if (call.command == "message" || call.command == "open") {
              reply(fail("dialog " + call.command + " is not supported by this till"));
              return;
            }
            if (call.command != "save") {
              reply(bridge::unknown_service_command("dialog", call.command));
              return;
            }
            // Looked up through the reference on each call, so a dialog the host gains after the
            // service was made is used.
            if (!host.save_dialog) {
              reply(fail("the file dialog needs the till's window"));
              return;
            }
            auto options = read_save_options(call);
            if (!options) {
              reply(std::move(options).error());
              return;
            }
            // The callback holds its own copy of `reply`, since the person may choose after the
            // handler has returned and its reference is gone.
            host.save_dialog(std::move(options).value(),
                             [reply](Result<std::optional<std::string>> chosen) {
                               if (!chosen) {
                                 reply(std::move(chosen).error());
                               } else if (!chosen.value()) {
                                 reply(Json(nullptr));
                               } else {
                                 // The first * opens the Result and the second the optional, so
                                 // both tests above must come before it.
                                 reply(Json(**chosen));
                               }
                             });
          }};
}

}  // namespace qpos::services::dialog
