/*
 * Finds, downloads, verifies and installs a new build of the running program, one command at a
 * time on a single worker thread. A check reads the feed's manifest and remembers the offered
 * package under an id; a download takes that id, streams the package into a temporary file beside
 * the executable and verifies its signature and signed version. The file is then either installed
 * at once or held under a second id until an install asks for it. Installing renames it over the
 * executable. Until that rename succeeds, the temporary file belongs to an UpdateFile object,
 * which removes it when dropped.
 */
#include "services/updater/updater_service.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "common/worker_pool.hpp"
#include "services/http/http_client.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/semver.hpp"

namespace qpos::services::updater {
namespace {

using http::HttpRequest;
using http::perform_request;

// What the last successful offer said. The page sends back only the id, so the address and
// signature used by a download come from here and not from the page.
struct CheckedUpdate {
  std::int64_t id = 0;
  std::string version;
  std::string url;
  std::string signature;
};

// A package written to its temporary file beside the executable, removed
// again unless it is installed.
class UpdateFile {
 public:
  UpdateFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  // The source is left with descriptor -1, so its destructor neither closes nor deletes the file
  // that has moved on.
  UpdateFile(UpdateFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  UpdateFile& operator=(UpdateFile&&) = delete;
  UpdateFile(const UpdateFile&) = delete;
  // A successful install sets the descriptor to -1, which keeps the installed program from being
  // touched here; after a failed one the temporary file is still removed.
  ~UpdateFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }

  std::size_t size() const { return size_; }

  // One write may store only part of the bytes, so the loop goes on from where it stopped, and an
  // interrupted write is tried again. The size grows only once the whole piece is stored.
  Result<void> append(std::string_view bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("could not store the update: " + os_error_text(errno));
      written += static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
    return {};
  }

  // The bytes written, mapped read-only, for `use`.
  template <class Use>
  auto with_content(Use use) const -> decltype(use(std::string_view())) {
    // mmap refuses a length of zero, so an empty file is passed as an empty view.
    if (size_ == 0) return use(std::string_view());
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (mapped == MAP_FAILED)
      return fail("could not read the update back: " + os_error_text(errno));
    // The mapping ends before the result is returned, so `use` must not answer anything that
    // points into the view.
    auto result = use(std::string_view(static_cast<const char*>(mapped), size_));
    ::munmap(mapped, size_);
    return result;
  }

