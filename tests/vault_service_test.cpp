/*
 * Drives the vault service through its JSON commands and checks both its answers and what ends up
 * on disk. A vault is opened with initialize, a client is loaded or created in it, records are
 * stored and read under that client, and save writes the file; until then changes live in the
 * service's memory only. The fixture replaces the service over the same data folder to play a
 * restart, so a record that survives must have come from the file. Refusals are mostly compared by
 * their full text, so rewording a message in the service breaks tests here.
 */
#include "services/vault/vault_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "service_call.hpp"
#include "services/vault/vault_key.hpp"
#include "test_support.hpp"

namespace {

using qpos::Json;
using qpos::Result;
using qpos::services::vault::hash_vault_password;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(const qpos::services::vault::VaultKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : key) {
    // High half first, so the byte 0x5c becomes "5c" and the text can be compared with sha256sum
    // output.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

// Record values travel as arrays of byte numbers, so "key-1" becomes [107,101,121,45,49]. Reading
// the text as unsigned char keeps bytes above 127 positive; the service refuses numbers outside
// u8.
Json utf8(const std::string& text) {
  Json bytes = Json::array();
  for (const unsigned char c : text) bytes.push_back(c);
  return bytes;
}

// One vault service, used as the page uses it: one call at a time, each
// answered from the service's own thread.
class VaultServiceTest : public ::testing::Test {
 protected:
  VaultServiceTest() { restart(); }

  // A new service starts with no vault initialized, so records not saved before this call are gone
  // and initialize has to come first again.
  void restart() { service_ = qpos::services::vault::make_vault_service(hash_vault_password); }

  Result<Json> call(const std::string& command, Json args) {
    return qpos::testing::call_service(service_, command, std::move(args));
  }

  Json ok(const std::string& command, Json args) {
    auto result = call(command, std::move(args));
    // The error is read only when the check fails, because gtest evaluates the streamed message in
    // the failing branch alone.
    EXPECT_TRUE(result) << command << ": " << result.error().text;
    return result ? *result : Json();
  }

  std::string refused(const std::string& command, Json args) {
    auto result = call(command, std::move(args));
    EXPECT_FALSE(result) << command << " answered " << result->dump();
    // An unexpected success gives "" here, so a caller comparing with a real message fails as
    // well.
    return result ? "" : result.error().text;
  }

  // The page's credential opening: load the client, create it when missing.
  void open(const std::string& password) {
    ok("initialize", {{"path", vault_path()}, {"password", password}});
    // Loading comes first because create_client refuses a client that already exists, as it does
    // after a restart over a saved file.
    if (!call("load_client", {{"path", vault_path()}, {"client", "device-credentials"}})) {
      ok("create_client", {{"path", vault_path()}, {"client", "device-credentials"}});
    }
  }

  Json record_args(const std::string& key) const {
    return {{"path", vault_path()}, {"client", "device-credentials"}, {"key", key}};
  }

  // Needs open() first, since a record command for an unknown client is refused. A second put
  // under the same key replaces the first value.
  void put(const std::string& key, const std::string& text) {
    Json args = record_args(key);
    args["value"] = utf8(text);
    ok("save_store_record", args);
  }

  // A key that was not stored is still a successful answer, with null as its value.
  Json get(const std::string& key) { return ok("get_store_record", record_args(key)); }

  std::string vault_path() const { return (app_.app_dir() / "device-vault.vault").string(); }

  // Declared before service_, so the data folder is set up before the constructor makes the
  // service and is torn down after the service is destroyed.
  qpos::testing::ScopedAppData app_;
  qpos::services::Service service_;
};

// The same password must give the same key on every run, or a saved vault could not be opened
// again. The fixed digest pins the exact hash, so a change to the password hashing shows up here.
TEST(VaultKeyTest, IsSha256OfThePasswordAndThePepper) {
  EXPECT_EQ(qpos::services::vault::VaultKey().size(), 32u);
  EXPECT_NE(hash_vault_password(""), hash_vault_password("a"));
  EXPECT_NE(hash_vault_password("0f8c2a7e-1b2d-4c3e-9f00-a1b2c3d4e5f6"),
            hash_vault_password("0f8c2a7e-1b2d-4c3e-9f00-a1b2c3d4e5f7"));
  EXPECT_EQ(hash_vault_password("x"), hash_vault_password("x"));
  // Independent check: `printf '%s' 'device-1quorvanta-pos-vault-pepper-v1' | sha256sum`.
  EXPECT_EQ(hex(hash_vault_password("device-1")),
            "5c71188a34abac688caf496e3a4b8c0793e02574547cb5f09be5cd3c11c40181");
}

TEST_F(VaultServiceTest, AMissingFileIsAnEmptyVaultAndNothingIsWritten) {
  ok("initialize", {{"path", vault_path()}, {"password", "device-1"}});
  // The empty vault holds no client yet, so loading one is refused although initialize succeeded.
  EXPECT_NE(refused("load_client", {{"path", vault_path()}, {"client", "device-credentials"}}), "");
  ok("create_client", {{"path", vault_path()}, {"client", "device-credentials"}});
  EXPECT_EQ(get("apiKey"), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(vault_path()));
}

TEST_F(VaultServiceTest, AnswersFromItsOwnThreadInCallOrder) {
  std::promise<void> done;
  std::vector<std::thread::id> threads;
  std::vector<std::string> answers;
  const int calls = 20;
  for (int i = 0; i < calls; ++i) {
    // No vault was opened under these paths, so each call is refused with a text that carries its
    // own number. That number shows the order: answers[7] must name /nowhere/7.
    service_.handle(qpos::services::Call{"save", {{"path", "/nowhere/" + std::to_string(i)}}, {}},
                    [&, i](Result<Json> result) {
                      // The vectors need no lock: the callbacks run one after another on the
                      // service's thread, and the test's thread reads them only after the last
                      // callback has set the promise.
                      threads.push_back(std::this_thread::get_id());
                      answers.push_back(result ? "" : result.error().text);
                      if (i == calls - 1) done.set_value();
                    });
  }
  done.get_future().wait();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(answers[i], "vault /nowhere/" + std::to_string(i) + " is not initialized");
    EXPECT_NE(threads[i], std::this_thread::get_id());
  }
}

TEST_F(VaultServiceTest, RecordsSurviveASaveAndARestart) {
  std::filesystem::create_directories(app_.app_dir());
  open("device-1");
  put("apiKey", "key-1");
  put("apiSecret", "");
  put("serverUrl", "https://erp.example.com//");
  put("apiKey", "key-2");  // overwrites
  ok("save", {{"path", vault_path()}});
  const std::string file = read_bytes(vault_path());
  // Neither the record's value nor its key name may be readable in the stored bytes.
  EXPECT_EQ(file.find("key-2"), std::string::npos);
  EXPECT_EQ(file.find("apiKey"), std::string::npos);

  restart();
  open("device-1");
  EXPECT_EQ(get("apiKey"), utf8("key-2"));
  EXPECT_EQ(get("apiSecret"), Json::array());  // empty, not missing
  EXPECT_EQ(get("serverUrl"), utf8("https://erp.example.com//"));
  EXPECT_EQ(get("posProfile"), Json(nullptr));

  // A fresh nonce at every save: the same records never give the same file.
  ok("save", {{"path", vault_path()}});
  EXPECT_NE(read_bytes(vault_path()), file);
}

TEST_F(VaultServiceTest, UnsavedRecordsDoNotReachTheFile) {
  std::filesystem::create_directories(app_.app_dir());
  open("device-1");
  put("apiKey", "saved");
  ok("save", {{"path", vault_path()}});
  // Changes the copy in memory only, so after the restart the file still gives "saved".
  put("apiKey", "not saved");
  restart();
  open("device-1");
  EXPECT_EQ(get("apiKey"), utf8("saved"));
}

// Starts each test with a vault file holding one record, a copy of its bytes in saved_, and a
// fresh service that has not opened it yet.
class SavedVaultTest : public VaultServiceTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_.app_dir());
    open("device-1");
    put("apiKey", "key-1");
    ok("save", {{"path", vault_path()}});
    saved_ = read_bytes(vault_path());
    restart();
  }

  // Passes the password the file was saved with, so the refusal comes from the changed content.
  // The text is the same as for a wrong password, so a caller cannot tell the two cases apart.
  void expect_refused_and_untouched() {
    const std::string error =
        refused("initialize", {{"path", vault_path()}, {"password", "device-1"}});
    EXPECT_EQ(error, "unable to open the vault " + vault_path() +
                         ": wrong password, or the vault file is damaged");
  }

  std::string saved_;
};

