// Helpers of the tree tests: a temporary drive A: on a fresh emulated machine, and the lines and
// paths of the tree at once.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"
#include "tree/dir_tree.h"
#include "tree/tree_testing.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"

namespace qv::tree_test {

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start();
    ASSERT_EQ(tmp.drives("A=a"), dos::DOS_OK);
  }
  void TearDown() override {
    tree_free();
    tree_set_read_timeout_ms(5000);
    tree_fail_after_nodes(-1);
    dos::clear_injected_errors();
  }
  dos::testing::TempTree tmp;
};

inline std::vector<std::string> all_lines(const TreeLines& lines) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.count(); ++i) out.emplace_back(lines.line(i));
  return out;
}

inline std::vector<std::string> all_paths() {
  std::vector<std::string> out;
  for (int32_t i = 0; i <= tree_node_count(); ++i) out.push_back(tree_path(i));
  return out;
}

// True when some row of some recorded screen holds the CP932 text.
inline bool seen(const ui_test::ScriptedUser& user, const std::string& text) {
  for (const auto& s : user.sights())
    for (const auto& row : s.rows)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace qv::tree_test
