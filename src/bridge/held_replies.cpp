/*
 * Stores long replies by number and hands each out in parts. next_part shows a part without moving
 * on; part_taken then works out the same end from the unchanged text and advances. bytes_ is kept
 * equal to the total size of the texts held.
 */
#include "bridge/held_replies.hpp"

#include <algorithm>
#include <utility>

namespace qpos::bridge {

std::string megabytes(std::size_t bytes) {
  constexpr std::size_t mb = 1024 * 1024;
  return std::to_string((bytes + mb - 1) / mb) + " MB";
}

std::size_t part_end(std::string_view text, std::size_t from) {
  std::size_t end = std::min(text.size(), from + kReplyPart);
  // A byte of the form 10xxxxxx continues a character, so the cut steps back to its first byte: a
  // three-byte character starting at 262143 ends the first part there and opens the second.
  while (end < text.size() && end > from &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return end;
}

std::size_t part_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t done = 0; done < text.size(); done = part_end(text, done)) ++count;
  return count;
}

std::string held_limit_text(std::size_t size, std::size_t held) {
  if (held == 0) {
    return "This answer is too large for the till to hand over (" + megabytes(size) + "; at most " +
           megabytes(kHeldRepliesLimit) + " at once).";
  }
  return "This answer cannot be handed over now: earlier answers of " + megabytes(held) +
         " still wait to be taken, and the till holds at most " + megabytes(kHeldRepliesLimit) +
         " at once. Try again in a moment.";
}

Result<HeldTicket> HeldReplies::hold(std::string& text) {
  if (text.size() > kHeldRepliesLimit - bytes_) return fail(held_limit_text(text.size(), bytes_));
  // Numbers start at 1, so 0 never names a reply; the parts are counted before the text is moved
  // away.
  const HeldTicket ticket{++last_, part_count(text)};
  bytes_ += text.size();
  held_.emplace(ticket.number, Held{std::move(text), 0});
  return ticket;
}

std::optional<std::string_view> HeldReplies::next_part(std::uint64_t number) const {
  const auto found = held_.find(number);
  if (found == held_.end()) return std::nullopt;
  const Held& held = found->second;
  const std::string_view text = held.text;
  // The view points into the held text and is good only until that reply is let go.
  return text.substr(held.done, part_end(text, held.done) - held.done);
}

std::optional<std::string> HeldReplies::part_taken(std::uint64_t number) {
  const auto found = held_.find(number);
  if (found == held_.end()) return std::nullopt;
  Held& held = found->second;
  held.done = part_end(held.text, held.done);
  if (held.done < held.text.size()) return std::nullopt;
  std::string text = std::move(held.text);
  bytes_ -= text.size();
  held_.erase(found);
  return text;
}

void HeldReplies::clear() {
  held_.clear();
  bytes_ = 0;
}

}  // namespace qpos::bridge
