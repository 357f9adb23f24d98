// The installer: what kind a package is, the command that runs it, and starting it from a private folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "main/fsutil.h"
#include "updater/updater.h"

extern char** environ;

namespace lorvex {
namespace {

constexpr std::string_view kMsiMark("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The arguments joined by spaces, each quoted for the Windows argument splitter.
std::string windows_join(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += windows_quote(a);
  }
  return out;
}

}  // namespace

InstallerKind sniff_installer(std::string_view bytes, bool windows) {
  if (windows) {
    if (bytes.substr(0, 2) == "MZ") return InstallerKind::Nsis;
    if (bytes.substr(0, kMsiMark.size()) == kMsiMark) return InstallerKind::Msi;
    return InstallerKind::Unknown;
  }
  if (bytes.substr(0, 4) == "\x7f" "ELF" || bytes.substr(0, 2) == "#!") return InstallerKind::Program;
  return InstallerKind::Unknown;
}

std::string windows_quote(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand for themselves.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // the closing quote must not be escaped
  out += '"';
  return out;
}

InstallCommand installer_command(InstallerKind kind, const std::string& package, bool restart,
                                 const std::vector<std::string>& current, const std::string& system_root) {
  InstallCommand cmd;
  switch (kind) {
    case InstallerKind::Nsis:
    case InstallerKind::Program:
      cmd.program = package;
      cmd.args = {"/S", "/UPDATE"};
      if (restart) {
        cmd.args.insert(cmd.args.end(), {"/R", "/ARGS"});
        if (kind == InstallerKind::Nsis) {
          // One value for /ARGS holding the whole quoted list, so no argument can become an installer option.
          cmd.args.push_back(windows_join(current));
        } else {
          cmd.args.insert(cmd.args.end(), current.begin(), current.end());
        }
      }
      if (kind == InstallerKind::Nsis) cmd.line = windows_join(cmd.args);
      break;
    case InstallerKind::Msi: {
      cmd.program = system_root.empty() ? "msiexec.exe" : system_root + "\\System32\\msiexec.exe";
      cmd.args = {"/i", package, "/quiet", "/promptrestart"};
      cmd.line = windows_join(cmd.args);
      if (restart) {
        // msiexec reads a property value in double quotes with "" for a quote inside.
        std::string value;
        for (char c : windows_join(current)) value += c == '"' ? std::string("\"\"") : std::string(1, c);
        cmd.args.push_back("AUTOLAUNCHAPP=True");
        cmd.args.push_back("LAUNCHAPPARGS=" + windows_join(current));
        cmd.line += " AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + value + "\"";
      }
      break;
    }
    case InstallerKind::Unknown:
      break;
  }
  return cmd;
}

std::string install_package(UpdateState& st, const PendingUpdate& update, bool restart) {
  const InstallerKind kind = sniff_installer(update.bytes, false);
  if (kind == InstallerKind::Unknown) return "the package is not a program";
  std::string dir = (st.temp_dir.empty() ? std::string("/tmp") : st.temp_dir) + "/lorvex-update-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return fsutil::os_error_text(errno);  // mkdtemp makes it 0700
  const std::string path = dir + "/lorvex-setup";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fsutil::os_error_text(errno);
  // A package that never runs leaves nothing behind; one that runs needs its file, and outlives this process.
  const auto discard = [&](std::string error) {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return error;
  };
  const bool written = fsutil::write_all(fd, update.bytes);
  const int err = errno;
  if (::close(fd) != 0 || !written) return discard(fsutil::os_error_text(written ? errno : err));
  const std::vector<std::string> current = st.current_args ? st.current_args() : std::vector<std::string>{};
  const InstallCommand cmd = installer_command(kind, path, restart, current, "");
  if (!st.launch) return discard("no launcher");
  std::string error = st.launch(cmd);
  return error.empty() ? error : discard(std::move(error));
}

std::string launch_program(const InstallCommand& cmd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const std::string& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the installer outlives this process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, cmd.program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? "" : fsutil::os_error_text(rc);
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());  // the program path
  return out;
}

}  // namespace lorvex