  // Mode 0755, flushed, renamed over `target`; the rename made durable.
  Result<void> install_as(const std::filesystem::path& target) {
    const auto abandon = [this](int err) -> Result<void> { return fail(os_error_text(err)); };
    // mkostemp creates the file for its owner alone and not executable, hence the mode. The flush
    // comes before the rename, so that a power cut cannot leave the program's name on a file whose
    // content never reached the disk.
    if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return abandon(errno);
    // Renamed while still open, so its lock keeps a starting process's
    // clean-up away from it until it is in place.
    if (::rename(path_.c_str(), target.c_str()) != 0) return abandon(errno);
    ::close(std::exchange(fd_, -1));  // in place and flushed already
    // The stored path is still the temporary one, but its folder is the target's folder as well,
    // and that is where the rename is recorded.
    const std::filesystem::path folder = path_.parent_path();
    // A folder that cannot be opened or flushed is not reported as an error, because the new
    // program is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// Shared by the code that creates these files and the code that recognises leftovers, so the two
// agree: "/opt/till/app" gives ".app.update-".
std::string update_temporary_prefix(const std::filesystem::path& executable) {
  return "." + executable.filename().string() + ".update-";
}

// A new temporary file in the folder of `target`, named after it:
// ".{name}.update-XXXXXX", and locked for as long as it is open. Left over
// only when the process is killed, and then removed at the next start.
Result<UpdateFile> create_update_file(const std::filesystem::path& target) {
  // A bare file name has no parent and means the current folder. Staying in the target's folder
  // keeps the later rename within one directory, where it can replace the program in one step.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string temp = (folder / (update_temporary_prefix(target) + "XXXXXX")).string();
  // mkostemp writes the chosen letters over the Xs in `temp`, so from here on it holds the real
  // name.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  lock_temporary(fd);
  return UpdateFile(std::move(temp), fd);
}

// The file is shared so that this record can be copied; the temporary file goes when the last
// holder lets go of it.
struct VerifiedDownload {
  std::int64_t id = 0;
  std::string version;
  std::shared_ptr<UpdateFile> file;  // the verified package
};

// The mutex guards the counter and the two slots; the configuration is set before the first job
// and only read afterwards. Checks and downloads draw ids from the same counter, so a check
// answered as 1 may be followed by a download 2, and neither id can be taken for the other.
struct UpdaterState {
  UpdaterConfig config;
  std::mutex mutex;
  std::int64_t next_id = 1;
  std::optional<CheckedUpdate> checked;
  std::optional<VerifiedDownload> downloaded;
};

Result<void> require_https(const UpdaterConfig& config, std::string_view what,
                           const std::string& url) {
  if (url.starts_with("https://")) return {};
  if (config.allow_plain_http_for_tests && url.starts_with("http://")) return {};
  return fail("the update " + std::string(what) + " address must use https: " + url);
}

// A package is far larger than an API answer: its download may take longer
// than the usual limit on one request.
constexpr long package_download_limit_ms = 10 * 60 * 1000;

// A manifest is a few hundred bytes of JSON.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// The request carries the same scheme limit that require_https applies to the address itself.
HttpRequest get(const UpdaterConfig& config, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.protocols = config.allow_plain_http_for_tests ? "http,https" : "https";
  return request;
}

// A value of another type counts as absent: a number under "notes" is answered as null, while one
// under "version" makes the manifest fail.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Manifest {
  std::string version;
  std::optional<std::string> notes, date;
  Json json;  // the whole answer, for the package entry
};

struct Package {
  std::string url, signature;
};

Result<Manifest> read_manifest(const std::string& body) {
  Json json;
  try {
    json = Json::parse(body);
  } catch (const Json::exception& e) {
    return fail(std::string("the update feed's answer is not JSON: ") + e.what());
  }
  if (!json.is_object()) return fail("the update feed's answer is not a JSON object");
  Manifest manifest;
  const auto version = optional_text(json, "version");
  if (!version) return fail("the update manifest has no version");
  manifest.version = *version;
  manifest.notes = optional_text(json, "notes");
  manifest.date = optional_text(json, "pub_date");
  manifest.json = std::move(json);
  return manifest;
}

// Looked up only for a newer release: a feed that offers nothing new is not
// at fault for lacking this till's target.
Result<Package> read_package(const Json& manifest, const std::string& target) {
  // Without "platforms" the manifest itself is the entry, with its url and signature at the top
  // level. Once "platforms" is present there is no falling back to that form.
  const Json* entry = &manifest;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object() || !platforms->contains(target)) {
      return fail("the update manifest has no entry for platform " + target);
    }
    entry = &(*platforms)[target];
  }
  const auto url = entry->is_object() ? optional_text(*entry, "url") : std::nullopt;
  const auto signature = entry->is_object() ? optional_text(*entry, "signature") : std::nullopt;
  if (!url || !signature) return fail("the update manifest has no package url and signature");
  return Package{*url, *signature};
}

// Answers null when there is nothing to install, either by status 204 or because the offer is not
// newer. An offer remembered from an earlier check stays valid in both cases and after an error.
Result<Json> check(UpdaterState& state, std::stop_token stop) {
  const UpdaterConfig& config = state.config;
  if (config.endpoint.empty()) return fail("no update feed address is configured");
  const auto current = parse_semver(config.current_version);
  if (!current)
    return fail("the running version is not a semantic version: " + config.current_version);

  if (auto ok = require_https(config, "feed", config.endpoint); !ok) return std::move(ok).error();
  HttpRequest request = get(config, config.endpoint);
  request.headers = {{"Accept", "application/json"}};
  request.max_body_bytes = kManifestLimit;
  auto response = perform_request(request, nullptr, stop);
  if (!response) return std::move(response).error();
  if (response->status == 204) return Json(nullptr);
  if (response->status < 200 || response->status > 299) {
    return fail("the update feed answered status " + std::to_string(response->status));
  }
  auto manifest = read_manifest(response->body);
  if (!manifest) return std::move(manifest).error();
  const auto offered = parse_semver(manifest->version);
  if (!offered)
    return fail("the update manifest's version is not a semantic version: " + manifest->version);
  // Equal and older versions end here: a till on 1.2.0 is not offered 1.2.0-rc.1, which ranks
  // below it.
  if (compare_semver(*offered, *current) <= 0) return Json(nullptr);
  auto package = read_package(manifest->json, config.target);
  if (!package) return std::move(package).error();

  // Locked only now, so the mutex is not held during the request.
  std::lock_guard lock(state.mutex);
  const std::int64_t id = state.next_id++;
  // The new offer replaces the previous one, whose id is unknown from then on. The version is kept
  // as the feed wrote it, and download looks for that exact text: a feed saying "v1.3.0" needs
  // "version:v1.3.0" in the trusted comment.
  state.checked = CheckedUpdate{id, manifest->version, package->url, package->signature};
  return Json{{"id", id},
              {"available", true},
              {"version", manifest->version},
              {"currentVersion", config.current_version},
              {"notes", manifest->notes ? Json(*manifest->notes) : Json(nullptr)},
              {"date", manifest->date ? Json(*manifest->date) : Json(nullptr)}};
}

Error unknown_id(std::int64_t id) {
  return fail("unknown update id " + std::to_string(id) + ": check for updates again");
}

// Streams the package into its temporary file, at most max_package_bytes.
Result<UpdateFile> fetch_package(const UpdaterConfig& config, const std::string& url,
                                 std::stop_token stop) {
  if (auto ok = require_https(config, "package", url); !ok) return std::move(ok).error();
  if (config.executable.empty()) return fail("no executable path is configured for updates");
  auto file = create_update_file(config.executable);
  if (!file) return fail("could not store the update: " + file.error().text);
  HttpRequest request = get(config, url);
  request.total_timeout_ms = package_download_limit_ms;
  request.max_body_bytes = config.max_package_bytes;
  // The body goes to disk piece by piece instead of being gathered in memory. The sink refers to
  // the local `file`, which therefore has to stay put until the request is over.
  request.body_sink = [&file](std::string_view bytes) { return file->append(bytes); };
  auto response = perform_request(request, nullptr, stop);
  // Returning early from here on drops `file` and with it the partly written temporary file.
  if (!response) return std::move(response).error();
  if (response->status < 200 || response->status > 299) {
    return fail("the update package download answered status " + std::to_string(response->status));
  }
  return std::move(*file);
}

Result<VerifiedDownload> download(UpdaterState& state, std::int64_t check_id,
                                  std::stop_token stop) {
  std::optional<CheckedUpdate> update;
  {
    // Copied under the lock, so that the long download runs without it and keeps its own address
    // and signature.
    std::lock_guard lock(state.mutex);
    if (state.checked && state.checked->id == check_id) update = state.checked;
  }
  if (!update) return unknown_id(check_id);
  if (state.config.pubkey_base64.empty()) return fail("no update public key is configured");
  // The key is read before anything is fetched, so a wrong configuration costs no download.
  const auto key = parse_public_key(state.config.pubkey_base64);
  if (!key) return key.error();

  auto file = fetch_package(state.config, update->url, stop);
  if (!file) return std::move(file).error();
  // The signature is checked over the bytes read back from the temporary file, the same open file
  // that is later renamed into place, and not over the bytes as they arrived.
  auto trusted_comment = file->with_content(
      [&](std::string_view bytes) { return verify_minisign(bytes, update->signature, *key); });
  if (!trusted_comment) return std::move(trusted_comment).error();
  // The signature vouches for the version too, so a feed cannot pass an
  // older signed build off as the release it announces.
  if (!trusted_comment_names_version(*trusted_comment, update->version)) {
    return fail("the update package is not signed as version " + update->version +
                ": its trusted comment names no \"version:" + update->version + "\"");
  }
  std::lock_guard lock(state.mutex);
  return VerifiedDownload{state.next_id++, update->version,
                          std::make_shared<UpdateFile>(std::move(*file))};
}

// Keeps a verified download for install; answers its description.
Json hold(UpdaterState& state, VerifiedDownload download) {
  // Built before the move below, which empties `download` and its file pointer.
  Json reply{
      {"downloadId", download.id}, {"version", download.version}, {"size", download.file->size()}};
  std::lock_guard lock(state.mutex);
  // Only one download is held; storing a new one lets go of the previous one, and its temporary
  // file goes with it.
  state.downloaded = std::move(download);
  return reply;
}

Result<Json> install(UpdaterState& state, const VerifiedDownload& download) {
  if (state.config.executable.empty()) return fail("no executable path is configured for updates");
  if (auto replaced = download.file->install_as(state.config.executable); !replaced) {
    return fail("could not install the update: " + replaced.error().text);
  }
  return Json(nullptr);
}

// Takes the download out of the state, so each id serves for one install attempt. After a failed
// install the file is removed and the page has to download again.
Result<VerifiedDownload> take_download(UpdaterState& state, std::int64_t download_id) {
  std::lock_guard lock(state.mutex);
  if (!state.downloaded || state.downloaded->id != download_id) return unknown_id(download_id);
  VerifiedDownload taken = std::move(*state.downloaded);
  // Moving out of an optional leaves it filled, so it is emptied explicitly; otherwise the id
  // would still match.
  state.downloaded.reset();
  return taken;
}

// The id of an earlier answer of check or download.
Result<std::int64_t> id_arg(const Call& call, std::string_view key) {
  return integer_arg(call, key, {.expected = "the integer id of an earlier answer"});
}

Result<Json> run(UpdaterState& state, const Call& call, std::stop_token stop) {
  const std::string& command = call.command;
  if (command == "check") return check(state, stop);
  if (command == "download" || command == "download_and_install") {
    auto id = id_arg(call, "id");
    if (!id) return std::move(id).error();
    auto verified = download(state, *id, stop);
    if (!verified) return std::move(verified).error();
    if (command == "download") return hold(state, std::move(*verified));
    // This path never stores the download in the state, so no id is answered and a failed install
    // removes the file on return.
    return install(state, *verified);
  }
  if (command == "install") {
    auto id = id_arg(call, "downloadId");
    if (!id) return std::move(id).error();
    auto taken = take_download(state, *id);
    if (!taken) return std::move(taken).error();
    return install(state, *taken);
  }
  return bridge::unknown_service_command("updater", command);
}

}  // namespace

