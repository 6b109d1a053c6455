#pragma once
// The receipt document as ESC/POS bytes. Every width and length counts
// Unicode code points, never bytes or display columns.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "printer/printer.hpp"

namespace qpos::printer {

// The document alone: initialise, then each node. Callers add their tail.
// Control characters other than LF are dropped from node texts. The width is
// bounded by the settings reader (kMaxReceiptWidth).
std::string render_receipt(std::span<const Node> nodes, std::uint64_t width);

// Greedy word wrap; a word longer than the width stands alone on its line.
std::vector<std::string> wrap_text(std::string_view text, std::uint64_t width);

// Code points in valid UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace qpos::printer
