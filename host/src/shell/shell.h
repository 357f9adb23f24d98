// The desktop application shell: windows by label, one web view each, the page and asset schemes, the
// command channel, dialogs, the URL opener, known folders, the directory watcher and the main loop.
// Everything above this folder talks to this interface only; the GTK/WebKit backend lives in *_gtk.cc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex::shell {

using json = nlohmann::json;

/// A window definition: what a window is built from (labels, page, size in logical pixels, looks).
struct WindowDef {
  std::string label;
  std::string page;             ///< path inside the page scheme, e.g. "index.html" or "settings.html#skill"
  std::string title;
  double width = 800;           ///< inner size, logical pixels
  double height = 600;
  std::optional<std::pair<double, double>> position;  ///< outer position, logical pixels; absent: placed by the system
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool transparent = false;
  bool shadow = true;
  bool skip_taskbar = false;
  bool native_file_drop = false;
  bool maximized = false;
  bool centered = false;
  std::optional<std::string> owner;  ///< label of the owner window (transient-for)
  /// Runs its page in the owner's web process (built once the owner's first page has loaded).
  bool in_owner_process = false;
};

/// Geometry in physical pixels (logical × scale factor).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// A monitor as the shell sees it: its scale factor and its work area (physical px, without panels and docks).
struct Monitor {
  double scale = 1;
  Rect work_area;
};

/// What happens to a window, reported to the host on the main thread.
enum class WindowEvent {
  CloseRequested,  ///< the user or the page asked to close; the page decides (it destroys its window)
  Destroyed,
  FocusIn,
  FocusOut,
  Moved,
  Resized,
};

/// The phases of a native file drag over a window with native file drop (the drop itself is on_file_drop).
enum class FileDrag {
  Enter,  ///< with the dragged paths
  Over,
  Leave,
};

/// A native dialog request. Kinds: "message" (one button), "ask" (two buttons), "open", "save".
struct DialogRequest {
  std::string kind;
  std::string title;
  std::string text;
  std::string level;            ///< "info", "warning", "error" for message boxes
  std::vector<std::string> buttons;  ///< custom button labels (ok/cancel or yes/no)
  std::string default_path;
  bool multiple = false;
  bool directory = false;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

/// The answer of a dialog: for "ask" `confirmed`; for "open"/"save" the chosen paths (empty: cancelled).
struct DialogAnswer {
  bool confirmed = false;
  std::vector<std::string> paths;
  std::string error;  ///< non-empty: the dialog could not be shown (the caller fails with this text)
};

/// How native parts look before and beside the pages: the GTK dialogs' light or dark variant, and the colour a
/// window and its web view paint until the page paints its own (so a dark window never flashes white).
struct Appearance {
  bool dark = true;
  std::string background;  ///< a CSS colour ("#2e2e2e"); empty: the toolkit's own
};

/// One request on the `ipc` scheme, as received from a page.
struct IpcRequest {
  std::string window;                 ///< label of the calling window ("" when the view is not ours)
  std::string origin;                 ///< URI of the calling page
  std::string path;                   ///< request path without the leading "/", percent-decoded
  std::string body;                   ///< raw request body
  std::map<std::string, std::string> headers;  ///< request headers, names in lower case
};

/// Answers one `ipc` request exactly once; callable from any thread (it posts to the main loop).
/// status 200 with a JSON text, or an error status with the error text as a JSON string.
using IpcResponder = std::function<void(int status, std::string json_body)>;

/// The window icon: rows from the top, four bytes R, G, B, A per pixel; the bytes outlive the shell.
struct Icon {
  int width = 0;
  int height = 0;
  const unsigned char* rgba = nullptr;
};

/// One page of the application as the page scheme serves it.
struct Page {
  std::string bytes;
  std::string content_type;
};

/// What the shell serves and shows for the application: handed over by the host, so the shell knows no tables.
struct PageSource {
  /// The page answering a request path (the source applies its fallbacks); nothing when it cannot be read.
  std::function<std::optional<Page>(std::string_view path)> find;
  std::string security_policy;  ///< the Content-Security-Policy header of every HTML page
  Icon icon;                    ///< no pixels: no icon
  std::string version;          ///< the application version, told to every page at start
};

/// A directory watcher (not recursive). Reports renames with both names inside one watched folder only, each as
/// it happens (the host pairs and debounces them).
class DirWatcher {
 public:
  virtual ~DirWatcher() = default;
  /// Starts watching `dir`; answers the error text, or "" on success.
  virtual std::string watch(const std::string& dir) = 0;
  virtual void unwatch(const std::string& dir) = 0;
};

/// Receives what the shell reports. All calls arrive on the main thread.
class ShellHandler {
 public:
  virtual ~ShellHandler() = default;
  virtual void on_ipc(IpcRequest request, IpcResponder respond) = 0;
  virtual void on_window_event(const std::string& label, WindowEvent event) = 0;
  /// Files dropped from the system on a window with native file drop (absolute paths, drop point in physical px).
  virtual void on_file_drop(const std::string& label, std::vector<std::string> paths, int x, int y) = 0;
  /// A native file drag entered, moved over or left a window with native file drop (position in physical px).
  virtual void on_file_drag(const std::string& label, FileDrag phase, const std::vector<std::string>& paths, int x,
                            int y) {
    (void)label, (void)phase, (void)paths, (void)x, (void)y;
  }
  /// The event loop is running; build the start-up windows now.
  virtual void on_ready() = 0;
  /// A window's view started loading its page again (a reload): what the old page listened to is gone.
  virtual void on_page_load(const std::string& label) { (void)label; }
};

/// The shell. Window operations address windows by label and do nothing for an unknown label.
class Shell {
 public:
  virtual ~Shell() = default;

