#pragma once
// The receipt document as ESC/POS bytes. Every width and length counts
// Unicode code points, never bytes or display columns.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "printer/printer.hpp"

namespace qpos::printer {

// The document alone: initialise, then each node. Callers add their tail.
// Expects a width accepted by check_receipt_width.
std::string render_receipt(std::span<const Node> nodes, std::uint64_t width);

// Greedy word wrap; a word longer than the width stands alone on its line.
std::vector<std::string> wrap_text(std::string_view text, std::uint64_t width);

// Code points in valid UTF-8 text.
std::size_t char_count(std::string_view text);

// A rule line and column padding are as long as the width, so a hand-edited
// width must not reach the renderer unbounded.
inline constexpr std::uint64_t kMaxReceiptWidth = 1000;
Result<void> check_receipt_width(std::uint64_t width);

}  // namespace qpos::printer
