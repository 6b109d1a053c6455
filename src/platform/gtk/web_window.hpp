#pragma once
// The Linux window: one GTK window holding one WebKitGTK web view that shows
// the page from the shell's own URI scheme and carries the page's calls to
// the shell.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/assets.hpp"

namespace qpos::platform::gtk {

// The page's origin; the bridge answers only pages from it.
inline constexpr std::string_view kScheme = "qpos";
inline constexpr std::string_view kOrigin = "qpos://localhost";

struct WindowSpec {
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  std::span<const unsigned char> icon_rgba;  // 16x16, 4 bytes a pixel
};

struct WebViewOptions {
  std::string start_path = "/index.html";
  std::filesystem::path data_dir;  // web storage, cookies, caches
  bool automation = false;         // allow a WebDriver session to drive the view
  bool developer_tools = false;
  std::string page_script;  // added at document start to the application's pages
  // Benchmark tooling: a second handler, "qpos_echo", that answers each
  // message with itself (the channel without the dispatcher), and prints
  // "qpos-bench-mark {CLOCK_MONOTONIC ns} {name}" for a message "mark:{name}".
  // "probe:start" starts a 1 ms timeout on the UI thread; "probe:stop" stops
  // it and answers the longest it fired late, in milliseconds.
  bool bench_echo = false;
};

// One call from the page. `answer` may be called from any thread, once.
using CallHandler = std::function<void(std::string command, Json args, bool local_page,
                                       std::function<void(Result<Json>)> answer)>;

// Hands a URL that the window refuses to show to the desktop's handler.
using ExternalOpener = std::function<void(const std::string& url)>;

struct SaveDialogRequest {
  std::string title;
  std::string default_path;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

// The chosen path, none when cancelled.
using SaveDialogDone = std::function<void(std::optional<std::string>)>;

// What the window lends to the services that act on the process and the
// desktop. Callable from any thread.
struct WindowControl {
  std::function<void(int code)> exit;
  std::function<void()> restart;
  std::function<void(SaveDialogRequest request, SaveDialogDone done)> save_dialog;
};

// Checks that a display can be opened; the error text names the display.
Result<void> open_display();

// Builds the window and runs the event loop until the window closes or the
// page asks to exit. `on_ready` receives the controls before the page loads.
// Answers the exit code asked for (0 when the window was closed) and whether a
// restart was asked for.
struct RunOutcome {
  int exit_code = 0;
  bool restart = false;
};

Result<RunOutcome> run_web_window(const WindowSpec& window, const WebViewOptions& options,
                                  std::span<const Asset> assets, CallHandler on_call,
                                  ExternalOpener open_external,
                                  const std::function<void(const WindowControl&)>& on_ready);

// True when `uri` belongs to the application's own pages.
bool is_app_uri(std::string_view uri);

}  // namespace qpos::platform::gtk
