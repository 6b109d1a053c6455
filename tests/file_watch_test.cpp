/*
 * Checks that a FileWatch notices changes to one named file and to its folder, ignores other
 * entries, and declines to start on a missing folder or where links are involved. A Scene gives a
 * fresh folder tree; the watch is started on it, the disk is altered and changed() is asked. Where
 * a change is expected, changed() is also asked beforehand, which shows that setting up the scene
 * was not itself counted.
 */
#include "platform/file_watch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/fs.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using qpos::platform::FileWatch;
using qpos::testing::TempDir;

// The watched name. It is also used for files above and below the watched folder, to show that the
// name alone is not enough.
constexpr const char* kName = "settings.json";

// A folder holding the watched file (and a neighbour), inside a temporary
// folder that also holds things outside the watched folder.
struct Scene {
  // Members are initialised in the order they are declared, so top must come before folder and
  // folder before file.
  TempDir top;
  fs::path folder = top.path() / "app";
  fs::path file = folder / kName;
  Scene() {
    fs::create_directories(folder);
    std::ofstream(file) << R"({"width":48})";
    std::ofstream(folder / "catalog.db") << "x";
  }
};

// Rewrites the file in place, or creates it. The temporary stream closes at the end of the
// statement, so the change is made before the next line runs.
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(FileWatch, SeesEveryChangeToTheFileAndItsFolder) {
  struct Case {
    const char* what;
    std::function<void(const Scene&)> change;
  };
  // `what` names the case in failure messages. The first change keeps the length at 12 bytes, so
  // comparing sizes alone would miss it.
  const Case cases[] = {
      {"rewritten in place, same size", [](const Scene& s) { write(s.file, R"({"width":32})"); }},
      {"replaced whole by the till's own writer",
       [](const Scene& s) { ASSERT_TRUE(qpos::write_file_atomically(s.file, "{}").ok()); }},
      {"removed", [](const Scene& s) { fs::remove(s.file); }},
      {"renamed away", [](const Scene& s) { fs::rename(s.file, s.folder / "old.json"); }},
      {"its permissions changed",
       [](const Scene& s) { fs::permissions(s.file, fs::perms::owner_read); }},
      {"changed through another name for it",
       [](const Scene& s) {
         // A hard link is a second name for the same file, so this write changes the watched
         // content without going through the watched folder.
         fs::create_hard_link(s.file, s.top.path() / "elsewhere.json");
         write(s.top.path() / "elsewhere.json", R"({"width":32})");
       }},
      {"folder removed", [](const Scene& s) { fs::remove_all(s.folder); }},
      {"folder renamed", [](const Scene& s) { fs::rename(s.folder, s.top.path() / "moved"); }},
      {"folder's permissions changed",
       [](const Scene& s) { fs::permissions(s.folder, fs::perms::owner_all); }},
  };
  // Every case gets its own Scene, as several of them remove or move the file or the folder.
  for (const Case& c : cases) {
    Scene scene;
    auto watch = FileWatch::start(scene.folder.string(), kName);
    ASSERT_TRUE(watch) << c.what;
    EXPECT_FALSE(watch->changed()) << c.what;
    c.change(scene);
    EXPECT_TRUE(watch->changed()) << c.what;
    // Asking must not use the news up: a second call still answers true.
    EXPECT_TRUE(watch->changed()) << c.what << ": stays changed";
  }
}

TEST(FileWatch, SeesTheFileAppear) {
  const std::function<void(const fs::path&)> ways[] = {
      [](const fs::path& file) { write(file, "{}"); },
      [](const fs::path& file) { ASSERT_TRUE(qpos::write_file_atomically(file, "{}").ok()); },
      [](const fs::path& file) {
        // Written under another name first, so the file appears by a rename alone and is never
        // opened for writing under the watched name.
        write(file.parent_path() / "new.json", "{}");
        fs::rename(file.parent_path() / "new.json", file);
      },
  };
  for (const auto& appear : ways) {
    Scene scene;
    // Removed before the watch starts, since a removal afterwards would count as a change itself.
    fs::remove(scene.file);
    auto watch = FileWatch::start(scene.folder.string(), kName);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->changed());
    appear(scene.file);
    EXPECT_TRUE(watch->changed());
  }
}

TEST(FileWatch, OtherFilesInTheFolderDoNotCount) {
  Scene scene;
  auto watch = FileWatch::start(scene.folder.string(), kName);
  ASSERT_TRUE(watch);
  write(scene.folder / "catalog.db", "more");
  // Begins with the watched name, so comparing only the start of a name would take it for the
  // watched file.
  write(scene.folder / "settings.json.bak", "{}");
  fs::rename(scene.folder / "settings.json.bak", scene.folder / "other.json");
  fs::remove(scene.folder / "other.json");
  fs::create_directories(scene.folder / "webview" / "data");
  // The same name one folder down and, on the next line, one folder up.
  write(scene.folder / "webview" / kName, "{}");
  write(scene.top.path() / kName, "{}");
  EXPECT_FALSE(watch->changed());
}

TEST(FileWatch, RefusesWhatItCannotWatchWhole) {
  Scene scene;
  EXPECT_FALSE(FileWatch::start((scene.top.path() / "missing").string(), kName));

  // A link's target can change where the watch does not look.
  fs::create_directory_symlink(scene.folder, scene.top.path() / "linked");
  EXPECT_FALSE(FileWatch::start((scene.top.path() / "linked").string(), kName));
  // The file moves out and a link takes its name. Its content still reads the same, yet the watch
  // must refuse.
  fs::rename(scene.file, scene.top.path() / "target.json");
  fs::create_symlink(scene.top.path() / "target.json", scene.file);
  EXPECT_FALSE(FileWatch::start(scene.folder.string(), kName));
  // The link itself remains. A check that followed it would see a missing file, which the watch
  // otherwise accepts, as SeesTheFileAppear shows.
  fs::remove(scene.top.path() / "target.json");
  EXPECT_FALSE(FileWatch::start(scene.folder.string(), kName)) << "a dangling link";
}

}  // namespace
