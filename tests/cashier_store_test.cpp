/*
 * Runs the cashier PIN store against a real JSON file, then the PIN hash strings and Base64 coding
 * beneath it. The four store commands are free functions that share state through that file alone,
 * so each test sets up the file, calls commands and looks at the answers or the bytes left behind.
 * A command that cannot read the file must answer an error and leave it as it was. Hash checks
 * compare against the argon2 command-line tool where it is installed, and against fixed strings
 * otherwise.
 */
#include "cashiers/cashier_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "cashiers/pin_hash.hpp"
#include "common/base64.hpp"
#include "common/fs.hpp"
#include "test_support.hpp"

namespace {

using namespace qpos::cashiers;
using qpos::Json;
using qpos::testing::ScopedAppData;

// Fills the fields a test does not care about with fixed values, so a listing can be predicted
// from the name: "a" is displayed as "Name of a". The name is used twice and therefore copied,
// while the role and PIN are moved.
NewCashierPin cashier(std::string name, std::string pin, std::string pos_role = "Cashier") {
  return NewCashierPin{name,          "Name of " + name, "Sales User", std::move(pos_role),
                       "Main Outlet", std::move(pin)};
}

// GoogleTest builds a new fixture object for each test, so app_ is made afresh and tests do not
// see each other's store. The helpers go straight to the file, past the commands, so a test can
// plant content the commands would not write.
class CashierStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return app_.app_dir() / "cashier_auth.json"; }
  bool file_exists() const { return std::filesystem::exists(file()); }
  // Needs the file to exist, as value() is taken without a check; tests call it after a command or
  // store() has written.
  std::string stored() const { return qpos::read_text_file(file()).value(); }
  // The folder comes first because an ofstream does not create one. Binary mode keeps line ends as
  // given, and the temporary stream closes at the end of its statement, so the next command sees
  // the full content.
  void store(const std::string& content) const {
    std::filesystem::create_directories(app_.app_dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  Json stored_json() const { return Json::parse(stored()); }

  std::vector<std::string> listed_names() const {
    auto list = list_local_cashiers();
    // EXPECT rather than ASSERT, since the fatal macros return without a value and this function
    // has one to return.
    EXPECT_TRUE(list) << list.error().text;
    std::vector<std::string> names;
    for (const Json& entry : *list) names.push_back(entry["cashier_record_name"]);
    return names;
  }

  // A fatal failure here leaves this helper, not the test that called it.
  static void set(const NewCashierPin& request) {
    auto set = set_cashier_pin(request);
    ASSERT_TRUE(set) << set.error().text;
  }

  // Tells two outcomes apart: an error from the store fails the test, while a PIN that does not
  // match, or an unknown cashier, just gives false.
  static bool verifies(const std::string& name, const std::string& pin) {
    auto verified = verify_cashier_pin(name, pin);
    EXPECT_TRUE(verified) << verified.error().text;
    return verified && *verified;
  }

  ScopedAppData app_;
};

TEST_F(CashierStoreTest, WithoutAFileTheStoreIsEmptyAndStaysUnwritten) {
  auto list = list_local_cashiers();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, Json::array());
  // An unknown cashier is an answer of false, not an error, and asking must not create the file.
  EXPECT_FALSE(verifies("anyone", "1234"));
  EXPECT_FALSE(file_exists());
}

TEST_F(CashierStoreTest, SyncWithoutAFileWritesAnEmptyStore) {
  // Unlike the reading commands, a sync writes even when there was no file. The roster name c1 is
  // not stored, because a roster entry brings no PIN.
  ASSERT_TRUE(sync_cashier_roster({{"c1", "One", "Cashier"}}));
  EXPECT_EQ(stored(), "{\n  \"cashiers\": []\n}");
}

TEST_F(CashierStoreTest, WritesThePrettyFormByteForByte) {
  set(NewCashierPin{"CASH-0001", "Zoë Ndlovu", "Sales User", "Manager", "Main Outlet", "1234"});
  // The salt is random, so the hash cannot be written into the expected text and is taken from the
  // file instead.
  const std::string hash = stored_json()["cashiers"][0]["pin_hash"];
  // Fixes the key order, the two-space indent, the missing final newline and that "ë" is written
  // as itself rather than as an escape.
  EXPECT_EQ(stored(),
            "{\n"
            "  \"cashiers\": [\n"
            "    {\n"
            "      \"cashier_record_name\": \"CASH-0001\",\n"
            "      \"display_name\": \"Zoë Ndlovu\",\n"
            "      \"role\": \"Sales User\",\n"
            "      \"pos_role\": \"Manager\",\n"
            "      \"pos_profile\": \"Main Outlet\",\n"
            "      \"pin_hash\": \"" +
                hash +
                "\"\n"
                "    }\n"
                "  ]\n"
                "}");
  // The prefix checked next has 31 characters. The other 66 fit a 16-byte salt in 22 Base64
  // characters, a "$" and a 32-byte hash in 43.
  EXPECT_EQ(hash.size(), 97u);
  EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(stored().find("1234"), std::string::npos);
}

