// Native dialogs: GTK message boxes and file choosers, shown without blocking the main loop. Under automation
// they are scripted instead (see dialog_script.h).
#include <string>

#include "shell/shell_gtk.h"
#include "shell/gtk_util.h"

namespace lorvex::shell {

namespace {

// Owned by the dialog widget: a dialog destroyed without an answer (its owner window went) counts as cancelled.
struct Pending {
  // A copy, because the caller's request is only borrowed and on_response reads the kind after
  // show_dialog has returned.
  DialogRequest request;
  std::function<void(DialogAnswer)> done;
  // Set before done is called, so that the destructor, which runs once the dialog is gone, does
  // not report a second, cancelled answer.
  bool answered = false;
  ~Pending() {
    if (!answered) done(DialogAnswer{});
  }
};

// "*.md" matching any letter case, since GTK patterns are case-sensitive.
std::string any_case_pattern(const std::string& ext) {
  // "md" becomes "*.[mM][dD]" and "mp3" becomes "*.[mM][pP]3": a character without two cases is
  // added as it stands.
  std::string p = "*.";
  for (char c : ext) {
    const char lo = g_ascii_tolower(c), up = g_ascii_toupper(c);
    if (lo == up) p += c;
    else p += std::string("[") + lo + up + "]";
  }
  return p;
}

// Turns the response code into an answer. Cancel, Escape or closing the dialog leaves the answer
// at its defaults, not confirmed and without paths, which callers read as cancelled.
void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->answered) return;
  DialogAnswer answer;
  const std::string& kind = pending->request.kind;
  if (kind == "ask") {
    answer.confirmed = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  } else if ((kind == "open" || kind == "save") && response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // take_string frees each name, so only the list cells are left for g_slist_free.
    for (GSList* f = files; f; f = f->next) answer.paths.push_back(take_string(static_cast<gchar*>(f->data)));
    g_slist_free(files);
  }
  // The order matters: the flag first, then the answer, and the dialog last, because pending
  // belongs to the dialog and goes with it.
  pending->answered = true;
  pending->done(std::move(answer));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Whatever path is taken, done runs from the main loop and not inside this call: scripted answers
// and unknown kinds are posted, a shown dialog answers from its response signal or when it is
// destroyed.
void GtkShell::show_dialog(const std::string& label, const DialogRequest& request,
                           std::function<void(DialogAnswer)> done) {
  if (automation_ && !native_dialogs_) {
    DialogAnswer answer = script_.answer(request);
    post([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    return;
  }
  // The toolkit's theme may still wait for the start-up to settle: a dialog needs it now.
  if (toolkit_theme_source_ != 0 || !toolkit_theme_window_.empty()) apply_toolkit_theme();
  // An unknown label only means that the dialog has no parent; it is shown all the same.
  Window* owner = find(label);
  GtkWindow* parent = owner ? GTK_WINDOW(owner->window) : nullptr;
  GtkWidget* dialog = nullptr;

  if (request.kind == "message" || request.kind == "ask") {
    GtkMessageType type = request.level == "error"     ? GTK_MESSAGE_ERROR
                          : request.level == "warning" ? GTK_MESSAGE_WARNING
                          : request.kind == "ask"      ? GTK_MESSAGE_QUESTION
                                                       : GTK_MESSAGE_INFO;
    // The text is passed as an argument of "%s", so a percent sign in it is not read as a format.
    dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, GTK_BUTTONS_NONE,
                                    "%s", request.text.c_str());
    // Button 0 confirms and button 1 declines. A missing or empty label falls back: an "ask" with
    // only "Discard" shows "No" and "Discard".
    const auto label_at = [&](std::size_t i, const char* fallback) {
      return i < request.buttons.size() && !request.buttons[i].empty() ? request.buttons[i] : std::string(fallback);
    };
    if (request.kind == "ask") {
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_at(1, "No").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_at(0, "Yes").c_str(), GTK_RESPONSE_OK);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), label_at(0, "OK").c_str(), GTK_RESPONSE_OK);
    }
    // Every question here confirms dropping something (unsaved edits, a table, a settings draft): Enter keeps it,
    // as Escape does.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), request.kind == "ask" ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    if (request.kind == "ask") {
      // A focused button takes Enter itself, whatever the default response is, so the focus has to
      // move to the declining button too.
      if (GtkWidget* keep = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL))
        gtk_widget_grab_focus(keep);
    }
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  } else if (request.kind == "open" || request.kind == "save") {
    const bool save = request.kind == "save";
    // The directory flag counts only for "open"; a save dialog ignores it.
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    dialog = gtk_file_chooser_dialog_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action,
                                         "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                         GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    for (const DialogRequest::Filter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      // Extensions are expected without their dot, since the pattern adds it.
      for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (!request.default_path.empty()) {
      const std::string& p = request.default_path;
      if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else if (save) {
        const std::string dir = take_string(g_path_get_dirname(p.c_str()));
        const std::string base = take_string(g_path_get_basename(p.c_str()));
        // "/home/a/notes.md" sets the folder "/home/a" and the name "notes.md". A bare "notes.md"
        // would give the folder ".", so the chooser's own folder stays.
        if (p.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
        gtk_file_chooser_set_current_name(chooser, base.c_str());
      } else {
        // Selects an existing file; the save branch sets only a name, since its file may not exist
        // yet.
        gtk_file_chooser_set_filename(chooser, p.c_str());
      }
    }
  } else {
    DialogAnswer answer;
    answer.error = "unknown dialog kind `" + request.kind + "`";
    post([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    return;
  }

  auto* pending = new Pending{request, std::move(done)};
  // From here the dialog owns pending and the response handler only borrows it.
  g_object_set_data_full(G_OBJECT(dialog), "lorvex-pending", pending,
                         [](gpointer p) { delete static_cast<Pending*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace lorvex::shell
