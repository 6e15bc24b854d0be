// Test harness for everything that draws or reads keys: a fresh emulated machine of a chosen
// geometry with the console started on it, keys typed into its keyboard BIOS, and the video memory
// read back. Works with either console backend (the test binary links one); use console_edition()
// where the editions differ.
//
//   console_testing::start_machine({.cols = 80, .rows = 25});
//   console_testing::push_keys("abc");                  // CP932 bytes, one BIOS key each
//   console_testing::push_key(KEY_FN + 2);              // F3
//   console_testing::push_key(KEY_DOWN, SHIFT_HELD);    // a special key with the shift keys held
//   ... code under test ...
//   EXPECT_EQ("C:\\>", console_testing::row_text(3, 0, 4));
//   EXPECT_TRUE(console_testing::rows_are(0, {"first row", "second row"}));
//
// A read from an empty keyboard returns ESC and sets keyboard_underrun(); fail on it where a
// test must not run dry. Tests must not install a ConsoleHost unless they test one.
// The functions without the test framework are declared in console/harness.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/harness.h"

namespace qv::console_testing {

// Compares rows first_row.. with the expected texts (trailing blanks ignored on both sides); on a
// mismatch the message shows the expected and the actual rows and the first differing cell.
// (Inline, so that the console libraries need no test framework.)
inline ::testing::AssertionResult rows_are(int first_row, const std::vector<std::string>& expected) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    int row = first_row + static_cast<int>(i);
    std::string want = trim(expected[i]);
    std::string got = trim(row_text(row));
    if (want == got) continue;
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    auto result = ::testing::AssertionFailure();
    result << "row " << row << " differs at byte " << at << "\n  expected: \"" << printable(want)
           << "\"\n  actual:   \"" << printable(got) << "\"";
    if (at < got.size()) {
      CellWords c = cell(static_cast<int>(at), row);
      char words[64];
      std::snprintf(words, sizeof words, "char 0x%X attr 0x%X", unsigned{c.ch}, unsigned{c.attr});
      result << "\n  cell (" << at << ", " << row << "): " << words;
    }
    return result;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qv::console_testing
