#include <sys/stat.h>

#include <mutex>

#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "platform/file_watch.hpp"
#include "printer/settings.hpp"

namespace qpos::printer {

namespace {

// What the last look at the settings file found, kept for as long as the
// watch says nothing has touched the file or its folder. The page asks for
// the settings on every screen that prints, and looking at the disk costs
// more than all the rest of such a call. Only what was read cleanly is
// kept: a file that could not be read is read again on the next call.
struct SettingsSeen {
  std::mutex lock;
  std::string folder;  // the application-data folder the settings were read from
  std::optional<platform::FileWatch> watch;
  std::optional<PrinterSettings> settings;
};

SettingsSeen& settings_seen() {
  static SettingsSeen seen;
  return seen;
}

// The settings in the file at `path`; none when there is no file.
Result<std::optional<PrinterSettings>> read_printer_settings_file(const std::string& path) {
  // Whatever keeps us from seeing the file (absent, no access) means no
  // printer has been set up.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<PrinterSettings>{};
  auto text = read_text_file(path);
  if (!text) return text.error();
  auto settings = deserialize_printer_settings(*text);
  if (!settings) return settings.error();
  return std::optional<PrinterSettings>(std::move(settings).value());
}

}  // namespace

Result<std::filesystem::path> printer_settings_path() {
  return platform::app_data_file(kPrinterSettingsFile);
}

Result<std::optional<PrinterSettings>> get_printer_settings() {
  auto dir = platform::app_data_dir_text();
  if (!dir) return dir.error();
  SettingsSeen& seen = settings_seen();
  const std::lock_guard hold(seen.lock);
  if (seen.watch && seen.folder == *dir && !seen.watch->changed()) return seen.settings;
  seen.watch.reset();
  // The folder is made when missing, as every load does. The watch starts
  // before the look, so a change made after the look is one it reports.
  if (auto made = platform::make_app_data_dir(*dir); !made) return made.error();
  auto watch = platform::FileWatch::start(*dir, std::string(kPrinterSettingsFile));
  auto loaded = read_printer_settings_file(*dir + '/' + std::string(kPrinterSettingsFile));
  if (loaded && watch) {
    seen.folder = std::move(*dir);
    seen.watch = std::move(watch);
    seen.settings = *loaded;
  }
  return loaded;
}

Result<void> save_printer_settings(const PrinterSettings& settings) {
  const std::string text = serialize_printer_settings_pretty(settings);
  auto path = printer_settings_path();
  if (!path) return path.error();
  // Replaced whole, so a failed write never leaves a cut-off file behind.
  return write_file_atomically(*path, text);
}

}  // namespace qpos::printer
