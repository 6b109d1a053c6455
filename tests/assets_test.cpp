/*
 * Compresses short texts with Brotli, puts them in an asset table and asks serve_asset for paths,
 * so that lookup and unpacking are checked together against the original text. A path that matches
 * no entry and a stream that cannot be unpacked to its end both come back as an empty optional.
 */
#include "platform/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qpos::platform::Asset;
using qpos::platform::serve_asset;

// size goes in as the room in out and comes back as the bytes written, so the vector must be cut
// to it; otherwise unused bytes would trail the stream.
std::vector<unsigned char> pack(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(Assets, UnpacksTheRequestedFileWithItsContentType) {
  const std::string page = "<!doctype html><title>Quorvanta POS</title>";
  const std::string script(200000, 'x');  // larger than one decoding chunk
  const auto packed_page = pack(page);
  const auto packed_script = pack(script);
  const Asset table[] = {{"/assets/index.js", "text/javascript", packed_script},
                         {"/index.html", "text/html", packed_page}};

  auto served = serve_asset(table, "/index.html");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->mime_type, "text/html");
  EXPECT_EQ(served->body, page);
  EXPECT_EQ(serve_asset(table, "/")->body, page);
  EXPECT_EQ(serve_asset(table, "/assets/index.js")->body, script);
  EXPECT_FALSE(serve_asset(table, "/missing.css").has_value());
  // Dot segments are not resolved to the page they would lead to.
  EXPECT_FALSE(serve_asset(table, "/index.html/../index.html").has_value());
}

TEST(Assets, RefusesATruncatedStream) {
  auto packed = pack(std::string(5000, 'y') + "tail");
  packed.resize(packed.size() / 2);
  const Asset table[] = {{"/index.html", "text/html", packed}};
  EXPECT_FALSE(serve_asset(table, "/index.html").has_value());
}

}  // namespace
