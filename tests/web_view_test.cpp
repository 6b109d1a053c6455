/*
 * Checks two platform decisions against tables of cases: which addresses belong to the shell's own
 * page, and whether a device folder shows a GPU that can render. The folders are temporary, so the
 * result does not depend on the machine's hardware.
 */
#include "platform/web_view.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>

#include "platform/gpu_probe.hpp"
#include "test_support.hpp"

namespace {

// The host must end right after "localhost", so a longer host name or a port is refused, and the
// scheme must be in lower case.
TEST(AppUri, OnlyTheShellsOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"qpos://localhost", true},
      {"qpos://localhost/", true},
      {"qpos://localhost/index.html?x=1#y", true},
      {"qpos://localhost.example.com/", false},
      {"qpos://localhostile/", false},
      {"qpos://localhost:8080/", false},
      {"QPOS://localhost/", false},
      {"http://localhost/", false},
      {"qpos://other/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qpos::platform::is_app_uri(c.uri), c.own) << c.uri;
}

// The window draws without accelerated compositing only where no GPU can
// render: a render node is what counts, not a display-only card.
TEST(GpuProbe, ARenderNodeIsAGpu) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> devices;
    bool gpu;
  };
  const Case cases[] = {
      {"a card and its render node", {"card0", "renderD128"}, true},
      {"a second GPU's node only", {"renderD129"}, true},
      {"a display-only card", {"card0"}, false},
      {"an empty folder", {}, false},
  };
  for (const Case& c : cases) {
    qpos::testing::TempDir dri;
    // Ordinary one-byte files are enough here, because the entry's name decides.
    for (const char* device : c.devices) std::ofstream(dri.path() / device).put('\0');
    EXPECT_EQ(qpos::platform::has_gpu_render_node(dri.path()), c.gpu) << c.what;
  }
  qpos::testing::TempDir parent;
  // A missing folder answers false, like an empty one.
  EXPECT_FALSE(qpos::platform::has_gpu_render_node(parent.path() / "dri")) << "no such folder";
}

}  // namespace
