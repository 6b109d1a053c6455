/*
 * Tests an address against the page's origin.
 */
#include "platform/web_view.hpp"

namespace qpos::platform {

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kOrigin) && (uri.size() == kOrigin.size() || uri[kOrigin.size()] == '/');
}

}  // namespace qpos::platform
