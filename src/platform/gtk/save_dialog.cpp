/*
 * Runs the save dialog without blocking the UI thread. ask_save_path packs the request and its
 * callback into a job and posts it; show_save_dialog builds the dialog and hands the job to the
 * response handler, which reports the outcome. Open dialogs are listed in the window state, so
 * that cancel_save_dialogs can answer them.
 */
#include "platform/gtk/save_dialog.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject.hpp"
#include "platform/gtk/ui_thread.hpp"

namespace qpos::platform {

namespace {

struct SaveDialogJob {
  WindowState* state = nullptr;
  SaveDialogRequest request;
  SaveDialogDone done;
};

void on_save_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes back the job released when the signal was connected, so it is freed on return.
  std::unique_ptr<SaveDialogJob> job(static_cast<SaveDialogJob*>(data));
  // Off the list before the widget is destroyed, or a later cancel would reach a dead dialog.
  std::erase(job->state->dialogs, GTK_WIDGET(dialog));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GString_ path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) chosen = path.get();
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  job->done(std::move(chosen));
}

void show_save_dialog(std::unique_ptr<SaveDialogJob> job) {
  WindowState& state = *job->state;
  // The window may have begun closing between the call and this turn of the UI thread.
  if (state.channel.closing() || !state.window) {
    job->done(fail(bridge::kClosingText));
    return;
  }
  // A missing title and an empty one both give "Save"; the dereference is reached only when a
  // title exists.
  const std::string title = job->request.title.value_or("").empty() ? "Save" : *job->request.title;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(state.window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  state.dialogs.push_back(dialog);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string default_path = job->request.default_path.value_or("");
  if (!default_path.empty()) {
    GString_ folder(g_path_get_dirname(default_path.c_str()));
    GString_ name(g_path_get_basename(default_path.c_str()));
    // "/data/report.csv" opens in "/data" with "report.csv" filled in; a relative
    // "data/report.csv" gives only the name.
    if (g_path_is_absolute(default_path.c_str())) {
      gtk_file_chooser_set_current_folder(chooser, folder.get());
    }
    gtk_file_chooser_set_current_name(chooser, name.get());
  }
  for (const auto& wanted : job->request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, (extension == "*" ? "*" : "*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_dialog_response), job.release());
  gtk_widget_show(dialog);
}

}  // namespace

void ask_save_path(WindowState& state, SaveDialogRequest request, SaveDialogDone done) {
  // The shared pointer makes the lambda copyable although the job has a single owner.
  auto job = std::make_shared<std::unique_ptr<SaveDialogJob>>(
      std::make_unique<SaveDialogJob>(SaveDialogJob{&state, std::move(request), std::move(done)}));
  run_on_ui_thread([job] { show_save_dialog(std::move(*job)); });
}

void cancel_save_dialogs(WindowState& state) {
  // Walks a copy, because each response removes its dialog from the list.
  for (GtkWidget* dialog : std::vector(state.dialogs)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
}

}  // namespace qpos::platform
