/*
 * Covers how printer settings are written as JSON, stored in the application-data folder and read
 * back. The store functions take no path, so each store test creates a `ScopedAppData` before its
 * first call and keeps it until the last. Files are written by hand or saved through the store,
 * then loaded and compared with an expected value or error text. The longest test changes the file
 * or its folder between loads and expects the next load to follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "printer/settings.hpp"
#include "test_support.hpp"

namespace qpos::printer {
namespace {

using qpos::testing::ScopedAppData;

const PrinterSettings kNetworkSettings{NetworkConnection{"192.168.1.100", 9100}, 48, true};

// Two-space indent, nine lines and no line end after the last brace; the position tests below
// count on these lines.
const char* const kNetworkFile =
    "{\n"
    "  \"connection\": {\n"
    "    \"kind\": \"network\",\n"
    "    \"host\": \"192.168.1.100\",\n"
    "    \"port\": 9100\n"
    "  },\n"
    "  \"width\": 48,\n"
    "  \"openDrawerOnSale\": true\n"
    "}";

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_settings_file(const ScopedAppData& app, const std::string& text) {
  // The folder does not exist until something makes it, and opening the file would not create it.
  std::filesystem::create_directories(app.app_dir());
  // The stream is a temporary that closes at the end of this statement, so the bytes are written
  // before a load follows. An existing file is rewritten in place, not replaced.
  std::ofstream(app.app_dir() / "printer_settings.json", std::ios::binary) << text;
}

Result<std::optional<PrinterSettings>> load_file(const ScopedAppData& app,
                                                 const std::string& text) {
  write_settings_file(app, text);
  return get_printer_settings();
}

// Compares the written forms, which carry connection, width and drawer flag, so the connection
// types need no comparison of their own.
bool same(const PrinterSettings& a, const PrinterSettings& b) {
  return serialize_printer_settings(a) == serialize_printer_settings(b);
}

TEST(SettingsWriters, CompactForm) {
  EXPECT_EQ(serialize_printer_settings(kNetworkSettings),
            R"({"connection":{"kind":"network","host":"192.168.1.100","port":9100},)"
            R"("width":48,"openDrawerOnSale":true})");
  EXPECT_EQ(serialize_printer_settings({DeviceConnection{"/dev/usb/lp0"}, 32, false}),
            R"({"connection":{"kind":"device","path":"/dev/usb/lp0"},"width":32,)"
            R"("openDrawerOnSale":false})");
  // The writers leave the width limit to the reader: 2^64 - 1 is written in full, though a load
  // would refuse it. Backslash and quotes are escaped while the accented letter stays as UTF-8; it
  // stands outside the raw literals because those do not translate its escape.
  EXPECT_EQ(
      to_json(PrinterSettings{FileConnection{"C:\\r\u00e9\"s\".txt"}, 18446744073709551615ull})
          .dump(),
      R"({"connection":{"kind":"file","path":"C:\\r)"
      "\u00e9"
      R"(\"s\".txt"},"width":18446744073709551615,"openDrawerOnSale":false})");
}

TEST(SettingsWriters, PrettyFormByteForByte) {
  EXPECT_EQ(serialize_printer_settings_pretty(kNetworkSettings), kNetworkFile);
}

TEST(SettingsStore, NoFileMeansNoPrinter) {
  ScopedAppData app;
  auto loaded = get_printer_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;
  EXPECT_FALSE(loaded->has_value());
  // The folder is made on reads too.
  EXPECT_TRUE(std::filesystem::is_directory(app.app_dir()));

  // And made again when something removed it while the till ran.
  std::filesystem::remove_all(app.app_dir());
  auto again = get_printer_settings();
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_FALSE(again->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(app.app_dir()));
}

// Settings read once are kept between calls, so each way the file or its
// folder can change is shown to reach the next call.
TEST(SettingsStore, EveryChangeReachesTheNextCall) {
  namespace fs = std::filesystem;
  const PrinterSettings lpt1{DeviceConnection{"LPT1"}, 32, false};
  const PrinterSettings lpt2{DeviceConnection{"LPT2"}, 32, false};
  using Step = std::function<void(const ScopedAppData&)>;
  const auto file = [](const ScopedAppData& app) {
    return app.app_dir() / "printer_settings.json";
  };
  // Makes the folder but no file, so the loads before the change find no printer.
  const Step none = [](const ScopedAppData& app) { fs::create_directories(app.app_dir()); };
  const Step network = [](const ScopedAppData& app) { write_settings_file(app, kNetworkFile); };
  const Step device = [&](const ScopedAppData& app) {
    write_settings_file(app, serialize_printer_settings_pretty(lpt1));
  };
  // `before` sets the scene, two loads follow, then `change` acts and one more load must give
  // `after`. An empty `after` stands for no printer.
  struct Case {
    const char* what;
    Step before;
    Step change;
    std::optional<PrinterSettings> after;
  };
  const Case cases[] = {
      {"the file appears", none, network, kNetworkSettings},
      {"another program replaces it whole", device,
       [&](const ScopedAppData& app) {
         // Written under another name and then renamed, so the path gets a different file in one
         // step.
         const fs::path written = app.app_dir() / "incoming.json";
         std::ofstream(written) << kNetworkFile;
         fs::rename(written, file(app));
       },
       kNetworkSettings},
      // Same size and, likely, the same second: a look at size and time alone would miss it.
      {"it is rewritten in place", device,
       [&](const ScopedAppData& app) {
         write_settings_file(app, serialize_printer_settings_pretty(lpt2));
       },
       lpt2},
      {"the till saves new settings", none,
       [&](const ScopedAppData&) { ASSERT_TRUE(save_printer_settings(lpt2).ok()); }, lpt2},
      {"the file is removed", network, [&](const ScopedAppData& app) { fs::remove(file(app)); },
       std::nullopt},
      {"the folder is removed", network,
       [](const ScopedAppData& app) { fs::remove_all(app.app_dir()); }, std::nullopt},
      {"the folder is replaced", none,
       [&](const ScopedAppData& app) {
         // The old folder lives on under another name, still empty. Following that folder instead
         // of its path would miss the new file.
         fs::rename(app.app_dir(), app.config_home() / "old");
         write_settings_file(app, kNetworkFile);
       },
       kNetworkSettings},
      {"the file is a link whose target changes", none,
       [&](const ScopedAppData& app) {
         // The target lies outside the application folder, so rewriting it changes neither the
         // link nor that folder. The load in between is the first to read through the link; the
         // earlier ones found no file.
         const fs::path target = app.config_home() / "target.json";
         std::ofstream(target) << kNetworkFile;
         fs::create_symlink(target, file(app));
         ASSERT_TRUE(get_printer_settings().ok());
         std::ofstream(target) << serialize_printer_settings_pretty(lpt2);
       },
       lpt2},
  };
  for (const Case& c : cases) {
    ScopedAppData app;
    c.before(app);
    // The first call has to read the file and the second may use what was kept, so the change
    // meets settings already in hand.
    for (int call = 0; call < 2; ++call) ASSERT_TRUE(get_printer_settings().ok()) << c.what;
    c.change(app);
    auto loaded = get_printer_settings();
    ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.error().text;
    ASSERT_EQ(loaded->has_value(), c.after.has_value()) << c.what;
    if (c.after) {
      EXPECT_TRUE(same(**loaded, *c.after)) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(app.app_dir())) << c.what << ": the folder is there after a call";
  }
}

TEST(SettingsStore, AFileThatCouldNotBeReadIsReadAgain) {
  ScopedAppData app;
  ASSERT_FALSE(load_file(app, "{").ok());
  // Nothing was written in between, so the failure has to repeat and not turn into an empty or
  // older answer.
  ASSERT_FALSE(get_printer_settings().ok());
  auto fixed = load_file(app, kNetworkFile);
  ASSERT_TRUE(fixed.ok()) << fixed.error().text;
  ASSERT_TRUE(fixed->has_value());
  EXPECT_TRUE(same(**fixed, kNetworkSettings));
}

TEST(SettingsStore, EmptyFileIsAParseError) {
  ScopedAppData app;
  // An empty file is an error, unlike a missing one, which means no printer.
  auto loaded = load_file(app, "");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text, "EOF while parsing a value at line 1 column 0");
}

TEST(SettingsStore, MissingKeysTakeDefaults) {
  ScopedAppData app;
  auto loaded = load_file(app, R"({"connection":{"kind":"device","path":"LPT1"}})");
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(same(**loaded, {DeviceConnection{"LPT1"}, 48, false}));
}

TEST(SettingsStore, ReadsTheArrayForm) {
  ScopedAppData app;
  auto loaded = load_file(app, R"([{"kind":"file","path":"receipt-test.txt"}, 32])");
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(same(**loaded, {FileConnection{"receipt-test.txt"}, 32, false}));
}

TEST(SettingsStore, RefusalsCarryTheirPosition) {
  ScopedAppData app;
  auto trailing = load_file(app, std::string(kNetworkFile) + "\nx");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().text, "trailing characters at line 10 column 1");

  // A bad field inside the connection is reported past its own place: 70000 ends at column 27, but
  // the error names 29, the last brace. The width in the next case is reported at its own last
  // digit, column 14.
  auto bad_port = load_file(
      app, "{\"connection\": {\"kind\": \"network\",\n \"host\": \"h\", \"port\": 70000}}");
  ASSERT_FALSE(bad_port.ok());
  EXPECT_EQ(bad_port.error().text,
            "invalid value: integer `70000`, expected u16 at line 2 column 29");

  std::string wide_file = kNetworkFile;
  // The first "48" in the text is the width; neither host nor port contains it.
  wide_file.replace(wide_file.find("48"), 2, "256");
  auto too_wide = load_file(app, wide_file);
  ASSERT_FALSE(too_wide.ok());
  EXPECT_EQ(too_wide.error().text,
            "invalid value: integer `256`, expected a width of at most 255 characters at line 7 "
            "column 14");

  auto not_utf8 = load_file(app, "{\"connection\": \"\xff\"}");
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().text, "stream did not contain valid UTF-8");
}

TEST(SettingsStore, SaveCreatesTheFolderAndWritesThePrettyForm) {
  ScopedAppData app;
  ASSERT_FALSE(std::filesystem::exists(app.app_dir()));
  ASSERT_TRUE(save_printer_settings(kNetworkSettings).ok());
  const auto path = app.app_dir() / "printer_settings.json";
  EXPECT_EQ(file_text(path), kNetworkFile);
  // Readable by the till's own user only.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto loaded = get_printer_settings();
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(same(**loaded, kNetworkSettings));
}

TEST(SettingsStore, SaveDropsUnknownKeysAndLeavesNoTemporaryFile) {
  ScopedAppData app;
  // One unknown key sits inside the connection and one at the top level. Loading ignores both, so
  // the settings saved afterwards no longer carry them.
  write_settings_file(app,
                      R"({"connection":{"kind":"device","path":"LPT1","speed":9},"colour":"red"})");
  auto loaded = get_printer_settings();
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  ASSERT_TRUE(save_printer_settings(**loaded).ok());
  const std::string saved = file_text(app.app_dir() / "printer_settings.json");
  EXPECT_EQ(saved.find("speed"), std::string::npos);
  EXPECT_EQ(saved.find("colour"), std::string::npos);
  EXPECT_EQ(saved.front(), '{');
  EXPECT_EQ(saved.back(), '}');
  // A temporary file left behind by the save would make this two.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(app.app_dir()))
    ++files;
  EXPECT_EQ(files, 1u);
}

TEST(SettingsStore, FolderThatCannotBeMadeFailsEveryCommand) {
  ScopedAppData app;
  // A file where the application-data folder should be.
  std::ofstream(app.app_dir()) << "x";
  auto loaded = get_printer_settings();
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().text, "");
  auto saved = save_printer_settings(kNetworkSettings);
  ASSERT_FALSE(saved.ok());
  // Load and save both stop at the folder, hence the same text, and the file standing in its place
  // keeps its content.
  EXPECT_EQ(saved.error().text, loaded.error().text);
  EXPECT_EQ(file_text(app.app_dir()), "x");
}

}  // namespace
}  // namespace qpos::printer
