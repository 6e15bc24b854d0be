#include "fileops/attr_editor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "console/keyboard.h"
#include "console/testing.h"
#include "fileops/file_commands.h"
#include "fileops/fileops_testing.h"
#include "panel/panel_layout.h"
#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "ui/test_support.h"

namespace qv {
namespace {

using fileops_testing::FileOpsFixture;

class AttrEditorTest : public FileOpsFixture {
 protected:
  // The mask 0x27 keeps the read-only, hidden, system and archive bits and drops the directory and
  // label bits.
  uint8_t attributes(const std::string& name) {
    uint8_t a = 0;
    dos::dos_get_attributes(name, a);
    return a & 0x27;
  }
  // Returns void because ASSERT_EQ leaves the function with a plain return; the words go out by
  // reference.
  void stamp(const std::string& name, uint16_t& date, uint16_t& time) {
    dos::DosHandle h;
    ASSERT_EQ(dos::DOS_OK, dos::dos_open(name, dos::OPEN_READ, h));
    dos::dos_get_file_time(h, date, time);
    dos::dos_close(h);
  }
  // The script that reaches the date field of a single file (mode 3: the bar starts on Read Only).
  ui_test::ScriptedUser& to_date(ui_test::ScriptedUser& u) {
    return u.key(KEY_DOWN).key(KEY_DOWN).key(KEY_DOWN).key(KEY_DOWN);
  }
};

TEST_F(AttrEditorTest, DigitsAndWordsRoundTrip) {
  // The dates include both ends of the two-digit window, 80 for 1980 and 79 for 2079. Refused
  // cases carry zeros, as those numbers are not compared.
  struct Case {
    const char* date;
    const char* time;
    bool ok;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"930701", "120000", true, 1993, 7, 1, 12, 0, 0},
      {"050315", "235958", true, 2005, 3, 15, 23, 59, 58},
      {"800101", "000000", true, 1980, 1, 1, 0, 0, 0},
      {"790101", "000000", true, 2079, 1, 1, 0, 0, 0},
      {"000229", "000000", true, 2000, 2, 29, 0, 0, 0},
      {"010229", "000000", false, 0, 0, 0, 0, 0, 0},  // not a leap year
      {"931301", "000000", false, 0, 0, 0, 0, 0, 0},  // month 13
      {"939901", "000000", false, 0, 0, 0, 0, 0, 0},  // month 99
      {"930700", "000000", false, 0, 0, 0, 0, 0, 0},
      {"930701", "250000", false, 0, 0, 0, 0, 0, 0},  // hour 25
      {"930701", "126000", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    uint16_t d = 0, t = 0;
    ASSERT_EQ(c.ok, attr_words_from_digits(c.date, c.time, d, t));
    if (!c.ok) continue;
    EXPECT_EQ(c.year - 1980, d >> 9);
    EXPECT_EQ(c.month, (d >> 5) & 15);
    EXPECT_EQ(c.day, d & 31);
    EXPECT_EQ(c.hour, t >> 11);
    EXPECT_EQ(c.minute, (t >> 5) & 63);
    // Holds for even seconds only, which the accepted cases keep to: 58 is stored as 29 and comes
    // back as 58, while 59 would come back as 58 too.
    EXPECT_EQ(c.second, (t & 31) * 2);
    char dd[7], tt[7];
    attr_digits_from_words(d, t, dd, tt);
    EXPECT_STREQ(c.date, dd);
  }
}

TEST_F(AttrEditorTest, TypedDateAndTimeAreStoredAndSecondsGoInTwos) {
  write("A.TXT", "a");
  show("C:\\");
  put_on("A.TXT");
  // The sixth digit wraps the position to the first, so the time below is also typed from its
  // first digit.
  to_date(user()).text("930701");
  // The digit position stays when moving from the date to the time.
  user().key(KEY_DOWN).text("101559").key(KEY_RET);
  run(cmd_attr);
  EXPECT_TRUE(user().done());
  uint16_t d, t;
  stamp("A.TXT", d, t);
  EXPECT_EQ((1993 - 1980) << 9 | 7 << 5 | 1, d);
  // The typed 59 seconds are stored as 29, hence the 58 looked for on the screen.
  EXPECT_EQ(10 << 11 | 15 << 5 | 29, t);
  EXPECT_TRUE(saw("58"));

  new_user();
  to_date(user()).text("050315").key(KEY_RET);
  run(cmd_attr);
  stamp("A.TXT", d, t);
  EXPECT_EQ((2005 - 1980) << 9 | 3 << 5 | 15, d);
}

TEST_F(AttrEditorTest, ImpossibleDateIsRefusedWithABeep) {
  write("A.TXT", "a");
  show("C:\\");
  uint16_t d0, t0;
  stamp("A.TXT", d0, t0);
  put_on("A.TXT");
  // Month 13: RET beeps and the dialog stays; ESC then leaves the file as it was.
  to_date(user()).key(KEY_RIGHT).key(KEY_RIGHT).text("13").key(KEY_RET).key(KEY_ESC);
  int before = console_testing::bell_count();
  run(cmd_attr);
  EXPECT_TRUE(user().done());
  EXPECT_GE(console_testing::bell_count(), before + 2);  // the opening beep and the refusal
  uint16_t d, t;
  // If the file's month is 02, the typed 1 makes it 12, which is valid and goes into the edited
  // copy. The stamp must still match, because ESC drops that copy.
  stamp("A.TXT", d, t);
  EXPECT_EQ(d0, d);
  EXPECT_EQ(t0, t);
}

TEST_F(AttrEditorTest, CursorWrapsOverTheDigitsAndSpaceOnTheDateBeeps) {
  write("A.TXT", "a");
  show("C:\\");
  put_on("A.TXT");
  // LEFT on the first digit goes to the sixth: the 9 lands on the day's second digit.
  to_date(user()).key(KEY_LEFT).text("9").key(' ').key(KEY_RET);
  int before = console_testing::bell_count();
  run(cmd_attr);
  EXPECT_GE(console_testing::bell_count(), before + 2);
  uint16_t d, t;
  stamp("A.TXT", d, t);
  // Only the second digit is known, as the first comes from the file's own date: day 14 becomes
  // 19.
  EXPECT_EQ(9, (d & 31) % 10);
}

TEST_F(AttrEditorTest, AttributesChangedAloneKeepTheExactTime) {
  write("A.TXT", "a");
  // An odd second with a fraction, which DOS words cannot hold, so a stamp written back would show
  // up as a changed time.
  struct timespec ts[2] = {{1700000001, 987654321}, {1700000001, 987654321}};
  utimensat(AT_FDCWD, path("A.TXT").c_str(), ts, 0);
  show("C:\\");
  put_on("A.TXT");
  user().key(KEY_DOWN).key(' ').key(KEY_RET);  // Hidden on
  run(cmd_attr);
  EXPECT_EQ(dos::DOS_ATTR_HIDDEN, attributes("A.TXT") & dos::DOS_ATTR_HIDDEN);
  struct stat st;
  // Asks the host directly, since DOS words would hide a lost second or fraction.
  ASSERT_EQ(0, stat(path("A.TXT").c_str(), &st));
  EXPECT_EQ(1700000001, st.st_mtim.tv_sec);
  EXPECT_EQ(987654321, st.st_mtim.tv_nsec);
}

TEST_F(AttrEditorTest, ModeOneGivesEveryMarkedFileTheEditedSetOfTheFirst) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("C.TXT", "c");
  // Three different sets, so toggling Hidden in each file's own bits would not pass. If A.TXT
  // comes first, its 01 becomes 03 and all three files must read 03.
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("A.TXT", dos::DOS_ATTR_READONLY));
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("B.TXT", dos::DOS_ATTR_SYSTEM | dos::DOS_ATTR_ARCHIVE));
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("C.TXT", 0));
  show("C:\\");
  mark({"A.TXT", "B.TXT", "C.TXT"});
  // The set edited is the first marked entry's, in table order.
  const uint8_t first = static_cast<uint8_t>(file_table()[0].attr & 0x27);
  // Mode box: A; then Hidden on (DOWN, space), RET.
  user().key('A').key(KEY_DOWN).key(' ').key(KEY_RET);
  run(cmd_attr);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("マークファイルの変更を行います"));
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(first ^ dos::DOS_ATTR_HIDDEN, attributes(n));
  }
  EXPECT_EQ(0, file_table().marked_count);
}

