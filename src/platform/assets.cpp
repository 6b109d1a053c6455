/*
 * Finds an embedded asset by its exact path and unpacks its Brotli data in memory. Nothing is
 * cached, so each request decompresses again.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace qpos::platform {

namespace {

std::optional<std::string> unpack(std::span<const unsigned char> packed) {
  // Owned here so that the decoder is freed on each way out, failures included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = packed.data();
  size_t available_in = packed.size();
  for (;;) {
    uint8_t chunk[65536];
    uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    const auto status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Appended before the status is looked at, since the call that reports success can also
    // deliver the last bytes.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole input was offered at the start, so a request for more means the stream is cut
    // short.
    return std::nullopt;  // corrupt or truncated stream
  }
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::span<const Asset> assets, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [&](const Asset& asset) { return asset.path == path; });
  if (found == assets.end()) return std::nullopt;
  auto body = unpack(found->brotli);
  // A failed unpack gives the same answer as an unknown path; callers cannot tell them apart.
  if (!body) return std::nullopt;
  return ServedAsset{std::string(found->mime_type), std::move(*body)};
}

}  // namespace qpos::platform
