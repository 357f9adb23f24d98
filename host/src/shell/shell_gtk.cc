// The GTK 3 + WebKitGTK 4.1 backend of the shell: windows with one web view each, the page, asset and command
// schemes, page events, and the main loop.
#include <gtk/gtk.h>
#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "shell/uri_list.h"
#include "shell/asset_file.h"
#include "shell/dialog_script.h"
#include "shell/painting.h"
#include "shell/shell_gtk.h"
#include "shell/gtk_util.h"
#include "shell/watcher.h"

namespace lorvex::shell {

namespace {

constexpr const char* kPageOrigin = "lorvex://localhost";
// How long after a window's first page has loaded its deferred start-up work runs, ms: by then the page has
// usually shown its first content.
constexpr guint kSettleDelayMs = 1500;
// How often a web process measures its memory, s (WebKit's default: 30). The measure reads the whole of
// /proc/self/smaps on the page's thread, and a heap holding a 20 MB document has some 35,000 mappings: each measure
// stopped the page for about 300 ms.
constexpr double kMemoryPollSeconds = 300;

// Only the exact value "1" switches a flag on; "true", "0", an empty value and an unset variable
// all count as off.
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

// --- scheme responses -------------------------------------------------------------------------------------------

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent in this order after the content type, which finish adds from its own field and which
  // therefore does not belong here.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Codes not listed get a generic phrase: 500 and 503 read "Error", an unlisted code below 400
// reads "OK".
const char* reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return status < 400 ? "OK" : "Error";
  }
}

// Sends a response with a body from one of two sources. Without a stream, r.body is wrapped in
// memory and its length is worked out here; with one, r.body is ignored, the caller gives the
// length and keeps its own reference to the stream.
void finish(WebKitURISchemeRequest* request, Response r, GInputStream* stream = nullptr, gint64 length = -1) {
  GRef<GInputStream> owned;
  if (!stream) {
    // WebKit may read the body after this function has returned, so the text moves to the heap and
    // the GBytes deletes it when its last user lets go.
    auto* copy = new std::string(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    length = static_cast<gint64>(g_bytes_get_size(bytes));
    owned = GRef<GInputStream>(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so the local one can go.
    g_bytes_unref(bytes);
    stream = owned.get();
  }
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), reason_for(r.status));
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces the response's own fields, so the content type goes in it as well.
  if (!r.content_type.empty()) soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Lets a page read an answer from a scheme that is not its own origin; assets pass "*", the
// command channel passes the page origin. "no-store" keeps the answers out of caches, so a changed
// file or a repeated command is not answered from an old copy.
void add_cors(Response& r, const char* origin) {
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers", "*");
  r.headers.emplace_back("Cache-Control", "no-store");
}

// The command channel reuses this for errors: it passes text that is already a JSON string, quotes
// included, and then replaces the content type.
Response text_response(int status, std::string text) {
  Response r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(text);
  return r;
}

}  // namespace

// --- windows ----------------------------------------------------------------------------------------------------

GtkShell::GtkShell(PageSource pages)
    : pages_(std::move(pages)),
      automation_(env_flag("LORVEX_AUTOMATION")),
      native_dialogs_(automation_ && env_flag("LORVEX_TEST_NATIVE_DIALOGS")),
      composite_(composite_pages()),
      background_css_(gtk_css_provider_new()) {
  // As webkit_web_context_new_ephemeral(), with the memory measures further apart.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  // Both properties can only be given at construction, so the context is built with g_object_new
  // instead of one of the convenience constructors.
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  // The context has its own copy of these settings and its own reference to the data manager, so
  // both locals are released here.
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // The model with the least caching, meant for programs that show local documents rather than
  // browse.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {"lorvex", "asset", "ipc"}) {
    // A page on a secure scheme may load from another secure one without it counting as mixed
    // content, which the pages need to reach assets and commands.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  }
  // These two are called from pages of another origin, so their requests go through the CORS
  // checks that add_cors answers. Pages themselves are served without those headers.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  // The three callbacks get the shell as a plain pointer with no destroy function: the shell holds
  // the context and drops its reference in its destructor.
  webkit_web_context_register_uri_scheme(
      context_, "lorvex",
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkShell*>(self)->serve_page(r); }, this, nullptr);
  webkit_web_context_register_uri_scheme(
      context_, "asset",
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkShell*>(self)->serve_asset(r); }, this, nullptr);
  webkit_web_context_register_uri_scheme(
      context_, "ipc", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkShell*>(self)->serve_ipc(r); },
      this, nullptr);

  // Automation needs this permission on the context and also the flag that build_view sets on a
  // view; a related view takes the flag from its owner.
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       static_cast<GtkShell*>(self)->on_automation_started(session);
                     }),
                     this);
  }
}

// Destroying a window runs on_destroyed through its "destroy" signal, which removes the entry from
// windows_. That is what ends the loop below, so the signal has to stay connected.
GtkShell::~GtkShell() {
  // Destroying the remaining windows reports Destroyed to nobody: the handler is gone with run().
  handler_ = nullptr;
  // The timer holds a plain pointer to the shell and must not fire after it is gone.
  if (toolkit_theme_source_ != 0) g_source_remove(toolkit_theme_source_);
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  g_object_unref(context_);
}

// The pointer is borrowed from windows_ and ends with the window. Code that runs later from the
// loop keeps the label and looks it up again.
GtkShell::Window* GtkShell::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// serve_ipc names the calling window this way, from the view that sent the request, so a page
// cannot claim another window's label in what it sends.
std::string GtkShell::label_of(WebKitWebView* view) const {
  for (const auto& [label, w] : windows_)
    if (w->view == view) return label;
  return "";
}

