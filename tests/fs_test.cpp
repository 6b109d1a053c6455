#include "common/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  std::ofstream(path) << "{\"a\":\"\xff\"}";
  auto read = read_text_file(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text, "stream did not contain valid UTF-8");
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
  qpos::testing::TempDir dir;
  const auto path = dir.path() / "store.json";
  std::ofstream(path) << "a much longer earlier content";
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  EXPECT_EQ(*read_text_file(path), "{}");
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

}  // namespace
