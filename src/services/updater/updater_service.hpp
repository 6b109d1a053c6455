#pragma once
// The self-updater (namespace "updater").
//
// The feed address and the signing key are build settings. On Linux the
// update package is the new executable file itself: download fetches it,
// checks its minisign signature with the configured key before anything
// else looks at it, and keeps the verified bytes in memory; install writes
// them over `executable` atomically. Restarting is the process service's
// job. Every command works on a worker thread and answers from there.
//
// Commands (arguments -> reply):
//
//   check {} -> null (no newer release: the feed answered 204, or its
//                     version is not above the running one)
//            | {id: integer, available: true, version: string,
//               currentVersion: string, notes: string | null,
//               date: string | null (the manifest's pub_date)}
//     The feed answers the manifest {version, notes?, pub_date?,
//     platforms?: {target: {url, signature}}} or, without `platforms`, a
//     top-level url and signature. Fails on any other status outside
//     200-299, a body that is not such a manifest, or a newer release with
//     no entry for the till's target.
//
//   download {id: integer (from check)}
//     -> {downloadId: integer, version: string, size: integer (bytes)}
//     Refused when the package is larger than max_package_bytes, when the
//     signature is missing, malformed, made with another key or does not
//     match the bytes (e.g. a truncated or altered file), or when its
//     trusted comment does not name the version the check announced.
//
//   install {downloadId: integer} -> null
//     Replaces the executable (temporary file in the same folder, mode 0755,
//     flushed, renamed over it). A download is installed at most once.
//
//   download_and_install {id: integer} -> null: download, then install.
//
// Only the latest check and the latest download are kept; an older id is
// refused with "unknown update id {id}: check for updates again".
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/service.hpp"

namespace qpos::services::updater {

// The manifest's platform key for this build: "linux-" and the word of the
// architecture the program was compiled for ("x86_64", "aarch64", ...), so a
// till never installs a package made for another machine.
std::string default_update_target();

struct UpdaterConfig {
  std::string endpoint;       // release feed address (https)
  std::string pubkey_base64;  // Base64 of the minisign public-key file
  std::string current_version;
  std::string target = default_update_target();  // the manifest's platform key
  std::filesystem::path executable;              // the installed program that install replaces
  // The largest package download accepts: several times today's program.
  std::size_t max_package_bytes = 256 * 1024 * 1024;
  // Admits plain http for the feed and the package. Tests against a loopback
  // server only; a production build always requires https.
  bool allow_plain_http_for_tests = false;
};

Service make_updater_service(UpdaterConfig config);

// Whether `file_name` is one of the temporaries that installing over
// `executable` writes beside it: "." + its name + ".update-" + six letters
// or digits. One left by a killed process is removed at the next start.
bool is_update_temporary(const std::filesystem::path& executable, std::string_view file_name);

// Writes `bytes` over `target` atomically with mode 0755.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qpos::services::updater
