#include "services/http/answer_text.hpp"

#include "common/fs.hpp"

namespace qpos::services::http {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How long a JSON string writes one ASCII character.
std::size_t escaped_size(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return 2;
    default:
      return static_cast<unsigned char>(c) < 0x20 ? 6 : 1;
  }
}

// The length of the UTF-8 sequence that `lead` starts (1 for a byte that
// starts none, which then stands alone).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

void AnswerText::append(std::string_view letter) {
  text_.append(letter);
  reply_size_ += letter.size() == 1 ? escaped_size(letter.front()) : letter.size();
}

std::size_t AnswerText::decode(std::string_view bytes, bool last) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      append(bytes.substr(i, 1));
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(lead);
    if (i + length > bytes.size() && !last) break;  // the rest comes with the next bytes
    if (i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      append(bytes.substr(i, length));
      i += length;
    } else {
      append(kReplacement);
      ++i;
    }
  }
  return i;
}

void AnswerText::feed(std::string_view bytes) {
  if (cut_.empty()) {
    cut_.assign(bytes.substr(decode(bytes, false)));
    return;
  }
  // Rare, and the bytes come a network read at a time: joining is cheap.
  const std::string joined = cut_ + std::string(bytes);
  cut_.assign(std::string_view(joined).substr(decode(joined, false)));
}

void AnswerText::finish() {
  const std::string rest = std::move(cut_);
  cut_.clear();
  decode(rest, true);
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  AnswerText text;
  text.feed(bytes);
  text.finish();
  return text.take();
}

}  // namespace qpos::services::http
