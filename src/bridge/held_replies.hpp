#pragma once
// Long replies a transport holds for the page to take part by part, so that
// neither side stops for one message of megabytes. What is held at once is
// bounded: a page that never takes its replies cannot make the shell grow.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qpos::bridge {

// Replies at least this long are held; the page takes them in parts of at
// most kReplyPart bytes, never cut inside a UTF-8 sequence. Making a part
// the page's string holds the UI thread one to two ms for 256 KiB, and
// about ten for a catalogue batch's 789 KB answer made whole.
inline constexpr std::size_t kReplyInParts = 256 * 1024;
inline constexpr std::size_t kReplyPart = 256 * 1024;

// What the held replies may take together: two of the longest answer a
// fetch hands the page (64 MiB, services/http) with room for their
// envelopes and a few smaller replies beside them.
inline constexpr std::size_t kHeldRepliesLimit = 160 * 1024 * 1024;

// The reply's number and how many parts the page is to take.
struct HeldTicket {
  std::uint64_t number = 0;
  std::size_t parts = 0;
};

// Whole megabytes, rounded up ("3 MB"): a person needs the scale, not the bytes.
std::string megabytes(std::size_t bytes);

// Where the part that starts at `from` ends.
std::size_t part_end(std::string_view text, std::size_t from);
std::size_t part_count(std::string_view text);

// "The till cannot hand over this answer of {size}: ..." when holding a
// reply of `size` bytes would pass the limit while `held` bytes wait.
std::string held_limit_text(std::size_t size, std::size_t held);

// One transport's held replies; used from one thread.
class HeldReplies {
 public:
  // Holds `text` and answers its ticket, or refuses (with
  // held_limit_text) and leaves `text` as it was.
  Result<HeldTicket> hold(std::string& text);

  // The next part of reply `number`, or nothing when no such reply waits.
  std::optional<std::string_view> next_part(std::uint64_t number) const;

  // Marks the part next_part gave as taken. Once the last part is taken
  // the reply is let go: its text is answered for the caller to free.
  std::optional<std::string> part_taken(std::uint64_t number);

  // Lets go of every reply (a new page starts with none waiting).
  void clear();

  std::size_t bytes() const { return bytes_; }

 private:
  struct Held {
    std::string text;
    std::size_t done = 0;
  };
  std::map<std::uint64_t, Held> held_;
  std::uint64_t last_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace qpos::bridge
