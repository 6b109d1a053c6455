#include <sys/stat.h>

#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "printer/settings.hpp"

namespace qpos::printer {

Result<std::filesystem::path> printer_settings_path() {
  return platform::app_data_file(kPrinterSettingsFile);
}

Result<std::optional<PrinterSettings>> get_printer_settings() {
  auto path = printer_settings_path();
  if (!path) return path.error();
  // Whatever keeps us from seeing the file (absent, no access) means no
  // printer has been set up.
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return std::optional<PrinterSettings>{};
  auto text = read_text_file(*path);
  if (!text) return text.error();
  auto settings = deserialize_printer_settings(*text);
  if (!settings) return settings.error();
  return std::optional<PrinterSettings>(std::move(settings).value());
}

Result<void> save_printer_settings(const PrinterSettings& settings) {
  const std::string text = serialize_printer_settings_pretty(settings);
  auto path = printer_settings_path();
  if (!path) return path.error();
  // Replaced whole, so a failed write never leaves a cut-off file behind.
  return write_file_atomically(*path, text);
}

}  // namespace qpos::printer
