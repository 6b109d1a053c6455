#pragma once
// An answer's bytes as the text the page receives: decoded as UTF-8 as they
// arrive, each invalid sequence becoming U+FFFD as a browser's text decoder
// does, and counted as the JSON reply writes them (a control character as a
// six-character escape), so that the answer limit bounds what the page is
// handed rather than the bytes on the wire.
#include <cstddef>
#include <string>
#include <string_view>

namespace qpos::services::http {

class AnswerText {
 public:
  // Room for a text of `longest` bytes is set aside at once: pages the text
  // never reaches cost no memory, and a growing text is never copied.
  explicit AnswerText(std::size_t longest = 0) { text_.reserve(longest); }

  // Decodes `bytes`, which follow those fed before. A sequence cut at the
  // end waits for the next bytes, or for finish().
  void feed(std::string_view bytes);
  // Decodes what waits; the text is complete.
  void finish();

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  // The length of the text written as a JSON string's content.
  std::size_t reply_size() const { return reply_size_; }

 private:
  // Decodes from the start of `bytes`; answers how many were taken (all of
  // them once `last`).
  std::size_t decode(std::string_view bytes, bool last);
  void append(std::string_view letter);

  std::string text_;
  std::string cut_;  // the start of a sequence the last bytes cut off, at most 3 bytes
  std::size_t reply_size_ = 0;
};

// `bytes` decoded whole.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qpos::services::http
