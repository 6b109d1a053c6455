#include "services/http/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>

namespace qpos::services::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ShareDeleter {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Name look-ups and TLS sessions, shared by every thread's handle so a new
// connection to a known server resumes its TLS session. Connections
// themselves stay with each thread's handle: libcurl cannot share those
// between threads safely.
class SharedCaches {
 public:
  SharedCaches() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* handle() const { return share_.get(); }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCaches*>(self)->mutexes_[slot(data)].unlock();
  }
  static std::size_t slot(curl_lock_data data) {
    return static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST;
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
  std::unique_ptr<CURLSH, ShareDeleter> share_;  // last: cleaned up before the locks go
};

CURLSH* shared_caches() {
  static SharedCaches caches;
  return caches.handle();
}

// Whether the HTTP/1 connection a handle keeps from its last exchange has
// anything to read while no request is out: bytes nobody asked for (a server
// or proxy that sent an answer twice) or its end. The next request would
// take those bytes for its answer. (HTTP/2 numbers its answers, and its
// peers send frames of their own between them.)
bool kept_connection_is_stale(CURL* easy) {
  long version = CURL_HTTP_VERSION_NONE;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) {
    return false;
  }
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) {
    return false;
  }
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, 0) != 0;
}

// This thread's handle, reset for each request; reusing it keeps its
// connection cache. A handle whose kept connection is stale is replaced,
// which closes that connection: an answer is only ever read from a
// connection that held nothing when its request went out.
CURL* thread_handle() {
  thread_local std::unique_ptr<CURL, EasyDeleter> easy;
  if (easy && kept_connection_is_stale(easy.get())) easy.reset();
  if (easy) {
    curl_easy_reset(easy.get());
  } else {
    easy.reset(curl_easy_init());
  }
  return easy.get();
}

bool is_token(std::string_view s) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct Address {
  std::string scheme;  // lower case
  std::string host;    // an IPv6 address keeps its brackets
  bool has_user = false;
};

