#pragma once
// The file dialog service (namespace "dialog").
//
//   save {options: {title?: string, defaultPath?: string,
//                   filters?: [{name: string, extensions: [string]}]}}
//     -> the chosen path (string), or null when the person cancelled.
//   message, open -> refused: the till asks for a save location only.
//
// The dialog itself belongs to the host's window; without one (the stdio
// bridge) every call is refused with "the file dialog needs the till's
// window".
#include "platform/host.hpp"
#include "services/service.hpp"

namespace qpos::services::dialog {

// `host` must outlive the service.
Service make_dialog_service(const platform::Host& host);

// The options of a save call, read from its arguments.
Result<platform::SaveDialogRequest> read_save_options(const Call& call);

}  // namespace qpos::services::dialog
