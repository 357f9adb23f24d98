/*
 * Flattens the capability files into rows of operation name and grants, then answers from them
 * what a window's page may call. A caller asks for the grants that admit an operation in a window
 * and can pass that list on to the URL check. The grants are handed out as pointers into the
 * table, so the table must outlive them and stay unchanged meanwhile.
 */
#include "manifest/capabilities.h"

#include <algorithm>
#include <stdexcept>

#include "manifest/manifest.h"

namespace lorvex::manifest {

using json = nlohmann::json;

bool glob_match(std::string_view p, std::string_view t, bool slash_sep) {
  // Backtracking matcher; patterns here are a few characters long.
  if (p.empty()) return t.empty();
  if (p.front() == '*') {
    const bool any = p.size() > 1 && p[1] == '*';
    const std::string_view rest = p.substr(any ? 2 : 1);
    // Tries each length for the run, from empty up to the whole remaining text, so a trailing star
    // can match nothing or everything.
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (glob_match(rest, t.substr(i), slash_sep)) return true;
      if (i < t.size() && slash_sep && !any && t[i] == '/') return false;
    }
    return false;
  }
  return !t.empty() && p.front() == t.front() && glob_match(p.substr(1), t.substr(1), slash_sep);
}

AccessTable AccessTable::build(const json& sets, const std::vector<json>& capabilities) {
  AccessTable table;
  auto add = [&table](const std::string& op, Grant grant) {
    auto it = std::find_if(table.table_.begin(), table.table_.end(), [&](auto& row) { return row.first == op; });
    if (it == table.table_.end()) {
      table.table_.emplace_back(op, std::vector<Grant>{});
      // Appending may move the rows to new storage, so the iterator is taken afresh.
      it = std::prev(table.table_.end());
    }
    it->second.push_back(std::move(grant));
  };
  for (const json& cap : capabilities) {
    Grant base;
    base.capability = cap.at("identifier").get<std::string>();
    base.windows = cap.at("windows").get<std::vector<std::string>>();
    for (const json& perm : cap.at("permissions")) {
      if (perm.is_string()) {
        const std::string name = perm.get<std::string>();
        // A set name is looked up first and stands for each operation in it. Otherwise a name
        // without a colon is itself an operation, and one with a colon is taken for a misspelt set
        // and throws.
        if (sets.contains(name)) {
          for (const json& op : sets.at(name)) add(op.get<std::string>(), base);
        } else if (name.find(':') == std::string::npos) {
          add(name, base);
        } else {
          throw std::runtime_error("unknown permission set " + name);
        }
        continue;
      }
      Grant scoped = base;
      for (const json& a : perm.value("allow", json::array())) scoped.url_allow.push_back(a.at("url").get<std::string>());
      for (const json& d : perm.value("deny", json::array())) scoped.url_deny.push_back(d.at("url").get<std::string>());
      // The object form names one operation directly; its identifier is not looked up among the
      // sets.
      add(perm.at("identifier").get<std::string>(), std::move(scoped));
    }
  }
  return table;
}

const AccessTable& AccessTable::builtin() {
  // Built on the first call and shared from then on. A missing resource reads as empty text, which
  // the parser refuses by throwing; the next call then tries to build again.
  static const AccessTable table = [] {
    std::vector<json> caps;
    for (const char* id : {"default", "overlay", "settings"})
      caps.push_back(json::parse(resource(std::string("/manifest/capabilities/") + id + ".json")));
    return build(json::parse(resource("/manifest/permission-sets.json")), caps);
  }();
  return table;
}

std::vector<const Grant*> AccessTable::admit(std::string_view op, std::string_view window) const {
  std::vector<const Grant*> out;
  for (const auto& [name, grants] : table_) {
    if (name != op) continue;
    for (const Grant& g : grants)
      if (std::any_of(g.windows.begin(), g.windows.end(), [&](const std::string& p) { return glob_match(p, window); }))
        out.push_back(&g);
  }
  return out;
}

std::set<std::string> AccessTable::operations_for(std::string_view window) const {
  std::set<std::string> out;
  for (const auto& [name, grants] : table_)
    if (!admit(name, window).empty()) out.insert(name);
  return out;
}

bool url_in_scope(const std::vector<const Grant*>& grants, std::string_view url) {
  // Grants made from plain string permissions carry no URL entries, so a list of only those allows
  // no URL.
  bool allowed = false;
  for (const Grant* g : grants) {
    for (const std::string& d : g->url_deny)
      if (glob_match(d, url, true)) return false;
    for (const std::string& a : g->url_allow)
      if (glob_match(a, url, true)) allowed = true;
  }
  return allowed;
}

}  // namespace lorvex::manifest