TEST_F(CashierStoreTest, SettingAPinAppendsOrReplacesAndMovesTheCashierLast) {
  set(cashier("a", "1111"));
  set(cashier("b", "2222"));
  set(cashier("c", "3333"));
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"a", "b", "c"}));

  set(cashier("a", "9999", "Manager"));
  // Replacing takes the old record out and puts the new one at the end, so a, b, c becomes b, c,
  // a.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(verifies("a", "9999"));
  EXPECT_FALSE(verifies("a", "1111"));
  EXPECT_TRUE(verifies("b", "2222"));

  auto list = list_local_cashiers();
  ASSERT_TRUE(list);
  // The listing leaves out pos_profile and pin_hash, so callers that show cashiers do not receive
  // the hash.
  EXPECT_EQ((*list)[2], (Json{{"cashier_record_name", "a"},
                              {"display_name", "Name of a"},
                              {"role", "Sales User"},
                              {"pos_role", "Manager"}}));
}

TEST_F(CashierStoreTest, TheSamePinTwiceGetsAFreshSaltEachTime) {
  set(cashier("a", "4321"));
  const std::string first = stored_json()["cashiers"][0]["pin_hash"];
  EXPECT_TRUE(verifies("a", "4321"));
  set(cashier("a", "4321"));
  const std::string second = stored_json()["cashiers"][0]["pin_hash"];
  // Equal PINs must not give equal hashes. Verifying still works because the salt is read back
  // from the stored string.
  EXPECT_NE(first, second);
  EXPECT_TRUE(verifies("a", "4321"));
}

TEST_F(CashierStoreTest, PinsAndNamesCompareExactly) {
  set(cashier("Cash-B", "123456"));
  EXPECT_TRUE(verifies("Cash-B", "123456"));
  // No case folding and no trimming of names. A PIN that is one digit short or one digit long
  // fails as well.
  EXPECT_FALSE(verifies("cash-b", "123456"));
  EXPECT_FALSE(verifies("Cash-B ", "123456"));
  EXPECT_FALSE(verifies("Cash-B", "12345"));
  EXPECT_FALSE(verifies("Cash-B", "1234567"));
}

TEST_F(CashierStoreTest, APinThatIsNotFourToSixDigitsIsRefusedAndNothingStored) {
  // Arabic-Indic and full-width digits are not ASCII digits.
  const std::vector<std::string> refused_pins{"",
                                              "123",
                                              "1234567",
                                              "12a4",
                                              "12 34",
                                              " 1234",
                                              "1234\n",
                                              "\u0661\u0662\u0663\u0664",
                                              "\uff11"
                                              "234",
                                              std::string("12\0"
                                                          "4",
                                                          4)};
  // Length alone would not catch several of these. The full-width digit takes three bytes, so that
  // text is six bytes long, within 4 to 6, and the NUL text has exactly four characters. The
  // digits have to be checked one by one.
  for (const std::string& pin : refused_pins) {
    auto refused = set_cashier_pin(cashier("a", pin));
    ASSERT_FALSE(refused) << pin;
    EXPECT_EQ(refused.error().text, "A PIN has 4 to 6 digits.");
  }
  // The PIN is checked before anything is written, so a refusal does not even leave an empty
  // store.
  EXPECT_FALSE(file_exists());

  set(cashier("a", "0000"));
  const std::string before = stored();
  // A refused change keeps the earlier record working, down to the same bytes in the file.
  EXPECT_FALSE(set_cashier_pin(cashier("a", "12345x")));
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(verifies("a", "0000"));
  set(cashier("b", "00000"));
  // PINs are text, not numbers: "0000" and "00000" are different PINs and leading zeros count.
  EXPECT_TRUE(verifies("b", "00000"));
}

