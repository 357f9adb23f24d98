// The update service's native half: the shared update state and its file, checks against the update manifest,
// the signed download, and the installation when the last main window has gone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex {

using json = nlohmann::json;
class App;

enum class Phase { Idle, Available, Downloading, Ready };

/// The update's phase in this process; every phase but Idle carries a version ("" while a download started from
/// Idle has not found its release yet).
struct UpdatePhase {
  Phase kind = Phase::Idle;
  std::string version;
  bool operator==(const UpdatePhase&) const = default;
};

/// "idle", "available", "downloading" or "ready".
std::string_view phase_text(Phase phase);

/// What a check found: the release's version, its package address and signature, and the carried fields.
struct UpdateRelease {
  std::string version, url, signature, notes, pub_date;
};

/// A verified package waiting for the end of the process.
struct PendingUpdate {
  UpdateRelease release;
  std::string bytes;
};

/// The content of state.json.
struct UpdateStateFile {
  std::optional<std::string> available;
  std::optional<std::uint64_t> last_check;
  bool operator==(const UpdateStateFile&) const = default;
};

/// The program to start for an installation: its argument values, and for the Windows installers the command line
/// those values make (joined by single spaces, quoted).
struct InstallCommand {
  std::string program;
  std::vector<std::string> args;
  std::string line;
};

/// The update service's shared state, registered once and never replaced. Each mutable field has its own lock; no
/// two are held at once, and none while waiting for the network, a file or an event.
class UpdateState {
 public:
  std::string dir;              ///< <config>/update: holds state.json (made by each write)
  std::string current_version;  ///< the running version

  // What the checks and the download use; start-up fills them from the build settings.
  std::string manifest_url;
  std::string pubkey;   ///< Base64 of a minisign public-key file
  std::string ca_file;  ///< extra trust anchor for the client ("": the system's)
  std::chrono::milliseconds stall_timeout{10'000};
  std::uint64_t max_package_bytes = 0;
  std::string temp_dir;  ///< where the private folder for the installer is made

  /// Seconds since 1970 (negative before it). Tests set a fixed clock.
  std::function<std::int64_t()> now;
  /// Sends an update event to every main window (start-up posts it to the main loop).
  std::function<void(const std::string& event, const json& payload)> emit;
  /// Starts the installer; answers "" or the failure text.
  std::function<std::string(const InstallCommand&)> launch;
  /// The arguments this process was started with, after the program path.
  std::function<std::vector<std::string>()> current_args;

  /// Set when the process ends: running transfers stop soon.
  std::atomic<bool> stopping{false};

  std::mutex phase_mu;
  UpdatePhase phase;
  std::mutex pending_mu;
  std::optional<PendingUpdate> pending;
  std::mutex restart_mu;
  bool restart = false;

  UpdateState();
};

// --- state and its file -----------------------------------------------------------------------------------------

UpdateStateFile load_update_state_file(UpdateState& st);
/// Creates the folder, then replaces state.json atomically; failures are ignored.
void save_update_state_file(UpdateState& st, const UpdateStateFile& file);
/// The written form: {"available":…,"last_check":…} without white space.
std::string state_file_text(const UpdateStateFile& file);
UpdatePhase get_update_phase(UpdateState& st);
void set_update_phase(UpdateState& st, UpdatePhase phase);
/// {"phase": …, "version": … or null when idle}.
json update_status(UpdateState& st);

// --- versions and the manifest ------------------------------------------------------------------------------------

/// -1, 0 or 1 in semantic-version order; nothing when either text is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);
/// The manifest address with "?v=" (or "&v=" when it has a query) and the version appended.
std::string manifest_request_url(const std::string& manifest_url, const std::string& version);
/// Platform keys in order of preference: "<os>-<arch>-<kind>" when the kind is known, then "<os>-<arch>".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view kind);
/// This build's keys.
std::vector<std::string> own_platform_keys();

enum class Found { Error, None, Release };
struct CheckAnswer {
  Found found = Found::Error;
  UpdateRelease release;
  std::string error;  ///< for Error; never shown to pages
};
/// Evaluates an answer of the update server (status and body) for the running version.
CheckAnswer evaluate_manifest(long status, const std::string& body, const std::string& current_version,
                              const std::vector<std::string>& keys);
/// One request for the manifest and its evaluation; holds no lock.
CheckAnswer fetch_release(UpdateState& st);

// --- checks -------------------------------------------------------------------------------------------------------

/// "latest", "available" or "failed"; see the file, phase and event effects in the source.
std::string run_update_check(UpdateState& st);
/// Once at start: a remembered newer version is announced without a request; otherwise the 72-hour rule.
void background_update_check(UpdateState& st);
/// The command: "ready", "available" without a request in Ready or Downloading, else a fresh check.
std::string update_check(UpdateState& st);

// --- download, verification and installation ----------------------------------------------------------------------

/// The command body: check, download with progress, verify, store; outcome as events. Ignored while a download
/// runs or a package is ready.
void update_download(UpdateState& st);
/// Checks `bytes` against a Base64 minisign signature file and a Base64 minisign public-key file ("Ed" and "ED"
/// signatures, and the global signature over the trusted comment). Answers "" or why it failed.
std::string verify_signature(std::string_view bytes, std::string_view signature_b64, std::string_view pubkey_b64);

enum class InstallerKind { Unknown, Nsis, Msi, Program };
/// Windows: "MZ" is an NSIS setup, the compound-file mark an MSI. Elsewhere: an ELF file or a "#!" script.
InstallerKind sniff_installer(std::string_view bytes, bool windows);
/// One argument quoted so that the Windows argument splitter gives it back unchanged.
std::string windows_quote(std::string_view arg);
/// The installer's command for `kind`. `current` are this process's arguments; `system_root` is SYSTEMROOT ("" when
/// unset). For the Linux program the current arguments follow "/ARGS" as values of their own.
InstallCommand installer_command(InstallerKind kind, const std::string& package, bool restart,
                                 const std::vector<std::string>& current, const std::string& system_root);
/// Starts the program with its arguments as an argument array, in a session of its own.
std::string launch_program(const InstallCommand& cmd);
/// This process's arguments after the program path.
std::vector<std::string> process_arguments();
/// Writes the package exclusively into a fresh private folder and starts it. Answers "" or the failure text.
std::string install_package(UpdateState& st, const PendingUpdate& update, bool restart);

// --- host hooks (main thread) -------------------------------------------------------------------------------------

/// The setup step: registers the state when the configuration folder is known and starts the background check.
void init_updater(App& app);
/// `init_updater` with the configuration folder given ("" when it cannot be determined); no background check
/// when `background` is false.
UpdateState* init_updater_in(App& app, const std::string& config_dir, bool background = true);
/// Stores the restart request; with true the calling window is asked to close.
void update_restart(App& app, const std::string& window, bool restart);
/// While a restart is requested: asks the first other main window to close.
void close_other_main_windows(App& app, const std::string& destroyed);
/// The last main window has gone: installs a pending package (with the restart arguments when requested). Answers
/// true when the installer started. Stops running transfers either way.
bool install_pending_update(App& app);

}  // namespace lorvex
