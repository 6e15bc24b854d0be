// What the file operations bring to the terminal while they work: the percentage of a slow copy
// as its bytes go, and the entry in hand on the details line.
#include <set>
#include <string>

#include "console/keyboard.h"
#include "console/testing.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "fileops/fileops_testing.h"
#include "platform/dos/host_fs.h"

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

// The details line names the file the bar is on, on each step of a marked copy: at the error
// box for the second file it names the second file, not the first.
TEST_F(ProgressTest, DetailsLineFollowsTheBarThroughAMarkedCopy) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("C.TXT", "c");
  show("C:\\");
  mark({"A.TXT", "B.TXT", "C.TXT"});
  put_on("A.TXT");
  dos::inject_host_error(dos::HostOp::Open, EIO, 1, "B.TXT");
  user().text("D:").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  ASSERT_TRUE(saw("ファイルアクセスエラー"));
  for (const ui_test::Sight& s : user().sights()) {
    bool error_box = false;
    for (const std::string& r : s.rows) error_box = error_box || r.find("ファイルアクセスエラー") != std::string::npos;
    if (!error_box) continue;
    EXPECT_NE(std::string::npos, s.rows[4].find("B.TXT")) << s.rows[4];
  }
}

}  // namespace
}  // namespace qv
