// What the file operations bring to the terminal while they work: the percentage of a slow copy
// as its bytes go, and the entry in hand on the details line.
#include <set>
#include <string>

#include "console/keyboard.h"
#include "console/testing.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "fileops/fileops_testing.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"
#include "platform/dos/host_fs.h"
#include "ui/critical_error.h"

namespace qv {
namespace {

using fileops_testing::FileOpsFixture;

class ProgressTest : public FileOpsFixture {
 protected:
  static std::string message_row(const ui_test::Sight& s) { return s.rows[text_screen().last_row - 1]; }
};

// Every write of the destination is slow: each in-kernel block or buffer takes 40 ms or more, so
// the screen must go out between blocks, with the percentage reached.
TEST_F(ProgressTest, SlowCopyBringsItsPercentageOutAsTheBytesGo) {
  write("BIG.DAT", std::string(10 * COPY_BUFFER_MAX + 100, 'b'));
  show("C:\\");
  put_on("BIG.DAT");
  dos::inject_host_delay(dos::HostOp::CopyRange, 40, 1000);
  dos::inject_host_delay(dos::HostOp::Write, 40, 1000);
  user().text("D:").key(KEY_RET);
  run(cmd_copy);
  dos::clear_injected_errors();
  EXPECT_TRUE(user().done());
  ASSERT_EQ(10 * COPY_BUFFER_MAX + 100, content("drive_D/BIG.DAT").size());

  std::set<std::string> percentages;
  for (const ui_test::Sight& s : user().presented()) {
    const std::string row = message_row(s);
    const size_t at = row.find("% 転送");
    if (at == std::string::npos || at < 3) continue;
    const std::string pct = row.substr(at - 3, 3);
    if (pct == "100") continue;
    percentages.insert(pct);
    EXPECT_NE(std::string::npos, row.find("[ BIG.DAT      ] をコピー中です")) << row;
    for (const std::string& r : s.rows) EXPECT_EQ(std::string::npos, r.find("コピー先のパスを入力")) << r;
  }
  EXPECT_GE(percentages.size(), 3u);
}

// The details line names the file the bar is on, on each step of a marked copy: at the box for
// the second file (the error notice, or first the critical-error box when a handler is
// installed) it names the second file, not the first, though files that go by fast are not
// each drawn.
TEST_F(ProgressTest, DetailsLineFollowsTheBarThroughAMarkedCopy) {
  struct Case {
    bool critical_box;
    const char* box_text;
  };
  for (const Case c : {Case{false, "ファイルアクセスエラー"}, Case{true, "中止<A>"}}) {
    SCOPED_TRACE(c.box_text);
    write("A.TXT", "a");
    write("B.TXT", "b");
    write("C.TXT", "c");
    std::remove(path("drive_D/A.TXT").c_str());
    show("C:\\");
    mark({"A.TXT", "B.TXT", "C.TXT"});
    put_on("A.TXT");
    const auto before = dos::set_critical_error_handler(c.critical_box ? &critical_error_handler : nullptr);
    dos::inject_host_error(dos::HostOp::Open, EIO, 1, "B.TXT");
    if (c.critical_box) new_user().text("D:").key(KEY_RET).key('A').key(KEY_RET);
    else new_user().text("D:").key(KEY_RET).key(KEY_RET);
    run(cmd_copy);
    dos::set_critical_error_handler(before);
    dos::clear_injected_errors();
    ASSERT_TRUE(saw("ファイルアクセスエラー"));
    bool box_seen = false;
    for (const ui_test::Sight& s : user().sights()) {
      bool box = false;
      for (const std::string& r : s.rows) box = box || r.find(c.box_text) != std::string::npos;
      if (!box) continue;
      box_seen = true;
      EXPECT_NE(std::string::npos, s.rows[4].find("B.TXT")) << s.rows[4];
    }
    EXPECT_TRUE(box_seen);
  }
}

// A marked copy of many small files, whose entries go by faster than the screen is shown and are
// not each drawn, ends as drawing every entry would: the bar's place on the last file (on its
// page), the details line naming it, the marks kept and counted.
TEST_F(ProgressTest, PacedCopyEndsOnTheLastFileAsEveryFileDrawnWould) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    names.push_back(name);
    write(name, "x");
  }
  show("C:\\");
  mark(names);
  put_on(names.front());
  user().text("D:").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  for (const std::string& n : names) EXPECT_EQ("x", content("drive_D/" + n)) << n;
  ASSERT_NE(nullptr, current_entry());
  EXPECT_EQ(names.back(), std::string(current_entry()->name_view()));
  EXPECT_NE(std::string::npos, console_testing::row_text(4).find(names.back())) << console_testing::row_text(4);
  EXPECT_TRUE(on_screen(names.back()));
  EXPECT_FALSE(on_screen(names.front()));  // the last page is the one shown
  EXPECT_EQ(60, file_table().marked_count);
}

}  // namespace
}  // namespace qv
