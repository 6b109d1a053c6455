#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "endless_answer_server.hpp"
#include "loopback_http_server.hpp"
#include "service_call.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/semver.hpp"
#include "services/updater/updater_service.hpp"
#include "test_support.hpp"

using namespace qpos;
using namespace qpos::services;
using namespace qpos::services::updater;
using qpos::testing::call_service;
using qpos::testing::CannedResponse;
using qpos::testing::EndlessAnswerServer;
using qpos::testing::LoopbackHttpServer;
using qpos::testing::ReceivedRequest;
using qpos::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so the comparisons with expected content
// fail instead of throwing. Binary mode keeps the package bytes as they are.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so the file is closed and its bytes are written out by the end of the
// statement. The minisign command and the service can read it straight afterwards.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string base64(std::string_view bytes) {
  // Every group of three bytes, the last one padded, becomes four characters, and EVP_EncodeBlock
  // adds a terminating NUL that needs one byte more. For 22 bytes that is 4 * 8 + 1 = 33.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so this cuts it off the string.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Quotes a path for the shell commands below. A path holding a single quote would end the quoting
// early, so file and key names here must not contain one.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A minisign key pair made by Debian's minisign tool, without a password.
struct SigningKey {
  explicit SigningKey(const fs::path& dir, const std::string& name)
      : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    // The -W option and the empty standard input keep the tool from waiting for a password, which
    // would hang the test run.
    const std::string command =
        "minisign -G -W -p " + quoted(pub) + " -s " + quoted(sec) + " </dev/null >/dev/null 2>&1";
    // A constructor cannot use the ASSERT macros because they return from the function. A failed
    // command is therefore recorded here and the test goes on without key files.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The whole public key file, comment line included, is encoded once more; this is the form that
  // parse_public_key and the pubkey_base64 setting take.
  std::string pubkey_base64() const { return base64(read_file(pub)); }

  // Base64 of the .minisig file for `file`; `legacy` signs the raw bytes.
  // The trusted comment names `version` as a release's signature does;
  // none leaves minisign's own comment, which names no version.
  std::string sign(const fs::path& file, bool legacy,
                   std::optional<std::string> version = "0.1.19") const {
    // Each form has a file name of its own, but signing the same file again in the same form uses
    // the same path, even with the other key. Callers keep the returned text, not the path.
    const fs::path sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    // The text stands in single quotes within the shell command, so a version must not contain
    // one. The default 0.1.19 is one step above the current version in Updater::config().
    const std::string comment =
        version ? " -t 'timestamp:1765000000 file:quorvanta-pos version:" + *version + "'" : "";
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                quoted(sec) + " -m " + quoted(file) + " -x " + quoted(sig) +
                                comment + " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base64(read_file(sig));
  }
  fs::path pub, sec;
};

// Holds what the signature tests need: a release key, a second key that the tests never configure
// as trusted, and a package written to disk for the tool to sign. The same bytes stay in memory
// for verification.
class Minisign : public ::testing::Test {
 protected:
  // The package is 22 leading bytes and 5000 filler bytes, 5022 in all. The first literal is split
  // after \x7f because the E that follows is a hex digit and would be read as part of the escape.
  Minisign() : key(dir.path(), "release"), other(dir.path(), "other") {
    package = std::string(
                  "\x7f"
                  "ELF new till program\n",
                  22) +
              std::string(5000, '\x01');
    file = dir.path() / "quorvanta-pos";
    write_file(file, package);
  }
  // Declared before the keys because their constructors write into this folder, and so also
  // removed only after they are gone.
  TempDir dir;
  SigningKey key, other;
  std::string package;
  fs::path file;
};

TEST_F(Minisign, BothSignatureFormsVerify) {
  const auto pub = parse_public_key(key.pubkey_base64());
  ASSERT_TRUE(pub) << pub.error().text;
  // The prehashed and the legacy form must both be accepted under the same public key, without the
  // caller saying which one it passes.
  for (bool legacy : {false, true}) {
    const auto result = verify_minisign(package, key.sign(file, legacy), *pub);
    EXPECT_TRUE(result) << (legacy ? "legacy: " : "prehashed: ") << result.error().text;
  }
}

