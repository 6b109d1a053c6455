#pragma once
// The opener (namespace "opener"): hands an address or a file to the
// desktop's default handler (browser, mail program, telephony, file viewer)
// by running the launcher program (xdg-open) with the target as its one
// argument. The launcher is started directly with an argument vector, never
// through a shell, and waited for on one of the service's threads (at most
// four at once, joined when the service goes); the reply comes when it has
// finished.
//
// Commands (arguments -> reply):
//
//   open_url {url: string} -> null
//     The address must match an allow entry {"url": pattern} of the call's
//     scope (the service-wide "mailto:*", "tel:*", "http://*", "https://*")
//     and no deny entry, else "Not allowed to open url {url}".
//
//   open_path {path: string} -> null
//     The path must be absolute; after normalising ("." and ".." removed,
//     symlinks of its existing part resolved; a link to nothing is refused)
//     it must match an allow entry
//     {"path": pattern} ("$HOME" = the home folder, "**" = any depth, "*" =
//     one name) and no deny entry, else "Not allowed to open path {path}".
//     The launcher is given the normalised path.
//
//   reveal_item_in_dir {path: string} -> null
//     Opens the folder that holds the (existing) file or folder. The path
//     is checked as for open_path, with the same refusal, before anything
//     tells whether it exists.
//
// A launcher that cannot be started or ends with a non-zero status fails
// the call with a text naming it.
#include <string>
#include <vector>

#include "services/service.hpp"

namespace qpos::services::opener {

struct OpenerOptions {
  // The program (looked up on PATH) and any leading arguments; the target is
  // appended. Tests substitute a recorder here.
  std::vector<std::string> launcher = {"xdg-open"};
};

Service make_opener_service(OpenerOptions options = {});

}  // namespace qpos::services::opener
