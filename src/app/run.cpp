#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/context.hpp"
#include "app/leftovers.hpp"
#include "app/memory_policy.hpp"
#include "app/page_scripts.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "bridge/stdio.hpp"
#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "platform/assets.hpp"
#include "platform/bench_mark.hpp"
#include "platform/web_view.hpp"

namespace qpos::app {

namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const char* thread, const char* file, int line,
                        const std::string& message) {
  std::fprintf(stderr, "fatal error in thread '%s' at %s:%d:\n%s\n", thread, file, line,
               message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailure);
}

struct Options {
  bool stdio_bridge = false;
  bool automation = false;
  bool bench_echo = false;  // benchmark tooling, development builds only
  // With --bench-echo and a marks script: the start's own marks on stdout.
  bool bench_marks = false;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stdio-bridge") options.stdio_bridge = true;
    if (arg == "--automation") options.automation = true;
    if (arg == "--bench-echo") options.bench_echo = true;
  }
#ifdef QPOS_RELEASE
  options.automation = false;
  options.bench_echo = false;
#else
  options.bench_marks = options.bench_echo && std::getenv("QPOS_BENCH_SCRIPT") != nullptr;
#endif
  return options;
}

struct ContextJob {
  std::string_view version;
  std::optional<AppContext> context;
  std::string failure;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    job->context = build_app_context(platform::embedded_assets(), job->version);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
AppContext build_context(std::string_view version) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  ContextJob job{.version = version};
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fatal("main", __FILE_NAME__, __LINE__,
          std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "fatal error in thread 'app-context' at %s:%d:\n%s\n", __FILE_NAME__,
                 __LINE__, job.failure.c_str());
    fatal("main", __FILE_NAME__, __LINE__,
          "the till shell's application context failed while it was being built");
  }
  return std::move(*job.context);
}

ServiceSettings service_settings(const Options& options, const AppContext& context,
                                 const std::filesystem::path& executable) {
  ServiceSettings settings;
  settings.executable = executable;
#ifndef QPOS_RELEASE
  // End-to-end tests of updating: a loopback feed and a test signing key,
  // only for a window driven by WebDriver in a development build.
  const char* test_feed = std::getenv("QPOS_TEST_UPDATE_FEED");
  const char* test_key = std::getenv("QPOS_TEST_UPDATE_PUBKEY");
  if (options.automation && test_feed && test_key) {
    services::updater::UpdaterConfig updater;
    updater.endpoint = test_feed;
    updater.pubkey_base64 = test_key;
    updater.current_version = context.package.version;
    updater.executable = executable;
    updater.allow_plain_http_for_tests = true;
    settings.updater_for_tests = updater;
  }
  // Tests of the till against a TLS test double with its own CA.
  if (const char* ca_file = std::getenv("QPOS_TEST_CA_FILE"); options.automation && ca_file) {
    settings.http_ca_file_for_tests = ca_file;
  }
#else
  (void)options;
  (void)context;
#endif
  return settings;
}

// The host before any window runs (and without one): exit ends the process
// at once, restart does nothing, and there is no save dialog.
platform::Host windowless_host() {
  platform::Host host;
  host.exit = [](int code) { std::_Exit(code); };
  host.restart = []() -> Result<void> { return {}; };
  return host;
}

platform::WebViewOptions view_options(const Options& options, const AppContext& context,
                                      const std::filesystem::path& data_dir) {
  platform::WebViewOptions view;
  view.start_path = "/" + context.window.url;
  view.data_dir = data_dir / "webview";
  view.automation = options.automation;
#if !defined(NDEBUG) && !defined(QPOS_RELEASE)
  view.developer_tools = true;
#endif
  view.page_script = std::string(kLinkHandlerScript);
#ifndef QPOS_RELEASE
  // Benchmarks (bench/page): the bare echo channel, and the script in
  // $QPOS_BENCH_SCRIPT that marks moments such as the first frame.
  view.bench_echo = options.bench_echo;
  view.bench_marks = options.bench_marks;
  if (const char* marks = std::getenv("QPOS_BENCH_SCRIPT"); options.bench_echo && marks) {
    if (auto script = read_text_file(marks)) view.page_script += "\n" + *script;
  }
#endif
  return view;
}

// Shows the window until it closes; starts the program again when asked.
int run_window(const Options& options, const AppContext& context, const Router& router,
               platform::Host& host, char** argv, const std::filesystem::path& executable) {
  auto data_dir = platform::app_data_dir();
  if (!data_dir) {
    fatal("main", __FILE_NAME__, __LINE__,
          "error while running the till shell: " + data_dir.error().text);
  }
  const platform::WindowSpec window{context.window.title, context.window.width,
                                    context.window.height, context.window.resizable,
                                    context.default_window_icon};
  platform::WebViewHandlers handlers;
  handlers.on_call = router.handler();
  handlers.open_external = [&router](const std::string& url) {
    router.call("plugin:opener|open_url", Json{{"url", url}}, bridge::Caller{},
                [](const Result<Json>&) {});
  };
  handlers.on_closing = [&router] { router.stop_services(); };
  auto outcome = platform::run_web_window(window, view_options(options, context, *data_dir),
                                          context.assets, std::move(handlers), host);
  if (!outcome) {
    fatal("main", __FILE_NAME__, __LINE__,
          "error while running the till shell: " + outcome.error().text);
  }
  if (outcome->restart) {
    std::fflush(nullptr);
    ::execv(executable.empty() ? "/proc/self/exe" : executable.c_str(), argv);
    fatal("main", __FILE_NAME__, __LINE__, std::string("restart failed: ") + std::strerror(errno));
  }
  return outcome->exit_code;
}

int run_till(int argc, char** argv, std::string_view version) {
  const Options options = read_options(argc, argv);
  if (options.bench_marks) platform::print_bench_mark("main");
  // Taken before anything can replace the file: a restart after an update
  // must start the new program at this path, not the old one in memory.
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) executable.clear();
  const AppContext context = build_context(version);
  remove_leftover_temporaries(executable);

  platform::Host host = windowless_host();
  const Router router(context,
                      make_services(context, host, service_settings(options, context, executable)));
  if (options.stdio_bridge) {
    bridge::serve_stdio(router.handler(), std::cin, std::cout);
    return 0;
  }
  return run_window(options, context, router, host, argv, executable);
}

}  // namespace

int run(int argc, char** argv, std::string_view version) {
  hand_large_buffers_back();
  tune_page_engine();
  try {
    return run_till(argc, argv, version);
  } catch (const std::exception& e) {
    fatal("main", __FILE_NAME__, __LINE__, e.what());
  }
}

}  // namespace qpos::app
