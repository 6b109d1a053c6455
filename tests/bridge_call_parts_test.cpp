/*
 * Gathers the parts of one call in a CallParts and takes them out joined. add appends in the order
 * of arrival, and take is told how many parts there should be. A count that finds too few parts, a
 * part that would pass the limit, and clear leave nothing gathered, so the next call starts from
 * empty; bytes shows this between the steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/call_parts.hpp"

namespace {

using qpos::bridge::CallParts;
using qpos::bridge::kCallPartsLimit;
using qpos::bridge::owned_text;

TEST(CallParts, ACallIsTakenWholeInTheOrderItsPartsCame) {
  CallParts parts;
  // The text has letters of more than one byte, and the size compared below is in bytes, not
  // letters.
  const std::string whole =
      R"({"cmd":"plugin:sql|batch","args":{"db":"sqlite:catalog.db","text":"€ü"}})";
  ASSERT_TRUE(parts.add(owned_text(R"({"cmd":"plugin:sql|batch",)")));
  ASSERT_TRUE(parts.add(owned_text(R"("args":{"db":"sqlite:catalog.db","text":"€ü"}})")));
  EXPECT_EQ(parts.bytes(), whole.size());
  auto call = parts.take(2);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->bytes, whole.size());
  EXPECT_EQ(call->joined(), whole);
  EXPECT_EQ(parts.bytes(), 0u);
  auto again = parts.take(2);
  ASSERT_FALSE(again) << "a call taken whole is let go";
  EXPECT_EQ(again.error().text, "invalid request: the call's parts did not all arrive");
}

TEST(CallParts, ACallWhosePartsDidNotAllArriveIsRefusedAndLetGo) {
  CallParts parts;
  ASSERT_TRUE(parts.add(owned_text("{\"cmd\":")));
  auto refused = parts.take(2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "invalid request: the call's parts did not all arrive");
  EXPECT_EQ(parts.bytes(), 0u);
  // Nothing is gathered now, so a count of 0 would match, but a call of no parts is still refused.
  EXPECT_FALSE(parts.take(0));
  // The next call starts afresh.
  ASSERT_TRUE(parts.add(owned_text("{}")));
  auto next = parts.take(1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->joined(), "{}");
}

TEST(CallParts, WhatOneCallGathersIsBounded) {
  constexpr std::size_t kEight = 8 * 1024 * 1024;
  CallParts parts;
  // One buffer shared by every part: the bound counts the parts' sizes.
  const auto part = owned_text(std::string(kEight, 'a'));
  while (parts.bytes() + kEight <= kCallPartsLimit) ASSERT_TRUE(parts.add(part));
  // Twenty parts of 8 MB fill the 160 MB limit exactly, which is allowed; one more would make 168
  // MB.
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
  ASSERT_TRUE(parts.add(owned_text("abc")));
  EXPECT_EQ(parts.clear().joined(), "abc");
  EXPECT_EQ(parts.bytes(), 0u);
  EXPECT_FALSE(parts.take(1));
}

}  // namespace
