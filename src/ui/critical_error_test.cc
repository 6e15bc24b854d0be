/*
 * Drives the critical-error box with scripted keys and checks what it shows, what it answers and
 * that the screen comes back unchanged. The tests work from the inside out: first
 * critical_error_box alone, then critical_error_handler with its 19 + code results and its nesting
 * guard, then real DOS reads with injected host faults that reach the handler through the
 * installed hook. Keys are queued on a ScriptedUser before the call, because the box loops until
 * it reads an accepted key; the sights which that user collects show the screen during the call.
 */
#include "ui/critical_error.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "console/testing.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"

namespace qv {
namespace {

namespace ct = console_testing;
using ui_test::ScriptedUser;
using ui_test::Sight;

// Puts a pattern on the screen before each test, since on a blank screen a cell that the box
// failed to put back could go unnoticed.
class CriticalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start();
    ui_test::distinct_colours();
    ui_state().directpop = 1;
    ui_test::fill_screen_with_pattern();
  }
  // The hook and the injected faults are not part of the fixture object, so they are cleared here:
  // a handler left installed could open a box in a later test that has no key scripted for it, and
  // an unused fault could hit a later read.
  void TearDown() override {
    dos::set_critical_error_handler(nullptr);
    dos::clear_injected_errors();
  }
  // Text centred on an 80-column line, as the box places it whatever the screen width.
  static int centred(const std::string& text) { return (80 - static_cast<int>(text.size())) / 2; }
};

