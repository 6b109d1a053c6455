/*
 * Checks that a device id is made once, kept in a JSON file and read back from then on. When the
 * file is missing, the first call creates it; when it exists, its text is the answer, whatever
 * form the id has. A file that cannot be read or parsed gives an error and is left alone, so the
 * identity is not silently replaced. The last test covers the UUID formatting.
 */
#include "device/device_identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "common/fs.hpp"
#include "common/uuid.hpp"
#include "test_support.hpp"

namespace {

using qpos::device::get_or_create_device_id;
using qpos::testing::ScopedAppData;

// Each test gets its own app_, so the file is absent until a test or the call under test creates
// it.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return app_.app_dir() / "device_identity.json"; }

  // Writes exact bytes, including invalid ones, and creates the folder that an ofstream would not.
  void store(const std::string& content) const {
    std::filesystem::create_directories(app_.app_dir());
    std::ofstream(file(), std::ios::binary) << content;
  }

  std::string stored() const { return qpos::read_text_file(file()).value(); }

  ScopedAppData app_;
};

TEST_F(DeviceIdentityTest, FirstCallMakesTheFolderTheFileAndAVersion4Id) {
  ASSERT_FALSE(std::filesystem::exists(app_.app_dir()));
  auto id = get_or_create_device_id();
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(id->size(), 36u);
  // Index 14 follows eight digits, a dash, four digits and a dash, so it opens the third group,
  // where a UUID keeps its version.
  EXPECT_EQ((*id)[14], '4');
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

  const std::string content = stored();
  EXPECT_EQ(content, R"({"device_id":")" + *id + R"("})");
  // Fourteen characters before the id, 36 for the id and two after it make 52, so there is no
  // final newline.
  EXPECT_EQ(content.size(), 52u);

  // Later calls must read the file rather than make another id.
  for (int call = 0; call < 3; ++call) {
    auto again = get_or_create_device_id();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, *id);
  }
  EXPECT_EQ(stored(), content);
}

TEST_F(DeviceIdentityTest, RemovingTheFileMakesANewId) {
  auto first = get_or_create_device_id();
  ASSERT_TRUE(first);
  std::filesystem::remove(file());
  auto second = get_or_create_device_id();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
}

// A stored file and the id it must yield; the name becomes part of the test name.
struct StoredForm {
  const char* name;
  std::string content;
  std::string id;
};

class StoredFormsTest : public DeviceIdentityTest,
                        public ::testing::WithParamInterface<StoredForm> {};

TEST_P(StoredFormsTest, AnswersTheStoredTextUnchangedAndLeavesTheFile) {
  store(GetParam().content);
  auto id = get_or_create_device_id();
  ASSERT_TRUE(id) << id.error().text;
  // The id is not checked for UUID form, so an id that is not a UUID keeps working.
  EXPECT_EQ(*id, GetParam().id);
  EXPECT_EQ(stored(), GetParam().content);
}

// An empty id counts as present and is not replaced. The array form holds the id as its single
// element, and JSON whitespace around or inside the object is ignored.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredFormsTest,
    ::testing::Values(StoredForm{"NotAUuid", R"({"device_id":"ABC-till 7"})", "ABC-till 7"},
                      StoredForm{"Empty", R"({"device_id":""})", ""},
                      StoredForm{"OtherKeys", R"({"note":1,"device_id":"x1","more":[true]})", "x1"},
                      StoredForm{"Array", R"(["0f8c2a7e-1b2d-4c3e-9f00-a1b2c3d4e5f6"])",
                                 "0f8c2a7e-1b2d-4c3e-9f00-a1b2c3d4e5f6"},
                      StoredForm{"TrailingNewline", "{\"device_id\":\"id\"}\n", "id"},
                      StoredForm{"Blanks", " \t\r\n{ \"device_id\" : \"id\" } \r\n\t ", "id"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::string content;
  std::string error;
};

class RefusedFilesTest : public DeviceIdentityTest,
                         public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFilesTest, FailsEveryTimeAndNeverReplacesTheFile) {
  store(GetParam().content);
  // The second call shows that the first failure neither repaired the file nor left something
  // behind that changes the answer.
  for (int call = 0; call < 2; ++call) {
    auto id = get_or_create_device_id();
    ASSERT_FALSE(id) << *id;
    EXPECT_EQ(id.error().text, GetParam().error);
  }
  EXPECT_EQ(stored(), GetParam().content);
}

// Columns count from 1: the object in TrailingText is 18 characters long, so the stray x is at 19.
// A repeated key is reported at its closing quote, column 28, before its value is read.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFilesTest,
    ::testing::Values(
        Refusal{"EmptyFile", "", "EOF while parsing a value at line 1 column 0"},
        Refusal{"TrailingText", R"({"device_id":"id"}x)",
                "trailing characters at line 1 column 19"},
        Refusal{"MissingKey", R"({"id":"x"})", "missing field `device_id` at line 1 column 10"},
        Refusal{"NotAString", R"({"device_id":7})",
                "invalid type: integer `7`, expected a string at line 1 column 14"},
        Refusal{"KeyTwice", R"({"device_id":"a","device_id":"b"})",
                "duplicate field `device_id` at line 1 column 28"},
        Refusal{"WrongKind", R"("id")",
                "invalid type: string \"id\", expected struct DeviceIdentity at line 1 column 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceIdentityTest, FileSystemFailuresAnswerTheSystemText) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  auto id = get_or_create_device_id();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text, "Is a directory (os error 21)");

  // The folder is empty, so remove can delete it and make room for a real file of the same name.
  std::filesystem::remove(file());
  // The byte 0xFF cannot occur in UTF-8, and the error speaks of the encoding, not of a JSON
  // position.
  store("{\"device_id\":\"\xff\"}");
  id = get_or_create_device_id();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text, "stream did not contain valid UTF-8");
}

TEST_F(DeviceIdentityTest, UnresolvableFolderIsUnknownPath) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  // With a relative XDG_CONFIG_HOME and no HOME there is no base folder. HOME is restored before
  // the checks, as a failed ASSERT would leave the test early.
  auto id = get_or_create_device_id();
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text, "unknown path");
}

TEST(UuidTest, SetsTheVersionAndVariantBits) {
  // All ones and all zeros show both directions: bits that must be cleared and bits that must be
  // set. The version digit becomes 4 in both, and the top two variant bits become 10, turning ff
  // into bf and 00 into 80.
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(qpos::format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(qpos::format_uuid_v4({}), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
