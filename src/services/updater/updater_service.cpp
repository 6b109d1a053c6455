#include "services/updater/updater_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bridge/args.hpp"
#include "common/fs.hpp"
#include "services/http/http_client.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/semver.hpp"

namespace qpos::services {
namespace {

struct CheckedUpdate {
  std::int64_t id = 0;
  std::string version;
  std::string url;
  std::string signature;
};

struct VerifiedDownload {
  std::int64_t id = 0;
  std::string version;
  std::string bytes;
};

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

Result<HttpResponse> get(const UpdaterConfig& config, std::string_view what, const std::string& url,
                         HeaderList headers, std::optional<long> total_timeout_ms = std::nullopt) {
  if (auto ok = require_https(config, what, url); !ok) return std::move(ok).error();
  HttpRequest request;
  request.url = url;
  request.headers = std::move(headers);
  if (total_timeout_ms) request.total_timeout_ms = *total_timeout_ms;
  request.protocols = config.allow_plain_http_for_tests ? "http,https" : "https";
  return perform_request(request);
}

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

Result<Json> check(UpdaterState& state) {
  const UpdaterConfig& config = state.config;
  if (config.endpoint.empty()) return fail("no update feed address is configured");
  const auto current = parse_semver(config.current_version);
  if (!current)
    return fail("the running version is not a semantic version: " + config.current_version);

  auto response = get(config, "feed", config.endpoint, {{"Accept", "application/json"}});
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
  if (compare_semver(*offered, *current) <= 0) return Json(nullptr);
  auto package = read_package(manifest->json, config.target);
  if (!package) return std::move(package).error();

  std::lock_guard lock(state.mutex);
  const std::int64_t id = state.next_id++;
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

Result<VerifiedDownload> download(UpdaterState& state, std::int64_t check_id) {
  std::optional<CheckedUpdate> update;
  {
    std::lock_guard lock(state.mutex);
    if (state.checked && state.checked->id == check_id) update = state.checked;
  }
  if (!update) return unknown_id(check_id);
  if (state.config.pubkey_base64.empty()) return fail("no update public key is configured");
  const auto key = parse_public_key(state.config.pubkey_base64);
  if (!key) return key.error();

  auto response = get(state.config, "package", update->url, {}, package_download_limit_ms);
  if (!response) return std::move(response).error();
  if (response->status < 200 || response->status > 299) {
    return fail("the update package download answered status " + std::to_string(response->status));
  }
  if (auto verified = verify_minisign(response->body, update->signature, *key); !verified) {
    return std::move(verified).error();
  }
  std::lock_guard lock(state.mutex);
  VerifiedDownload result{state.next_id++, update->version, std::move(response->body)};
  return result;
}

// Keeps a verified download for install; answers its description.
Json hold(UpdaterState& state, VerifiedDownload download) {
  Json reply{
      {"downloadId", download.id}, {"version", download.version}, {"size", download.bytes.size()}};
  std::lock_guard lock(state.mutex);
  state.downloaded = std::move(download);
  return reply;
}

Result<Json> install(UpdaterState& state, VerifiedDownload download) {
  if (state.config.executable.empty()) return fail("no executable path is configured for updates");
  if (auto replaced = replace_executable(state.config.executable, download.bytes); !replaced) {
    return fail("could not install the update: " + replaced.error().text);
  }
  return Json(nullptr);
}

Result<VerifiedDownload> take_download(UpdaterState& state, std::int64_t download_id) {
  std::lock_guard lock(state.mutex);
  if (!state.downloaded || state.downloaded->id != download_id) return unknown_id(download_id);
  VerifiedDownload taken = std::move(*state.downloaded);
  state.downloaded.reset();
  return taken;
}

// The id of an earlier answer of check or download.
Result<std::int64_t> id_arg(const Call& call, std::string_view key) {
  return integer_arg(call, key, {.expected = "the integer id of an earlier answer"});
}

Result<Json> run(UpdaterState& state, const Call& call) {
  const std::string& command = call.command;
  if (command == "check") return check(state);
  if (command == "download" || command == "download_and_install") {
    auto id = id_arg(call, "id");
    if (!id) return std::move(id).error();
    auto verified = download(state, *id);
    if (!verified) return std::move(verified).error();
    if (command == "download") return hold(state, std::move(*verified));
    return install(state, std::move(*verified));
  }
  if (command == "install") {
    auto id = id_arg(call, "downloadId");
    if (!id) return std::move(id).error();
    auto taken = take_download(state, *id);
    if (!taken) return std::move(taken).error();
    return install(state, std::move(*taken));
  }
  return bridge::unknown_service_command("updater", command);
}

}  // namespace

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

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(os_error_text(errno));
  const auto abandon = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  };
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  // Make the rename itself durable.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Service make_updater_service(UpdaterConfig config) {
  auto state = std::make_shared<UpdaterState>();
  state->config = std::move(config);
  return Service{"updater", [state](Call call, Reply reply) {
                   try {
                     std::thread([state, call = std::move(call), reply] {
                       reply(run(*state, call));
                     }).detach();
                   } catch (const std::system_error& e) {
                     reply(fail(std::string("could not start the updater: ") + e.what()));
                   }
                 }};
}

}  // namespace qpos::services
