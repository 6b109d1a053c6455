#pragma once
// The window stays on the application's pages; links elsewhere go to the
// desktop's handler when a person asked for them.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace qpos::platform {

using OpenExternal = std::function<void(const std::string& url)>;

// `open_external` must outlive `view`.
void keep_to_app_pages(WebKitWebView* view, OpenExternal& open_external);

}  // namespace qpos::platform