TEST_F(Minisign, AlteredTruncatedOrForeignPackagesAreRefused) {
  const auto pub = parse_public_key(key.pubkey_base64());
  ASSERT_TRUE(pub);
  for (bool legacy : {false, true}) {
    const std::string signature = key.sign(file, legacy);
    std::string altered = package;
    // Byte 100 lies in the filler after the 22 leading bytes, so 0x01 becomes 0x00 and the length
    // stays the same. The next check drops one byte instead, leaving 5021.
    altered[100] ^= 0x01;
    EXPECT_EQ(verify_minisign(altered, signature, *pub).error().text,
              "the update's signature does not match its content");
    EXPECT_EQ(verify_minisign(package.substr(0, package.size() - 1), signature, *pub).error().text,
              "the update's signature does not match its content");
  }
  // The content is unchanged and the signature is genuine, so only the key differs. The refusal
  // must say so instead of reporting a content mismatch.
  const auto foreign = verify_minisign(package, other.sign(file, false), *pub);
  ASSERT_FALSE(foreign);
  // rfind with position 0 can match only at the start, so it gives 0 for a text with this prefix
  // and npos otherwise. The key id after the prefix differs from run to run because the keys are
  // new each time.
  EXPECT_EQ(foreign.error().text.rfind("the update was signed with another key (key id ", 0), 0u);
}

TEST(MinisignVersion, TheTrustedCommentMustNameTheVersionAsAWordOfItsOwn) {
  struct Case {
    const char* comment;
    const char* version;
    bool names;
  };
  // A match has to be a whole word between spaces, tabs or the ends of the comment. So
  // version:0.1.190 does not name 0.1.19, although it contains that text, and neither does a word
  // that merely ends in version:0.1.19.
  const Case cases[] = {
      {"version:0.1.19", "0.1.19", true},
      {"timestamp:1765000000\tfile:quorvanta-pos\tversion:0.1.19", "0.1.19", true},
      {"timestamp:1765000000 version:0.1.19 file:x", "0.1.19", true},
      {"timestamp:1765000000\tfile:quorvanta-pos\thashed", "0.1.19", false},
      {"version:0.1.1", "0.1.19", false},
      {"version:0.1.190", "0.1.19", false},
      {"version:0.1.19-rc.1", "0.1.19", false},
      {"file:version:0.1.19", "0.1.19", false},
      {"version: 0.1.19", "0.1.19", false},
      {"", "0.1.19", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trusted_comment_names_version(c.comment, c.version), c.names) << c.comment;
  }
}

TEST_F(Minisign, MalformedSignaturesAndAlteredTrustedCommentAreRefused) {
  const auto pub = parse_public_key(key.pubkey_base64());
  ASSERT_TRUE(pub);
  // Undoes the outer base64 to reach the text of the signature file, so that a single line of it
  // can be changed before it is encoded again.
  const std::string sig_file = *base64_decode(key.sign(file, false));
  std::string tampered = sig_file;
  // The replacement has the same length and leaves the package's own signature untouched. The
  // refusal can therefore come only from the second signature, the one that covers the trusted
  // comment.
  tampered.replace(tampered.find("timestamp:"), 10, "timestamq:");
  EXPECT_EQ(verify_minisign(package, base64(tampered), *pub).error().text,
            "the update's trusted comment does not match its signature");
  EXPECT_FALSE(verify_minisign(package, "", *pub));
  EXPECT_FALSE(verify_minisign(package, "not base64!", *pub));
  EXPECT_FALSE(verify_minisign(package, base64(sig_file.substr(0, sig_file.size() / 2)), *pub));
  // The outer base64 and the two-line layout are in order here, so the refusal has to come from
  // the key line itself.
  EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\nRWQAAA==\n")));
}

TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The pairs cover numeric rather than textual order (9 before 10), a pre-release below its
  // release, fewer identifiers below more, numeric identifiers below words, ignored build metadata
  // and an accepted leading v.
  const Case cases[] = {
      {"0.1.18", "0.1.19", -1},
      {"0.1.18", "0.1.18", 0},
      {"0.2.0", "0.1.18", 1},
      {"0.1.9", "0.1.10", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
      {"1.0.0-1", "1.0.0-alpha", -1},
      {"1.0.0+build.7", "1.0.0", 0},
      {"v0.1.19", "0.1.18", 1},
  };
  for (const auto& c : cases) {
    const auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const int order = compare_semver(*a, *b);
    // Only the sign of the comparison counts, so it is reduced to -1, 0 or 1 first: a result of 5
    // gives 1 - 0 = 1.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
  }
  // Refused are missing or non-numeric parts, a leading zero as in 01, and empty pre-release
  // identifiers, whether after the dash or between two dots.
  for (const char* bad : {"", "0.1", "0.1.x", "01.1.1", "1.2.3-", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

// The release feed and the package host, both on one loopback server.
class Updater : public Minisign {
 protected:
  Updater()
      : server([this](const ReceivedRequest& r) { return answer(r); }),
        installed(dir.path() / "installed" / "quorvanta-pos") {
    // The program gets a subfolder of its own, apart from the keys, package and signatures.
    // Counting the entries there then shows whether an update left a temporary file behind.
    fs::create_directories(installed.parent_path());
    write_file(installed, "old program");
    ::chmod(installed.c_str(), 0755);
  }

  CannedResponse answer(const ReceivedRequest& request) {
    // The handler and the test body use the same fields, so each answer is copied out under the
    // lock. Any target other than /package gets the feed, whatever its path or query.
    std::lock_guard lock(mutex);
    if (request.target == "/package") return CannedResponse{200, "OK", {}, served_package};
    return feed;
  }

  void serve_manifest(Json manifest) {
    std::lock_guard lock(mutex);
    feed = CannedResponse{200, "OK", {{"Content-Type", "application/json"}}, manifest.dump()};
  }

  // The signature is passed through unchecked, so tests can put in a placeholder where
  // verification is never reached. The windows entry uses the reserved .invalid domain, which does
  // not resolve, so picking the wrong entry could not end in a successful download.
  Json platform_manifest(const std::string& version, const std::string& signature) {
    return Json{
        {"version", version},
        {"notes", "Faster checkout"},
        {"pub_date", "2025-03-07T09:05:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", "https://example.invalid/x.exe"}, {"signature", "x"}}},
          {"linux-x86_64", {{"url", server.url("/package")}, {"signature", signature}}}}}};
  }

  // Settings for a till at 0.1.18 whose package entry is linux-x86_64. The target is fixed so that
  // the tests do not depend on the machine's architecture; tests that need other limits or keys
  // change the returned copy.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoint = server.url("/api/method/quorvanta_erp.api.releases.latest_json?platform=Windows");
    c.pubkey_base64 = key.pubkey_base64();
    c.current_version = "0.1.18";
    c.executable = installed;
    c.allow_plain_http_for_tests = true;
    c.target = "linux-x86_64";
    return c;
  }

  // The server's handler uses the mutex and the two fields after it, so all three are declared
  // before the server: they exist when it starts and are destroyed only after it.
  std::mutex mutex;
  // Until a test serves a manifest, the feed answers that there is no content, which check treats
  // as no update.
  CannedResponse feed{204, "No Content", {}, ""};
  std::string served_package;
  LoopbackHttpServer server;
  fs::path installed;
};

TEST_F(Updater, NoContentOrNoNewerVersionMeansNoUpdate) {
  const Service updater = make_updater_service(config());
  auto none = call_service(updater, "check");
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_TRUE(none->is_null());
  // Equal, older and pre-release versions all give null. 0.1.18-rc.1 counts as older because a
  // pre-release sorts below its release. The dummy signature does no harm, since check does not
  // verify it.
  for (const char* version : {"0.1.18", "0.1.17", "0.1.18-rc.1"}) {
    serve_manifest(platform_manifest(version, "sig"));
    auto same = call_service(updater, "check");
    ASSERT_TRUE(same) << same.error().text;
    EXPECT_TRUE(same->is_null()) << version;
  }
  ASSERT_FALSE(server.requests().empty());
  // The endpoint must be requested with its path and query unchanged.
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target,
            "/api/method/quorvanta_erp.api.releases.latest_json?platform=Windows");
}

