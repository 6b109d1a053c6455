#include <gtest/gtest.h>

#include <string>

#include "bridge/call_parts.hpp"

namespace {

using qpos::bridge::CallParts;
using qpos::bridge::kCallPartsLimit;

TEST(CallParts, ACallIsTakenWholeInTheOrderItsPartsCame) {
  CallParts parts;
  ASSERT_TRUE(parts.add(R"({"cmd":"plugin:sql|batch",)"));
  ASSERT_TRUE(parts.add(R"("args":{"db":"sqlite:catalog.db","text":"€ü"}})"));
  EXPECT_GT(parts.bytes(), 0u);
  auto text = parts.take(2);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"cmd":"plugin:sql|batch","args":{"db":"sqlite:catalog.db","text":"€ü"}})");
  EXPECT_EQ(parts.bytes(), 0u);
  auto again = parts.take(2);
  ASSERT_FALSE(again) << "a call taken whole is let go";
  EXPECT_EQ(again.error().text, "invalid request: the call's parts did not all arrive");
}

TEST(CallParts, ACallWhosePartsDidNotAllArriveIsRefusedAndLetGo) {
  CallParts parts;
  ASSERT_TRUE(parts.add("{\"cmd\":"));
  auto refused = parts.take(2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "invalid request: the call's parts did not all arrive");
  EXPECT_EQ(parts.bytes(), 0u);
  EXPECT_FALSE(parts.take(0));
  // The next call starts afresh.
  ASSERT_TRUE(parts.add("{}"));
  auto next = parts.take(1);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "{}");
}

TEST(CallParts, WhatOneCallGathersIsBounded) {
  constexpr std::size_t kEight = 8 * 1024 * 1024;
  CallParts parts;
  const std::string part(kEight, 'a');
  while (parts.bytes() + kEight <= kCallPartsLimit) ASSERT_TRUE(parts.add(part));
  EXPECT_EQ(parts.bytes(), kCallPartsLimit);
  auto refused = parts.add(part);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "This call is too large for the till to take (168 MB; at most 160 MB).");
  EXPECT_EQ(parts.bytes(), 0u) << "a refused call lets go of what it gathered";
  EXPECT_FALSE(parts.take(kCallPartsLimit / kEight + 1));
}

TEST(CallParts, ClearingAnswersWhatWasGathered) {
  CallParts parts;
  ASSERT_TRUE(parts.add("abc"));
  EXPECT_EQ(parts.clear(), "abc");
  EXPECT_EQ(parts.bytes(), 0u);
  EXPECT_FALSE(parts.take(1));
}

}  // namespace
