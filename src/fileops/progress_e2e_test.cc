// The real qvv and qv98 in a pseudo-terminal while a long file operation runs: the progress of a
// copy reaches the terminal as the bytes go, and a key typed during a long delete runs no command
// afterwards and does not end up in the next one.
//
// The operations are slowed for real: the program is stopped and continued by the test (SIGSTOP,
// SIGCONT) from one screen it sends to the next, so that a copy of a large file or the removal
// of a large tree lasts long enough to be watched, however loaded the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

constexpr uint64_t BIG_SIZE = uint64_t{256} << 20;

const Program PROGRAMS[] = {{"qvv", QVV_PATH}, {"qv98", QV98_PATH}};

class ProgressEndToEnd : public ProgramParamFixture {
 protected:
  ProgressEndToEnd() : ProgramParamFixture("qvprogress") {}
  void SetUp() override {
    drive_ = drive();
    dest_ = root() / "dest";
    fs::create_directories(dest_);
    std::ofstream(drive_ / "NOTE.TXT") << "note";
  }

  PtyOptions options() const {
    return ProgramParamFixture::options("", 80, 25, {"QVDRIVES=C=" + drive_.string() + ";D=" + dest_.string()});
  }



  // Steps the program from one screen it sends to the next: it is continued, runs until its
  // output arrives (a frame), and is stopped for a while; `done` is asked between two steps, with the
  // screen as the program sent it. At most `steps` steps; the program is left running.
  // (A continued program sets its terminal again and drops the input not yet read: keys are
  // typed only while it runs.)
  // The test itself runs at the highest priority (where it may), so that it stops the program
  // as soon as a frame has come, however busy the machine.
  // `since`: the output count the first step waits to grow past (the step starts with a key
  // just sent).
  static bool crawl(PtyScreen& pty, int steps, const std::function<bool()>& done, size_t since = SIZE_MAX) {
    const int priority = getpriority(PRIO_PROCESS, 0);
    setpriority(PRIO_PROCESS, 0, -20);
    bool held = false;
    for (int i = 0; i < steps && !pty.exited(); ++i) {
      const size_t before = i == 0 && since != SIZE_MAX ? since : pty.bytes_received();
      pty.kill(SIGCONT);
      for (int waited = 0; pty.bytes_received() == before && waited < E2E_WAIT_MS && !pty.exited(); ++waited)
        pty.pump(1);
      pty.kill(SIGSTOP);
      // What it wrote before the stop; meanwhile the program's interval between two frames
      // (50 ms) passes, so that its next turn ends with the next frame however fast the machine
      // copies: one frame a turn, not one a run.
      pty.pump(60);
      if (done()) {
        held = true;
        break;
      }
    }
    pty.kill(SIGCONT);
    setpriority(PRIO_PROCESS, 0, priority);
    return held;
  }

  fs::path drive_, dest_;
};

// The percentage shown on the message row ("  7% 転送"), -1 when none is shown.
int percentage_on(const PtyScreen& pty) {
  const std::string row = pty.row_text(pty.rows() - 2);
  const size_t at = row.find(utf8(u8"% 転送"));
  if (at == std::string::npos || at < 3) return -1;
  return std::atoi(row.substr(at - 3, 3).c_str());
}

