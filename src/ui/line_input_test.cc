#include "ui/line_input.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "base/services.h"
#include "console/testing.h"
#include "platform/dos/drives.h"
#include "ui/test_support.h"

namespace qv {
namespace {

namespace ct = console_testing;
using ui_test::push_clear_line;
using ui_test::push_recall;

constexpr int COL = 10, ROW = 5;

class LineInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::start(); }

  // Runs the editor on a buffer holding `initial`; the keys must have been pushed.
  uint16_t edit(const char* initial, int width, int allow_updown = 0, int cursor_at_start = 0) {
    // Clears the whole array, so nothing of an earlier case can sit behind the terminator of a
    // shorter text.
    std::memset(buf_, 0, sizeof buf_);
    std::strcpy(buf_, initial);
    const uint16_t r = line_input(allow_updown, cursor_at_start, COL, ROW, width, buf_);
    // When no key can come, the keyboard layer records it and supplies ESC. Without this check a
    // missing key would look like an ordinary ESC result.
    EXPECT_FALSE(ct::keyboard_underrun()) << "the editor wanted more keys than the test typed";
    EXPECT_EQ(0u, ct::keys_pending()) << "the editor ended before reading every key";
    return r;
  }
  std::string field(int width) { return ct::row_text(ROW, COL, width); }

  char buf_[EDIT_BUFFER_SIZE + 8];
};

