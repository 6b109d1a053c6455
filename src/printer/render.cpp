#include "printer/render.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qpos::printer {

namespace {

constexpr std::string_view kInitialise = "\x1b\x40";
constexpr std::string_view kAlignLeft{"\x1b\x61\x00", 3};
constexpr std::string_view kAlignCentre = "\x1b\x61\x01";
constexpr std::string_view kAlignRight = "\x1b\x61\x02";
constexpr std::string_view kBoldOn = "\x1b\x45\x01";
constexpr std::string_view kBoldOff{"\x1b\x45\x00", 3};
constexpr std::string_view kDoubleSize = "\x1d\x21\x11";
constexpr std::string_view kNormalSize{"\x1d\x21\x00", 3};
constexpr char kLineFeed = '\n';

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Decodes the code point starting at `at` and advances past it. Bytes that do
// not form UTF-8 count as one code point each (the readers only hand over
// valid text, so this is a fallback, not a feature).
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  char32_t cp = length == 1   ? lead
                : length == 2 ? lead & 0x1F
                : length == 3 ? lead & 0x0F
                              : lead & 0x07;
  if (at + length > text.size()) length = 1;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      cp = lead;
      break;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  at += length;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool is_control(char32_t cp) { return (cp < 0x20 && cp != U'\n') || (cp >= 0x7F && cp <= 0x9F); }

// A node's text as it is printed, and its length in code points.
struct PrintableText {
  std::string_view text;
  std::size_t chars = 0;
};

// Whether every byte is printable ASCII (0x20..0x7E), as most receipt texts
// are: then there is nothing to remove and a byte is a code point. Eight
// bytes at a time: a byte below 0x20 borrows into its top bit when 0x20 is
// taken from it, and one above 0x7E carries into it when 1 is added.
bool is_printable_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((((word - kOnes * 0x20) & ~word) | ((word + kOnes) | word)) & kTops) return false;
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// The text without control characters other than LF: a name from the server
// must not carry printer commands (ESC, GS, ...) onto the paper. Answers the
// text itself when there is nothing to remove, counted in the same pass.
PrintableText printable(std::string_view text, std::string& storage) {
  if (is_printable_ascii(text)) return {text, text.size()};
  // A byte that may begin a control character: a C0 control, DEL, the lead
  // byte of U+0080..U+00BF, or a stray byte that the decoder would read as
  // C1. Bitwise, not short-circuit: the loop has no branch to mispredict.
  std::size_t chars = 0;
  unsigned suspect = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    chars += static_cast<std::size_t>((byte & 0xC0) != 0x80);
    suspect |= static_cast<unsigned>((byte < 0x20) & (byte != '\n')) |
               static_cast<unsigned>((byte >= 0x7F) & (byte <= 0x9F)) |
               static_cast<unsigned>(byte == 0xC2);
  }
  if (suspect == 0) return {text, chars};
  storage.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    if (!is_control(next_code_point(text, at))) storage.append(text.substr(start, at - start));
  }
  return {storage, char_count(storage)};
}

struct Word {
  std::string_view text;
  std::size_t chars = 0;
};

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  std::size_t at = 0;
  std::size_t word_start = 0;
  std::size_t word_chars = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    if (is_white_space(next_code_point(text, at))) {
      if (word_chars > 0)
        words.push_back({text.substr(word_start, start - word_start), word_chars});
      word_chars = 0;
    } else {
      if (word_chars == 0) word_start = start;
      ++word_chars;
    }
  }
  if (word_chars > 0) words.push_back({text.substr(word_start), word_chars});
  return words;
}

void write_lines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += line;
    out += kLineFeed;
  }
}

void render_text(std::string& out, const TextNode& node, std::uint64_t width) {
  out += node.align == "right" ? kAlignRight : node.align == "center" ? kAlignCentre : kAlignLeft;
  if (node.bold) out += kBoldOn;
  if (node.large) out += kDoubleSize;
  std::string storage;
  const auto [text, chars] = printable(node.text, storage);
  const std::uint64_t line_width = node.large ? width / 2 : width;
  if (chars <= line_width) {
    out += text;
    out += kLineFeed;
  } else {
    write_lines(out, wrap_text(text, line_width));
  }
  if (node.large) out += kNormalSize;
  if (node.bold) out += kBoldOff;
}