TEST_F(AttrEditorTest, AttributeThatCannotBeSetIsReported) {
  write("A.TXT", "a");
  show("C:\\");
  put_on("A.TXT");
  dos::inject_host_error(dos::HostOp::Chmod, EPERM, 1, "A.TXT");
  user().key(' ').key(KEY_RET).key(KEY_RET);  // Read Only on, RET, the notice
  run(cmd_attr);
  // Cleared before the checks, so the injected error cannot reach a later test.
  dos::clear_injected_errors();
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("属性・日付を変更できないファイルがありました"));
  EXPECT_EQ(0, attributes("A.TXT") & dos::DOS_ATTR_READONLY);
}

TEST_F(AttrEditorTest, ModeTwoStampsEveryMarkedFile) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  show("C:\\");
  mark({"A.TXT", "B.TXT"});
  // S picks mode 2, where the dialog opens on the date, so no DOWN keys are needed.
  user().key('S').text("991231").key(KEY_RET);
  run(cmd_attr);
  for (const char* n : {"A.TXT", "B.TXT"}) {
    uint16_t d, t;
    stamp(n, d, t);
    EXPECT_EQ((1999 - 1980) << 9 | 12 << 5 | 31, d) << n;
  }
}

TEST_F(AttrEditorTest, DirectoryOrEscapeChangesNothingAndTheScreenComesBack) {
  make_dir("SUB");
  write("A.TXT", "a");
  show("C:\\");
  put_on("SUB");
  // The panel as it was (the bottom row carries the command's label).
  auto panel_rows = [] {
    auto v = ui_test::video_memory();
    v.resize(v.size() - (text_screen().last_col + 1));
    return v;
  };
  auto before = panel_rows();
  run(cmd_attr);
  // A directory leaves the mode at 0, so the command ends without reading a key and the script has
  // seen no screen.
  EXPECT_TRUE(user().sights().empty());
  EXPECT_EQ(before, panel_rows());

  put_on("A.TXT");
  uint8_t a0 = attributes("A.TXT");
  before = panel_rows();
  // Space toggles Read Only in the copy alone, and ESC leaves without attr_apply.
  new_user().key(' ').key(KEY_ESC);
  run(cmd_attr);
  EXPECT_EQ(a0, attributes("A.TXT"));
  EXPECT_EQ(before, panel_rows());
}

