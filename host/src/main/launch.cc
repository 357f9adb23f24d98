/*
 * Turns a command line into the files to open, testing each argument's text first and asking the
 * disk only about those with a fitting extension.
 */
#include "main/launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "main/fsutil.h"

namespace lorvex {

const std::vector<std::string_view> launch_extensions = {"md", "markdown"};

std::vector<std::string> collect_launch_files(const std::vector<std::string>& args, const std::string& base) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.front() == '-') continue;
    if (!fsutil::check_extension(arg, launch_extensions)) continue;
    // Joined as written: "." and ".." stay in the text.
    std::string path = (arg.front() == '/' || base.empty()) ? arg : (std::filesystem::path(base) / arg).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string text = fsutil::lossy_utf8(path);
    // Compared as converted text, so "/d/a.md" and "/d/./a.md" both stay though they name one
    // file.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace lorvex