// --- main loop --------------------------------------------------------------------------------------------------

int GtkShell::run(ShellHandler& handler) {
  // Set only while run is active. Callbacks that report to the host check it first, because
  // widgets can still send signals before the loop starts or after it ends.
  handler_ = &handler;
  // Posted before the loop starts, so on_ready runs inside it and may already use whatever needs a
  // running loop, quit included.
  post([this] {
    if (handler_) handler_->on_ready();
  });
  running_ = true;
  gtk_main();
  running_ = false;
  handler_ = nullptr;
  // The value last given to quit.
  return exit_code_;
}

// The function is boxed on the heap because the source outlives this call; the destroy callback
// frees it whether it ran or the source was dropped. GLib lets any thread add a source, which is
// how worker threads reach the main loop. Functions posted one after another run in that order.
void GtkShell::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Works as post does, with a delay. A negative delay counts as zero, since the cast to an unsigned
// type would otherwise turn it into a very long wait.
void GtkShell::post_after(std::int64_t delay_ms, std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay_ms)),
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// GLib counts in microseconds: 1234567 becomes 1234 ms.
std::int64_t GtkShell::now_ms() const { return g_get_monotonic_time() / 1000; }

// The code is stored first, as run returns it once the loop has ended. gtk_main_quit needs a
// running loop, so outside one only the code is kept.
void GtkShell::quit(int code) {
  exit_code_ = code;
  if (running_) gtk_main_quit();
}

// --- window creation --------------------------------------------------------------------------------------------

std::string GtkShell::create_window(const WindowDef& def) {
  // Both refusals come before any widget exists, so there is nothing to undo.
  if (def.label.empty()) return "a window needs a label";
  if (find(def.label)) return "a window with the label `" + def.label + "` already exists";
  // An owner that is named but not found is no error: the window is then built like one without an
  // owner.
  Window* owner = def.owner ? find(*def.owner) : nullptr;
  // While the theme is waiting, the first window created becomes the one whose settling applies
  // it; later windows leave that choice alone.
  if (toolkit_theme_source_ != 0 && toolkit_theme_window_.empty()) toolkit_theme_window_ = def.label;

  // The signal handlers below keep the address of this object. It stays the same when the
  // unique_ptr moves into windows_ at the end.
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = def.label;
  w->def = def;

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(win);
  gtk_window_set_title(win, def.title.c_str());
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_skip_taskbar_hint(win, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, def.skip_taskbar);
  gtk_window_set_deletable(win, def.closable);
  gtk_window_set_default_size(win, static_cast<int>(def.width), static_cast<int>(def.height));
  gtk_window_set_resizable(win, def.resizable);
  if (!def.maximizable) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (owner) gtk_window_set_transient_for(win, GTK_WINDOW(owner->window));
  // Centred on the owner when there is one, otherwise on the screen.
  if (def.centered) gtk_window_set_position(win, owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  if (def.position) gtk_window_move(win, static_cast<int>(def.position->first), static_cast<int>(def.position->second));
  if (def.maximized) gtk_window_maximize(win);
  if (const Icon& icon = pages_.icon; icon.rgba) {
    // The pixbuf uses the icon's bytes in place, without a copy, so they must outlive it. A row is
    // width * 4 bytes: 128 for an icon 32 pixels wide.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
  }
  if (def.transparent) {
    // The visual can only be chosen before the window is realized further down. Without an RGBA
    // visual the window keeps its ordinary one; being app-paintable stops GTK from drawing the
    // theme's background over the clear parts.
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  // Kept apart from the definition because set_size may change them before a deferred view is
  // built, and build_view then has to use the newer size.
  w->fixed_width = static_cast<int>(def.width);
  w->fixed_height = static_cast<int>(def.height);
  // A window in its owner's web process is built once the owner's first page has loaded: the owner's process is
  // then settled, and the two pages never start in it at the same time.
  if (!(def.in_owner_process && owner && !owner->loaded)) build_view(*w);
  // Creates the GDK window while the window is still hidden, so that the geometry, state and
  // monitor queries have something to ask before it is first shown.
  gtk_widget_realize(w->window);
  connect_window(*w);
  windows_[def.label] = std::move(w);
  return "";
}

// Creates the window's view and loads its page, once for a window. create_window calls it
// directly; a window that waits for its owner's process gets it from settle or show, which both
// check first that the view is still missing.
void GtkShell::build_view(Window& w) {
  const WindowDef& def = w.def;
  // Looked up again because the owner may have been destroyed while this window waited. The view
  // then gets a web process of its own.
  Window* owner = def.in_owner_process && def.owner ? find(*def.owner) : nullptr;
  // The start-up script: label and version as a JSON literal, never pasted text. The stored theme goes on the root
  // element before the page's style sheets paint it (the page applies its preferences only once its script ran), and
  // so does the system's name: the style sheets then lead their font lists with this system's own families.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // For the window "main" the script freezes an object that begins {"label":"main". The replace
  // handler used for the dump turns invalid UTF-8 into a replacement character, where the default
  // would throw.
  const nlohmann::json init{{"label", def.label}, {"version", pages_.version}};
  const nlohmann::json theme = appearance_.dark ? "dark" : "light";
  const std::string script =
      "window.__LORVEX_INIT__ = Object.freeze(" + init.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      ");\nif (document.documentElement) {\n  document.documentElement.setAttribute('data-theme', " + theme.dump() +
      ");\n  document.documentElement.setAttribute('data-os', 'linux');\n}";
  // Runs before the page's own scripts, so they can rely on the values, and only in the top frame:
  // embedded frames do not learn the label. The content manager is made for this view alone, as
  // the label differs from window to window.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // A transparent page keeps WebKit's own choice: painted without compositing, its cleared parts keep old pixels.
  if (!composite_ && !def.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // A related view shares its owner's web process and brings its context and automation flag; settings, start-up
  // script and user content stay the window's own.
  w.view = owner && owner->view
               ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", owner->view, "user-content-manager",
                                              content, "settings", settings, nullptr))
               : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
  // The view holds its own references to both by now.
  g_object_unref(content);
  g_object_unref(settings);
  if (def.transparent) {
    // WebKit paints an opaque background by default, which would cover the transparent window.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  paint_background(w);
  if (!def.resizable)  // a fixed window takes its size from its content's request
    gtk_widget_set_size_request(GTK_WIDGET(w.view), w.fixed_width, w.fixed_height);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  // Connected before the page is requested, so the first load's events are not missed: loaded and
  // the settling after it depend on them.
  connect_view(w);
  if (def.native_file_drop) enable_file_drop(w);

  // "/index.html" and "index.html" load the same URI, with a single slash after the origin.
  std::string page = def.page;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  webkit_web_view_load_uri(w.view, (std::string(kPageOrigin) + "/" + page).c_str());
}

void GtkShell::set_appearance(const Appearance& appearance) {
  // Stored before anything else, because apply_toolkit_theme, paint_background and the start-up
  // script of later views read it from here.
  appearance_ = appearance;
  // The pages draw their own theme; only the toolkit's parts (dialogs, file choosers) follow this. Switching to the
  // dark variant reloads the toolkit's whole theme (tens of ms of the main loop). Before the first window nothing
  // shows it yet: it waits until that window's page has loaded, when the loop is free while the page starts its
  // script; a page that never loads gets it a little later.
  if (!windows_.empty()) {
    apply_toolkit_theme();
  } else if (toolkit_theme_source_ == 0) {
    // Started once: further calls before the first window only change appearance_, which the timer
    // reads when it fires, so the latest look wins.
    toolkit_theme_source_ = g_timeout_add(3000, [](gpointer self) -> gboolean {
      auto* shell = static_cast<GtkShell*>(self);
      // Cleared first: this source ends by its return value, so apply_toolkit_theme must not
      // remove it as well.
      shell->toolkit_theme_source_ = 0;
      shell->apply_toolkit_theme();
      return G_SOURCE_REMOVE;
    }, this);
  }
  GdkRGBA rgba;
  // The colour enters the style sheet only after GDK could parse it as a colour. "#2e2e2e" gives
  // "window { background-color: #2e2e2e; }"; an empty or invalid one gives an empty sheet, which
  // takes back the colour set before.
  const bool valid = !appearance.background.empty() && gdk_rgba_parse(&rgba, appearance.background.c_str());
  const std::string css = valid ? "window { background-color: " + appearance.background + "; }" : std::string();
  // Windows share this one provider, so reloading it recolours those that already use it. The loop
  // after it sets the views' own background, which style sheets do not reach.
  gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), -1, nullptr);
  for (auto& [label, w] : windows_) paint_background(*w);
}