// The dialog stays on the screen above the key labels at every height, and a refused date says
// why in the dialog itself.
TEST_F(AttrEditorTest, DialogFitsEveryHeightAndSaysWhyADateIsRefused) {
  for (int rows : {11, 12, 13, 25}) {
    SCOPED_TRACE(rows);
    // The rows as the command line gives them, which both editions take.
    console_testing::MachineSetup setup;
    setup.row_override = static_cast<int16_t>(rows - 1);
    console_testing::start_machine(setup);
    layout_panel();
    write("A.TXT", "a");
    show("C:\\");
    put_on("A.TXT");
    const int L = text_screen().last_row;
    auto& u = new_user();
    to_date(u).text("9399").key(KEY_RET).key(KEY_ESC);
    const int beeps = bells();
    run(cmd_attr);
    EXPECT_TRUE(u.done());
    EXPECT_GE(bells() - beeps, 1);  // RET on month 99
    const ui_test::Sight& at_esc = u.last();
    auto row_of = [&](const std::string& text) {
      for (int r = 0; r <= L; ++r)
        if (at_esc.rows[r].find(text) != std::string::npos) return r;
      return -1;
    };
    // The key-label row holds the labels alone (as they are once the dialog has gone).
    EXPECT_EQ(console_testing::row_text(L), at_esc.rows[L]);
    for (const char* part : {"[ A.TXT", "Read Only", "Archive", "日付:", "時間:", "月は 01-12 で入力してください"}) {
      const int r = row_of(part);
      EXPECT_GE(r, 1) << part;
      EXPECT_LT(r, L) << part;
    }
    // Before the month was typed the same row showed the keys.
    const int why = row_of("月は 01-12");
    ASSERT_GE(why, 0);
    EXPECT_NE(std::string::npos, u.sight(0).rows[why].find("RET:実行"));
  }
}

}  // namespace
}  // namespace qv
