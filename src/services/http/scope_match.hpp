#pragma once
// Matching of call arguments against the allow/deny entries the grant table
// attaches to a service call.
#include <string>
#include <string_view>

#include "services/service.hpp"

namespace qpos::services::http {

// Shell-style glob: "**" matches any run of characters, "*" any run without
// a "/" unless `star_crosses_slash`, every other character itself.
bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash);

// A URL pattern. Patterns of the form "scheme://host[:port][/path]" are
// matched part by part against the parsed address: the scheme exactly, the
// host and path as globs ("*" in the path also spans "/"), the port as a
// glob when the pattern names one ("*" admits an address with or without a
// port) and any port when it names none; query and fragment are not
// compared. Other patterns ("mailto:*") are globs over the whole address.
bool url_matches(std::string_view pattern, std::string_view url);

// True when `url` matches some {"url": ...} allow entry and no deny entry.
bool url_in_scope(const Scope& scope, std::string_view url);

}  // namespace qpos::services::http