// The deferred work of a window, run kSettleDelayMs after its first page has loaded: the toolkit's
// theme if it waited for this window, then the views of the windows that share its process and
// have none yet.
void GtkShell::settle(const std::string& owner) {
  // create_window refuses empty labels, so once toolkit_theme_window_ is cleared it matches no
  // window.
  if (owner == toolkit_theme_window_) apply_toolkit_theme();
  for (auto& [label, other] : windows_)
    if (!other->view && other->def.in_owner_process && other->def.owner == owner) build_view(*other);
}

// Reached from the timer, from settle, from set_appearance and from show_dialog. Whichever comes
// first drops the timer and the awaited window, so the waiting ones find nothing left to do.
void GtkShell::apply_toolkit_theme() {
  if (toolkit_theme_source_ != 0) g_source_remove(std::exchange(toolkit_theme_source_, 0));
  toolkit_theme_window_.clear();
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", appearance_.dark ? TRUE : FALSE,
               nullptr);
}

// Until the page paints, the window shows the view's background, and before the view maps, its own.
void GtkShell::paint_background(Window& w) {
  // A transparent window must stay clear. One without a view is skipped for now, since build_view
  // calls this again.
  if (w.def.transparent || !w.view) return;
  GtkStyleContext* style = gtk_widget_get_style_context(w.window);
  // Removed before it is added, so the provider is in the window's list once however often the
  // look changes.
  gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(background_css_.get()));
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(background_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GdkRGBA rgba;
  if (!appearance_.background.empty() && gdk_rgba_parse(&rgba, appearance_.background.c_str())) {
    // The view stays opaque even for a colour with an alpha part: "rgba(0,0,0,0.5)" is painted as
    // solid black.
    rgba.alpha = 1;
    webkit_web_view_set_background_color(w.view, &rgba);
  }
}

