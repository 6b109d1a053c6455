#pragma once
// The application context: every build-time setting of the till, fixed when
// the program is built and read-only once made.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.hpp"
#include "services/service.hpp"

namespace qpos::app {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;  // the page inside the asset set
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool zoom_hotkeys = false;
};

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;
};

// One grant: which window label may call the command, from local pages only,
// and the scope entries handed to the service.
struct CommandGrant {
  std::string window = "main";
  bool local_only = true;
  services::Scope scope;
};

struct AppContext {
  PackageInfo package;
  std::string identifier;
  WindowConfig window;
  UpdaterSettings updater;
  std::vector<unsigned char> default_window_icon;  // 16x16 RGBA
  std::vector<std::string> bundle_icons;           // packaging icons, under icons/
  std::span<const platform::Asset> assets;
  // Keyed by the full command name, "plugin:{namespace}|{command}".
  std::map<std::string, CommandGrant, std::less<>> grants;
  // Service-wide scopes by namespace (only the opener has one).
  std::map<std::string, services::Scope, std::less<>> namespace_scopes;
};

// `version` is the program's own, fixed where its entry is built.
AppContext build_app_context(std::span<const platform::Asset> assets, std::string_view version);

// Who is calling: the window label and whether the page is one the shell
// serves itself.
struct Caller {
  std::string window = "main";
  bool local_page = true;
};

// The grant test. Answers the scope to hand to the service, or the refusal
// text "Command {name} not allowed by ACL".
Result<services::Scope> check_grant(const AppContext& context, std::string_view command,
                                    const Caller& caller);

}  // namespace qpos::app
