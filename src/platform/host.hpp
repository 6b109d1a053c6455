#pragma once
// What the program hosting the page lends the services that act on the
// process and the desktop: ending it, starting it again, and the desktop's
// save dialog, and the keys of a scanner's run, held back from the page's
// web view and handed over as one. A window fills these in while it runs; an empty one is not
// available (no window), and the service asking for it refuses the call.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/key_runs.hpp"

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

// The next run of keys the window held back, or none once the page went,
// stopped asking, or the window closes.
using KeyRunDone = std::function<void(std::optional<KeyRun>)>;

// Each member may be called from any thread.
struct Host {
  std::function<void(int code)> exit;
  // Ends this program and starts the same program file again, or says why
  // it cannot.
  std::function<Result<void>()> restart;
  std::function<void(SaveDialogRequest request, SaveDialogDone done)> save_dialog;
  // Keys are held only while such a call waits; several may wait, answered
  // oldest first.
  std::function<void(KeyRunDone done)> next_key_run;
  // Answers every waiting call: the keys held so far to the oldest, none to
  // the others.
  std::function<void()> stop_key_runs;
};

}  // namespace qpos::platform