// Passes the window's signals on to the host. The handlers get the Window itself as data, which is
// valid until "destroy" leads to on_destroyed and frees it.
void GtkShell::connect_window(Window& w) {
  g_signal_connect(w.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     auto* w = static_cast<Window*>(p);
                     if (w->shell->handler_) w->shell->handler_->on_window_event(w->label, WindowEvent::CloseRequested);
                     // TRUE stops GTK's default, which would destroy the window at once.
                     return TRUE;  // the host decides
                   }),
                   &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* w = static_cast<Window*>(p);
                     w->shell->on_destroyed(w->label);
                   }),
                   &w);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     auto* w = static_cast<Window*>(p);
                     if (w->shell->handler_) w->shell->handler_->on_window_event(w->label, WindowEvent::FocusIn);
                     // FALSE lets GTK do its own focus handling as well; TRUE would cut it off.
                     // The same holds for focus-out and configure.
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     auto* w = static_cast<Window*>(p);
                     if (w->shell->handler_) w->shell->handler_->on_window_event(w->label, WindowEvent::FocusOut);
                     return FALSE;
                   }),
                   &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer p) -> gboolean {
                     auto* w = static_cast<Window*>(p);
                     // GTK sends this event for moves and resizes alike, so it is compared with
                     // the last values seen. From 100,100 at 800x600 to 120,100 at 800x600 only
                     // Moved is reported; an event that changes nothing reports nothing.
                     const bool moved = e->x != w->x || e->y != w->y;
                     const bool resized = e->width != w->width || e->height != w->height;
                     w->x = e->x;
                     w->y = e->y;
                     w->width = e->width;
                     w->height = e->height;
                     if (w->shell->handler_) {
                       if (moved) w->shell->handler_->on_window_event(w->label, WindowEvent::Moved);
                       if (resized) w->shell->handler_->on_window_event(w->label, WindowEvent::Resized);
                     }
                     return FALSE;
                   }),
                   &w);
}

// Connects what the page's view reports: navigation, loading, closing and the end of its web
// process. The handlers that need the window get the Window as data.
void GtkShell::connect_view(Window& w) {
  g_signal_connect(w.view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                  gpointer p) -> gboolean {
                     auto* w = static_cast<Window*>(p);
                     return w->shell->decide_policy(*w, d, type);
                   }),
                   &w);
  g_signal_connect(w.view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // no page opens windows of its own
                   }),
                   nullptr);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                     auto* w = static_cast<Window*>(p);
                     // Sent for the first load too, and again for each later one, including the
                     // reload after a web process has ended.
                     if (e == WEBKIT_LOAD_STARTED && w->shell->handler_) w->shell->handler_->on_page_load(w->label);
                     // Only the first finished load counts. A reload leaves loaded set and does
                     // not start the settling again.
                     if (e == WEBKIT_LOAD_FINISHED && !w->loaded) {
                       w->loaded = true;
                       // The page now starts its script and asks the host for its files and settings: the work
                       // that can wait (the toolkit's theme, the views of windows it owns) would hold the loop
                       // for 100-200 ms just then, so it runs later, from the loop, outside WebKit's signal.
                       w->settle_source = g_timeout_add_full(
                           G_PRIORITY_LOW, kSettleDelayMs,
                           [](gpointer p) -> gboolean {
                             auto* w = static_cast<Window*>(p);
                             // The source is finished once this returns, so its id must not be
                             // left for on_destroyed to remove.
                             w->settle_source = 0;
                             w->shell->settle(w->label);
                             return G_SOURCE_REMOVE;
                           },
                           w, nullptr);
                     }
                   }),
                   &w);
  // window.close() from a page, or WebDriver closing a window handle.
  g_signal_connect(w.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     auto* w = static_cast<Window*>(p);
                     // A driver that closes a window handle expects the window to go, so under
                     // automation the host is not asked. Otherwise the page's close takes the same
                     // way as a close by the user.
                     if (w->shell->automation_) w->shell->destroy(w->label);
                     else w->shell->request_close(w->label);
                   }),
                   &w);
  g_signal_connect(w.view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                                           : "was ended";
                     std::fprintf(stderr, "lorvex: a page's web process %s; reloading it\n", why);
                     // The window and its Window record stay as they are; only the page starts
                     // anew, and the host hears of it through on_page_load.
                     webkit_web_view_reload(view);
                   }),
                   nullptr);
}

// Decides where a view may go. The application's own pages load in place, a plain click on a web
// link is handed to the host, and other targets are dropped. TRUE tells WebKit that the decision
// has been made here.
gboolean GtkShell::decide_policy(Window& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // A response decision is of another type, for which the cast below would be wrong. FALSE leaves
  // it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const bool ours = uri == kPageOrigin || uri.starts_with(std::string(kPageOrigin) + "/");
  // An own page that asks for a new window does not pass here: it is refused below, as its URI is
  // not a web link.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Web links (also those that ask for a new window) leave for the browser through the page's own URL-opener
  // operation, so the window's grant and its URL scope decide; anything else is refused.
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Button 0 means no mouse button, as with the keyboard or a script, and 1 is the primary one.
  // Middle and right clicks, and clicks with Alt or Meta held, open nothing; Ctrl and Shift make
  // no difference.
  const bool plain_click = !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) &&
                           webkit_navigation_action_get_mouse_button(action) <= 1;
  if ((uri.starts_with("http://") || uri.starts_with("https://")) && plain_click && handler_) {
    // Built in the form serve_ipc gives to a page's own request: the same window label, origin,
    // path without a leading slash and lower-case header name.
    IpcRequest open;
    open.window = w.label;
    if (const char* page = webkit_web_view_get_uri(w.view)) open.origin = page;
    open.path = "shell/opener.open_url";
    open.body = nlohmann::json{{"url", uri}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    open.headers["content-type"] = "application/json";
    // No page waits for this answer, so the responder drops it.
    handler_->on_ipc(std::move(open), [](int, std::string) {});
  }
  return TRUE;
}

void GtkShell::on_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Keeps the Window alive to the end of the function: label may be a reference to its own field,
  // and it is still read after the entry has been erased.
  std::unique_ptr<Window> gone = std::move(it->second);
  // The settling timer holds a pointer to this Window and must not fire after it is freed.
  if (gone->settle_source != 0) g_source_remove(gone->settle_source);
  windows_.erase(it);
  // Reported after the entry is gone, so the host already sees the window as missing and can use
  // its label again.
  if (handler_) handler_->on_window_event(label, WindowEvent::Destroyed);
}

// --- native file drop -------------------------------------------------------------------------------------------