// Keys and what they leave in the field: the editing keys, the width limits and double-byte
// characters as units.
TEST_F(LineInputTest, EditsTextAsCharacters) {
  // The width counts the cell kept for the cursor, so a field of width 6 holds 5 bytes. Lengths
  // are in bytes, and a kanji takes two.
  struct Case {
    const char* name;
    const char* initial;
    int width;
    int cursor_at_start;
    // A function, not a string, because special keys have no character to type and because the
    // keys must be queued after the loop has restarted the interface.
    std::function<void()> keys;
    const char* expected;
  };
  // Some key strings are split, as in "\x01" "a", because a hex escape swallows the hex digits
  // that follow it. In the width 6 deletion case "abcde" is full, backspace leaves 4 bytes, x
  // makes 5 and y is refused. In the last case width 5 leaves room for 4 bytes: "abc" takes 3 and
  // the next character needs two, so it is dropped whole.
  const Case cases[] = {
      {"typing appends", "", 20, 0, [] { ct::push_keys("ab日本c"); }, "ab日本c"},
      {"full field takes nothing more", "abcde", 6, 0, [] { ct::push_keys("x"); }, "abcde"},
      {"a deletion makes room for one byte", "abcde", 6, 0, [] { ct::push_keys("\bxy"); }, "abcdx"},
      {"double-byte needs two free bytes", "abcd", 6, 0, [] { ct::push_keys("日e"); }, "abcde"},
      {"double-byte fits with two free", "abc", 6, 0, [] { ct::push_keys("日"); }, "abc日"},
      {"backspace removes a whole double-byte", "a日", 20, 0, [] { ct::push_keys("\b"); }, "a"},
      {"left steps over a double-byte", "a日", 20, 0, [] { ct::push_key(KEY_LEFT); ct::push_keys("x"); }, "ax日"},
      {"Ctrl+S is left", "a日", 20, 0, [] { ct::push_keys("\x13x"); }, "ax日"},
      {"right steps over a double-byte", "日a", 20, 1, [] { ct::push_key(KEY_RIGHT); ct::push_keys("x"); }, "日xa"},
      {"Ctrl+D is right", "日a", 20, 1, [] { ct::push_keys("\x04x"); }, "日xa"},
      {"cursor at start inserts in front", "bc", 20, 1, [] { ct::push_keys("a"); }, "abc"},
      {"DEL removes the double-byte under the cursor", "日a", 20, 1, [] { ct::push_key(KEY_DEL); }, "a"},
      {"Ctrl+G deletes at the cursor", "ab", 20, 1, [] { ct::push_keys("\x07"); }, "b"},
      {"delete at the end does nothing", "ab", 20, 0, [] { ct::push_key(KEY_DEL); }, "ab"},
      {"backspace at the start does nothing", "ab", 20, 1, [] { ct::push_keys("\b"); }, "ab"},
      {"left at the start does nothing", "ab", 20, 1, [] { ct::push_key(KEY_LEFT); ct::push_keys("x"); }, "xab"},
      {"Ctrl+A and Ctrl+F", "bc", 20, 0, [] { ct::push_keys("\x01" "a" "\x06" "d"); }, "abcd"},
      {"Shift+left to the start", "bc", 20, 0, [] { ct::push_key(KEY_LEFT, SHIFT_HELD); ct::push_keys("a"); }, "abc"},
      {"Shift+right to the end", "ab", 20, 1, [] { ct::push_key(KEY_RIGHT, SHIFT_HELD); ct::push_keys("c"); }, "abc"},
      {"half-width katakana is one byte", "", 4, 0, [] { ct::push_keys("\xB1\xB2\xB3\xB4"); }, "\xB1\xB2\xB3"},
      {"a lead byte alone does not swallow the key after it", "a", 20, 0,
       [] { ct::push_keys("\x84"); ct::push_key(KEY_LEFT); ct::push_keys("x"); }, "xa"},
      {"tab and other control codes are ignored", "a", 20, 0, [] { ct::push_keys("\t\x02\x7F" "b"); }, "ab"},
      {"function keys outside a command line are ignored", "a", 20, 0,
       [] { for (int n = 0; n < 4; ++n) ct::push_key(static_cast<KeyCode>(KEY_FN + n)); }, "a"},
      {"clear line empties the text", "abc", 20, 0, [] { push_clear_line(); ct::push_keys("x"); }, "x"},
      {"clear then recall brings the text back, cursor at its end", "abc", 20, 0,
       [] { push_clear_line(); push_recall(); ct::push_keys("d"); }, "abcd"},
      {"recall without a clear in this call gives an empty line", "abc", 20, 0, [] { push_recall(); }, ""},
      {"an initial text too long for the field is cut at a character", "abc日本", 5, 0, [] {}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the test, not once per case, so each turn starts the interface itself,
    // before its keys are queued.
    ui_test::start();
    c.keys();
    ct::push_keys("\r");
    ASSERT_EQ(LINE_INPUT_RET, edit(c.initial, c.width, 0, c.cursor_at_start));
    EXPECT_STREQ(c.expected, buf_);
    // The field shows the text, padded with the field's blanks.
    std::string shown = c.expected;
    // Works because one byte fills one cell: "abcde" in width 6 becomes six cells with a blank at
    // the end.
    shown.resize(c.width, ' ');
    EXPECT_EQ(shown, field(c.width));
  }
}

TEST_F(LineInputTest, PaintsTheFieldAndEndsInWhiteWithTheCursorHidden) {
  writable_settings().effield = {4, 1};
  ct::push_keys("ab\r");
  ASSERT_EQ(LINE_INPUT_RET, edit("", 8));
  const uint16_t field_attr = make_attr(4, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(field_attr, ct::cell(COL + i, ROW).attr) << "cell " << i;
  // The first cell after the field must keep another attribute, which shows that painting stops
  // exactly at the width.
  EXPECT_NE(field_attr, ct::cell(COL + 8, ROW).attr);
  EXPECT_EQ(make_attr(7, 0), get_attr());
  EXPECT_EQ(0, text_screen().cursor_visible);
}

TEST_F(LineInputTest, EscLeavesTheCallersTextAlone) {
  // By the time ESC is read the edited line is "abcx": three letters appended to "abc", two taken
  // off. The caller's buffer still has to read "abc", so edits may not be written through to it as
  // they are made.
  ct::push_keys("xyz\b\b");
  ct::push_key(KEY_ESC);
  EXPECT_EQ(LINE_INPUT_ESC, edit("abc", 20));
  EXPECT_STREQ("abc", buf_);
}

TEST_F(LineInputTest, RecallBlanksWhatTheLongerTextCovered) {
  // Clearing saves "ABC" for the recall. Six letters are then drawn over the field, so the
  // recalled text covers only three of those cells and the other three need blanking.
  push_clear_line();
  ct::push_keys("PQRSTU");
  push_recall();
  ct::push_keys("\r");
  ASSERT_EQ(LINE_INPUT_RET, edit("ABC", 20));
  EXPECT_STREQ("ABC", buf_);
  EXPECT_EQ("ABC   ", field(6));
}

TEST_F(LineInputTest, DeletingADoubleByteBlanksBothCells) {
  ct::push_keys("\b\r");
  ASSERT_EQ(LINE_INPUT_RET, edit("ab日", 20));
  EXPECT_EQ("ab    ", field(6));
  // The deleted character filled cells 2 and 3. Its second cell must be blanked in the field's own
  // colour, not in the neutral white.
  EXPECT_EQ(make_attr(settings().effield), ct::cell(COL + 3, ROW).attr);
}

TEST_F(LineInputTest, MaskedInputShowsOneStarPerByte) {
  MaskedInputScope masked;
  ct::push_keys("abc日");
  // The last look at the field is taken before RET: the text on the screen stays masked.
  ct::push_keys("\r");
  ASSERT_EQ(LINE_INPUT_RET, edit("", 20));
  EXPECT_STREQ("abc日", buf_);
  // Three single bytes and one two-byte character give five stars.
  EXPECT_EQ("*****   ", field(8));
}

// A password is wiped from the editor however the input ends, the line saved by clear-line
// included; the caller's buffer holds the one copy.
TEST_F(LineInputTest, MaskedInputLeavesNothingInTheEditor) {
  struct Case {
    const char* what;
    std::function<void()> keys;
    uint16_t result;
    const char* stored;
  } cases[] = {
      {"RET", [] { ct::push_keys("secret\r"); }, LINE_INPUT_RET, "secret"},
      {"ESC", [] { ct::push_keys("secret\x1b"); }, LINE_INPUT_ESC, ""},
      {"cleared, typed again", [] { ct::push_keys("secret"); push_clear_line(); ct::push_keys("pw\r"); },
       LINE_INPUT_RET, "pw"},
      {"cleared and recalled", [] { ct::push_keys("secret"); push_clear_line(); push_recall(); ct::push_keys("\r"); },
       LINE_INPUT_RET, "secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that masking ends with each turn; the unmasked input after the
    // loop depends on that. The scope is still alive when the bytes are checked, so the wipe must
    // come from the editor and not from the end of the scope.
    MaskedInputScope masked;
    c.keys();
    ASSERT_EQ(c.result, edit("", 18));
    EXPECT_STREQ(c.stored, buf_);
    const EditBuffer& b = line_input_state().buffer;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&b);
    // Looks at the raw bytes of the whole structure, not just its text, so a saved line or a
    // leftover length or position fails the check too.
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof b, [](unsigned char x) { return x == 0; }));
  }
  // Other input stays as it was (the editor's buffer is not wiped for nothing).
  ct::push_keys("name\r");
  ASSERT_EQ(LINE_INPUT_RET, edit("", 18));
  // Also the counterpart of the zero check: it shows that typed text really does sit in this
  // buffer, so finding zeros there after masked input means something.
  EXPECT_STREQ("name", line_input_state().buffer.text);
}

