// The till's entry: builds the application context on a thread of its own,
// registers the services, then shows the window (or, with --stdio-bridge,
// serves the same commands over standard input and output for tests).
#include <pthread.h>
#include <unistd.h>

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
#include <vector>

#include "app/context.hpp"
#include "app/leftovers.hpp"
#include "app/page_scripts.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "bridge/stdio_bridge.hpp"
#include "common/fs.hpp"
#include "platform/app_data.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/web_window.hpp"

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
#endif
  return options;
}

struct ContextJob {
  std::optional<qpos::app::AppContext> context;
  std::string failure;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    // QPOS_VERSION is given by the build, from the VERSION file.
    job->context = qpos::app::build_app_context(qpos::platform::embedded_assets(), QPOS_VERSION);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
qpos::app::AppContext build_context() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  ContextJob job;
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

int run(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  // Taken before anything can replace the file: a restart after an update
  // must start the new program at this path, not the old one in memory.
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  const qpos::app::AppContext context = build_context();
  qpos::app::remove_leftover_temporaries(ec ? std::filesystem::path() : executable);

  qpos::app::ShellHooks hooks;
  hooks.executable = executable;
#ifndef QPOS_RELEASE
  // End-to-end tests of updating: a loopback feed and a test signing key,
  // only for a window driven by WebDriver in a development build.
  const char* test_feed = std::getenv("QPOS_TEST_UPDATE_FEED");
  const char* test_key = std::getenv("QPOS_TEST_UPDATE_PUBKEY");
  if (options.automation && test_feed && test_key) {
    qpos::services::UpdaterConfig updater;
    updater.endpoint = test_feed;
    updater.pubkey_base64 = test_key;
    updater.current_version = context.package.version;
    updater.executable = executable;
    updater.allow_plain_http_for_tests = true;
    hooks.updater_for_tests = updater;
  }
  // Tests of the till against a TLS test double with its own CA.
  if (const char* ca_file = std::getenv("QPOS_TEST_CA_FILE"); options.automation && ca_file) {
    hooks.http_ca_file_for_tests = ca_file;
  }
#endif
  qpos::platform::gtk::WindowControl control;
  hooks.exit = [&control](int code) {
    if (control.exit)
      control.exit(code);
    else
      std::_Exit(code);
  };
  hooks.restart = [&control] {
    if (control.restart) control.restart();
  };
  if (!options.stdio_bridge) {
    hooks.save_dialog = [&control](qpos::services::SaveDialogOptions wanted,
                                   const qpos::services::SaveDialogDone& done) {
      if (!control.save_dialog) {
        done(qpos::fail("the file dialog needs the till's window"));
        return;
      }
      qpos::platform::gtk::SaveDialogRequest request;
      request.title = wanted.title.value_or("");
      request.default_path = wanted.default_path.value_or("");
      for (auto& filter : wanted.filters) {
        request.filters.push_back({std::move(filter.name), std::move(filter.extensions)});
      }
      control.save_dialog(std::move(request),
                          [done](std::optional<std::string> chosen) { done(std::move(chosen)); });
    };
  }
  const qpos::app::Router router(context, qpos::app::make_services(context, hooks));

  if (options.stdio_bridge) {
    qpos::bridge::serve_stdio(router, std::cin, std::cout);
    return 0;
  }

  auto data_dir = qpos::platform::app_data_dir();
  if (!data_dir)
    fatal("main", __FILE_NAME__, __LINE__,
          "error while running the till shell: " + data_dir.error().text);

  qpos::platform::gtk::WindowSpec window{context.window.title, context.window.width,
                                         context.window.height, context.window.resizable,
                                         context.default_window_icon};
  qpos::platform::gtk::WebViewOptions view;
  view.start_path = "/" + context.window.url;
  view.data_dir = *data_dir / "webview";
  view.automation = options.automation;
#if !defined(NDEBUG) && !defined(QPOS_RELEASE)
  view.developer_tools = true;
#endif
  view.page_script = std::string(qpos::app::kLinkHandlerScript);
#ifndef QPOS_RELEASE
  // Benchmarks (bench/page): the bare echo channel, and the script in
  // $QPOS_BENCH_SCRIPT that marks moments such as the first frame.
  view.bench_echo = options.bench_echo;
  if (const char* marks = std::getenv("QPOS_BENCH_SCRIPT"); options.bench_echo && marks) {
    if (auto script = qpos::read_text_file(marks)) view.page_script += "\n" + *script;
  }
#endif

  auto on_call = [&router](const std::string& command, qpos::Json args, bool local_page,
                           const std::function<void(qpos::Result<qpos::Json>)>& answer) {
    router.call(command, std::move(args), qpos::app::Caller{"main", local_page}, answer);
  };
  auto open_external = [&router](const std::string& url) {
    router.call("plugin:opener|open_url", qpos::Json{{"url", url}}, qpos::app::Caller{},
                [](const qpos::Result<qpos::Json>&) {});
  };
  auto outcome = qpos::platform::gtk::run_web_window(
      window, view, context.assets, on_call, open_external,
      [&control](const qpos::platform::gtk::WindowControl& ready) { control = ready; });
  if (!outcome) {
    fatal("main", __FILE_NAME__, __LINE__,
          "error while running the till shell: " + outcome.error().text);
  }
  if (outcome->restart) {
    std::fflush(nullptr);
    ::execv(ec ? "/proc/self/exe" : executable.c_str(), argv);
    fatal("main", __FILE_NAME__, __LINE__, std::string("restart failed: ") + std::strerror(errno));
  }
  return outcome->exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    fatal("main", __FILE_NAME__, __LINE__, e.what());
  }
}
