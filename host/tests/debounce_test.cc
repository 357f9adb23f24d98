/*
 * Feeds renames with invented millisecond times to the debouncer, so no test has to sleep. Renames
 * go in through add and come out of take_due once 300 ms have passed without a further step for
 * that file. A table covers chains, renames that cancel out and the program's own temporary names,
 * and the last test shows that unrelated files wait separately.
 */
#include <gtest/gtest.h>

#include "main/debounce.h"

namespace lorvex {
namespace {

using Renames = std::vector<std::pair<std::string, std::string>>;

TEST(Debounce, TickIsAQuarterOfTheTimeout) {
  EXPECT_EQ(RenameDebouncer::kTimeoutMs, 300);
  EXPECT_EQ(RenameDebouncer::tick_ms(RenameDebouncer::kTimeoutMs), 75);
}

TEST(Debounce, Pairing) {
  struct Step {
    std::string from, to;
    std::int64_t at;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
    std::int64_t quiet_at;  // nothing is due just before this time, everything at it
    Renames due;
  };
  const Row rows[] = {
      {"one rename", {{"/d/a.md", "/d/b.md", 0}}, 300, {{"/d/a.md", "/d/b.md"}}},
      {"a chain becomes one rename", {{"/d/a.md", "/d/b.md", 0}, {"/d/b.md", "/d/c.md", 100}}, 400,
       {{"/d/a.md", "/d/c.md"}}},
      {"renamed back: nothing", {{"/d/a.md", "/d/b.md", 0}, {"/d/b.md", "/d/a.md", 50}}, 300, {}},
      {"independent renames keep their order",
       {{"/d/x.md", "/d/y.md", 0}, {"/e/p.md", "/e/q.md", 0}},
       300,
       {{"/d/x.md", "/d/y.md"}, {"/e/p.md", "/e/q.md"}}},
      {"our temporary file is a save, not a rename", {{"/d/.lorvex-Ab12Cd.tmp", "/d/a.md", 0}}, 300, {}},
      {"nor is a rename into it", {{"/d/a.md", "/d/.lorvex-Ab12Cd.tmp", 0}}, 300, {}},
      {"a look-alike name is reported", {{"/d/.lorvex-Ab12Cd.tmp.md", "/d/a.md", 0}}, 300,
       {{"/d/.lorvex-Ab12Cd.tmp.md", "/d/a.md"}}},
      {"same name: nothing", {{"/d/a.md", "/d/a.md", 0}}, 300, {}},
  };
  for (const Row& r : rows) {
    RenameDebouncer d;
    for (const Step& s : r.steps) d.add(s.from, s.to, s.at);
    // In the chain row the last step comes at 100, so the rename is due at 100 + 300 = 400 and
    // must still be held at 399.
    EXPECT_TRUE(d.take_due(r.quiet_at - 1).empty()) << r.what;
    EXPECT_EQ(d.take_due(r.quiet_at), r.due) << r.what;
    // Cancelled and ignored renames must leave no entry behind either.
    EXPECT_TRUE(d.empty()) << r.what;
  }
}

TEST(Debounce, EachRenameWaitsForItsOwnQuiet) {
  RenameDebouncer d;
  d.add("/d/a.md", "/d/b.md", 0);
  // Due at 200 + 300 = 500, so the call at 300 must hand out the first rename and keep this one.
  d.add("/d/c.md", "/d/e.md", 200);
  EXPECT_EQ(d.take_due(300), (Renames{{"/d/a.md", "/d/b.md"}}));
  EXPECT_TRUE(d.take_due(450).empty());
  EXPECT_EQ(d.take_due(500), (Renames{{"/d/c.md", "/d/e.md"}}));
  EXPECT_TRUE(d.take_due(10000).empty());
  // A rename continuing one that was already handed out starts anew.
  d.add("/d/b.md", "/d/z.md", 10000);
  EXPECT_EQ(d.take_due(10300), (Renames{{"/d/b.md", "/d/z.md"}}));
}

}  // namespace
}  // namespace lorvex
