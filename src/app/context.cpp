/*
 * Builds the till's settings in one pass: package and window details, updater values, a small
 * drawn icon and the grants for the page. The grants start as short command names grouped by
 * service; build_app_context turns each into a full name through bridge::service_command_name and
 * stores it with its scope. The http commands and two of the opener's get a scope of their own,
 * while the opener also has one for the whole service. A new command therefore needs its entry in
 * the table and, if it takes paths or URLs, a look at the scopes.
 */
#include "app/context.hpp"

#include <initializer_list>

#include "bridge/command.hpp"

#ifndef QPOS_UPDATER_ENDPOINT
// A value defined by the build wins; this fallback lets a build without one compile.
#define QPOS_UPDATER_ENDPOINT ""
#endif
#ifndef QPOS_UPDATER_PUBKEY
#define QPOS_UPDATER_PUBKEY ""
#endif

namespace qpos::app {

namespace {

constexpr std::string_view kProductName = "Quorvanta POS";

// Holds views and an initializer_list, neither of which owns its data. That works for the literals
// of the static table below; an entry filled from a function's locals would dangle.
struct NamespaceGrants {
  std::string_view name_space;
  std::initializer_list<std::string_view> commands;
};

// What the page may call. Everything else is refused.
const NamespaceGrants kGrantedCommands[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
    {"dialog", {"message", "open", "save"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"process", {"exit", "restart"}},
    {"keys", {"next_run", "stop"}},
    {"sql", {"batch", "close", "execute", "load", "select"}},
    {"vault",
     {"create_client", "execute_procedure", "get_store_record", "initialize", "load_client", "save",
      "save_secret", "save_store_record"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
};

// Covers http and https with a wildcard for host, port and path; other schemes match neither
// pattern.
bridge::Scope http_scope() {
  return {{Json{{"url", "http://*:*/*"}}, Json{{"url", "https://*:*/*"}}}, {}};
}

}  // namespace

// The version is copied, so its view need only last for this call. The assets are kept as a span,
// so their storage must outlive the context.
AppContext build_app_context(std::span<const platform::Asset> assets, std::string_view version) {
  AppContext context;
  context.package = {std::string(kProductName), std::string(version), "Quorvanta",
                     "Point-of-sale till for retail shops"};
  context.identifier = "com.quorvanta.pos";
  // Filled by position, in the order of WindowConfig's fields: swapping width and height, or the
  // two flags at the end, would still compile.
  context.window = {"main", "index.html", std::string(kProductName), 800, 600, true, false};
  context.updater = {QPOS_UPDATER_ENDPOINT, QPOS_UPDATER_PUBKEY};
  // A plain 16x16 icon: dark square with a light ring.
  context.default_window_icon.resize(16 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Doubling the coordinates measures from the icon's centre, 7.5, in whole numbers: x = 0
      // gives -15, x = 15 gives 15. d is then four times the squared distance, so 64 to 144 is a
      // ring from radius 4 to 6. Pixel (13, 8) has d = 121 + 1 = 122 and is light; (8, 8) has d =
      // 2 and is dark.
      const int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
      const bool ring = d >= 64 && d <= 144;
      unsigned char* px = &context.default_window_icon[(y * 16 + x) * 4];
      px[0] = px[1] = px[2] = ring ? 0xF9 : 0x1F;
      px[3] = 0xFF;
    }
  }
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"};
  context.assets = assets;
  for (const auto& group : kGrantedCommands) {
    for (std::string_view command : group.commands) {
      bridge::CommandGrant grant;
      if (group.name_space == "http") grant.scope = http_scope();
      // Revealing a file shows what lies around it: the same folders as opening.
      if (group.name_space == "opener" &&
          (command == "open_path" || command == "reveal_item_in_dir")) {
        grant.scope.allow.push_back(Json{{"path", "$HOME/**"}});
      }
      context.grants.commands.emplace(bridge::service_command_name(group.name_space, command),
                                      grant);
    }
  }
  // open_url gets no scope of its own in the loop above; the opener's URL patterns stand here,
  // under the service's name rather than a command's.
  context.grants.namespace_scopes["opener"] = {
      {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
       Json{{"url", "https://*"}}},
      {}};
  return context;
}

}  // namespace qpos::app
