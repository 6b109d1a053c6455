#pragma once
// The path service (namespace "path"): where the application's folders are,
// and lexical path helpers for the page. Nothing here touches the disk, so
// calls are answered on the calling thread.
//
// Commands and their arguments (one JSON object, camelCase keys):
//   resolve_directory {directory: "appData"}  -> the application-data folder,
//       the same one the shell's own stores use; other names are refused.
//   join        {paths: [string, ...]}  -> the non-empty parts joined with "/"
//       and normalised ("." when nothing is left).
//   resolve     {paths: [string, ...]}  -> an absolute path: the parts applied
//       in turn from the working folder, an absolute part starting afresh.
//   normalize   {path: string}  -> "." and ".." folded, doubled "/" merged,
//       a trailing "/" kept only when given.
//   basename    {path: string, ext?: string}  -> the last part, without
//       trailing "/" and without `ext` when it ends with it.
//   dirname     {path: string}  -> all but the last part ("." when none).
//   extname     {path: string}  -> the last part's extension with its dot,
//       "" when it has none.
//   is_absolute {path: string}  -> true or false.
#include "services/service.hpp"

namespace qpos::services::path {

services::Service make_path_service();

}  // namespace qpos::services::path
