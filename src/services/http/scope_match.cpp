#include "services/http/scope_match.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace qpos::services::http {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Owns a string allocated by curl_url_get, which has to be released with curl_free.
struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  CurlString s;
  // With flags 0 libcurl fills in no default port, so an address without a port yields nullopt for
  // it.
  if (curl_url_get(u, part, &s.text, 0) != CURLUE_OK || s.text == nullptr) return std::nullopt;
  return std::string(s.text);
}

struct UrlParts {
  std::string scheme, host, path;
  std::optional<std::string> port;  // only when the address gives one
};

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  // libcurl needs a terminated string, which a string_view does not promise.
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  auto path = url_part(u.get(), CURLUPART_PATH);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{lower(*scheme), lower(*host), path.value_or("/"),
                  url_part(u.get(), CURLUPART_PORT)};
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash) {
  // matched[p * width + t]: pattern from p matches text from t. Filled from
  // the ends backwards; a star may stand for nothing or take one more
  // character. Every star is tried at every place, so a "*" that may not
  // cross "/" after a "**" that may is matched correctly (a single
  // back-tracking point is not enough for the two kinds together).
  const std::size_t width = text.size() + 1;
  std::vector<char> matched((pattern.size() + 1) * width, 0);
  // Example without crossing: "*" against "a/b" is true from "b", false from "/", and therefore
  // false from "a" as well, so the whole does not match.
  const auto at = [&](std::size_t p, std::size_t t) -> char& { return matched[p * width + t]; };
  at(pattern.size(), text.size()) = 1;
  for (std::size_t p = pattern.size(); p-- > 0;) {
    const bool star = pattern[p] == '*';
    const bool doubled = star && p + 1 < pattern.size() && pattern[p + 1] == '*';
    const std::size_t after = p + (doubled ? 2 : 1);
    const bool crosses = doubled || star_crosses_slash;
    // Runs down because a star reads the cell for t + 1 in its own row. It starts at the end of
    // the text, where a star can still match nothing.
    for (std::size_t t = text.size() + 1; t-- > 0;) {
      if (star) {
        at(p, t) = at(after, t) || (t < text.size() && (crosses || text[t] != '/') && at(p, t + 1));
      } else {
        at(p, t) = t < text.size() && pattern[p] == text[t] && at(p + 1, t + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

bool url_matches(std::string_view pattern, std::string_view url) {
  const auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return glob_match(pattern, url, true);

  const auto parts = parse_url(url);
  if (!parts) return false;
  if (lower(pattern.substr(0, sep)) != parts->scheme) return false;

  std::string_view rest = pattern.substr(sep + 3);
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path_pattern =
      slash == std::string_view::npos ? std::string_view("*") : rest.substr(slash);
  std::string_view host_pattern = authority;
  std::optional<std::string_view> port_pattern;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host_pattern = authority.substr(0, colon);
    port_pattern = authority.substr(colon + 1);
  }

  if (!glob_match(lower(host_pattern), parts->host, true)) return false;
  if (port_pattern && *port_pattern != "*") {
    if (!parts->port || !glob_match(*port_pattern, *parts->port, true)) return false;
  }
  return glob_match(path_pattern, parts->path, true);
}

bool url_in_scope(const Scope& scope, std::string_view url) {
  const auto matches = [url](const Json& entry) {
    if (!entry.is_object()) return false;
    const auto it = entry.find("url");
    return it != entry.end() && it->is_string() && url_matches(it->get<std::string>(), url);
  };
  // A deny match outweighs any allow match, and an empty allow list admits nothing.
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace qpos::services::http
