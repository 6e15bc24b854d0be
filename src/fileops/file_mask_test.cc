#include "fileops/file_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/testing.h"
#include "panel/panel_commands.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

using console_testing::row_text;

// C:\WORK holds A.DOC, B.TXT and two directories; listed sorted by name.
class FileMaskTest : public panel_testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make_dir("WORK/SUB");
    make_dir("WORK/ZED");
    make_file("WORK/A.DOC", 10);
    make_file("WORK/B.TXT", 20);
    panel_state().switches.sort = 1;
    start_screen();
  }
};

TEST_F(FileMaskTest, FindSetsTheMaskForEveryLaterRead) {
  show("C:\\WORK");
  typist().key(KEY_CLR);
  typist().type("*.doc\r");
  run(cmd_find);
  expect_no_underrun();
  EXPECT_STREQ("*.doc", file_table().file_mask);
  EXPECT_EQ((std::vector<std::string>{"A.DOC"}), listed_names());
  EXPECT_EQ("A.DOC", row_text(6, 2, 5));
  // It stays in force in other directories.
  run(cmd_parent_dir);
  EXPECT_EQ(0, file_table().count);

  // The same mask in other letter case: nothing is read again (the marks stay).
  show("C:\\WORK");
  file_table()[0].mark = 1;
  typist().key(KEY_CLR);
  typist().type("*.DOC\r");
  run(cmd_find);
  EXPECT_EQ(1, file_table()[0].mark);
  EXPECT_STREQ("*.doc", file_table().file_mask);

  // ESC keeps the mask.
  typist().key(KEY_CLR);
  typist().type("*.TXT");
  typist().key(KEY_ESC);
  run(cmd_find);
  EXPECT_STREQ("*.doc", file_table().file_mask);

  // An empty input comes back as "*.*"; RET then takes it.
  typist().key(KEY_CLR);
  typist().type("\r\r");
  run(cmd_find);
  expect_no_underrun();
  EXPECT_STREQ("*.*", file_table().file_mask);
  EXPECT_EQ(6, file_table().count);

  // A mask that names another directory is refused: the box comes back for the ESC.
  typist().key(KEY_CLR);
  typist().type("..\\*.*\r");
  typist().key(KEY_ESC);
  run(cmd_find);
  expect_no_underrun();
  EXPECT_STREQ("*.*", file_table().file_mask);
}

}  // namespace
}  // namespace qv
