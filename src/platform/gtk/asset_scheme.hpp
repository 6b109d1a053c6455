#pragma once
// The shell's own URI scheme, served from the asset table; registered as
// secure and CORS-enabled, or the page has no crypto.randomUUID, clipboard
// or web storage.
#include <webkit2/webkit2.h>

#include <span>

#include "platform/assets.hpp"

namespace qpos::platform {

// `assets` must outlive `context`'s requests.
void serve_app_scheme(WebKitWebContext* context, std::span<const Asset>& assets);

}  // namespace qpos::platform
