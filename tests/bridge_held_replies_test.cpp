/*
 * Puts replies in a HeldReplies and takes them out by ticket number. hold refuses what would bring
 * the total over the limit; next_part hands out a part, and part_taken reports it as delivered and
 * answers true after the last one, when the reply's bytes are released. A number whose reply was
 * taken whole or cleared gets no further part.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/held_replies.hpp"

namespace {

using qpos::bridge::HeldReplies;
using qpos::bridge::kHeldRepliesLimit;
using qpos::bridge::kReplyPart;

// Takes every part of reply `number`; answers them joined and how many there were.
std::pair<std::string, std::size_t> take_all(HeldReplies& held, std::uint64_t number) {
  std::string joined;
  std::size_t parts = 0;
  for (;;) {
    auto part = held.next_part(number);
    if (!part) return {joined, parts};
    EXPECT_LE(part->size(), kReplyPart);
    // Copied before part_taken, which on the last part lets go of the reply it came from.
    joined += *part;
    ++parts;
    if (held.part_taken(number)) return {joined, parts};
  }
}

TEST(HeldReplies, AReplyIsTakenWholeInPartsNeverCutInsideALetter) {
  // Three-byte letters: a part boundary at 512 KiB would fall inside one.
  std::string text;
  while (text.size() < 3 * kReplyPart) text += "€";
  // hold takes the text over when it accepts it, so the comparison needs this copy.
  const std::string expected = text;
  HeldReplies held;
  auto ticket = held.hold(text);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(held.bytes(), expected.size());
  auto [joined, parts] = take_all(held, ticket->number);
  EXPECT_EQ(joined, expected);
  // 512 KiB is 524288 bytes, two more than a multiple of three, so a part of whole letters holds
  // at most 524286. The 1572864 bytes of text therefore need at least four parts, not three.
  EXPECT_EQ(parts, ticket->parts);
  EXPECT_EQ(held.bytes(), 0u);
  EXPECT_FALSE(held.next_part(ticket->number)) << "a reply taken whole is let go";
  EXPECT_FALSE(held.next_part(0));
}

TEST(HeldReplies, WhatIsHeldAtOnceIsBounded) {
  constexpr std::size_t kEight = 8 * 1024 * 1024;
  HeldReplies held;
  std::vector<std::uint64_t> numbers;
  std::string text(kEight, 'a');
  while (held.bytes() + kEight <= kHeldRepliesLimit) {
    auto ticket = held.hold(text);
    ASSERT_TRUE(ticket);
    numbers.push_back(ticket->number);
    text.assign(kEight, 'a');
  }
  EXPECT_EQ(numbers.size(), kHeldRepliesLimit / kEight);
  auto refused = held.hold(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "This answer cannot be handed over now: earlier answers of 160 MB still wait to be "
            "taken, and the till holds at most 160 MB at once. Try again in a moment.");
  EXPECT_EQ(text.size(), kEight) << "a refused reply stays with its caller";

  take_all(held, numbers.front());
  // One taken reply frees 8 MB, just what the text refused before needs.
  EXPECT_TRUE(held.hold(text)) << "taking one makes room for the next";
  held.clear();
  EXPECT_EQ(held.bytes(), 0u);
  EXPECT_FALSE(held.next_part(numbers.back()));
}

TEST(HeldReplies, AReplyLargerThanTheBoundAloneIsRefused) {
  HeldReplies held;
  // One byte over is already too much and is reported rounded up, as 161 MB. This refusal does not
  // say to try again, as waiting would not help.
  std::string text(kHeldRepliesLimit + 1, 'a');
  auto refused = held.hold(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "This answer is too large for the till to hand over (161 MB; at most 160 MB at once).");
  EXPECT_EQ(held.bytes(), 0u);
}

}  // namespace