// Reads an address the way libcurl will when it is handed the same text.
Result<Address> read_address(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail("out of memory");
  const std::string text(url);
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                      CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  Address address;
  address.scheme = url_part(parsed.get(), CURLUPART_SCHEME).value_or("");
  address.host = url_part(parsed.get(), CURLUPART_HOST).value_or("");
  address.has_user = url_part(parsed.get(), CURLUPART_USER).has_value();
  return address;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string bare(host.substr(1, host.size() - 2));
    in6_addr v6{};
    return ::inet_pton(AF_INET6, bare.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  // libcurl has already normalised numeric forms such as "127.1".
  const std::string text(host);
  in_addr v4{};
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool allows_credentials(const Address& address) {
  return address.scheme != "http" || is_loopback_host(address.host);
}

// libcurl before 7.83 kept a custom Authorization header on a redirect to
// another port or scheme of the same host.
bool curl_strips_authorization_across_origins() {
  return curl_version_info(CURLVERSION_NOW)->version_num >= 0x075300;
}

std::string duration_text(long ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Where the answer's bytes go, and how many may come.
struct BodyTarget {
  std::string* buffer = nullptr;
  const BodySink* sink = nullptr;
  std::size_t limit = 0;
  std::size_t received = 0;
  bool too_large = false;
  std::optional<Error> sink_failure;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<BodyTarget*>(user);
  const std::size_t bytes = size * count;
  if (bytes > target->limit - target->received) {
    target->too_large = true;
    return 0;  // any count short of `bytes` ends the transfer
  }
  target->received += bytes;
  if (target->sink != nullptr && *target->sink) {
    if (auto taken = (*target->sink)(std::string_view(data, bytes)); !taken) {
      target->sink_failure = std::move(taken).error();
      return 0;  // any count short of `bytes` ends the transfer
    }
    return bytes;
  }
  try {
    target->buffer->append(data, bytes);
  } catch (const std::bad_alloc&) {
    target->sink_failure = fail("the till could not hold the answer in memory");
    return 0;  // any count short of `bytes` ends the transfer
  }
  return bytes;
}

// The request body, read by libcurl as it sends. libcurl sends a request
// again by itself when a kept connection turns out closed before any answer
// came; for a request with a body that is refused here, so a request is sent
// once per call (the caller decides about sending again, under the same
// record id). Sending a body again after an answer (a 307 redirect) is
// allowed.
struct BodySource {
  std::string_view data;
  std::size_t offset = 0;
  bool answer_seen = false;
  bool resend_refused = false;
};

size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<BodySource*>(user);
  const std::size_t n = std::min(size * count, source->data.size() - source->offset);
  std::copy_n(source->data.data() + source->offset, n, buffer);
  source->offset += n;
  return n;
}

int seek_body(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<BodySource*>(user);
  if (!source->answer_seen) {
    source->resend_refused = true;
    return CURL_SEEKFUNC_CANTSEEK;
  }
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > source->data.size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  source->offset = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

struct HeaderTarget {
  HttpResponse* response = nullptr;
  BodySource* body = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<HeaderTarget*>(user);
  HttpResponse* response = target->response;
  const std::string_view line = trim(std::string_view(data, size * count));
  if (line.starts_with("HTTP/")) {
    target->body->answer_seen = true;
    // A new answer (after a redirect or a 100 Continue): start over.
    response->headers.clear();
    response->status_text.clear();
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) response->status_text = trim(line.substr(second + 1));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    response->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

struct Cancellation {
  const std::atomic<bool>* cancelled = nullptr;
  std::stop_token stop;
  bool requested() const {
    return (cancelled != nullptr && cancelled->load()) || stop.stop_requested();
  }
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Cancellation*>(user)->requested() ? 1 : 0;
}

// Opens the sockets libcurl asks for, noting why one could not be opened:
// libcurl reports that as "Couldn't connect to server".
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) *static_cast<int*>(user) = errno;
  return fd;
}

// Failures of the till's own resources, which say nothing about the server.
bool is_local_shortage(CURLcode code, long os_errno) {
  if (code == CURLE_OUT_OF_MEMORY) return true;
  return os_errno == EMFILE || os_errno == ENFILE || os_errno == ENOBUFS || os_errno == ENOMEM;
}

constexpr std::string_view kLocalShortage =
    "the till could not open a connection: it is short of system resources (open files or "
    "memory); try again in a moment";

}  // namespace

bool credentials_may_go_to(std::string_view url) {
  const auto address = read_address(url);
  return address && allows_credentials(*address);
}

std::string answer_too_large_text(std::string_view url, std::size_t limit) {
  return "error sending request for url (" + std::string(url) +
         "): the answer is larger than the " + size_text(limit) + " the till accepts";
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t mb = 1024 * 1024;
  if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " kB";
  return std::to_string(bytes) + " bytes";
}

Result<HttpResponse> perform_request(const HttpRequest& request, const std::atomic<bool>* cancelled,
                                     std::stop_token stop) {
  const Cancellation cancellation{cancelled, stop};
  if (cancellation.requested()) return fail("request cancelled");
  if (!is_token(request.method)) return fail("invalid HTTP method: " + request.method);
  const std::string failure_prefix = "error sending request for url (" + request.url + "): ";
  const bool has_authorization =
      std::any_of(request.headers.begin(), request.headers.end(),
                  [](const auto& header) { return iequals(header.first, "Authorization"); });
  const auto address = read_address(request.url);
  if (has_authorization || (address && address->has_user)) {
    if (!address) return fail(failure_prefix + address.error().text);
    if (!allows_credentials(*address)) {
      return fail("refusing to send credentials over plain http to " + address->host +
                  ": use https");
    }
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  const auto append = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    static_cast<void>(headers.release());  // the grown list holds it
    headers.reset(grown);
    return true;
  };
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return fail("invalid header: " + name);
    has_content_type = has_content_type || iequals(name, "Content-Type");
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory");
  }
  // libcurl would otherwise add a form content type to a body and a
  // 100-continue round trip to a large one.
  if (!append("Expect:")) return fail("out of memory");
  if (request.body && !has_content_type && !append("Content-Type: text/plain;charset=UTF-8")) {
    return fail("out of memory");
  }

  global_init_once();
  CURL* c = thread_handle();
  if (c == nullptr) return fail(std::string(kLocalShortage));
  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {};
  BodyTarget body{&response.body, &request.body_sink, request.max_body_bytes};
  // The handle outlives this call: nothing it points at may dangle.
  struct Detach {
    CURL* c;
    ~Detach() {
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, nullptr);
    }
  } detach{c};

  curl_easy_setopt(c, CURLOPT_SHARE, shared_caches());
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  // libcurl leaves a custom Authorization header out when a redirect leads
  // to another scheme, host or port; where it might not, the redirect
  // answer is returned instead of followed.
  curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION,
                   has_authorization && !curl_strips_authorization_across_origins() ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  BodySource source{request.body ? std::string_view(*request.body) : std::string_view()};
  HeaderTarget header_target{&response, &source};
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &header_target);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancellation);
  int socket_errno = 0;
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &socket_errno);
  if (request.connect_timeout_ms) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, *request.connect_timeout_ms);
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, seek_body);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &source);
    if (request.method != "POST")
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("request cancelled");
  if (body.too_large) return fail(answer_too_large_text(request.url, request.max_body_bytes));
  if (body.sink_failure) return std::move(*body.sink_failure);
  if (code != CURLE_OK) {
    long os_errno = socket_errno;
    if (os_errno == 0) curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
    if (is_local_shortage(code, os_errno)) return fail(std::string(kLocalShortage));
    curl_off_t connected_after_us = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_after_us);
    if (code == CURLE_OPERATION_TIMEDOUT && connected_after_us > 0) {
      return fail(failure_prefix + "the server accepted the connection but gave no complete " +
                  "answer within " + duration_text(request.total_timeout_ms));
    }
    if (source.resend_refused) {
      return fail(failure_prefix + "the connection closed before the server answered");
    }
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return fail(failure_prefix + detail);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* final_url = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url);
  response.url = final_url != nullptr ? final_url : request.url;
  return response;
}

}  // namespace qpos::services::http
