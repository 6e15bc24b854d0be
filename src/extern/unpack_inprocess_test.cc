// Unpack in the program meets existing files as a copy does: the same-name box once, its answer
// kept for the rest of the archive (R asks again), ESC stops.
#include "extern/unpack_inprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "extern/archive.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/archive/testing/archive_bytes.h"
#include "ui/scripted_user.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using panel_testing::PanelFixture;
using panel_testing::Stamp;

class UnpackInProcessTest : public PanelFixture {
 protected:
  std::string slurp(const std::string& rel) {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(UnpackInProcessTest, ExistingFilesGetTheCopysSameNameRules) {
  struct Case {
    const char* what;
    std::function<void(ui_test::ScriptedUser&)> answers;
    std::string a, b;            // A.TXT and B.TXT afterwards
    bool renamed = false;        // A2.TXT holds the archive's A.TXT
  };
  auto pick = [](char letter) { return [letter](ui_test::ScriptedUser& u) { u.key(letter).key('Y'); }; };
  const std::vector<Case> cases = {
      {"O once overwrites all", pick('O'), "newA", "newB"},
      {"N once leaves all", pick('N'), "oldA", "oldB"},
      // The members are of 2020: newer than A (2019), older than B (2021).
      {"U takes the newer members only", pick('U'), "newA", "oldB"},
      {"R asks for a name, then the box comes again",
       [](ui_test::ScriptedUser& u) {
         u.key('R').key('Y');
         for (int i = 0; i < 12; ++i) u.key(0x08);
         u.text("A2.TXT").key(KEY_RET).key('N').key('Y');
       },
       "oldA", "oldB", true},
      {"ESC in the box stops", [](ui_test::ScriptedUser& u) { u.key(KEY_ESC); }, "oldA", "oldB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(host("A2.TXT"));
    make_file("A.TXT", 0, Stamp{2019}, "oldA");
    make_file("B.TXT", 0, Stamp{2021}, "oldB");
    {
      std::ofstream(host("X.ZIP"), std::ios::binary)
          << archive::testing::zip({{"A.TXT", "newA"}, {"B.TXT", "newB"}});
    }
    start_screen();
    show_from_top();
    locate_index(index_of("X.ZIP"));
    ui_test::ScriptedUser user;
    user.key(KEY_RET);  // the shown directory
    c.answers(user);
    EXPECT_EQ(0, cmd_unpack());
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    EXPECT_EQ(c.a, slurp("A.TXT"));
    EXPECT_EQ(c.b, slurp("B.TXT"));
    EXPECT_EQ(c.renamed, fs::exists(host("A2.TXT")));
    if (c.renamed) {
      EXPECT_EQ("newA", slurp("A2.TXT"));
    }
  }
}

// The new name at a clash takes a long host name whole.
TEST_F(UnpackInProcessTest, NewNameAtAClashTakesALongHostName) {
  make_file("A.TXT", 0, Stamp{2019}, "oldA");
  {
    std::ofstream(host("X.ZIP"), std::ios::binary) << archive::testing::zip({{"A.TXT", "newA"}});
  }
  start_screen();
  show_from_top();
  locate_index(index_of("X.ZIP"));
  ui_test::ScriptedUser user;
  user.key(KEY_RET).key('R').key('Y');
  for (int i = 0; i < 12; ++i) user.key(0x08);
  user.text("A kept beside the old one.txt").key(KEY_RET);
  EXPECT_EQ(0, cmd_unpack());
  EXPECT_TRUE(user.done());
  EXPECT_EQ("oldA", slurp("A.TXT"));
  EXPECT_EQ("newA", slurp("A kept beside the old one.txt"));
}

}  // namespace
}  // namespace qv