// Records made before PINs were checked keep verifying as they always did.
TEST_F(CashierStoreTest, ExistingRecordsWithAnyPinStillVerify) {
  // These PINs break the 4 to 6 digit rule, so they are hashed directly and planted in the file.
  // The rule belongs to setting a PIN; verifying must not apply it.
  for (const std::string pin : {"", "12", "letters and spaces", "12345678"}) {
    auto hash = hash_pin(pin);
    ASSERT_TRUE(hash) << hash.error().text;
    // Six plain strings make a JSON array, so this record is in the positional form: record name,
    // display name, role, pos_role, pos_profile, hash.
    store(Json{{"cashiers", {{"a", "A", "Sales User", "Cashier", "Main", *hash}}}}.dump());
    EXPECT_TRUE(verifies("a", pin)) << pin;
    EXPECT_FALSE(verifies("a", pin + "0")) << pin;
  }
}

TEST_F(CashierStoreTest, RosterSyncRenamesDropsAndNeverAdds) {
  set(cashier("a", "1111"));
  set(cashier("b", "2222"));
  set(cashier("c", "3333"));
  const Json before = stored_json();

  // Covers four cases at once: c is renamed, x has no stored record and is ignored, a appears
  // twice, and b is absent and so loses its record.
  ASSERT_TRUE(sync_cashier_roster({{"c", "Cee Renamed", "Manager"},
                                   {"x", "Unknown", "Cashier"},
                                   {"a", "First A", "Cashier"},
                                   {"a", "Second A", "Manager"}}));
  const Json after = stored_json();
  ASSERT_EQ(after["cashiers"].size(), 2u);
  // Stored order stays; the first roster entry of a name wins.
  EXPECT_EQ(after["cashiers"][0]["cashier_record_name"], "a");
  EXPECT_EQ(after["cashiers"][0]["display_name"], "First A");
  EXPECT_EQ(after["cashiers"][0]["pos_role"], "Cashier");
  EXPECT_EQ(after["cashiers"][1]["display_name"], "Cee Renamed");
  EXPECT_EQ(after["cashiers"][1]["pos_role"], "Manager");
  // The roster carries no values for these fields, so they must come through unchanged. Record c
  // moves from index 2 to index 1 because b is gone.
  for (const char* kept : {"role", "pos_profile", "pin_hash"}) {
    EXPECT_EQ(after["cashiers"][1][kept], before["cashiers"][2][kept]) << kept;
  }
  EXPECT_TRUE(verifies("c", "3333"));
  EXPECT_FALSE(verifies("b", "2222"));

  // An empty roster is taken at its word and removes every cashier.
  ASSERT_TRUE(sync_cashier_roster({}));
  EXPECT_EQ(stored(), "{\n  \"cashiers\": []\n}");
}

TEST_F(CashierStoreTest, ReadsArrayFormsUnknownKeysAndTheDefaultPosRole) {
  // The first record is positional and the second is keyed. The second has no pos_role, which
  // reads as "Cashier", and unknown keys are accepted at both levels.
  store(R"({"extra": 1, "cashiers": [
    ["a", "Ann", "Sales User", "Manager", "Main", "$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ$AAAAAAAAAAAAAA"],
    {"cashier_record_name": "b", "display_name": "Bo", "role": "Sales User",
     "pos_profile": "Main", "pin_hash": "$argon2id$v=19$m=8,t=1,p=1$c29tZXNhbHQ$AAAAAAAAAAAAAA",
     "note": "hand edited"}
  ]})");
  auto list = list_local_cashiers();
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ(*list, Json::parse(R"([
    {"cashier_record_name": "a", "display_name": "Ann", "role": "Sales User", "pos_role": "Manager"},
    {"cashier_record_name": "b", "display_name": "Bo", "role": "Sales User", "pos_role": "Cashier"}
  ])"));

  ASSERT_TRUE(sync_cashier_roster({{"a", "Ann", "Manager"}, {"b", "Bo", "Cashier"}}));
  const Json written = stored_json();
  EXPECT_EQ(written["cashiers"][1]["pos_role"], "Cashier");
  // Unknown keys are tolerated on reading but not carried along: the sync writes back just the
  // fields it knows, so a hand-made note is lost.
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_FALSE(written["cashiers"][1].contains("note"));
}

// One damaged file and the single error text that all four commands must give for it. The name
// becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct BrokenStore {
  const char* name;
  std::string content;
  std::string error;
};

class BrokenStoreTest : public CashierStoreTest,
                        public ::testing::WithParamInterface<BrokenStore> {};

