/*
 * Checks reading text files, replacing files atomically and clearing away temporaries that writers
 * left behind, using real files in temporary folders. The clean-up test plants files of chosen
 * ages, keeps one locked, and compares the names reported as removed with the names still in the
 * folder. Age, lock, name and kind of entry each spare at least one file there, so a change to one
 * rule shows up as a different list.
 */
#include "common/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using qpos::read_text_file;
using qpos::write_file_atomically;

TEST(ReadTextFile, MissingFileGivesTheSystemTextAndNumber) {
  auto read = read_text_file("/nonexistent/surely/not/here.json");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text, "No such file or directory (os error 2)");
}

TEST(ReadTextFile, RefusesInvalidUtf8) {
  qpos::testing::TempDir dir;
  const auto path = dir.path() / "bad.json";
  // The byte FF occurs nowhere in valid UTF-8, so the whole text is refused although the rest is
  // plain ASCII.
  std::ofstream(path) << "{\"a\":\"\xff\"}";
  auto read = read_text_file(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text, "stream did not contain valid UTF-8");
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
  qpos::testing::TempDir dir;
  const auto path = dir.path() / "store.json";
  // Longer than the new content, so writing over it without cutting it short would leave a tail
  // after `{}`.
  std::ofstream(path) << "a much longer earlier content";
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  EXPECT_EQ(*read_text_file(path), "{}");
  // Counts entries instead of looking for a name, so a temporary left under any name is noticed.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, MissingFolderIsAnError) {
  auto written = write_file_atomically("/nonexistent/dir/file.json", "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().text, "No such file or directory (os error 2)");
}

// A file last changed `age` ago.
void plant(const std::filesystem::path& path, std::chrono::seconds age) {
  std::ofstream(path) << "half-written";
  // The times are set after the write, which would otherwise bring the modification time back to
  // the present. Access and modification time get the same value, in whole seconds.
  const timespec now{::time(nullptr) - age.count(), 0};
  const timespec times[2] = {now, now};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Lists direct entries only, folders and links included. Sorted because directory_iterator gives
// no fixed order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RemoveStaleTemporaries, TakesOnlyOldUnlockedFilesOfOurNaming) {
  using namespace std::chrono_literals;
  qpos::testing::TempDir dir;
  qpos::testing::TempDir elsewhere;
  const auto& folder = dir.path();
  // Judges the name alone, so the folder and the link planted below pass it too and have to be
  // spared for what they are.
  const auto ours = [](std::string_view name) { return name.starts_with("ours-"); };

  plant(folder / "ours-abandoned", 1h);
  plant(folder / "ours-just-made", 0s);  // its writer may not have locked it yet
  plant(folder / "ours-being-written", 1h);
  // The file is old and its name matches, so the lock alone protects it. The descriptor stays open
  // because closing it ends the lock.
  const int writer = ::open((folder / "ours-being-written").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  qpos::lock_temporary(writer);
  plant(folder / "someone-elses", 1h);
  std::filesystem::create_directory(folder / "ours-folder");
  plant(folder / "ours-folder" / "ours-inside", 1h);
  plant(elsewhere.path() / "target", 1h);
  // The target is an old file outside the folder, so following the link would make it look ready
  // for removal.
  std::filesystem::create_symlink(elsewhere.path() / "target", folder / "ours-link");

  const auto removed = qpos::remove_stale_temporaries(folder, ours);
  ::close(writer);

  EXPECT_EQ(removed, std::vector<std::string>{"ours-abandoned"});
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"ours-being-written", "ours-folder", "ours-just-made",
                                      "ours-link", "someone-elses"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "ours-folder" / "ours-inside"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "target"));

  // Once its writer is gone, the old one is abandoned too.
  EXPECT_EQ(qpos::remove_stale_temporaries(folder, ours),
            std::vector<std::string>{"ours-being-written"});
  // A folder that does not exist gives an empty list, not a failure.
  EXPECT_TRUE(qpos::remove_stale_temporaries("/nonexistent/folder", ours).empty());
}

TEST(RemoveStaleTemporaries, KnowsTheAtomicWritersNaming) {
  // The form is a dot, the file's name, a dot, a number and `.tmp`, so `..json.17.tmp` belongs to
  // a file called `.json`. The largest number here, 4294967295, is the most an unsigned 32-bit
  // value holds.
  for (const char* name : {".cashier_auth.json.4093211.tmp", ".device-vault.vault.0.tmp",
                           ".printer_settings.json.4294967295.tmp", "..json.17.tmp"}) {
    EXPECT_TRUE(qpos::is_atomic_write_temporary(name)) << name;
  }
  // `..123.tmp` has nothing between its first two dots, so no file name is left. 42949672950 has
  // one digit too many, and `12a` and `-1` are not plain numbers.
  for (const char* name :
       {"cashier_auth.json", "cashier_auth.json.123.tmp", ".cashier_auth.json.tmp",
        ".cashier_auth.json.12a.tmp", ".cashier_auth.json.42949672950.tmp", "..123.tmp", ".123.tmp",
        ".cashier_auth.json.123.tmp~", "catalog.db-wal", ".x.-1.tmp"}) {
    EXPECT_FALSE(qpos::is_atomic_write_temporary(name)) << name;
  }
}

}  // namespace