TEST_F(Updater, AReleaseThatIsNotNewerNeedsNoEntryForThisTill) {
  const Service updater = make_updater_service(config());
  struct Case {
    const char* version;
    bool newer;
  };
  // The manifest has only a windows entry. For 0.1.18 and 0.1.2 the answer is still null, so the
  // version is compared before the platform entry is looked up; 0.1.19 is newer and gets the
  // error. As text 0.1.2 would sort after 0.1.18, so this also needs numeric comparison.
  for (const Case c : {Case{"0.1.18", false}, Case{"0.1.2", false}, Case{"0.1.19", true}}) {
    serve_manifest(Json{
        {"version", c.version},
        {"platforms",
         {{"windows-x86_64", {{"url", "https://example.invalid/x.exe"}, {"signature", "x"}}}}}});
    auto checked = call_service(updater, "check");
    if (c.newer) {
      ASSERT_FALSE(checked) << c.version;
      EXPECT_EQ(checked.error().text, "the update manifest has no entry for platform linux-x86_64");
    } else {
      ASSERT_TRUE(checked) << c.version << ": " << checked.error().text;
      EXPECT_TRUE(checked->is_null()) << c.version;
    }
  }
}

TEST(UpdaterTarget, NamesTheArchitectureTheProgramWasBuiltFor) {
  // uname reports the kernel's machine, which can differ from what the program was built for, as
  // with a 32-bit build on a 64-bit kernel. The pointer size check below leaves that case out.
  utsname machine{};
  ASSERT_EQ(::uname(&machine), 0);
  const std::string kernel_machine = machine.machine;
  // A 64-bit build on a kernel of the same family names the kernel's word.
  if (sizeof(void*) == 8 && (kernel_machine == "x86_64" || kernel_machine == "aarch64")) {
    EXPECT_EQ(UpdaterConfig{}.target, "linux-" + kernel_machine);
  }
  EXPECT_EQ(UpdaterConfig{}.target, default_update_target());
  EXPECT_TRUE(default_update_target().starts_with("linux-"));
}