TEST_F(SavedVaultTest, AWrongPasswordIsRefusedAndTheFileKept) {
  const std::string error =
      refused("initialize", {{"path", vault_path()}, {"password", "device-2"}});
  EXPECT_EQ(error, "unable to open the vault " + vault_path() +
                       ": wrong password, or the vault file is damaged");
  EXPECT_EQ(read_bytes(vault_path()), saved_);
  // A failed initialize leaves no vault open under the path, so later commands are refused rather
  // than working on an empty vault.
  EXPECT_EQ(refused("load_client", {{"path", vault_path()}, {"client", "device-credentials"}}),
            "vault " + vault_path() + " is not initialized");
}

TEST_F(SavedVaultTest, AnyAlteredOrMissingByteIsRefused) {
  // Damages the first byte, one near the start, the middle and the last; for a file of 100 bytes
  // these are 0, 10, 50 and 99. Each round starts from saved_, so the damage does not add up.
  for (const std::size_t at :
       {std::size_t{0}, std::size_t{10}, saved_.size() / 2, saved_.size() - 1}) {
    std::string damaged = saved_;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the service reads them.
    std::ofstream(vault_path(), std::ios::binary | std::ios::trunc) << damaged;
    SCOPED_TRACE(at);
    expect_refused_and_untouched();
    EXPECT_EQ(read_bytes(vault_path()), damaged);
  }
  std::ofstream(vault_path(), std::ios::binary | std::ios::trunc) << saved_.substr(0, 30);
  expect_refused_and_untouched();
  // An existing file of zero bytes is refused as damaged, unlike a missing file, which opens as an
  // empty vault.
  std::ofstream(vault_path(), std::ios::binary | std::ios::trunc) << "";
  expect_refused_and_untouched();
}