TEST_P(ProgressEndToEnd, SlowCopyShowsItsLineAndAMovingPercentage) {
  {
    std::ofstream big(drive_ / "BIG.DAT", std::ios::binary);
    const std::string block(1 << 20, 'q');
    for (uint64_t done = 0; done < BIG_SIZE; done += block.size()) big << block;
  }
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "BIG.DAT", E2E_WAIT_MS));
  ASSERT_TRUE(put_on(pty, "BIG.DAT")) << pty.dump();
  key(pty, TermKey::Kind::F, 3);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"コピー先のパスを入力してください"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send("D:\\");
  settle(pty);
  const size_t typed_at = pty.bytes_received();
  pty.send("\r");

  // While the bytes go: the prompt has gone, the line names the file, the percentage rises.
  std::set<int> seen;
  bool line_shown = false;
  bool prompt_stayed = false;
  crawl(pty, 2000, [&] {
    if (fs::exists(dest_ / "BIG.DAT")) return true;  // complete: renamed into place
    const int pct = percentage_on(pty);
    if (pct >= 0 && pct < 100) {
      seen.insert(pct);
      line_shown = line_shown || pty.screen_text().find(utf8(u8"[ BIG.DAT      ] をコピー中です")) != std::string::npos;
      prompt_stayed = prompt_stayed || pty.screen_text().find(utf8(u8"コピー先のパスを入力")) != std::string::npos;
    }
    return seen.size() >= 3 && line_shown;
  }, typed_at);
  // Three values are looked for; a loaded machine that gives the program long turns may let the
  // copy end after two.
  EXPECT_TRUE(line_shown) << pty.dump();
  EXPECT_FALSE(prompt_stayed) << pty.dump();
  EXPECT_GE(seen.size(), 2u) << "percentages seen while copying: " << seen.size() << "\n" << pty.dump();

  ASSERT_TRUE(pty.wait_for_text(utf8(u8"Info"), E2E_WAIT_MS)) << pty.dump();
  for (int waited = 0; waited < 4 * E2E_WAIT_MS && !fs::exists(dest_ / "BIG.DAT"); waited += 50) pty.pump(50);
  ASSERT_TRUE(fs::exists(dest_ / "BIG.DAT"));
  EXPECT_EQ(BIG_SIZE, fs::file_size(dest_ / "BIG.DAT"));
  settle(pty);
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

TEST_P(ProgressEndToEnd, KeyTypedDuringALongDeleteRunsNoCommand) {
  fs::create_directories(drive_ / "TREE");
  for (int d = 0; d < 40; ++d) {
    const fs::path dir = drive_ / "TREE" / ("D" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / ("F" + std::to_string(f) + ".TXT")) << "x";
  }
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "TREE", E2E_WAIT_MS));
  ASSERT_TRUE(put_on(pty, "TREE")) << pty.dump();
  key(pty, TermKey::Kind::F, 4);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"ディレクトリ [ TREE"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send("y");

  // Once the removal shows its notice, K (Make directory) is typed while it runs on, and the tree
  // is still there after the key went out.
  ASSERT_TRUE(crawl(pty, 2000, [&] {
    return pty.screen_text().find(utf8(u8"ディレクトリを削除中です")) != std::string::npos;
  })) << "the removal never showed its notice\n" << pty.dump();
  // Continued, it sets its terminal again at its next frame: the key goes after that frame.
  const size_t before = pty.bytes_received();
  for (int waited = 0; pty.bytes_received() == before && waited < E2E_WAIT_MS; ++waited) pty.pump(1);
  pty.send("k");
  EXPECT_TRUE(fs::exists(drive_ / "TREE")) << "the removal ended before the key was typed";
  for (int waited = 0; waited < 6 * E2E_WAIT_MS && fs::exists(drive_ / "TREE"); waited += 50) pty.pump(50);
  ASSERT_TRUE(pty.wait_for_text_gone(utf8(u8"ディレクトリを削除中です"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_FALSE(fs::exists(drive_ / "TREE"));
  EXPECT_EQ(std::string::npos, pty.screen_text().find(utf8(u8"作成するディレクトリ名"))) << pty.dump();

  // The next command starts clean: Rename offers the name as it is.
  ASSERT_TRUE(put_on(pty, "NOTE.TXT")) << pty.dump();
  key(pty, TermKey::Kind::F, 5);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"の名称を変更します"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  const std::string screen = pty.screen_text();
  EXPECT_NE(std::string::npos, screen.find("NOTE.TXT ")) << pty.dump();
  EXPECT_EQ(std::string::npos, screen.find("NOTE.TXTk")) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  settle(pty);
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgressEndToEnd, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
