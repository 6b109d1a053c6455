#pragma once
// Facts about the application for the page (namespace "app").
//
// Commands (arguments -> reply):
//
//   version {} -> string (e.g. "0.1.18")
//   name {} -> string (the product name)
//   identifier {} -> string ("com.quorvanta.pos")
//   bundle_type {} -> null (the program is not run from an installer bundle
//                           whose kind it could name)
//   supports_multiple_windows {} -> false
//   register_listener, remove_listener
//     -> refused: "{command} is not supported: the application raises no
//        events on this platform"
#include <string>

#include "services/service.hpp"

namespace qpos::services::app {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

Service make_app_service(AppInfo info);

}  // namespace qpos::services::app