TEST_F(VaultServiceTest, KeepsVaultFilesInTheApplicationDataFolder) {
  qpos::testing::TempDir elsewhere;
  std::filesystem::create_directories(app_.app_dir());
  // The link's target does not exist, so a write that followed the link would create it outside
  // the folder; the checks on target.vault below would catch that.
  std::filesystem::create_symlink(elsewhere.path() / "target.vault", app_.app_dir() / "link.vault");
  const std::string outside[] = {
      (elsewhere.path() / "new-folder" / "device-vault.vault").string(),
      (app_.app_dir() / "sub" / "device-vault.vault").string(),
      (app_.app_dir() / ".." / "device-vault.vault").string(),
      (app_.app_dir() / "link.vault").string(),
      app_.app_dir().string(),
      "/etc/device-vault.vault",
  };
  for (const auto& path : outside) {
    EXPECT_EQ(refused("initialize", {{"path", path}, {"password", "device-1"}}),
              "invalid args `path` for command `initialize`: "
              "the vault file must be in the application-data folder")
        << path;
    // The refused initialize registered nothing, so save finds no open vault. Its text shows the
    // normalized path: /a/b/../v.vault is reported as /a/v.vault.
    EXPECT_EQ(
        refused("save", {{"path", path}}),
        "vault " + std::filesystem::path(path).lexically_normal().string() + " is not initialized");
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "new-folder"));
  EXPECT_FALSE(std::filesystem::exists(app_.app_dir() / "sub"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target.vault"));

  // A link put in the vault's place after it was opened is refused at the save.
  open("device-1");
  // open() wrote no file, so the name is still free and the link can be created. The earlier
  // initialize passed, which means save has to check the location again itself.
  std::filesystem::create_symlink(elsewhere.path() / "target.vault", vault_path());
  EXPECT_EQ(refused("save", {{"path", vault_path()}}),
            "invalid args `path` for command `save`: "
            "the vault file must be in the application-data folder");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target.vault"));
}

// A link on the way to the data folder is accepted, while a link in place of the vault file is
// not. The save must land in the real folder behind the link.
TEST_F(VaultServiceTest, AnApplicationDataFolderReachedThroughALinkStillHoldsTheVault) {
  qpos::testing::TempDir linked;
  std::filesystem::create_symlink(app_.config_home(), linked.path() / "config");
  ::setenv("XDG_CONFIG_HOME", (linked.path() / "config").c_str(), 1);
  const std::string path = (linked.path() / "config" / "com.quorvanta.pos" / "v.vault").string();
  ok("initialize", {{"path", path}, {"password", "device-1"}});
  ok("create_client", {{"path", path}, {"client", "c"}});
  ok("save", {{"path", path}});
  EXPECT_TRUE(std::filesystem::exists(app_.app_dir() / "v.vault"));
}

TEST_F(VaultServiceTest, RefusesMalformedCallsWithClearTexts) {
  ok("initialize", {{"path", vault_path()}, {"password", "device-1"}});
  ok("create_client", {{"path", vault_path()}, {"client", "c"}});
  // These arguments are changed step by step, with one thing wrong at a time, so each refusal can
  // be tied to a single field.
  Json args{{"path", vault_path()}, {"client", "c"}, {"key", "k"}};

  EXPECT_EQ(refused("initialize", {{"path", vault_path()}}),
            "invalid args `password` for command `initialize`: "
            "command initialize missing required key password");
  EXPECT_EQ(refused("initialize", {{"path", "device-vault.vault"}, {"password", "p"}}),
            "invalid args `path` for command `initialize`: the vault path must be absolute");
  EXPECT_EQ(refused("save_store_record", args),
            "invalid args `value` for command `save_store_record`: "
            "command save_store_record missing required key value");
  // 1 fits in a byte and 256 is the first number that does not, so the text must name 256.
  args["value"] = Json::array({1, 256});
  EXPECT_EQ(refused("save_store_record", args),
            "invalid args `value` for command `save_store_record`: "
            "invalid value: integer `256`, expected u8");
  args["value"] = "text";
  EXPECT_EQ(refused("save_store_record", args),
            "invalid args `value` for command `save_store_record`: "
            "invalid type: string \"text\", expected a sequence");
  args["value"] = Json::array({1});
  args["lifetime"] = {{"secs", 5}, {"nanos", 0}};
  EXPECT_EQ(refused("save_store_record", args),
            "invalid args `lifetime` for command `save_store_record`: "
            "records of this vault never expire");
  // A null lifetime counts as none given, so the same record is now accepted.
  args["lifetime"] = nullptr;
  ok("save_store_record", args);

  EXPECT_EQ(refused("create_client", {{"path", vault_path()}, {"client", "c"}}),
            "client c already exists in the vault");
  // A missing client is an error, whereas a missing key in an existing client answers null.
  EXPECT_EQ(refused("get_store_record", {{"path", vault_path()}, {"client", "d"}, {"key", "k"}}),
            "client d does not exist in the vault");
  EXPECT_EQ(refused("save_secret", args), "save_secret is not supported by this vault");
  EXPECT_EQ(refused("execute_procedure", args), "execute_procedure is not supported by this vault");
}

}  // namespace