TEST_F(LineInputTest, UpAndDownEndTheInputOnlyWhenAllowed) {
  struct Case {
    const char* name;
    std::function<void()> key;
    uint16_t result;
  };
  const Case cases[] = {
      {"up", [] { ct::push_key(KEY_UP); }, LINE_INPUT_UP},
      {"down", [] { ct::push_key(KEY_DOWN); }, LINE_INPUT_DOWN},
      {"Ctrl+E", [] { ct::push_keys("\x05"); }, LINE_INPUT_UP},
      {"Ctrl+X", [] { ct::push_keys("\x18"); }, LINE_INPUT_DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_test::start();
    // Typed before the key under test to show that leaving by up or down stores the edited text,
    // unlike ESC.
    ct::push_keys("d");
    c.key();
    // No RET is queued here. If the key failed to end the input, the editor would run out of keys
    // and the helper would report it.
    EXPECT_EQ(c.result, edit("abc", 20, 1));
    EXPECT_STREQ("abcd", buf_);

    ui_test::start();
    ct::push_keys("d");
    c.key();
    // With up and down not allowed the key must be skipped without moving the cursor, so the e
    // lands right after the d.
    ct::push_keys("e\r");
    EXPECT_EQ(LINE_INPUT_RET, edit("abc", 20, 0));
    EXPECT_STREQ("abcde", buf_);
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

namespace ct = console_testing;

// Fixture for the function keys that insert text into a command line. The panel is replaced by a
// list of names and an index, reached through a callback that captures this object; the program
// state is therefore reset in TearDown, while the object still exists.
class CommandLineKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::start();
    std::filesystem::create_directories(drive_.root() + "/TOOLS/BIN");
    // The panel as the line editor sees it: the name under its cursor.
    services().current_entry_name = [this] {
      // An index past the end, as with an empty list, gives an empty name instead of reading
      // outside the vector.
      return cursor_ < entries_.size() ? entries_[cursor_] : std::string();
    };
  }
  void TearDown() override { reset_program_state(); }

  void put_entry(const char* name) { entries_.emplace_back(name); }
  void locate_index(size_t i) { cursor_ = i; }
  // Presses one function key and RET on a field holding the initial text, with the cursor at its
  // end, and returns the resulting line. What the key inserts therefore follows the initial text.
  std::string type(KeyCode fkey, const char* initial = "", int width = 40) {
    char buf[EDIT_BUFFER_SIZE] = {};
    std::strcpy(buf, initial);
    ct::push_key(fkey);
    ct::push_keys("\r");
    EXPECT_EQ(LINE_INPUT_RET, line_input(0, 0, 2, 5, width, buf));
    EXPECT_FALSE(ct::keyboard_underrun());
    return buf;
  }

  ui_test::TempDrive drive_;
  std::vector<std::string> entries_;
  size_t cursor_ = 0;
};

TEST_F(CommandLineKeysTest, InsertTheNameUnderTheCursorTheDriveAndTheDirectory) {
  CmdlineModeScope cmdline;
  put_entry("..");
  put_entry("README.TXT");
  put_entry("MAKEFILE");
  struct Case {
    int entry;
    KeyCode key;
    const char* expected;
  };
  // The second key drops the extension. For ".." the result is ".", as a cut at the last dot
  // gives; a cut at the first would leave nothing.
  const Case cases[] = {
      {1, KEY_FN + 0, "README.TXT"}, {1, KEY_FN + 1, "README"}, {2, KEY_FN + 1, "MAKEFILE"},
      {0, KEY_FN + 1, "."},          {0, KEY_FN + 0, ".."},
      {1, KEY_FN + 2, "A:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    locate_index(c.entry);
    EXPECT_EQ(c.expected, type(c.key));
  }

  // At the root the path is the bare drive, without a backslash.
  EXPECT_EQ("A:", type(KEY_FN + 3));
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("A:\\TOOLS"));
  EXPECT_EQ("A:\\TOOLS", type(KEY_FN + 3));
  // Inserted at the cursor, and only when it fits.
  EXPECT_EQ("cd A:\\TOOLS", type(KEY_FN + 3, "cd "));
  // The path has 8 bytes and width 12 holds 11. After "cd 123" the total would be 14, so the path
  // is refused whole and not cut short; after "cd " it is exactly 11 and goes in.
  EXPECT_EQ("cd 123", type(KEY_FN + 3, "cd 123", 12));
  EXPECT_EQ("cd A:\\TOOLS", type(KEY_FN + 3, "cd ", 12));
  locate_index(1);
  // One byte plus the 10 of README.TXT makes 11, one more than width 11 holds.
  EXPECT_EQ("x", type(KEY_FN + 0, "x", 11));
  // A directory of more than 63 characters is not offered at all.
  std::filesystem::create_directories(drive_.root() + "/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG");
  // Seven names of eight letters, each with its backslash, make 63 characters, and the drive
  // brings the path to 65. The field below is 80 wide and would have room for it, so the empty
  // result comes from the length of the path.
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("A:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG"));
  EXPECT_EQ("", type(KEY_FN + 3, "", 80));  // 1 + 10 bytes would leave no cell for the cursor
}

