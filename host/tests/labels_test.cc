/*
 * Pins down which window labels count as main or overlay labels and how each kind is turned into
 * the other, with tables of plain text.
 */
#include <gtest/gtest.h>

#include "main/state.h"

namespace lorvex {
namespace {

TEST(Labels, MainAndOverlayRules) {
  struct Row {
    const char* label;
    bool main, overlay;
    const char* overlay_of;  // overlay_label_for(label)
    const char* main_of;     // main_label_for(label)
  };
  // The conversions replace text and do not ask whether the label is valid: main2 is no main
  // label, yet it becomes overlay2. A label without the searched word comes back unchanged, and
  // case counts, so Main stays Main.
  const Row rows[] = {
      {"main", true, false, "overlay", "main"},
      {"main-2", true, false, "overlay-2", "main-2"},
      {"main-", true, false, "overlay-", "main-"},  // longer than four and begins with "main-"
      {"main2", false, false, "overlay2", "main2"},
      {"Main", false, false, "Main", "Main"},
      {"mainx-main", false, false, "overlayx-main", "mainx-main"},  // only the first "main" is replaced
      {"xmain", false, false, "xoverlay", "xmain"},
      {"overlay", false, true, "overlay", "main"},
      {"overlay-12", false, true, "overlay-12", "main-12"},
      {"overlay-", false, true, "overlay-", "main-"},
      {"overlayx", false, false, "overlayx", "mainx"},
      {"settings", false, false, "settings", "settings"},
      {"", false, false, "", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(is_main_label(r.label), r.main) << r.label;
    EXPECT_EQ(is_overlay_label(r.label), r.overlay) << r.label;
    EXPECT_EQ(overlay_label_for(r.label), r.overlay_of) << r.label;
    EXPECT_EQ(main_label_for(r.label), r.main_of) << r.label;
  }
}

TEST(Labels, MainWindowLabelsKeepOrder) {
  // The result follows the order of the input and is not sorted, so main-3 stays ahead of main.
  EXPECT_EQ(main_window_labels({"overlay", "main-3", "settings", "main", "overlay-3", "main-"}),
            (std::vector<std::string>{"main-3", "main", "main-"}));
  EXPECT_TRUE(main_window_labels({}).empty());
}

}  // namespace
}  // namespace lorvex