TEST_F(Updater, CheckDownloadInstallReplacesTheExecutable) {
  served_package = package;
  serve_manifest(platform_manifest("0.1.19", key.sign(file, false)));
  const Service updater = make_updater_service(config());

  auto checked = call_service(updater, "check");
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_EQ((*checked)["available"], true);
  EXPECT_EQ((*checked)["version"], "0.1.19");
  EXPECT_EQ((*checked)["currentVersion"], "0.1.18");
  EXPECT_EQ((*checked)["notes"], "Faster checkout");
  EXPECT_EQ((*checked)["date"], "2025-03-07T09:05:00Z");

  auto downloaded = call_service(updater, "download", Json{{"id", (*checked)["id"]}});
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  EXPECT_EQ((*downloaded)["version"], "0.1.19");
  EXPECT_EQ((*downloaded)["size"], package.size());
  // Downloading must not touch the running program; only install replaces it.
  EXPECT_EQ(read_file(installed), "old program");

  auto done = call_service(updater, "install", Json{{"downloadId", (*downloaded)["downloadId"]}});
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(read_file(installed), package);
  // The new file has to end up with mode 0755, as the old one had, or the till could not be
  // started again. The single folder entry shows that the temporary download was moved or removed.
  struct stat st {};
  ASSERT_EQ(::stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);

  // A download can be installed once: its id is forgotten after a successful install, so using it
  // again is an error.
  auto again = call_service(updater, "install", Json{{"downloadId", (*downloaded)["downloadId"]}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text.rfind("unknown update id ", 0), 0u);
}

TEST_F(Updater, TopLevelUrlAndLegacySignatureWithDownloadAndInstall) {
  served_package = package;
  // With no platforms object, the url and signature are taken from the top level. The signature
  // has to name 1.0.0, the announced version, since the default 0.1.19 would be refused. Notes are
  // left out and must come back as null.
  serve_manifest(Json{{"version", "1.0.0"},
                      {"url", server.url("/package")},
                      {"signature", key.sign(file, true, "1.0.0")}});
  const Service updater = make_updater_service(config());
  auto checked = call_service(updater, "check");
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_TRUE((*checked)["notes"].is_null());
  auto done = call_service(updater, "download_and_install", Json{{"id", (*checked)["id"]}});
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(read_file(installed), package);
}

TEST_F(Updater, BadPackagesAreRefusedAndNothingIsInstalled) {
  std::string altered = package;
  // Flips one bit of the last byte, 0x01 to 0x21, so the altered package differs only at its very
  // end and keeps its length.
  altered.back() ^= 0x20;
  const std::string signature = key.sign(file, false);
  const std::string mismatch = "the update's signature does not match its content";
  struct Case {
    const char* name;
    std::string served;
    std::optional<std::string> signature;  // none: the manifest entry has no signature
    std::string pubkey;
    std::string error;  // the refusal starts with this
  };
  const Case cases[] = {
      {"altered", altered, signature, key.pubkey_base64(), mismatch},
      {"truncated", package.substr(0, 4000), signature, key.pubkey_base64(), mismatch},
      {"empty signature", package, "", key.pubkey_base64(),
       "invalid update signature: not a minisign signature file"},
      {"no signature", package, std::nullopt, key.pubkey_base64(),
       "the update manifest has no package url and signature"},
      {"other key", package, other.sign(file, false), key.pubkey_base64(),
       "the update was signed with another key (key id "},
      {"no key configured", package, signature, "", "no update public key is configured"},
  };
  for (const auto& c : cases) {
    {
      // The inner block releases the lock before serve_manifest takes the same mutex. A std::mutex
      // is not recursive, so holding it across that call would deadlock.
      std::lock_guard lock(mutex);
      served_package = c.served;
    }
    Json manifest = platform_manifest("0.1.19", c.signature.value_or(""));
    // A missing signature field is caught by check already, while an empty one passes check and is
    // refused at download. The two cases therefore take different branches below.
    if (!c.signature) manifest["platforms"]["linux-x86_64"].erase("signature");
    serve_manifest(manifest);
    UpdaterConfig cfg = config();
    cfg.pubkey_base64 = c.pubkey;
    const Service updater = make_updater_service(cfg);
    auto checked = call_service(updater, "check");
    if (!c.signature) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().text, c.error) << c.name;
    } else {
      ASSERT_TRUE(checked) << c.name << ": " << checked.error().text;
      // Both commands use the same id, and the second must give the same signature refusal, so a
      // failed download does not use up the offer from check.
      for (const char* command : {"download", "download_and_install"}) {
        auto result = call_service(updater, command, Json{{"id", (*checked)["id"]}});
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().text.rfind(c.error, 0), 0u)
            << c.name << ": " << result.error().text;
      }
    }
    // No download succeeded on this service, so there is nothing that install could accept.
    auto install = call_service(updater, "install", Json{{"downloadId", 1}});
    EXPECT_FALSE(install) << c.name;
    EXPECT_EQ(read_file(installed), "old program") << c.name;
    EXPECT_EQ(
        std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1)
        << c.name;
  }
}

TEST_F(Updater, ASignedPackageOfAnotherVersionThanAnnouncedIsRefused) {
  // A genuine, validly signed build served under a newer version's name: an
  // older one would take the till back.
  served_package = package;
  struct Case {
    const char* name;
    std::optional<std::string> signed_version;
  };
  const Case cases[] = {
      {"an older build", "0.1.17"},
      {"another newer build", "0.2.0"},
      {"a signature naming no version", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each signature is valid for the served bytes and made with the configured key. Only the
    // version in the trusted comment differs from the announced 9.9.9, so that comparison alone
    // causes the refusal.
    serve_manifest(platform_manifest("9.9.9", key.sign(file, false, c.signed_version)));
    const Service updater = make_updater_service(config());
    auto checked = call_service(updater, "check");
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().text;
    EXPECT_EQ((*checked)["version"], "9.9.9");
    for (const char* command : {"download", "download_and_install"}) {
      auto result = call_service(updater, command, Json{{"id", (*checked)["id"]}});
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text,
                "the update package is not signed as version 9.9.9: its trusted comment names no "
                "\"version:9.9.9\"")
          << c.name;
    }
    EXPECT_EQ(read_file(installed), "old program") << c.name;
    EXPECT_EQ(
        std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1)
        << c.name;
  }
}