TEST_F(CriticalErrorTest, BoxTextsLayoutAndAnswers) {
  struct Case {
    const char* name;
    int drive;
    uint8_t flags;
    int code;
    std::vector<KeyCode> keys;
    int16_t answer;
    const char* line1;
    const char* line2;
    const char* line3;
  };
  const uint8_t retry = CRITICAL_RETRY_ALLOWED;
  // Between them the rows cover both forms of the first line, a code above 12 and both states of
  // the retry flag. Keys before the last one in a row must be ignored: with flags 0, 'r' and 'R'
  // leave the box open and only 'a' ends it.
  const Case cases[] = {
      {"write-protected floppy, retried", 0, retry, 0, {'r'}, CRITICAL_RETRY, "ディスクエラー, ドライブ A:",
       "書き込み禁止のディスクに書き込もうとしました", "中止<A>, 再試行<R>"},
      {"not ready, aborted after stray keys", 2, retry, 2, {'x', KEY_RET, 'a'}, CRITICAL_ABORT,
       "ディスクエラー, ドライブ C:", "ドライブの準備ができていません", "中止<A>, 再試行<R>"},
      {"printer: a device error", 0, retry | CRITICAL_DEVICE, 9, {'A'}, CRITICAL_ABORT, "デバイスエラー！",
       "プリンタが用紙切れです", "中止<A>, 再試行<R>"},
      {"unknown code", 3, retry, 15, {'R'}, CRITICAL_RETRY, "ディスクエラー, ドライブ D:",
       "原因を特定できないエラーが発生しました", "中止<A>, 再試行<R>"},
      {"retry not allowed: R is ignored", 0, 0, 12, {'r', 'R', 'a'}, CRITICAL_ABORT, "ディスクエラー, ドライブ A:",
       "一般的なディスク不良です", "中止<A>, 再試行< >"},
      {"the longest message widens the box", 1, retry, 5, {'a'}, CRITICAL_ABORT, "ディスクエラー, ドライブ B:",
       "ドライブリクエストストラクチャの長さが間違っています", "中止<A>, 再試行<R>"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto before = ui_test::video_memory();
    // Position, attribute and cursor state are set to values of the test's own: the box itself
    // leaves attribute 7 set while it waits, so attribute 2 afterwards proves that the old one was
    // put back.
    goto_xy(33, 7);
    set_attr(make_attr(2, 0));
    cursor_on();
    const int bells = ct::bell_count();
    int16_t answer = 0;
    {
      ScriptedUser user;
      for (KeyCode key : k.keys) user.key(key);
      answer = critical_error_box(k.drive, k.flags, k.code);
      EXPECT_TRUE(user.done());
      EXPECT_FALSE(user.ran_dry());
      ASSERT_FALSE(user.sights().empty());
      const Sight& s = user.sight(0);
      // Same sum as in the box. The 52-byte message gives l = (80 - 52) / 2 - 4 = 10 and a right
      // edge of 10 + 52 + 6 = 68. The first line needs no part in it, as its 40-byte buffer keeps
      // it below the minimum of 42.
      const int n = std::max({static_cast<int>(std::strlen(k.line2)), static_cast<int>(std::strlen(k.line3)), 42});
      const int l = (80 - n) / 2 - 4;
      ui_test::expect_frame(s, l, 10, l + n + 6, 16);
      EXPECT_EQ(k.line1, s.text(centred(k.line1), 11, static_cast<int>(std::strlen(k.line1))));
      EXPECT_EQ(make_attr(settings().dltitle1), s.cell(centred(k.line1), 11).attr);
      EXPECT_EQ(k.line2, s.text(centred(k.line2), 13, static_cast<int>(std::strlen(k.line2))));
      EXPECT_EQ(make_attr(settings().dltitle2), s.cell(centred(k.line2), 13).attr);
      EXPECT_EQ(k.line3, s.text(centred(k.line3), 15, static_cast<int>(std::strlen(k.line3))));
      EXPECT_EQ(make_attr(settings().dltitle1), s.cell(centred(k.line3), 15).attr);
    }
    EXPECT_EQ(k.answer, answer);
    // One beep for opening the box; the ignored keys add none.
    EXPECT_EQ(bells + 1, ct::bell_count());
    // The screen, the output position, the attribute and the cursor are as they were.
    EXPECT_TRUE(ui_test::screen_is(before));
    EXPECT_EQ(33, text_screen().cursor_col);
    EXPECT_EQ(7, text_screen().cursor_row);
    EXPECT_EQ(make_attr(2, 0), get_attr());
    EXPECT_EQ(1, text_screen().cursor_visible);
  }
}

TEST_F(CriticalErrorTest, BoxKeepsToRowsTenToSixteenOnEveryScreen) {
  for (int rows : {25, ui_test::pc98() ? 30 : 45}) {
    SCOPED_TRACE(rows);
    ui_test::start(rows, ui_test::pc98() ? 80 : 106);
    ui_state().directpop = 1;
    ScriptedUser user;
    user.key('a');
    EXPECT_EQ(CRITICAL_ABORT, critical_error_box(0, CRITICAL_RETRY_ALLOWED, 2));
    const Sight& s = user.sight(0);
    ui_test::expect_frame(s, 15, 10, 15 + 48, 16);  // n = 42: l = 19 - 4
    // The rows just above and below the frame must still be blank, so a box that slid or grew by
    // one row is caught.
    for (int row : {9, 17}) EXPECT_EQ(std::string(text_screen().last_col + 1, ' '), s.rows[row]);
  }
}

TEST_F(CriticalErrorTest, BoxMovesUpOnAScreenOfFewerThanSeventeenRows) {
  ui_test::start_smallest();
  ui_state().directpop = 1;
  const auto before = ui_test::video_memory();
  ScriptedUser user;
  user.key('a');
  EXPECT_EQ(CRITICAL_ABORT, critical_error_box(0, CRITICAL_RETRY_ALLOWED, 2));
  // With last_row 10 the box takes top = min(10, 10 - 7) = 3, so the frame ends on row 9 and the
  // texts stand on rows 4, 6 and 8.
  const Sight& s = user.sight(0);
  // Above the function-key labels, which stay as they were.
  ui_test::expect_frame(s, 15, 3, 15 + 48, 9);
  EXPECT_EQ("ディスクエラー, ドライブ A:", s.text(26, 4, 27));
  EXPECT_EQ("ドライブの準備ができていません", s.text(25, 6, 30));
  EXPECT_EQ("中止<A>, 再試行<R>", s.text(31, 8, 18));
  EXPECT_EQ(std::string(text_screen().last_col + 1, ' '), s.rows[10]);
  EXPECT_TRUE(ui_test::screen_is(before));
}

TEST_F(CriticalErrorTest, HandlerRetriesOrFailsWithNineteenPlusCode) {
  struct Case {
    KeyCode key;
    int code;
    int result;
  };
  // Retry gives 0 whatever the code; abort gives 19 + code, as in 19 + 2 = 21.
  for (const Case& k : {Case{'r', 2, 0}, Case{'a', 2, 21}, Case{'a', 0, 19}, Case{'a', 12, 31}}) {
    ScriptedUser user;
    user.key(k.key);
    EXPECT_EQ(k.result, critical_error_handler(0, CRITICAL_RETRY_ALLOWED, k.code));
    EXPECT_FALSE(in_critical_error());
  }
}

TEST_F(CriticalErrorTest, SecondErrorWhileTheBoxIsOpenFailsAtOnce) {
  int nested = -1;
  bool open_during = false;
  ScriptedUser user;
  // The step runs while the outer box waits for a key, which is the moment a second error has to
  // be refused. It must push 'a' itself, or the outer box would have no key to end on.
  user.step([&] {
    open_during = in_critical_error();
    nested = critical_error_handler(0, CRITICAL_RETRY_ALLOWED, 2);
    ct::push_key('a');
  });
  EXPECT_EQ(19 + 11, critical_error_handler(0, CRITICAL_RETRY_ALLOWED, 11));
  EXPECT_TRUE(open_during);
  EXPECT_EQ(21, nested);
  EXPECT_EQ(1u, user.sights().size()) << "no second box was opened";
  EXPECT_FALSE(in_critical_error());
}

// A real read on a real file: the medium "goes away" (the host reports no medium) for one read.
class CriticalErrorDosTest : public CriticalErrorTest {
 protected:
  // The base set-up comes first so that the screen is ready before the hook can open a box. The
  // ofstream is a temporary, closed at the end of its statement, so the text is on disk before
  // dos_open.
  void SetUp() override {
    CriticalErrorTest::SetUp();
    std::ofstream(drive_.root() + "/DATA.TXT") << "hello, disk";
    install_critical_error_handler();
    ASSERT_EQ(dos::DOS_OK, dos::dos_open("A:\\DATA.TXT", dos::OPEN_READ, handle_));
  }
  void TearDown() override {
    dos::dos_close(handle_);
    CriticalErrorTest::TearDown();
  }
  dos::DosStatus read(std::string& out) {
    char buf[64] = {};
    size_t done = 0;
    const dos::DosStatus st = dos::dos_read(handle_, buf, sizeof buf, done);
    out.assign(buf, done);
    return st;
  }

  ui_test::TempDrive drive_;
  dos::DosHandle handle_ = 0;
};

TEST_F(CriticalErrorDosTest, RetryReadsOnceTheMediumIsBack) {
  const auto before = ui_test::video_memory();
  // A count of 1 spends the fault on the first attempt; the retry that 'r' asks for then meets a
  // working medium and returns the data.
  dos::inject_host_error(dos::HostOp::Read, ENOMEDIUM, 1);
  ScriptedUser user;
  user.key('r');
  std::string got;
  EXPECT_EQ(dos::DOS_OK, read(got));
  EXPECT_EQ("hello, disk", got);
  ASSERT_EQ(1u, user.sights().size());
  const Sight& s = user.sight(0);
  EXPECT_EQ("ディスクエラー, ドライブ A:", s.text(26, 11, 27));
  EXPECT_EQ("ドライブの準備ができていません", s.text(25, 13, 30));
  EXPECT_EQ("中止<A>, 再試行<R>", s.text(31, 15, 18));
  EXPECT_TRUE(ui_test::screen_is(before));
}

TEST_F(CriticalErrorDosTest, AbortFailsTheReadWithNotReady) {
  dos::inject_host_error(dos::HostOp::Read, ENOMEDIUM, 1);
  ScriptedUser user;
  user.key('a');
  std::string got;
  EXPECT_EQ(dos::DOSERR_NOT_READY, read(got));
  EXPECT_EQ(1u, user.sights().size());
  // The program carries on: the next read works.
  EXPECT_EQ(dos::DOS_OK, read(got));
  EXPECT_EQ("hello, disk", got);
}

TEST_F(CriticalErrorDosTest, ErrorInsideTheOpenBoxFailsAtOnce) {
  // Two faults: the outer read takes the first and opens the box, the read inside the step takes
  // the second. The retry after 'r' therefore finds none left and succeeds.
  dos::inject_host_error(dos::HostOp::Read, ENOMEDIUM, 2);
  dos::DosStatus nested = dos::DOS_OK;
  ScriptedUser user;
  user.step([&] {
    std::string got;
    nested = read(got);  // meets the second injected fault while the first box is open
    ct::push_key('r');
  });
  std::string got;
  EXPECT_EQ(dos::DOS_OK, read(got));
  EXPECT_EQ(dos::DOSERR_NOT_READY, nested);
  EXPECT_EQ(1u, user.sights().size()) << "no second box was opened";
}

}  // namespace
}  // namespace qv
