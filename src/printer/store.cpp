#include <sys/stat.h>

#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "printer/settings.hpp"

namespace qpos::printer {

Result<std::filesystem::path> printer_settings_path() {
  return platform::app_data_file(kPrinterSettingsFile);
}

Result<std::optional<PrinterSettings>> get_printer_settings() {
  // Every call looks for the file (no settings are kept in memory), so the
  // look-up is one stat() when the file is there: seeing it proves the folder
  // exists. Only when it is not seen is the folder made, as every load does.
  auto dir = platform::app_data_dir_text();
  if (!dir) return dir.error();
  const std::string path = *dir + '/' + std::string(kPrinterSettingsFile);
  // Whatever keeps us from seeing the file (absent, no access) means no
  // printer has been set up.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (auto made = platform::make_app_data_dir(*dir); !made) return made.error();
    return std::optional<PrinterSettings>{};
  }
  auto text = read_text_file(path);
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
