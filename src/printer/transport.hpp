#pragma once
// Delivery of ESC/POS bytes to the printer, and the byte sequences that
// follow a rendered document.
#include <string_view>

#include "common/result.hpp"
#include "printer/printer.hpp"

namespace qpos::printer {

inline constexpr std::string_view kFeed = "\x0a\x0a\x0a";
inline constexpr std::string_view kCut{"\x1d\x56\x42\x00", 4};
inline constexpr std::string_view kDrawerPulse{"\x1b\x70\x00\x19\xfa", 5};

// Over TCP (first resolved address only, 3 s to look the name up, 3 s to
// connect, 5 s per send), to a device path (written from its start) or
// appended to a file. A path gets the same bounds: 3 s for a pipe to find its
// reader, 5 s for each write to find room, then "Can't write to {path}: the
// printer took nothing for 5 seconds".
Result<void> send_to_printer(const Connection& connection, std::string_view bytes);

}  // namespace qpos::printer
