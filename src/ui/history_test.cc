/*
 * Checks the input history at two levels. The HistoryTest cases call history_append directly and
 * inspect the slots and the count. The HistoryBoxTest cases queue keys in a ScriptedUser before
 * they call history_input_box, then check its result, the caller's buffer, the history and, in
 * some cases, the screen as it stood at a given wait.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"

namespace qv {
namespace {

using ui_test::ScriptedUser;

// Each text is five bytes, above the two-byte limit of history_append, so every call records an
// entry, cmd01 in slot 0.
void fill(InputHistory& h, int n) {
  for (int i = 1; i <= n; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "cmd%02d", i);
    history_append(h, text);
  }
}

TEST(HistoryTest, KeepsNineteenEntriesAndSkipsShortTexts) {
  InputHistory h;
  fill(h, 19);
  EXPECT_EQ(19, h.count);
  EXPECT_STREQ("cmd01", h.slots[0]);
  // The twentieth entry lands in slot 19 and brings count to the capacity, so history_append moves
  // the slots down by one, dropping cmd01, and count returns to 19.
  history_append(h, "cmd20");
  EXPECT_EQ(19, h.count);
  EXPECT_STREQ("cmd02", h.slots[0]);
  EXPECT_STREQ("cmd20", h.slots[18]);
  EXPECT_STREQ("", h.slots[19]);

  history_append(h, "ab");
  history_append(h, "");
  EXPECT_EQ(19, h.count);
  EXPECT_STREQ("cmd20", h.slots[18]);
  history_append(h, "cmd20");  // the same text may be recorded again
  EXPECT_STREQ("cmd20", h.slots[17]);
  EXPECT_STREQ("cmd20", h.slots[18]);
}

TEST(HistoryTest, TextLongerThanASlotIsCutAtACharacter) {
  InputHistory h;
  // 68 single bytes, then a double-byte character: 70 bytes do not fit a 70-byte slot with its NUL.
  const std::string text = std::string(68, 'x') + "日";
  history_append(h, text.c_str());
  ASSERT_EQ(1, h.count);
  EXPECT_EQ(std::string(68, 'x'), h.slots[0]);
  EXPECT_STREQ("", h.slots[1]);
}

class HistoryBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start();
    ui_state().directpop = 1;
  }
  // The field of the prompt as the user saw it at wait i.
  std::string field(const ScriptedUser& user, size_t i, int width) {
    const int C = text_screen().last_col, R = text_screen().last_row;
    // Repeats the column arithmetic of draw_input_frame without title and subtitle, so it holds
    // only while neither is longer than the larger of width and 34.
    const int d = (C + 1 - std::max(width, 34)) / 2;
    return user.sight(i).text(d - 2, R / 2 + 1, width);
  }
  static std::string padded(std::string s, int width) {
    s.resize(width, ' ');
    return s;
  }
};

TEST_F(HistoryBoxTest, UpShowsTheNewestAndDownPastItAnEmptyLine) {
  InputHistory h;
  fill(h, 19);
  ScriptedUser user;
  // Browsing starts at position 19, past the newest entry, and goes to 18, 17, 18, 19 and 19
  // again. Slot 19 is empty, so "orig" does not come back.
  user.key(KEY_UP).key(KEY_UP).key(KEY_DOWN).key(KEY_DOWN).key(KEY_DOWN).key(KEY_RET);
  char buf[41] = "orig";
  EXPECT_EQ(0x0D, history_input_box("コマンド", "", 40, buf, h, 0));
  EXPECT_EQ(padded("orig", 40), field(user, 0, 40));
  EXPECT_EQ(padded("cmd19", 40), field(user, 1, 40));
  EXPECT_EQ(padded("cmd18", 40), field(user, 2, 40));
  EXPECT_EQ(padded("cmd19", 40), field(user, 3, 40));
  EXPECT_EQ(padded("", 40), field(user, 4, 40));
  EXPECT_EQ(padded("", 40), field(user, 5, 40)) << "down at the empty line stays there";
  // An empty answer is returned and not recorded.
  EXPECT_STREQ("", buf);
  EXPECT_EQ(19, h.count);
}

TEST_F(HistoryBoxTest, RecordsWhatIsLongerThanTwoBytes) {
  struct Case {
    const char* typed;
    int count_after;
  };
  for (const Case& k : {Case{"ab", 0}, Case{"abc", 1}, Case{"日本", 1}}) {
    SCOPED_TRACE(k.typed);
    InputHistory h;
    ScriptedUser user;
    user.text(k.typed).key(KEY_RET);
    char buf[41] = "";
    EXPECT_EQ(0x0D, history_input_box("t", "s", 40, buf, h, 0));
    EXPECT_STREQ(k.typed, buf);
    EXPECT_EQ(k.count_after, h.count);
    if (k.count_after) { EXPECT_STREQ(k.typed, h.slots[0]); }
  }
}

TEST_F(HistoryBoxTest, BrowsedEntryIsEditedAndRecordedAgain) {
  InputHistory h;
  fill(h, 3);
  ScriptedUser user;
  // Position 3 goes to 2, then to 1, which loads cmd02. The answer is added in slot 3, and slot 1
  // is not changed.
  user.key(KEY_UP).key(KEY_UP).text("x").key(KEY_RET);
  char buf[41] = "";
  EXPECT_EQ(0x0D, history_input_box("t", "s", 40, buf, h, 0));
  EXPECT_STREQ("cmd02x", buf);
  EXPECT_EQ(4, h.count);
  EXPECT_STREQ("cmd02x", h.slots[3]);
}

TEST_F(HistoryBoxTest, EscAfterBrowsingLeavesTheTextAndTheHistory) {
  InputHistory h;
  fill(h, 5);
  const InputHistory saved = h;
  ScriptedUser user;
  user.key(KEY_UP).key(KEY_UP).text("zz").key(KEY_ESC);
  char buf[41] = "orig";
  EXPECT_EQ(0x1B, history_input_box("t", "s", 40, buf, h, 0));
  EXPECT_STREQ("orig", buf);
  EXPECT_EQ(0, std::memcmp(&saved, &h, sizeof h));
}

TEST_F(HistoryBoxTest, EntryWiderThanTheFieldIsCutToIt) {
  InputHistory h;
  history_append(h, std::string(60, 'a').c_str());
  ScriptedUser user;
  user.key(KEY_UP).key(KEY_RET);
  char buf[21] = "";
  // The prompt loads all 60 bytes into its working copy; the next line_input call cuts them to 19.
  EXPECT_EQ(0x0D, history_input_box("t", "s", 20, buf, h, 1));
  EXPECT_EQ(std::string(19, 'a'), buf);
  // The text stayed inside its field: the cell after it is the box's.
  EXPECT_EQ(padded(std::string(19, 'a'), 20), field(user, 1, 20));
}

}  // namespace
}  // namespace qv
