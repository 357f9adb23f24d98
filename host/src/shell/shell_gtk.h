// The GTK/WebKit shell class; private to the shell folder.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "shell/dialog_script.h"
#include "shell/gtk_util.h"
#include "shell/shell.h"

namespace lorvex::shell {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(PageSource pages);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  int run(ShellHandler& handler) override;
  void post(std::function<void()> fn) override;
  void post_after(std::int64_t delay_ms, std::function<void()> fn) override;
  std::int64_t now_ms() const override;
  void quit(int code) override;

  std::string create_window(const WindowDef& def) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  void show(const std::string& label, bool take_focus) override;
  void hide(const std::string& label) override;
  void focus(const std::string& label) override;
  void unminimize(const std::string& label) override;
  void minimize(const std::string& label) override;
  void maximize(const std::string& label) override;
  void toggle_maximize(const std::string& label) override;
  bool is_maximized(const std::string& label) const override;
  bool is_minimized(const std::string& label) const override;
  bool is_visible(const std::string& label) const override;
  bool is_focused(const std::string& label) const override;
  void request_close(const std::string& label) override;
  void destroy(const std::string& label) override;
  void start_dragging(const std::string& label) override;
  std::optional<Rect> inner_rect(const std::string& label) const override;
  std::optional<Rect> outer_rect(const std::string& label) const override;
  double scale_factor(const std::string& label) const override;
  void set_position(const std::string& label, int x, int y) override;
  void set_size(const std::string& label, int width, int height) override;
  std::string title(const std::string& label) const override;
  std::optional<Monitor> current_monitor(const std::string& label) const override;

  void deliver_event(const std::string& label, const std::string& event, const json& payload) override;

  void open_uri(const std::string& uri, std::function<void(std::string error)> done) override;
  void show_dialog(const std::string& label, const DialogRequest& request,
                   std::function<void(DialogAnswer)> done) override;
  std::unique_ptr<DirWatcher> create_watcher(std::function<void(std::string from, std::string to)> on_rename,
                                             std::string& error) override;

  void set_appearance(const Appearance& appearance) override;

  bool automation() const override { return automation_; }
  void test_dialog_push(DialogAnswer answer) override;
  json test_dialog_log() const override;

 private:
  friend class DialogRunner;
  struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    WindowDef def;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;  // null while an owned window waits for its owner's page
    bool loaded = false;            // its first page has finished loading (committed or failed)
    guint settle_source = 0;        // after its first page loaded: the deferred start-up work's timer
    int fixed_width = 0, fixed_height = 0;  // a non-resizable window's view size, logical px
    int x = -1000000, y = -1000000, width = -1, height = -1;  // last configure, logical px
    // Native file drag in progress: paths are fetched once on entry, again at the drop.
    bool drag_entered = false;
    bool drag_requested = false;
    bool drop_pending = false;
    int drag_x = 0, drag_y = 0;  // physical px
  };
  static constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;

  Window* find(const std::string& label) const;
  std::string label_of(WebKitWebView* view) const;
  void connect_window(Window& w);
  void build_view(Window& w);
  void connect_view(Window& w);
  void paint_background(Window& w);
  void apply_toolkit_theme();
  void settle(const std::string& owner);
  void enable_file_drop(Window& w);
  void drag_data(Window& w, GdkDragContext* ctx, GtkSelectionData* data, guint time);
  gboolean decide_policy(Window& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_destroyed(const std::string& label);
  void on_automation_started(WebKitAutomationSession* session);
  void serve_page(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  void serve_ipc(WebKitURISchemeRequest* request);

  PageSource pages_;
  WebKitWebContext* context_ = nullptr;
  ShellHandler* handler_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  bool automation_ = false;
  // Under automation, tests that press keys on a real dialog ask for real ones (LORVEX_TEST_NATIVE_DIALOGS=1).
  bool native_dialogs_ = false;
  // Whether opaque pages may be composited through GL (see `composite_pages`).
  bool composite_ = true;
  Appearance appearance_;
  GRef<GtkCssProvider> background_css_;  // the windows' own background, shared by every opaque window
  guint toolkit_theme_source_ = 0;       // while the toolkit's theme waits (start-up only): its latest moment
  std::string toolkit_theme_window_;     // and the window whose loaded page applies it sooner
  bool running_ = false;
  int exit_code_ = 0;
  DialogScript script_;
};

}  // namespace lorvex::shell
