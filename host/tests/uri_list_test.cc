/*
 * Runs paths_from_uri_list over a table of text/uri-list payloads, the form in which a file drop
 * arrives, and compares the whole vector, so a wrong order, a lost path or an extra one fails the
 * row. Lines that name no local file are dropped singly and the lines after them are still read.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/uri_list.h"

namespace lorvex::shell {
namespace {

struct UriListCase {
  const char* name;
  // A std::string can hold the NUL of the last row as long as its length is passed: 14 bytes for
  // the first line, 1 for the NUL and 14 for the second make 29.
  std::string data;
  std::vector<std::string> paths;
};

class UriList : public ::testing::TestWithParam<UriListCase> {};

TEST_P(UriList, GivesTheLocalPathsInOrder) { EXPECT_EQ(paths_from_uri_list(GetParam().data), GetParam().paths); }

// The function at the end names the tests; googletest wants those names unique and made of ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Drops, UriList,
    ::testing::Values(
        UriListCase{"crlf_lines_in_order", "file:///a/b.md\r\nfile:///c.png\r\n", {"/a/b.md", "/c.png"}},
        UriListCase{"lf_and_no_final_break", "file:///a.md\nfile:///b.md", {"/a.md", "/b.md"}},
        UriListCase{"escaped_blank_and_hash", "file:///my%20notes/%23one.md\r\n", {"/my notes/#one.md"}},
        UriListCase{"escaped_line_break_kept", "file:///x/two%0Alines.md\r\n", {"/x/two\nlines.md"}},
        UriListCase{"non_ascii_utf8", "file:///d/%C3%A9t%C3%A9/%E6%97%A5.md\r\n", {"/d/été/日.md"}},
        // Bytes that are not UTF-8 stay the file's own bytes; only the JSON for the page turns them into U+FFFD.
        UriListCase{"non_utf8_bytes", "file:///d/caf%E9.md\r\n", {"/d/caf\xE9.md"}},
        UriListCase{"comment_lines_skipped", "# from a file manager\r\nfile:///a.md\r\n", {"/a.md"}},
        UriListCase{"localhost_is_this_machine", "file://localhost/a.md\r\n", {"/a.md"}},
        UriListCase{"other_host_left_out", "file://server/share/a.md\r\nfile:///b.md\r\n", {"/b.md"}},
        UriListCase{"web_and_other_schemes_left_out",
                    "https://example.org/a.md\r\nsmb://srv/a.md\r\ntrash:///a.md\r\nfile:///ok.md\r\n", {"/ok.md"}},
        UriListCase{"relative_or_broken_left_out", "file:a.md\r\nfile:///bad%zz.md\r\nnot a uri\r\n", {}},
        UriListCase{"empty", "", {}},
        UriListCase{"a_nul_ends_the_list", std::string("file:///a.md\r\n\0file:///b.md\r\n", 29), {"/a.md"}}),
    [](const ::testing::TestParamInfo<UriListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lorvex::shell
