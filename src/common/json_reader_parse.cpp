// Document parser of the strict record reader.
//
// Refusal texts and the offsets they are reported at are part of what the
// stores answer, so the parser reports each syntax fault at a fixed place:
// either the read index (just after the bytes consumed so far) or the "peek"
// index (one past the byte being looked at, capped at the text's length).
// Numbers are built from a 64-bit significand and a power of ten, which is
// how the texts of out-of-range and floating values come out as callers
// expect them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/json_reader.hpp"

namespace qpos::json {
namespace {

// The count drops before each check and zero is refused, so 127 arrays or objects may be open at
// once and the 128th is a fault. This bounds the recursion through value(), and with it the stack
// that a deeply nested text can use.
constexpr int kDepthLimit = 128;

// The powers 1e0 to 1e308, the last being the largest power of ten a double holds. Each is
// converted from its own literal, because multiplying by ten step by step would pile up rounding
// errors. The static is built on first use, once even when several threads parse.
const std::array<double, 309>& powers_of_ten() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> out{};
    for (int e = 0; e <= 308; ++e) {
      std::string literal = "1e" + std::to_string(e);
      out[e] = std::strtod(literal.c_str(), nullptr);
    }
    return out;
  }();
  return table;
}

// Tells whether value * 10 + digit would pass 64 bits, without doing the sum that would wrap. The
// maximum ends in 5, so after 1844674407370955161 the digit 5 still fits and 6 does not.
bool overflows_u64(std::uint64_t value, std::uint64_t digit) {
  constexpr std::uint64_t max = UINT64_MAX;
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// U+00E9 becomes C3 A9: its top bits, 0xE9 >> 6 = 3, go into the lead byte and its low six, 0x29,
// into the next. Surrogates are not refused here; unicode_escape must keep them out.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2, cp = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, cp = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, cp = byte & 0x07;
    } else {
      return false;
    }
    // Comes before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not indexed past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 AF
    // decodes to 0x2F, below 0x80, and is refused as an overlong form.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Recursive descent with a single cursor, index_, that only moves forward. A method that answers