TEST_P(BrokenStoreTest, EveryCommandFailsAndTheFileStaysAsItIs) {
  store(GetParam().content);
  auto list = list_local_cashiers();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text, GetParam().error);
  auto verified = verify_cashier_pin("a", "1234");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text, GetParam().error);
  // The PIN is valid, so the error can come from the file alone. Setting has to read the old store
  // before it writes, or it would wipe the other cashiers.
  auto set = set_cashier_pin(cashier("a", "1234"));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text, GetParam().error);
  // With an intact file this call would write an empty store; here it must stop at the read.
  auto synced = sync_cashier_roster({});
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text, GetParam().error);
  EXPECT_EQ(stored(), GetParam().content);
}

// Positions count from 1 and point at the character where the fault became certain. A missing
// field shows at the closing brace, column 84 for the missing hash, and a repeated key at its
// closing quote, column 27. The MissingHash record also lacks pos_role, but that one has a
// default, so the error names pin_hash.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStoreTest,
    ::testing::Values(
        BrokenStore{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        BrokenStore{"NoCashiers", "{}", "missing field `cashiers` at line 1 column 2"},
        BrokenStore{"MissingHash",
                    "{\"cashiers\": [\n  {\"cashier_record_name\": \"a\", \"display_name\": \"A\","
                    " \"role\": \"r\", \"pos_profile\": \"p\"}\n]}",
                    "missing field `pin_hash` at line 2 column 84"},
        BrokenStore{"NotAText", R"({"cashiers": [["a", "A", 5, "Cashier", "p", "h"]]})",
                    "invalid type: integer `5`, expected a string at line 1 column 26"},
        BrokenStore{"KeyTwice", R"({"cashiers": [], "cashiers": []})",
                    "duplicate field `cashiers` at line 1 column 27"},
        BrokenStore{"Trailing", "{\"cashiers\": []}\n,", "trailing characters at line 2 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The error text each of the four commands answers, in the order set,
// verify, list, sync.
std::vector<std::string> command_errors() {
  // Goes on after a failure and notes "ok" for a success, so the result has four entries whatever
  // happens and can be compared in one step.
  std::vector<std::string> errors;
  auto set = set_cashier_pin(cashier("a", "1234"));
  errors.push_back(set ? "ok" : set.error().text);
  auto verified = verify_cashier_pin("a", "1234");
  errors.push_back(verified ? "ok" : verified.error().text);
  auto list = list_local_cashiers();
  errors.push_back(list ? "ok" : list.error().text);
  auto synced = sync_cashier_roster({});
  errors.push_back(synced ? "ok" : synced.error().text);
  return errors;
}

TEST_F(CashierStoreTest, FileSystemFailuresAnswerTheSystemText) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  // Error 21 is EISDIR on Linux; its system text is passed on as it is.
  EXPECT_EQ(command_errors(), std::vector<std::string>(4, "Is a directory (os error 21)"));
  EXPECT_TRUE(std::filesystem::is_directory(file()));

  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  const char* home = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may not outlive the change to HOME.
  const std::string saved_home = home ? home : "";
  ::unsetenv("HOME");
  // A relative XDG_CONFIG_HOME does not count under the XDG rules, and without HOME there is no
  // fallback, so no folder can be worked out. HOME is put back before the texts are compared.
  const std::vector<std::string> errors = command_errors();
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(errors, std::vector<std::string>(4, "unknown path"));
}

TEST_F(CashierStoreTest, AStoredHashThatIsNotAPhcStringIsAnError) {
  // A damaged hash is reported as an error, so it cannot be mistaken for a wrong PIN, which gives
  // false.
  store(R"({"cashiers": [["a", "A", "r", "Cashier", "p", "plain-text-pin"]]})");
  auto verified = verify_cashier_pin("a", "1234");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text, "invalid PHC string: does not start with \"$\"");
}

// --- PHC strings ----------------------------------------------------------

// Runs Debian's argon2 tool; empty when it is not installed.
std::string argon2_tool(const std::string& pin, const std::string& options) {
  // The printf form sends no newline, which would otherwise be hashed as part of the PIN. The
  // option -e prints just the encoded string. The PIN sits between single quotes in a shell
  // command, so it must not contain one.
  const std::string command =
      "printf '%s' '" + pin + "' | argon2 somesalt1234 " + options + " -e 2>/dev/null";
  // Owning the pipe through pclose closes it and reaps the shell on every return.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // If the tool is missing the shell still starts, so popen succeeds and the output is simply
  // empty; callers test for that.
  return out;
}

// One set of argon2 options, passed to the tool as they stand.
struct ToolVector {
  const char* name;
  std::string options;
};

class Argon2ToolTest : public ::testing::TestWithParam<ToolVector> {};

TEST_P(Argon2ToolTest, HashesMadeByTheArgon2ToolVerify) {
  const std::string phc = argon2_tool("2468", GetParam().options);
  if (phc.empty()) GTEST_SKIP() << "argon2 command-line tool not installed";
  auto right = verify_pin("2468", phc);
  ASSERT_TRUE(right) << right.error().text << " for " << phc;
  EXPECT_TRUE(*right) << phc;
  // One digit off must be a plain false: the string itself is valid, so an error would be wrong.
  auto wrong = verify_pin("2469", phc);
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(*wrong) << phc;
}

// Here -t is passes, -k memory in KiB, -p lanes and -l the hash length in bytes. The tool takes
// versions as 10 and 13, hexadecimal for 16 and 19. Lengths 10 and 64 are the shortest and longest
// hashes the parser accepts.
INSTANTIATE_TEST_SUITE_P(
    Variants, Argon2ToolTest,
    ::testing::Values(ToolVector{"StoreParameters", "-id -t 2 -k 19456 -p 1 -l 32"},
                      ToolVector{"Argon2iVersion16", "-i -t 3 -k 4096 -p 2 -l 16 -v 10"},
                      ToolVector{"Argon2iVersion19", "-i -t 4 -k 1024 -p 1 -l 32 -v 13"},
                      ToolVector{"Argon2idVersion16", "-id -t 1 -k 8192 -p 1 -l 32 -v 10"},
                      ToolVector{"Argon2idFourLanes", "-id -t 5 -k 2048 -p 4 -l 24 -v 13"},
                      ToolVector{"Argon2dLongHash", "-d -t 1 -k 256 -p 1 -l 64"},
                      ToolVector{"ShortestHash", "-id -t 1 -k 64 -p 1 -l 10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinHashTest, OurHashHasTheToolsLayoutForTheSameParameters) {
  const std::string tool = argon2_tool("1234", "-id -t 2 -k 19456 -p 1 -l 32");
  if (tool.empty()) GTEST_SKIP() << "argon2 command-line tool not installed";
  auto ours = hash_pin("1234");
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->size(), 97u);
  // Cuts off salt and hash. The inner search finds the "$" before the hash, the outer one starts
  // just left of it and finds the "$" before the salt, which leaves
  // "$argon2id$v=19$m=19456,t=2,p=1".
  const auto prefix = [](const std::string& phc) {
    return phc.substr(0, phc.rfind('$', phc.rfind('$') - 1));
  };
  EXPECT_EQ(prefix(*ours), prefix(tool));
  // The tool runs with a fixed salt, so its whole output can be predicted; ours has a random salt
  // and can be compared in its prefix only.
  EXPECT_EQ(tool,
            "$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHQxMjM0$"
            "B5Mu390qTrQJCQxkhX444lRzFjENEoOcha1Os6uHOEw");
}

TEST(PinHashTest, VerificationFollowsTheStringsOwnParameters) {
  // argon2id, m=19456, t=2, p=1, salt "somesalt1234", PIN "1234" (argon2 tool).
  const std::string salt_and_hash = "$c29tZXNhbHQxMjM0$B5Mu390qTrQJCQxkhX444lRzFjENEoOcha1Os6uHOEw";
  struct Case {
    std::string phc;
    bool verifies;
  };
  // The hash belongs to argon2id, version 19, m=19456, t=2, p=1, so a string matches only if it
  // comes to those values. Unsupported or incomplete settings, such as scrypt, an extra keyid or
  // no hash at all, answer false as well.
  const std::vector<Case> cases{
      {"$argon2id$v=19$m=19456,t=2,p=1" + salt_and_hash, true},
      {"$argon2id$m=19456,t=2,p=1" + salt_and_hash, true},       // version 19 by default
      {"$argon2id$v=19$t=2,p=1,m=19456" + salt_and_hash, true},  // any parameter order
      {"$argon2i$v=19$m=19456,t=2,p=1" + salt_and_hash, false},
      {"$argon2id$v=16$m=19456,t=2,p=1" + salt_and_hash, false},
      {"$argon2id$v=18$m=19456,t=2,p=1" + salt_and_hash, false},
      {"$argon2id$v=19$m=19456,t=3,p=1" + salt_and_hash, false},
      {"$argon2id$v=19$m=19456,t=2" + salt_and_hash, false},
      {"$argon2id$v=19$m=19456,t=2,p=1,keyid=abc" + salt_and_hash, false},
      {"$argon2id$v=19$m=1,t=2,p=1" + salt_and_hash, false},  // below the minimum memory
      {"$argon2id$v=19$m=x,t=2,p=1" + salt_and_hash, false},
      {"$scrypt$v=19$m=19456,t=2,p=1" + salt_and_hash, false},
      {"$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHQxMjM0", false},  // no hash
      {"$argon2id$v=19$m=19456,t=2,p=1", false},                   // no salt
  };
  for (const Case& c : cases) {
    auto verified = verify_pin("1234", c.phc);
    // These strings are well formed, so an error here would mean the parser had refused one for
    // its values rather than its form.
    ASSERT_TRUE(verified) << c.phc << ": " << verified.error().text;
    EXPECT_EQ(*verified, c.verifies) << c.phc;
  }
}

TEST(PinHashTest, MalformedStringsAreRefusedWithADescription) {
  // Base64 carries 6 bits a character: 12 characters make 9 bytes, one too few, 14 make the
  // minimum of 10, and 88 make 66, past the limit of 64. A lone "$" fails on the empty algorithm
  // name.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "does not start with \"$\""},
      {"$", "algorithm name is not valid"},
      {"$Argon2id$v=19", "algorithm name is not valid"},
      {"$argon2id$v=x$m=1", "version is not a decimal number"},
      {"$argon2id$m=1,m=2$c29tZXNhbHQ$AAAAAAAAAAAAAA", "parameter m given twice"},
      {"$argon2id$m=1,t$c29tZXNhbHQ$AAAAAAAAAAAAAA", "parameter without a value"},
      {"$argon2id$m=1,T=2$c29tZXNhbHQ$AAAAAAAAAAAAAA", "parameter name is not valid"},
      {"$argon2id$m=1$c29tZXNhbHQ!$AAAAAAAAAAAAAA", "salt is not valid Base64"},
      {"$argon2id$m=1$$AAAAAAAAAAAAAA", "salt is not valid Base64"},
      {"$argon2id$m=1$c29tZXNhbHQ$AAAAAAAAAAAA", "hash is shorter than 10 bytes"},
      {"$argon2id$m=1$c29tZXNhbHQ$" + std::string(88, 'A'), "hash is longer than 64 bytes"},
      {"$argon2id$m=1$c29tZXNhbHQ$AAAAAAAAAAAAAA=", "hash is not valid Base64"},
      {"$argon2id$m=1$c29tZXNhbHQ$AAAAAAAAAAAAAA$x", "unexpected segment after the hash"},
  };
  for (const auto& [phc, why] : cases) {
    auto parsed = parse_phc_string(phc);
    ASSERT_FALSE(parsed) << phc;
    EXPECT_EQ(parsed.error().text, "invalid PHC string: " + why) << phc;
  }
}

TEST(Base64Test, RoundTripsAndRefusesNonCanonicalText) {
  // Five bytes are 40 bits and need seven characters, which carry 42. The two spare bits must be
  // zero, and the padded form adds one "=" to reach eight.
  const std::vector<std::uint8_t> bytes{'f', 'o', 'o', 'b', 'a'};
  EXPECT_EQ(qpos::base64_encode(bytes, qpos::Padding::without), "Zm9vYmE");
  EXPECT_EQ(qpos::base64_encode(bytes, qpos::Padding::with), "Zm9vYmE=");
  EXPECT_EQ(qpos::base64_decode("Zm9vYmE", qpos::Padding::without), bytes);
  EXPECT_EQ(qpos::base64_decode("Zm9vYmE=", qpos::Padding::with), bytes);
  // "F" differs from "E" in the lowest bit, one of the two spare ones. Accepting it would let two
  // texts stand for the same bytes.
  EXPECT_FALSE(qpos::base64_decode("Zm9vYmF", qpos::Padding::without));  // stray low bits
  // Five characters leave one over after a group of four, and its 6 bits cannot hold a byte.
  EXPECT_FALSE(qpos::base64_decode("Zm9vY", qpos::Padding::without));
  EXPECT_FALSE(qpos::base64_decode("Zm9vYmE", qpos::Padding::with));
}

}  // namespace
