// Which shell operations the page of each window kind may call. Built from the compiled-in capability files;
// the host's own commands are not subject to it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex::manifest {

/// One capability's permission for one operation.
struct Grant {
  std::string capability;
  std::vector<std::string> windows;    ///< window label patterns ("*" any run of characters)
  std::vector<std::string> url_allow;  ///< URL patterns ("**" any run, "*" any run without "/")
  std::vector<std::string> url_deny;
};

/// Glob match over the whole text. `*` is any run of characters (without "/" when `slash_sep`), `**` any run.
bool glob_match(std::string_view pattern, std::string_view text, bool slash_sep = false);

class AccessTable {
 public:
  /// Resolves capability files against the named permission sets ({"core:default": [op, ...]}).
  /// Throws on a malformed file (the built-in files are checked by the tests).
  static AccessTable build(const nlohmann::json& sets, const std::vector<nlohmann::json>& capabilities);
  /// The table of the compiled-in capability files.
  static const AccessTable& builtin();

  /// The grants that admit `op` for a page of our own in `window`; empty: refused.
  std::vector<const Grant*> admit(std::string_view op, std::string_view window) const;
  /// Operations that `window` may call.
  std::set<std::string> operations_for(std::string_view window) const;
  std::size_t operation_count() const { return table_.size(); }

 private:
  std::vector<std::pair<std::string, std::vector<Grant>>> table_;
};

/// Whether `url` lies in the union of the grants' scopes: it matches an allow entry and no deny entry.
bool url_in_scope(const std::vector<const Grant*>& grants, std::string_view url);

}  // namespace lorvex::manifest
