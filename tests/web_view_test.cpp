#include "platform/web_view.hpp"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