  // --- main loop ---
  /// Runs the event loop until quit(); answers the exit code.
  virtual int run(ShellHandler& handler) = 0;
  /// Runs `fn` on the main thread soon. Thread-safe.
  virtual void post(std::function<void()> fn) = 0;
  /// Runs `fn` on the main thread after `delay_ms` (main thread only).
  virtual void post_after(std::int64_t delay_ms, std::function<void()> fn) = 0;
  /// A monotonic clock in milliseconds.
  virtual std::int64_t now_ms() const = 0;
  virtual void quit(int code) = 0;

  // --- windows ---
  /// Builds a window (hidden unless the definition says otherwise); answers "" or the error text.
  virtual std::string create_window(const WindowDef& def) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual void show(const std::string& label, bool take_focus) = 0;
  virtual void hide(const std::string& label) = 0;
  virtual void focus(const std::string& label) = 0;
  virtual void unminimize(const std::string& label) = 0;
  virtual void minimize(const std::string& label) = 0;
  virtual void maximize(const std::string& label) = 0;
  virtual void toggle_maximize(const std::string& label) = 0;
  virtual bool is_maximized(const std::string& label) const = 0;
  virtual bool is_minimized(const std::string& label) const = 0;
  virtual bool is_visible(const std::string& label) const = 0;
  virtual bool is_focused(const std::string& label) const = 0;
  /// Asks the window to close: the host gets WindowEvent::CloseRequested and decides.
  virtual void request_close(const std::string& label) = 0;
  virtual void destroy(const std::string& label) = 0;
  virtual void start_dragging(const std::string& label) = 0;
  virtual std::optional<Rect> inner_rect(const std::string& label) const = 0;   ///< physical px
  virtual std::optional<Rect> outer_rect(const std::string& label) const = 0;   ///< physical px
  virtual double scale_factor(const std::string& label) const = 0;               ///< bad values count as 1
  virtual void set_position(const std::string& label, int x, int y) = 0;         ///< outer, physical px
  virtual void set_size(const std::string& label, int width, int height) = 0;    ///< inner, physical px
  virtual std::string title(const std::string& label) const = 0;
  /// The monitor that shows the window; none when unknown (a backend without monitor queries keeps this).
  virtual std::optional<Monitor> current_monitor(const std::string& label) const {
    (void)label;
    return std::nullopt;
  }

  /// Calls the page's event entry point with (event, payload); payload passed as an argument, never pasted.
  virtual void deliver_event(const std::string& label, const std::string& event, const json& payload) = 0;

  // --- services ---
  /// Opens a URI with the default handler; `done` gets "" or the opener's error text (main thread).
  virtual void open_uri(const std::string& uri, std::function<void(std::string error)> done) = 0;
  /// Shows a native dialog owned by `label` without blocking the main loop; `done` runs on the main thread.
  virtual void show_dialog(const std::string& label, const DialogRequest& request,
                           std::function<void(DialogAnswer)> done) = 0;
  /// Creates the directory watcher; `on_rename(from, to)` runs on the main thread, once per rename seen.
  /// Answers nullptr and sets `error` when no watcher can be had.
  virtual std::unique_ptr<DirWatcher> create_watcher(
      std::function<void(std::string from, std::string to)> on_rename, std::string& error) = 0;

  /// Sets the look of native dialogs and of windows before their page paints (windows built later too).
  virtual void set_appearance(const Appearance& appearance) { (void)appearance; }

  // --- automation (LORVEX_AUTOMATION=1 only) ---
  /// True when the process runs under WebDriver automation: dialogs are then scripted, never shown.
  virtual bool automation() const { return false; }
  /// Queues the answer of the next scripted dialog.
  virtual void test_dialog_push(DialogAnswer answer) { (void)answer; }
  /// The scripted dialogs asked for so far: [{kind, title, text, level, buttons, defaultPath, answered}].
  virtual json test_dialog_log() const { return json::array(); }
};

/// Known folders, resolved on every call ("" when unknown).
std::string config_dir();         ///< $XDG_CONFIG_HOME/LorvexMD or ~/.config/LorvexMD
std::string home_dir();           ///< $HOME
std::vector<std::string> font_dirs();  ///< XDG data folders' "fonts" folders and ~/.fonts
std::string os_version_string();  ///< e.g. "linux 6.1.0"

/// The GTK/WebKit shell serving `pages`.
std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv, PageSource pages);

}  // namespace lorvex::shell