void GtkShell::enable_file_drop(Window& w) {
  // The shell takes file drags itself (with their paths) instead of the page's HTML drag events. GTK reports a
  // leave right before every drop, so a leave is sent from the loop only when no drop followed it.
  static GtkTargetEntry kUris{const_cast<gchar*>("text/uri-list"), 0, 0};
  // Three flags carry a drag through the handlers: drag_requested once the paths have been asked
  // for, drag_entered once they have arrived and Enter was reported, drop_pending from the drop
  // until its data comes.
  GtkWidget* view = GTK_WIDGET(w.view);
  // No default behaviour is asked of GTK, so the handlers below have to answer the motion, fetch
  // the data and finish the drag themselves.
  gtk_drag_dest_set(view, GtkDestDefaults(0), &kUris, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, int x, int y, guint time, gpointer p) -> gboolean {
                     // Runs before the view's own handler and stops the signal there, so WebKit
                     // does not treat the drag as one for the page. The other three handlers do
                     // the same.
                     g_signal_stop_emission_by_name(widget, "drag-motion");
                     auto* w = static_cast<Window*>(p);
                     const double s = w->shell->scale_factor(w->label);
                     // GTK gives logical pixels and the host expects physical ones: x = 100 at
                     // scale 2 becomes 200.
                     w->drag_x = static_cast<int>(std::lround(x * s));
                     w->drag_y = static_cast<int>(std::lround(y * s));
                     gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                     // The paths are asked for once, on the first motion, and arrive later in
                     // drag-data-received. Until then motions are not reported, so the host gets
                     // Enter before the first Over.
                     if (!w->drag_requested) {
                       w->drag_requested = true;
                       gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                     } else if (w->drag_entered && w->shell->handler_) {
                       w->shell->handler_->on_file_drag(w->label, FileDrag::Over, {}, w->drag_x, w->drag_y);
                     }
                     return TRUE;
                   }),
                   &w);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer p) {
                     g_signal_stop_emission_by_name(widget, "drag-leave");
                     auto* w = static_cast<Window*>(p);
                     const std::string label = w->label;
                     GtkShell* shell = w->shell;
                     // Captures the label and not the Window, which may be destroyed before the
                     // loop gets to this.
                     shell->post([shell, label] {
                       Window* w = shell->find(label);
                       // A drop came right after the leave and its data is still on the way, so
                       // drag_data will end the drag.
                       if (!w || w->drop_pending) return;
                       const bool entered = w->drag_entered;
                       // Cleared even when Enter was never reported, so the next drag asks for its
                       // paths again.
                       w->drag_entered = w->drag_requested = false;
                       if (entered && shell->handler_) shell->handler_->on_file_drag(label, FileDrag::Leave, {}, 0, 0);
                     });
                   }),
                   &w);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, int x, int y, guint time, gpointer p) -> gboolean {
                     g_signal_stop_emission_by_name(widget, "drag-drop");
                     auto* w = static_cast<Window*>(p);
                     const double s = w->shell->scale_factor(w->label);
                     w->drag_x = static_cast<int>(std::lround(x * s));
                     w->drag_y = static_cast<int>(std::lround(y * s));
                     // Holds back the posted leave and tells drag_data that the next data belongs
                     // to a drop rather than to a hover. It has to be set before the data is
                     // requested.
                     w->drop_pending = true;
                     gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   &w);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, int, int, GtkSelectionData* data, guint,
                                  guint time, gpointer p) {
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                     auto* w = static_cast<Window*>(p);
                     w->shell->drag_data(*w, ctx, data, time);
                   }),
                   &w);
}

// Receives the dragged list for both requests: the first motion's data reports Enter, the drop's
// data ends the drag with the files or with Leave.
void GtkShell::drag_data(Window& w, GdkDragContext* ctx, GtkSelectionData* data, guint time) {
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  // A failed transfer has no data or a negative length, and then counts as a list without files.
  if (bytes && length > 0)
    paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  if (w.drop_pending) {
    // The drag succeeds only when there were files to take. The FALSE tells the source not to
    // delete its data, since this is a copy.
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    const bool entered = w.drag_entered;
    // Cleared before the host is told, so whatever the host does next starts from a finished drag.
    w.drop_pending = w.drag_entered = w.drag_requested = false;
    if (!handler_) return;
    if (!paths.empty()) handler_->on_file_drop(w.label, std::move(paths), w.drag_x, w.drag_y);
    // A drop without local files (web links) ends the drag all the same, so the overlay goes away.
    else if (entered) handler_->on_file_drag(w.label, FileDrag::Leave, {}, 0, 0);
    return;
  }
  if (!w.drag_entered) {
    // Set even when the list holds no local files: the host then gets Enter with no paths, and a
    // matching Leave at the end.
    w.drag_entered = true;
    if (handler_) handler_->on_file_drag(w.label, FileDrag::Enter, paths, w.drag_x, w.drag_y);
  }
}

// --- window operations ------------------------------------------------------------------------------------------

bool GtkShell::has_window(const std::string& label) const { return find(label) != nullptr; }

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

// With focus the window is raised and activated; without it, it only appears. An unknown label
// does nothing.
void GtkShell::show(const std::string& label, bool take_focus) {
  Window* w = find(label);
  if (!w) return;
  // A window asked for before its deferred view was built gets it now, once its owner's page has loaded.
  if (!w->view && w->def.in_owner_process && w->def.owner)
    if (Window* owner = find(*w->def.owner); owner && owner->loaded) build_view(*w);
  GtkWindow* win = GTK_WINDOW(w->window);
  if (take_focus) {
    gtk_window_present(win);
    // A dialog opened while its owner was hidden would end up beneath it.
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
      GtkWindow* top = GTK_WINDOW(t->data);
      if (GTK_IS_DIALOG(top) && gtk_window_get_transient_for(top) == win && gtk_widget_get_visible(GTK_WIDGET(top)))
        gtk_window_present(top);
    }
    // Only the list is freed; the windows in it are not owned here.
    g_list_free(tops);
  } else {
    // Keeps the window manager from giving the window the focus as it appears. It is set back
    // afterwards so that later showings behave normally.
    gtk_window_set_focus_on_map(win, FALSE);
    gtk_widget_show(w->window);
    gtk_window_set_focus_on_map(win, TRUE);
  }
}

