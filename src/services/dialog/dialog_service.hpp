#pragma once
// The file dialog service (namespace "dialog").
//
//   save {options: {title?: string, defaultPath?: string,
//                   filters?: [{name: string, extensions: [string]}]}}
//     -> the chosen path (string), or null when the person cancelled.
//   message, open -> refused: the till asks for a save location only.
//
// The dialog itself belongs to the window layer, which lends it through
// `SaveDialog`; without a window (the stdio bridge) every call is refused.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/service.hpp"

namespace qpos::services {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

using SaveDialogDone = std::function<void(Result<std::optional<std::string>>)>;
using SaveDialog = std::function<void(SaveDialogOptions options, SaveDialogDone done)>;

Service make_dialog_service(SaveDialog save_dialog);

// The options of a save call, read from its arguments.
Result<SaveDialogOptions> read_save_options(const Call& call);

}  // namespace qpos::services
