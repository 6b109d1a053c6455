#pragma once
// The application context: every build-time setting of the till, fixed when
// the program is built and read-only once made.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/grants.hpp"
#include "platform/assets.hpp"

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

struct AppContext {
  PackageInfo package;
  std::string identifier;
  WindowConfig window;
  UpdaterSettings updater;
  std::vector<unsigned char> default_window_icon;  // 16x16 RGBA
  std::vector<std::string> bundle_icons;           // packaging icons, under icons/
  std::span<const platform::Asset> assets;
  // What the page may call; only the opener has a service-wide scope.
  bridge::GrantTable grants;
};

// `version` is the program's own, fixed where its entry is built.
AppContext build_app_context(std::span<const platform::Asset> assets, std::string_view version);

}  // namespace qpos::app