// Only takes the window off the screen: the page goes on running and Destroyed is not reported.
void GtkShell::hide(const std::string& label) {
  if (Window* w = find(label)) gtk_widget_hide(w->window);
}

void GtkShell::focus(const std::string& label) {
  // gtk_window_present also shows a hidden window, so this does more than move the focus.
  if (Window* w = find(label)) gtk_window_present(GTK_WINDOW(w->window));
}

void GtkShell::unminimize(const std::string& label) {
  if (Window* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
}

void GtkShell::minimize(const std::string& label) {
  if (Window* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
}

void GtkShell::maximize(const std::string& label) {
  if (Window* w = find(label)) gtk_window_maximize(GTK_WINDOW(w->window));
}

void GtkShell::toggle_maximize(const std::string& label) {
  Window* w = find(label);
  if (!w) return;
  if (gtk_window_is_maximized(GTK_WINDOW(w->window))) gtk_window_unmaximize(GTK_WINDOW(w->window));
  else gtk_window_maximize(GTK_WINDOW(w->window));
}

bool GtkShell::is_maximized(const std::string& label) const {
  Window* w = find(label);
  return w && gtk_window_is_maximized(GTK_WINDOW(w->window));
}

bool GtkShell::is_minimized(const std::string& label) const {
  Window* w = find(label);
  if (!w) return false;
  // The minimized state is kept on the GDK window, so a window that has none yet counts as not
  // minimized.
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool GtkShell::is_visible(const std::string& label) const {
  Window* w = find(label);
  // Tells whether the window has been shown, not whether the user can see it: a minimized window
  // still counts as visible.
  return w && gtk_widget_get_visible(w->window);
}

bool GtkShell::is_focused(const std::string& label) const {
  Window* w = find(label);
  return w && gtk_window_is_active(GTK_WINDOW(w->window));
}

void GtkShell::request_close(const std::string& label) {
  if (!find(label)) return;
  // Reported from the loop, as a close by the user would be.
  post([this, label] {
    // Checked again because the window may have been destroyed, or the loop left, between the
    // request and this call.
    if (handler_ && find(label)) handler_->on_window_event(label, WindowEvent::CloseRequested);
  });
}

void GtkShell::destroy(const std::string& label) {
  // Goes straight to the end without CloseRequested. on_destroyed runs inside this call, so the
  // label is unknown by the time it returns.
  if (Window* w = find(label)) gtk_widget_destroy(w->window);
}

void GtkShell::start_dragging(const std::string& label) {
  Window* w = find(label);
  if (!w) return;
  GdkDisplay* display = gtk_widget_get_display(w->window);
  // The button press went to the web page, so its coordinates are not at hand here; the pointer is
  // asked for its present position on the screen. The move is then started for button 1, the
  // primary one.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, gtk_get_current_event_time());
}

double GtkShell::scale_factor(const std::string& label) const {
  Window* w = find(label);
  // An unknown label gives 1, so the geometry functions can divide by the result without a check
  // of their own.
  const double s = w ? gtk_widget_get_scale_factor(w->window) : 1.0;
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

// Converts GTK's logical pixels to physical ones: a window at 10,20 with 800x600 at scale 2 gives
// 20,40 and 1600x1200. Without a GDK window the position stays 0,0.
std::optional<Rect> GtkShell::inner_rect(const std::string& label) const {
  Window* w = find(label);
  if (!w) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  const double s = scale_factor(label);
  int x = 0, y = 0, width = 0, height = 0;
  if (gdk) gdk_window_get_origin(gdk, &x, &y);
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  return Rect{static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s)),
              static_cast<int>(std::lround(width * s)), static_cast<int>(std::lround(height * s))};
}

std::optional<Rect> GtkShell::outer_rect(const std::string& label) const {
  Window* w = find(label);
  if (!w) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  // Without a GDK window there are no frame extents to read, so the inner rectangle stands in.
  if (!gdk) return inner_rect(label);
  GdkRectangle r{};
  gdk_window_get_frame_extents(gdk, &r);
  const double s = scale_factor(label);
  return Rect{static_cast<int>(std::lround(r.x * s)), static_cast<int>(std::lround(r.y * s)),
              static_cast<int>(std::lround(r.width * s)), static_cast<int>(std::lround(r.height * s))};
}

void GtkShell::set_position(const std::string& label, int x, int y) {
  Window* w = find(label);
  if (!w) return;
  // The inverse of outer_rect's conversion, rounded to whole logical pixels: at scale 2, x = 200
  // moves to 100, while 101 moves to 51 and so reads back as 102.
  const double s = scale_factor(label);
  gtk_window_move(GTK_WINDOW(w->window), static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s)));
}

