// The `text/uri-list` of a desktop file drag, turned into local paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvex::shell {

/// The local paths of a `text/uri-list` (RFC 2483): one URI a line, "#" lines are comments, CRLF or LF. Percent
/// escapes are decoded to the path's bytes as they are (a name need not be UTF-8). URIs that are not `file:`, or that
/// name another host than this one, are left out.
std::vector<std::string> paths_from_uri_list(std::string_view data);

}  // namespace lorvex::shell
