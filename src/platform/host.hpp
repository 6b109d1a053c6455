#pragma once
// What the program hosting the page lends the services that act on the
// process and the desktop: ending it, starting it again, and the desktop's
// save dialog. A window fills these in while it runs; an empty one is not
// available (no window), and the service asking for it refuses the call.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace qpos::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// The chosen path, none when the person cancelled, or why no dialog showed.
using SaveDialogDone = std::function<void(Result<std::optional<std::string>>)>;

// Each member may be called from any thread.
struct Host {
  std::function<void(int code)> exit;
  // Ends this program and starts the same program file again, or says why
  // it cannot.
  std::function<Result<void>()> restart;
  std::function<void(SaveDialogRequest request, SaveDialogDone done)> save_dialog;
};

}  // namespace qpos::platform
