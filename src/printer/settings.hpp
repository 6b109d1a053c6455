#pragma once
// The printer settings file: printer_settings.json in the application-data
// folder, written in the pretty form and read back strictly.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "printer/printer.hpp"

namespace qpos::printer {

inline constexpr std::string_view kPrinterSettingsFile = "printer_settings.json";

// The application-data folder (created when missing) joined with the file name.
Result<std::filesystem::path> printer_settings_path();

// {"connection":{"kind":...},"width":48,"openDrawerOnSale":false}
std::string serialize_printer_settings(const PrinterSettings& settings);
// The same keys one a line, two spaces an indent level, no final newline.
std::string serialize_printer_settings_pretty(const PrinterSettings& settings);

// Reads the file text; refusals end with " at line L column C".
Result<PrinterSettings> deserialize_printer_settings(std::string_view text);

}  // namespace qpos::printer