// Chosen when the program is compiled; the result is a key to look up under the manifest's
// "platforms".
std::string default_update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  // Matches no feed entry: no update rather than a package for another machine.
  return "linux-unknown";
#endif
}

bool is_update_temporary(const std::filesystem::path& executable, std::string_view name) {
  const std::string prefix = update_temporary_prefix(executable);
  // An executable path without a file name would make the prefix "..update-", which belongs to no
  // program, so nothing matches it.
  if (executable.filename().empty() || !name.starts_with(prefix)) return false;
  const std::string_view unique = name.substr(prefix.size());
  // The six characters stand where mkostemp replaced the Xs: ".app.update-aB3xY9" matches for
  // "app", while a longer ending or one with a dot does not.
  return unique.size() == 6 && std::all_of(unique.begin(), unique.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Writes the bytes as given, without checking a signature; that is up to the caller. Any error
// leaves the old target in place and removes the temporary file.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
  auto file = create_update_file(target);
  if (!file) return std::move(file).error();
  if (auto written = file->append(bytes); !written) return written;
  return file->install_as(target);
}

Service make_updater_service(UpdaterConfig config) {
  // One worker runs the commands in order; the pool goes (and joins it) with
  // the last copy of the handler, which the worker's jobs do not hold.
  struct Updater {
    // Held by a pointer of its own so that jobs can share the state without holding the pool: a
    // worker that dropped the last reference to its own pool would have to join itself.
    std::shared_ptr<UpdaterState> state = std::make_shared<UpdaterState>();
    WorkerPool worker{1};
  };
  auto updater = std::make_shared<Updater>();
  // Set before the handler exists, so the jobs can read it without the lock.
  updater->state->config = std::move(config);
  Service service{"updater", [updater](const Call& call, const Reply& reply) {
                    auto posted = updater->worker.post(
                        [state = updater->state, call, reply](std::stop_token stop) {
                          reply(run(*state, call, stop));
                        });
                    // A job that was not queued will never answer, so the refusal is answered here
                    // on the calling thread.
                    if (!posted) reply(fail("could not start the updater: " + posted.error().text));
                  }};
  // Checks and downloads stop; an install replaces the program in one step.
  service.stop = [updater] { updater->worker.stop(); };
  return service;
}

}  // namespace qpos::services::updater