TEST_F(CommandLineKeysTest, DrawTheirLabelsOnlyInCommandLineMode) {
  const int last = text_screen().last_row;
  {
    CmdlineModeScope cmdline;
    type(KEY_FN + 9);
  }
  // Read after the scope and the input have both ended: the labels stay on the screen.
  EXPECT_EQ(" $C   ", ct::row_text(last, fkey_label_column(1), 6));
  EXPECT_EQ(" $P   ", ct::row_text(last, fkey_label_column(4), 6));

  // The labels from the first half are still on the last row, so the screen has to be started
  // again before checking that none are drawn.
  ui_test::start();
  type(KEY_FN + 9);
  EXPECT_EQ(std::string(80, ' '), ct::row_text(last));
}

TEST_F(CommandLineKeysTest, AreIgnoredOutsideCommandLineModeAndOnAnEmptyTable) {
  put_entry("README.TXT");
  // An entry is under the cursor here, so it is the missing mode alone that makes the keys do
  // nothing.
  for (int n = 0; n < 4; ++n) EXPECT_EQ("", type(static_cast<KeyCode>(KEY_FN + n)));
  CmdlineModeScope cmdline;
  entries_.clear();
  EXPECT_EQ("", type(KEY_FN + 0));
  EXPECT_EQ("", type(KEY_FN + 1));
}