void GtkShell::set_size(const std::string& label, int width, int height) {
  Window* w = find(label);
  if (!w || width <= 0 || height <= 0) return;
  const double s = scale_factor(label);
  // Rounding may give zero, as 1 physical pixel at scale 3 does, and GTK needs a size of at least
  // 1.
  const int lw = std::max(1, static_cast<int>(std::lround(width / s)));
  const int lh = std::max(1, static_cast<int>(std::lround(height / s)));
  if (!w->def.resizable) {
    // GTK 3 keeps a non-resizable window at its first size whatever is asked later (its fixed-size hints take
    // the larger of the default and the current size). Such a window is made resizable with equal minimum and
    // maximum instead, so the user still cannot drag its size.
    w->fixed_width = lw;
    w->fixed_height = lh;
    // A view that is not built yet picks the new size up from fixed_width and fixed_height in
    // build_view.
    if (w->view) gtk_widget_set_size_request(GTK_WIDGET(w->view), lw, lh);
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = lw;
    fixed.min_height = fixed.max_height = lh;
    gtk_window_set_resizable(GTK_WINDOW(w->window), TRUE);
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  // Comes after the new hints, since the limits of an earlier call would hold the window at its
  // old size.
  gtk_window_resize(GTK_WINDOW(w->window), lw, lh);
}

std::string GtkShell::title(const std::string& label) const {
  Window* w = find(label);
  const char* t = w ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
  return t ? t : "";
}

std::optional<Monitor> GtkShell::current_monitor(const std::string& label) const {
  Window* w = find(label);
  GdkWindow* gdk = w ? gtk_widget_get_window(w->window) : nullptr;
  // Covers an unknown label and a window without a GDK window alike.
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  // Here the monitor's own scale counts, not the window's. A work area of 1920x1053 at scale 2 is
  // reported as 3840x2106.
  const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return Monitor{static_cast<double>(s), Rect{r.x * s, r.y * s, r.width * s, r.height * s}};
}

// --- events to pages --------------------------------------------------------------------------------------------

void GtkShell::deliver_event(const std::string& label, const std::string& event, const json& payload) {
  Window* w = find(label);
  // Events are not kept for later: a window whose view is still deferred misses them.
  if (!w || !w->view) return;
  // Event name and payload travel as arguments; the payload as JSON text parsed by the page.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  // GVariant strings must be valid UTF-8, which the replace handler ensures. The dump escapes
  // control characters, so a zero byte inside the payload cannot cut the C string short.
  const std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
  // Does not wait for the page. The script's own check drops the event when the page has not set
  // up its entry point yet.
  webkit_web_view_call_async_javascript_function(
      w->view, "if (window.__lorvex) window.__lorvex.dispatch(event, JSON.parse(payload));", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        ErrorOwner e;
        // Collected only so that the result and any error are freed; a failed delivery is not
        // reported.
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &e.error);
        if (v) g_object_unref(v);
      },
      nullptr);
}

// --- services ---------------------------------------------------------------------------------------------------

void GtkShell::open_uri(const std::string& uri, std::function<void(std::string)> done) {
  ErrorOwner e;
  std::string error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e.error)) error = e.text();
  // Posted, so done runs after this call has returned, in the success case and in the error case.
  post([done = std::move(done), error] { done(error); });
}

std::unique_ptr<DirWatcher> GtkShell::create_watcher(std::function<void(std::string, std::string)> on_rename,
                                                     std::string& error) {
  return make_gio_watcher(std::move(on_rename), error);
}

void GtkShell::test_dialog_push(DialogAnswer answer) {
  // Outside automation an answer is dropped, because no scripted dialog would ever use it up.
  if (automation_) script_.push(std::move(answer));
}

json GtkShell::test_dialog_log() const { return script_.log(); }

// --- automation -------------------------------------------------------------------------------------------------

void GtkShell::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Lorvex");
  webkit_application_info_set_version(info, 1, 0, 12);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a browsing context when the session starts: it gets the main window's view (the app's
  // windows are all automation-controlled, so every window the app builds later shows up as a window handle).
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* shell = static_cast<GtkShell*>(self);
                     Window* w = shell->find("main");
                     // Without a window named "main" the first one in the map serves; with no
                     // window at all the driver gets none.
                     if (!w && !shell->windows_.empty()) w = shell->windows_.begin()->second.get();
                     return w ? w->view : nullptr;
                   }),
                   this);
}

// --- the page scheme ----------------------------------------------------------------------------------------------

