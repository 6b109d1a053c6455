#pragma once
// The till's window, whichever engine draws it: one window holding one web
// view that shows the page from the shell's own URI scheme and carries the
// page's calls to the shell. One backend folder implements it (gtk/ on
// Linux); nothing above this header knows which.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "common/result.hpp"
#include "platform/assets.hpp"
#include "platform/host.hpp"

namespace qpos::platform {

// The page's origin; the bridge answers only pages from it.
inline constexpr std::string_view kScheme = "qpos";
inline constexpr std::string_view kOrigin = "qpos://localhost";

// True when `uri` belongs to the application's own pages.
bool is_app_uri(std::string_view uri);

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
  // "qpos-bench-mark {CLOCK_MONOTONIC ns} {name}" for a message "mark:{name}",
  // and answers "clock" with CLOCK_MONOTONIC in nanoseconds.
  // "probe:start" starts a 1 ms timeout on the UI thread; "probe:stop" stops
  // it and answers the longest it fired late, in milliseconds.
  bool bench_echo = false;
  // Benchmark tooling: prints the mark "display" once the display is open.
  bool bench_marks = false;
};

// What the window hands to the shell: each call from the page (`answer` may
// be called from any thread, once), each address the window refuses to
// show that a person asked to open (for the desktop's handler), and the
// moment the window closes, when the shell is to finish what the page asked
// for: the window waits for every answer still owed before it goes.
struct WebViewHandlers {
  bridge::CallHandler on_call;
  std::function<void(const std::string& url)> open_external;
  std::function<void()> on_closing;
};

// The exit code asked for (0 when the window was closed) and whether a
// restart was asked for.
struct RunOutcome {
  int exit_code = 0;
  bool restart = false;
};

// Builds the window and runs the event loop until the window closes or the
// page asks to exit, then refuses further calls and waits for the answer of
// every call already made, so none arrives after this returns. Fills `host`
// with the window's exit, restart and save dialog before the page loads;
// they are valid until this returns.
Result<RunOutcome> run_web_window(const WindowSpec& window, const WebViewOptions& options,
                                  std::span<const Asset> assets, WebViewHandlers handlers,
                                  Host& host);

}  // namespace qpos::platform