void render_columns(std::string& out, const ColumnsNode& node, std::uint64_t width) {
  out += kAlignLeft;
  if (node.bold) out += kBoldOn;
  std::string left_storage;
  std::string right_storage;
  const auto [left, left_chars] = printable(node.left, left_storage);
  const auto [right, right_chars] = printable(node.right, right_storage);
  const std::uint64_t left_width =
      std::max<std::uint64_t>(saturating_sub(width, right_chars + 1), 1);
  // Most left texts fit their column: they are the last line as they are.
  std::string wrapped_last;
  std::string_view last = left;
  std::uint64_t last_chars = left_chars;
  if (last_chars > left_width) {
    std::vector<std::string> lines = wrap_text(left, left_width);
    // A left text of white space alone wraps to nothing; the amount still
    // gets a line of its own rather than vanishing.
    if (lines.empty()) lines.emplace_back();
    wrapped_last = std::move(lines.back());
    lines.pop_back();
    write_lines(out, lines);
    last = wrapped_last;
    last_chars = char_count(last);
  }
  const std::uint64_t padding =
      std::max<std::uint64_t>(saturating_sub(width, last_chars + right_chars), 1);
  out += last;
  out.append(padding, ' ');
  out += right;
  out += kLineFeed;
  if (node.bold) out += kBoldOff;
}

void render_rule(std::string& out, std::uint64_t width) {
  out += kAlignLeft;
  out.append(width, '-');
  out += kLineFeed;
}

void render_feed(std::string& out, const FeedNode& node) {
  out.append(std::max<std::size_t>(node.lines, 1), kLineFeed);
}

}  // namespace

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<std::string> wrap_text(std::string_view text, std::uint64_t width) {
  if (char_count(text) <= width) return {std::string(text)};
  std::vector<std::string> lines;
  std::string current;
  std::size_t current_chars = 0;
  for (const Word& word : split_words(text)) {
    if (current_chars == 0) {
      current = word.text;
      current_chars = word.chars;
    } else if (current_chars + 1 + word.chars > width) {
      lines.push_back(std::move(current));
      current = word.text;
      current_chars = word.chars;
    } else {
      current += ' ';
      current += word.text;
      current_chars += 1 + word.chars;
    }
  }
  if (current_chars > 0) lines.push_back(std::move(current));
  return lines;
}

namespace {

// Room for the whole receipt unless texts wrap: each node's texts, padding
// to the width where it has any, and its printer commands.
std::size_t expected_size(std::span<const Node> nodes, std::uint64_t width) {
  constexpr std::size_t kCommands = 16;
  std::size_t bytes = kInitialise.size();
  for (const Node& node : nodes) {
    bytes += kCommands;
    if (const auto* text = std::get_if<TextNode>(&node)) {
      bytes += text->text.size();
    } else if (const auto* columns = std::get_if<ColumnsNode>(&node)) {
      bytes += columns->left.size() + columns->right.size() + width;
    } else if (std::holds_alternative<RuleNode>(node)) {
      bytes += width;
    }
  }
  return bytes;
}

}  // namespace

std::string render_receipt(std::span<const Node> nodes, std::uint64_t width) {
  std::string out;
  out.reserve(expected_size(nodes, width));
  out += kInitialise;
  for (const Node& node : nodes) {
    std::visit(
        [&](const auto& n) {
          using Kind = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<Kind, TextNode>) {
            render_text(out, n, width);
          } else if constexpr (std::is_same_v<Kind, ColumnsNode>) {
            render_columns(out, n, width);
          } else if constexpr (std::is_same_v<Kind, RuleNode>) {
            render_rule(out, width);
          } else {
            render_feed(out, n);
          }
        },
        node);
  }
  return out;
}

}  // namespace qpos::printer