TEST_F(Updater, ThePackageGoesToItsFileBesideTheProgramAndStopsAtTheLimit) {
  served_package = package;
  serve_manifest(platform_manifest("0.1.19", key.sign(file, false)));
  const Service updater = make_updater_service(config());
  auto checked = call_service(updater, "check");
  ASSERT_TRUE(checked) << checked.error().text;
  auto downloaded = call_service(updater, "download", Json{{"id", (*checked)["id"]}});
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  // Held on disk, under the temporary name the start-up clean-up knows.
  std::vector<std::string> names;
  // The folder should hold the program and one download. Directory order is not specified, so the
  // download is found below as the entry that is not the program.
  for (const auto& entry : fs::directory_iterator(installed.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 2u);
  const std::string held = names[0] == "quorvanta-pos" ? names[1] : names[0];
  EXPECT_TRUE(held.starts_with(".quorvanta-pos.update-")) << held;
  EXPECT_EQ(read_file(installed.parent_path() / held), package);

  // A package larger than the limit, and one that never ends, are cut off
  // where the limit lies and leave nothing behind.
  EndlessAnswerServer endless;
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {{"larger than the limit", server.url("/package")},
                        {"never ends", endless.url("/package")}};
  for (const Case& c : cases) {
    Json manifest = platform_manifest("0.1.19", key.sign(file, false));
    manifest["platforms"]["linux-x86_64"]["url"] = c.url;
    serve_manifest(manifest);
    UpdaterConfig small = config();
    // The package has 5022 bytes, over this limit of 4096, which the refusal shows as 4 kB. The
    // signature is genuine, so the size is the only reason to refuse.
    small.max_package_bytes = 4096;
    const Service limited = make_updater_service(small);
    auto offered = call_service(limited, "check");
    ASSERT_TRUE(offered) << c.name << ": " << offered.error().text;
    auto refused = call_service(limited, "download", Json{{"id", (*offered)["id"]}});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(
        refused.error().text.ends_with(": the answer is larger than the 4 kB the till accepts"))
        << c.name << ": " << refused.error().text;
  }
  // Two entries are the program and the first, still held download. The two refused ones have
  // added nothing.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 2);
}

TEST_F(Updater, AManifestLargerThanAManifestCanBeIsRefused) {
  Json manifest = platform_manifest("0.1.19", "sig");
  // Two megabytes of notes exceed the 1 MB limit for a manifest, which applies to check apart from
  // the package limit that config() leaves at its default.
  manifest["notes"] = std::string(2 * 1024 * 1024, 'x');
  serve_manifest(manifest);
  auto refused = call_service(make_updater_service(config()), "check");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().text.ends_with(": the answer is larger than the 1 MB the till accepts"))
      << refused.error().text;
}

TEST_F(Updater, FeedFailuresAreReported) {
  // One service handles all the cases in turn, so a failed check must not spoil the next one.
  const Service updater = make_updater_service(config());
  struct Case {
    CannedResponse response;
    std::string error;
  };
  const Case cases[] = {
      {{500, "Internal Server Error", {}, ""}, "the update feed answered status 500"},
      {{200, "OK", {}, "<html>"}, "the update feed's answer is not JSON"},
      {{200, "OK", {}, R"({"notes":"x"})"}, "the update manifest has no version"},
      {{200, "OK", {}, R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})"},
       "the update manifest has no entry for platform linux-x86_64"},
      {{200, "OK", {}, R"({"version":"0.2.0","url":"https://x/y"})"},
       "the update manifest has no package url and signature"},
      {{200, "OK", {}, R"({"version":"latest","url":"https://x/y","signature":"s"})"},
       "the update manifest's version is not a semantic version: latest"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      feed = c.response;
    }
    auto result = call_service(updater, "check");
    ASSERT_FALSE(result) << c.error;
    // Only the start of the message is compared, so further detail may follow it.
    EXPECT_EQ(result.error().text.rfind(c.error, 0), 0u) << result.error().text;
  }
}

TEST_F(Updater, ProductionSettingsRequireHttps) {
  UpdaterConfig cfg = config();
  // The loopback server speaks plain HTTP, so without this switch the endpoint is refused. The
  // empty request list below shows that this happens before anything is sent.
  cfg.allow_plain_http_for_tests = false;
  auto refused = call_service(make_updater_service(cfg), "check");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "the update feed address must use https: " + cfg.endpoint);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