void GtkShell::serve_page(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Another host under the same scheme is not the application, so it gets 404 and never reaches
  // the page source.
  if (!(uri == kPageOrigin || uri.starts_with(std::string(kPageOrigin) + "/"))) {
    finish(request, text_response(404, "not found"));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::optional<Page> page;
  // Fallbacks for paths that name no page are the source's business; only a page that cannot be
  // read ends in the 500 below.
  if (pages_.find) page = pages_.find(raw_path ? raw_path : "/");
  if (!page) {
    finish(request, text_response(500, "the embedded page could not be read"));
    return;
  }
  Response r;
  r.content_type = std::move(page->content_type);
  // The comparison is exact, so the source has to name the bare type, without a charset, for the
  // policy to be sent.
  if (r.content_type == "text/html") r.headers.emplace_back("Content-Security-Policy", pages_.security_policy);
  // Tells WebKit to go by the content type given here and not to guess one from the bytes.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::move(page->bytes);
  finish(request, std::move(r));
}

// --- the asset scheme -------------------------------------------------------------------------------------------

void GtkShell::serve_asset(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A broken percent escape makes the unescaping return null, which take_string turns into an
  // empty path.
  std::string path = take_string(g_uri_unescape_string(raw_path ? raw_path : "", nullptr));
  // "asset://localhost/%2Fhome%2Fa.png" decodes to "//home/a.png"; both spellings name "/home/a.png".
  if (path.starts_with("//")) path.erase(0, 1);
  // Opening may wait on a slow or odd file system: a worker opens, the loop answers.
  GTask* task = g_task_new(request, nullptr, +[](GObject* source, GAsyncResult* result, gpointer) {
    // This callback runs in the main loop, which started the task. Taking the result passes its
    // ownership here; it is null when the task failed.
    std::unique_ptr<AssetFile> file(static_cast<AssetFile*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    auto* req = WEBKIT_URI_SCHEME_REQUEST(source);
    Response r;
    add_cors(r, "*");
    if (!file) file = std::make_unique<AssetFile>(500, "the file could not be opened");
    // A refusal found by the worker is passed on with its own status and text, and with the CORS
    // headers set above so the page can read it.
    if (file->status != 200) {
      r.status = file->status;
      r.body = std::move(file->text);
      finish(req, std::move(r));
      return;
    }
    r.content_type = file->content_type;
    // release gives up the file descriptor and TRUE makes the stream close it, so it has one owner
    // at any time.
    GRef<GInputStream> stream(g_unix_input_stream_new(file->release(), TRUE));
    finish(req, std::move(r), stream.get(), file->size);
  }, nullptr);
  // The worker reads the path from the task, which owns it and deletes it at its end; this
  // function has returned long before.
  g_task_set_task_data(task, new std::string(std::move(path)), [](gpointer p) { delete static_cast<std::string*>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    // Runs on a worker thread, so it works with nothing but the path and the new file; the request
    // and the shell are left to the callback.
    auto* file = new AssetFile(open_asset(*static_cast<std::string*>(data)));
    // The delete function is for a result that nobody collects, so the open file is not leaked.
    g_task_return_pointer(t, file, [](gpointer p) { delete static_cast<AssetFile*>(p); });
  });
  // The running task keeps itself, and the request as its source object, alive until the callback
  // has run.
  g_object_unref(task);
}

// --- the command channel ----------------------------------------------------------------------------------------

void GtkShell::serve_ipc(WebKitURISchemeRequest* request) {
  // Turns a page's POST into an IpcRequest for the host and gives the host a responder for the
  // answer. Requests refused here never reach the handler, and they carry the CORS headers too, so
  // the page can read why.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string verb = method ? method : "";
  // The browser's preflight question before a request to another origin. It is answered with the
  // permitted methods and headers and no body.
  if (verb == "OPTIONS") {
    Response r;
    r.status = 204;
    add_cors(r, kPageOrigin);
    finish(request, std::move(r));
    return;
  }
  if (verb != "POST") {
    // The text keeps its inner quotes because the body is declared as JSON and the page parses
    // errors as a JSON string.
    Response r = text_response(405, "\"the command channel takes POST requests\"");
    r.content_type = "application/json";
    add_cors(r, kPageOrigin);
    finish(request, std::move(r));
    return;
  }

  IpcRequest ipc;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // Without a view the label and the origin stay empty, so the host can tell that no window of its
  // own is calling.
  if (view) {
    ipc.window = label_of(view);
    if (const char* page = webkit_web_view_get_uri(view)) ipc.origin = page;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Unescaped first and then stripped, so an encoded leading slash goes as well:
  // "/shell/opener.open_url" becomes "shell/opener.open_url".
  ipc.path = take_string(g_uri_unescape_string(raw_path ? raw_path : "", nullptr));
  while (!ipc.path.empty() && ipc.path.front() == '/') ipc.path.erase(ipc.path.begin());

  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string key = name;
      for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
      // Names differing only in case fall together, and of a header sent twice the last value
      // stays.
      ipc.headers[key] = value ? value : "";
    }
  }

  // The body is in memory already; read it with a cap so a runaway page cannot exhaust the host.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[65536];
    for (;;) {
      ErrorOwner e;
      const gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &e.error);
      if (n <= 0) break;
      ipc.body.append(buffer, static_cast<std::size_t>(n));
      // Checked after appending, so a body that was cut is longer than kMaxBodyBytes, by at most
      // one buffer. That tells it apart from a body that just fits.
      if (ipc.body.size() > kMaxBodyBytes) break;
    }
    g_object_unref(body);
  }

  // Outside run there is nobody to pass the command to, so the page is told at once instead of
  // being left waiting.
  if (!handler_) {
    Response r = text_response(503, "\"the host is not ready\"");
    r.content_type = "application/json";
    add_cors(r, kPageOrigin);
    finish(request, std::move(r));
    return;
  }

  // Answered once, from any thread; the answer is sent from the main loop.
  auto pending = std::make_shared<GRef<WebKitURISchemeRequest>>(GRef<WebKitURISchemeRequest>::ref(request));
  // Shared because a std::function can be copied: the copies of the responder must agree on
  // whether one of them has already answered.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  IpcResponder respond = [this, pending, answered](int status, std::string body) {
    // The exchange sets the flag and reads its old value in one step, so of two threads answering
    // together only one goes on.
    if (answered->exchange(true)) return;
    post([pending, status, body = std::move(body)]() mutable {
      Response r;
      r.status = status;
      r.content_type = "application/json";
      r.body = std::move(body);
      add_cors(r, kPageOrigin);
      finish(pending->get(), std::move(r));
      // Drops the request's reference here, on the main thread, even if a worker still holds a
      // copy of the responder.
      pending->reset();
    });
  };
  // The handler may answer during this call or much later. The page's request stays open until it
  // does.
  handler_->on_ipc(std::move(ipc), std::move(respond));
}

std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv, PageSource pages) {
  // Windows are placed by position, which Wayland does not allow.
  gdk_set_allowed_backends("x11");
  // Changes the environment, so it comes before GTK starts and before any web process can inherit
  // it.
  choose_page_painting();
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller gets
  // nullptr and can decide how to stop.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lorvex: cannot open the X11 display (is DISPLAY set?)\n");
    return nullptr;
  }
  return std::make_unique<GtkShell>(std::move(pages));
}

}  // namespace lorvex::shell