// false has stored a fault, and its callers return at once, so the first fault met is the one
// reported. The text is held as a view, so its bytes must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Read<Value> document() {
    Value root;
    if (!value(root)) return *fault_;
    // Blanks may follow the root value, but a second value or a stray byte is a fault.
    if (blank_then_peek() >= 0) {
      peek_error("trailing characters");
      return *fault_;
    }
    return root;
  }

 private:
  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kDepthLimit;
  std::optional<Fault> fault_;

  bool fail_at(std::string description, std::size_t offset) {
    fault_ = Fault{std::move(description), offset};
    return false;
  }
  // Reported where reading stands.
  bool error(std::string description) { return fail_at(std::move(description), index_); }
  // Reported one past the byte looked at.
  bool peek_error(std::string description) {
    return fail_at(std::move(description), std::min(text_.size(), index_ + 1));
  }

  // Going through unsigned char keeps bytes from 0x80 up positive, so none of them can be mistaken
  // for the -1 that means end of text.
  int peek() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  int blank_then_peek() {
    while (index_ < text_.size() && is_blank(text_[index_])) ++index_;
    return peek();
  }

  bool value(Value& out) {
    int c = blank_then_peek();
    if (c < 0) return peek_error("EOF while parsing a value");
    out.positioned = true;
    // Taken after the blanks and before a sign, quote or bracket is consumed, so begin to end
    // spans the value's whole source text, delimiters included.
    out.begin = index_;
    bool ok = true;
    switch (c) {
      case 'n':
        ++index_;
        ok = ident("ull");
        out.kind = Kind::null;
        break;
      case 't':
        ++index_;
        ok = ident("rue");
        out.kind = Kind::boolean;
        out.boolean = true;
        break;
      case 'f':
        ++index_;
        ok = ident("alse");
        out.kind = Kind::boolean;
        break;
      case '-':
        ++index_;
        ok = number(false, out);
        break;
      case '"':
        ++index_;
        out.kind = Kind::string;
        ok = string(out.text);
        break;
      case '[':
        ok = nested([&] { return array(out); });
        break;
      case '{':
        ok = nested([&] { return object(out); });
        break;
      default:
        if (c >= '0' && c <= '9') {
          ok = number(true, out);
        } else {
          return peek_error("expected value");
        }
    }
    out.end = index_;
    return ok;
  }

  template <class Body>
  bool nested(Body body) {
    // Tested before the bracket is consumed, so the fault is placed one past that bracket.
    if (--remaining_depth_ == 0) return peek_error("recursion limit exceeded");
    ++index_;
    bool ok = body();
    // Giving the level back makes the limit one of depth and not of count: [[],[]] never has more
    // than two levels open.
    ++remaining_depth_;
    return ok;
  }

  // The caller has consumed the first letter. A wrong byte is consumed before it is compared, so
  // the fault lies just after it: "nulx" is reported at offset 4.
  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (index_ >= text_.size()) return error("EOF while parsing a value");
      if (text_[index_++] != expected) return error("expected ident");
    }
    return true;
  }

  bool array(Value& out) {
    out.kind = Kind::array;
    bool first = true;
    for (;;) {
      int c = blank_then_peek();
      if (c == ']') break;
      // A comma counts as a separator only after an item. In "[,1]" it falls through to value(),
      // which answers "expected value", while "[1,]" reaches the trailing comma check below.
      if (c == ',' && !first) {
        ++index_;
        c = blank_then_peek();
      } else if (c < 0) {
        return peek_error("EOF while parsing a list");
      } else if (first) {
        first = false;
      } else {
        return peek_error("expected `,` or `]`");
      }
      if (c == ']') return peek_error("trailing comma");
      if (c < 0) return peek_error("EOF while parsing a value");
      // The item is parsed in place. The reference stays good because nested values grow their own
      // lists, not this one, until value() returns.
      out.items.emplace_back();
      if (!value(out.items.back())) return false;
    }
    ++index_;
    return true;
  }

  bool object(Value& out) {
    out.kind = Kind::object;
    bool first = true;
    for (;;) {
      int c = blank_then_peek();
      if (c == '}') break;
      if (c == ',' && !first) {
        ++index_;
        c = blank_then_peek();
      } else if (c < 0) {
        return peek_error("EOF while parsing an object");
      } else if (first) {
        first = false;
      } else {
        return peek_error("expected `,` or `}`");
      }
      if (c == '}') return peek_error("trailing comma");
      if (c < 0) return peek_error("EOF while parsing a value");
      if (c != '"') return peek_error("key must be a string");
      ++index_;
      Member member;
      if (!string(member.key)) return false;
      c = blank_then_peek();
      // Both marks are taken after blanks are skipped. In {"a" : 1 } after_key is 5, the colon,
      // and after_value is 9, the closing brace, whereas the value itself ends at 8.
      member.after_key = index_;
      if (c < 0) return peek_error("EOF while parsing an object");
      if (c != ':') return peek_error("expected `:`");
      ++index_;
      if (!value(member.value)) return false;
      blank_then_peek();
      member.after_value = index_;
      // Members are kept in source order and a repeated key is kept too; nothing here looks for
      // duplicates.
      out.members.push_back(std::move(member));
    }
    ++index_;
    return true;
  }

  // Called after the opening quote.
  bool string(std::string& out) {
    std::size_t start = index_;
    for (;;) {
      // Plain bytes are passed over as a run and copied in one go; the run ends at a quote, a
      // backslash or a control byte. After an escape, start moves on so that the escape's own
      // bytes are not copied.
      while (index_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index_;
      }
      if (index_ == text_.size()) return error("EOF while parsing a string");
      char c = text_[index_];
      out.append(text_.substr(start, index_ - start));
      if (c == '"') {
        ++index_;
        // The check waits for the closing quote and covers the decoded string, so bad bytes
        // anywhere in it are reported just after that quote.
        if (!valid_utf8(out)) return error("invalid unicode code point");
        return true;
      }
      ++index_;
      if (c != '\\')
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      if (!escape(out)) return false;
      start = index_;
    }
  }

  bool escape(std::string& out) {
    if (index_ == text_.size()) return error("EOF while parsing a string");
    switch (text_[index_++]) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return error("invalid escape");
    }
  }

  bool hex_escape(std::uint32_t& out) {
    if (text_.size() - index_ < 4) {
      index_ = text_.size();
      return error("EOF while parsing a string");
    }
    out = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
      int digit = hex_digit(text_[index_ + k]);
      valid = valid && digit >= 0;
      out = (out << 4) | static_cast<std::uint32_t>(digit & 0xF);
    }
    // The four bytes are consumed even when one is no hex digit, so the fault is reported after
    // the group and not at the bad byte.
    index_ += 4;
    return valid || error("invalid escape");
  }

  // A surrogate pair must come as two escapes in a row.
  bool expect_escape_byte(char wanted) {
    if (index_ == text_.size()) return error("EOF while parsing a string");
    return text_[index_++] == wanted || error("unexpected end of hex escape");
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t first = 0;
    if (!hex_escape(first)) return false;
    // A low surrogate cannot come first, so it is refused before any second escape is looked for.
    if (first >= 0xDC00 && first <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(out, first);
      return true;
    }
    if (!expect_escape_byte('\\') || !expect_escape_byte('u')) return false;
    std::uint32_t second = 0;
    if (!hex_escape(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return error("lone leading surrogate in hex escape");
    append_utf8(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
    return true;
  }

  bool digit_at(int c) const { return c >= '0' && c <= '9'; }

  // After the sign; the first byte is a digit or a fault.
  bool number(bool positive, Value& out) {
    if (index_ == text_.size()) return error("EOF while parsing a value");
    char first = text_[index_++];
    if (first == '0') {
      // A leading zero must stand alone before any point or exponent: "012" is refused, "0.5" goes
      // on to number_tail.
      if (digit_at(peek())) return peek_error("invalid number");
      return number_tail(positive, 0, out);
    }
    if (!digit_at(static_cast<unsigned char>(first))) return error("invalid number");
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    while (digit_at(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      // The digit that does not fit is left unread, so long_integer meets it again and counts it.
      if (overflows_u64(significand, digit)) return long_integer(positive, significand, out);
      ++index_;
      significand = significand * 10 + digit;
    }
    return number_tail(positive, significand, out);
  }

  // A number without point or exponent stays an integer when it fits 64 bits; the other forms end
  // up floating, so "1" and "1.0" differ in kind.
  bool number_tail(bool positive, std::uint64_t significand, Value& out) {
    int c = peek();
    if (c == '.') return decimal(positive, significand, 0, out);
    if (c == 'e' || c == 'E') return exponent(positive, significand, 0, out);
    out.kind = Kind::integer;
    if (positive) {
      out.unsigned_integer = significand;
      return true;
    }
    // -0 and anything below the signed range become floating.
    if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      // Floating is what keeps the sign of -0, which an integer would lose.
      return set_floating(-static_cast<double>(significand), out);
    }
    out.negative = true;
    // Two's complement negation done unsigned, since negating 2^63 as a signed number would
    // overflow. That magnitude gives the lowest int64 value.
    out.signed_integer = static_cast<std::int64_t>(~significand + 1);
    return true;
  }

  bool set_floating(double value, Value& out) {
    out.kind = Kind::floating;
    out.floating = value;
    return true;
  }

  // The significand is full, so each further integer digit is dropped and raises the power of ten
  // by one. 18446744073709551616 becomes 1844674407370955161 with exponent 1, and the result is
  // floating.
  bool long_integer(bool positive, std::uint64_t significand, Value& out) {
    int exponent10 = 0;
    for (;;) {
      int c = peek();
      if (digit_at(c)) {
        ++index_;
        ++exponent10;
      } else if (c == '.') {
        return decimal(positive, significand, exponent10, out);
      } else if (c == 'e' || c == 'E') {
        return exponent(positive, significand, exponent10, out);
      } else {
        return from_parts(positive, significand, exponent10, out);
      }
    }
  }

  // At the '.'.
  bool decimal(bool positive, std::uint64_t significand, int exponent_before, Value& out) {
    ++index_;
    int exponent_after = 0;
    while (digit_at(peek())) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      if (overflows_u64(significand, digit)) {
        // Further digits cannot change the value.
        while (digit_at(peek())) ++index_;
        // The dropped digits lie right of the point, so unlike those in long_integer they leave
        // the exponent as it is.
        return after_decimal(positive, significand, exponent_before + exponent_after, out);
      }
      ++index_;
      significand = significand * 10 + digit;
      // 1.25 is gathered as 125 with exponent -2.
      --exponent_after;
    }
    // No digit followed the point: "1." at the end of the text is an EOF fault, "1.x" an invalid
    // number.
    if (exponent_after == 0) {
      return peek_error(peek() < 0 ? "EOF while parsing a value" : "invalid number");
    }
    return after_decimal(positive, significand, exponent_before + exponent_after, out);
  }

  bool after_decimal(bool positive, std::uint64_t significand, int exponent10, Value& out) {
    int c = peek();
    if (c == 'e' || c == 'E') return exponent(positive, significand, exponent10, out);
    return from_parts(positive, significand, exponent10, out);
  }

  // At the 'e'.
  bool exponent(bool positive, std::uint64_t significand, int starting, Value& out) {
    ++index_;
    bool positive_exponent = true;
    if (peek() == '+') {
      ++index_;
    } else if (peek() == '-') {
      ++index_;
      positive_exponent = false;
    }
    if (index_ == text_.size()) return error("EOF while parsing a value");
    char first = text_[index_++];
    if (!digit_at(static_cast<unsigned char>(first))) return error("invalid number");
    std::int32_t value = first - '0';
    while (digit_at(peek())) {
      ++index_;
      std::int32_t digit = text_[index_ - 1] - '0';
      constexpr std::int32_t max = INT32_MAX;
      if (value >= max / 10 && (value > max / 10 || digit > max % 10)) {
        // The exponent itself no longer fits 32 bits. 1e99999999999 is out of range, but a zero
        // significand or a negative exponent gives zero, and the remaining digits are then
        // consumed so that the value ends after them.
        if (significand != 0 && positive_exponent) return error("number out of range");
        while (digit_at(peek())) ++index_;
        return set_floating(positive ? 0.0 : -0.0, out);
      }
      value = value * 10 + digit;
    }
    // Added in 64 bits because the starting exponent and the written one can together pass the int
    // range; the clamp then makes the narrowing exact.
    std::int64_t total =
        positive_exponent ? std::int64_t{starting} + value : std::int64_t{starting} - value;
    total = std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX);
    return from_parts(positive, significand, static_cast<int>(total), out);
  }

  // Rounds once when the significand becomes a double and again at each scaling step. Another
  // conversion method could differ in the last digit, and so change the values callers see.
  bool from_parts(bool positive, std::uint64_t significand, int exponent10, Value& out) {
    const auto& powers = powers_of_ten();
    double f = static_cast<double>(significand);
    for (;;) {
      std::uint32_t magnitude = exponent10 < 0 ? 0u - static_cast<std::uint32_t>(exponent10)
                                               : static_cast<std::uint32_t>(exponent10);
      if (magnitude < powers.size()) {
        if (exponent10 >= 0) {
          f *= powers[magnitude];
          // The power can be in the table and the product still too large: 17e307 fits, 18e307
          // does not.
          if (std::isinf(f)) return error("number out of range");
        } else {
          f /= powers[magnitude];
        }
        break;
      }
      // Zero stays zero under any exponent, so 0e999 is accepted, and a value that has shrunk to
      // zero ends the loop.
      if (f == 0.0) break;
      if (exponent10 >= 0) return error("number out of range");
      // Exponents below -308 are applied in steps: 1e-320 is divided by 1e308, leaving exponent
      // -12, and then by 1e12. One division by 1e320 is impossible because a double cannot hold
      // it.
      f /= 1e308;
      exponent10 += 308;
    }
    return set_floating(positive ? f : -f, out);
  }
};

}  // namespace

Read<Value> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace qpos::json
