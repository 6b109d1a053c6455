/*
 * Carries jobs from any thread to the default GLib main context as one-shot idle sources, each
 * owning its job on the heap.
 */
#include "platform/gtk/ui_thread.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace qpos::platform {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
  const std::unique_ptr<Job> job(static_cast<Job*>(data));
  (*job)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_ui_thread(std::function<void()> job) {
  auto owned = std::make_unique<Job>(std::move(job));
  // Default priority runs jobs ahead of GTK's redraws, which plain idle priority would not;
  // run_job frees the released pointer.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, owned.release(), nullptr);
}

bridge::UiThread main_loop_thread() {
  return bridge::UiThread{
      .post = run_on_ui_thread,
      .is_current = [] { return g_main_context_is_owner(nullptr) != FALSE; },
      .run_one_event = [] { g_main_context_iteration(nullptr, TRUE); },
  };
}

}  // namespace qpos::platform
