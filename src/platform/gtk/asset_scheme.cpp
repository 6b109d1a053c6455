/*
 * Answers the web view's requests for the application's own pages out of the asset table in
 * memory. serve_app_scheme registers the scheme on a web context with a pointer to the caller's
 * span. WebKit then calls serve_scheme for a request, which looks the path up, unpacks the asset
 * and finishes the request with a stream over the unpacked bytes, or with a not-found error.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/gobject.hpp"
#include "platform/web_view.hpp"

namespace qpos::platform {

namespace {

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const std::span<const Asset>*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(assets, path ? path : "/");
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Read before the move below empties the body.
  const auto size = static_cast<gint64>(asset->body.size());
  auto body = std::make_unique<std::string>(std::move(asset->body));
  // The bytes are not copied: they point into the heap string's buffer, and the free function
  // deletes that string when the last reference goes.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { std::unique_ptr<std::string> reclaimed(static_cast<std::string*>(p)); },
      body.get());
  static_cast<void>(body.release());  // now owned by the GBytes
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the bytes outlive this one.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_app_scheme(WebKitWebContext* context, std::span<const Asset>& assets) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_scheme, &assets, nullptr);
}

}  // namespace qpos::platform