// A field that scrolls over a text longer than itself (a long host name): the text is kept
// whole, the field shows the part around the cursor, and only the text's own limit refuses.
TEST_F(LineInputTest, LongTextScrollsInItsField) {
  // Cases for a text limit that is separate from the field's width.
  struct Case {
    const char* name;
    const char* initial;
    int max_bytes;
    std::function<void()> keys;  // RET is typed after them
    const char* expected;
    const char* shown;  // the 13 cells of the field as RET is read
  };
  // The field has 13 cells, one of them for the cursor when it stands at the end.
  // "Photos-2024-trip" is 16 bytes, so its first four scroll out and the last 12 show, followed by
  // a blank. The text ending in a kanji is 13 bytes; dropping the "a" leaves 12 with both halves
  // of the kanji visible. Shortened to 11 bytes, the text is shown from its start again.
  const Case cases[] = {
      {"typed past the field's end", "", 255, [] { ct::push_keys("Photos-2024-trip"); }, "Photos-2024-trip",
       "os-2024-trip "},
      {"back to the start", "Photos-2024-trip", 255, [] { ct::push_keys("\x01"); }, "Photos-2024-trip",
       "Photos-2024-t"},
      {"edited in the middle", "Photos-2024-trip", 255,
       [] {
         ct::push_keys("\x01");
         for (int i = 0; i < 6; ++i) ct::push_key(KEY_RIGHT);
         ct::push_keys("_");
       },
       "Photos_-2024-trip", "Photos_-2024-"},
      {"shortened to fit again", "Photos-2024-trip", 255, [] { ct::push_keys("\b\b\b\b\b"); }, "Photos-2024",
       "Photos-2024  "},
      {"a double-byte character never cut at the edge", "", 255, [] { ct::push_keys("abcdefghijk日"); },
       "abcdefghijk日", "bcdefghijk日 "},
      {"the text's limit refuses", "", 20, [] { ct::push_keys("0123456789abcdefghijXY"); },
       "0123456789abcdefghij", "89abcdefghij "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_test::start();
    std::memset(buf_, 0, sizeof buf_);
    std::strcpy(buf_, c.initial);
    c.keys();
    ct::push_key(0x0D);
    // Taken just before the call, so that only beeps from this input are counted.
    const int beeps = ct::bell_count();
    EXPECT_EQ(LINE_INPUT_RET, line_input_long(0, 0, COL, ROW, 13, buf_, c.max_bytes));
    EXPECT_STREQ(c.expected, buf_);
    EXPECT_EQ(c.shown, field(13));
    // Two refused letters, X and Y, give two beeps; the other cases must be silent. The case is
    // picked out by its name, so renaming it there means changing it here.
    EXPECT_EQ(std::string(c.name) == "the text's limit refuses" ? 2 : 0, ct::bell_count() - beeps);
  }
}

}  // namespace
}  // namespace qv
