#pragma once
// The page's files, compiled into the program as Brotli streams and
// unpacked when served.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qpos::platform {

struct Asset {
  std::string_view path;       // "/index.html", "/assets/index-....js"
  std::string_view mime_type;  // "text/html", ...
  std::span<const unsigned char> brotli;
};

// The table generated at build time (sorted by path).
std::span<const Asset> embedded_assets();

struct ServedAsset {
  std::string mime_type;
  std::string body;
};

// Finds `path` in `assets` and unpacks it; "/" means "/index.html".
std::optional<ServedAsset> serve_asset(std::span<const Asset> assets, std::string_view path);

}  // namespace qpos::platform
