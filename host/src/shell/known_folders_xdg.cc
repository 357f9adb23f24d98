// Known folders and the OS description, resolved on every call from the environment.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "shell/shell.h"

namespace lorvex::shell {

namespace {

// An unset variable and an empty one read alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// XDG variables count only when they hold an absolute path.
std::string xdg_dir(const char* name) {
  std::string v = env(name);
  return !v.empty() && v.front() == '/' ? v : "";
}

}  // namespace

// HOME wins; without it the password database entry of the current user is asked.
std::string home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

// With HOME=/home/a and no usable XDG_CONFIG_HOME this gives "/home/a/.config/LorvexMD". Nothing
// is created here.
std::string config_dir() {
  std::string base = xdg_dir("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = home_dir();
    if (home.empty()) return "";
    base = home + "/.config";
  }
  return base + "/LorvexMD";
}

// The user's data folder comes first, then the system's, then ~/.fonts. Empty or relative entries
// are skipped: "/usr/share::rel" adds only "/usr/share/fonts". Whether a folder exists is not
// checked.
std::vector<std::string> font_dirs() {
  std::vector<std::string> out;
  const std::string home = home_dir();
  std::string data_home = xdg_dir("XDG_DATA_HOME");
  if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
  if (!data_home.empty()) out.push_back(data_home + "/fonts");
  std::string dirs = env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::stringstream ss(dirs);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && d.front() == '/') out.push_back(d + "/fonts");
  if (!home.empty()) out.push_back(home + "/.fonts");
  return out;
}

// The version ends at the first character that is neither a digit nor a dot. A release that starts
// with another character leaves only the system's name.
std::string os_version_string() {
  utsname u{};
  if (uname(&u) != 0) return "linux";
  std::string sys = u.sysname;
  for (char& c : sys) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "6.1.0-18-amd64" -> "6.1.0"
  std::string release = u.release, version;
  for (char c : release) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') break;
    version += c;
  }
  return version.empty() ? sys : sys + " " + version;
}

}  // namespace lorvex::shell
