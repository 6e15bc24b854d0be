#include "core/main_loop.h"

#include <gtest/gtest.h>

#include "core/command_table.h"
#include "core/commands.h"
#include "core/run_driver_test_support.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"

namespace qv::core_test {
namespace {

// Commands that count their calls, so a test sees which command a key ran.
int g_calls[4];
template <int N>
int16_t counted() {
  ++g_calls[N];
  return 0;
}

// Writes over the disk totals of the panel header; whether they come back tells whether the loop
// redrew them after the command.
int16_t scribble_totals() {
  ++g_calls[3];
  goto_xy(20, 1);
  put_text("##########");
  return 0;
}

class MainLoopTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    saved_table_ = command_table();
    for (int& c : g_calls) c = 0;
  }
  void TearDown() override {
    command_table() = saved_table_;
    CoreTest::TearDown();
  }
  CommandTable saved_table_;
};

TEST_F(MainLoopTest, KeysRunTheFirstEntryWithAHandlerAfterUpperCasing) {
  CommandHandlers h;
  h.copy = counted<0>;
  h.form1 = counted<1>;
  h.open = counted<2>;
  command_table() = build_command_table(h);
  // The second RET entry (in the CTRL+M place) gets a handler of its own: it must never run,
  // because the first RET entry matches first.
  command_table().entries[54].handler = scribble_totals;
  struct Case {
    const char* keys;
    int calls[4];
  } cases[] = {
      {"c", {1, 0, 0, 0}},     {"C", {1, 0, 0, 0}},     {"cC", {2, 0, 0, 0}},
      {"1", {0, 1, 0, 0}},     {"\r", {0, 0, 1, 0}},    {"b", {0, 0, 0, 0}},  // B: no handler
      {"4y@", {0, 0, 0, 0}},   // entries without handler
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    install_drives();
    for (int& n : g_calls) n = 0;
    EXPECT_EQ(run({}, {[&] { type(c.keys); }}), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_calls[i], c.calls[i]) << "command " << i;
  }
}

TEST_F(MainLoopTest, AnEntryWithoutHandlerIsPassedOver) {
  // The first RET entry loses its handler (as a module might find it): RET runs the second.
  CommandHandlers h;
  h.open = counted<0>;
  command_table() = build_command_table(h);
  command_table().entries[0].handler = nullptr;
  command_table().entries[54].handler = counted<1>;
  install_drives();
  EXPECT_EQ(run({}, {[&] { type("\r"); }}), 0);
  EXPECT_EQ(g_calls[0], 0);
  EXPECT_EQ(g_calls[1], 1);
}

TEST_F(MainLoopTest, RedrawFlagOfTheEntryRedrawsTheDiskTotals) {
  CommandHandlers h;
  h.copy = scribble_totals;   // C: redraw 1
  h.sort = scribble_totals;   // S: redraw 0
  command_table() = build_command_table(h);
  struct Case {
    const char* key;
    bool redrawn;
  } cases[] = {{"C", true}, {"S", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    install_drives();
    std::string totals;
    EXPECT_EQ(run({}, {[&] { type(c.key); }, [&] { totals = ct::row_text(1, 20, 10); }}),
              0);
    EXPECT_EQ(totals == "##########", !c.redrawn) << totals;
  }
}

TEST_F(MainLoopTest, ExitPromptAnswers) {
  CommandHandlers h;
  h.form1 = counted<1>;
  command_table() = build_command_table(h);
  // N (or ESC at the prompt) keeps the loop running: the next key is still a command.
  for (const char* keys : {"\x1bN1", "q\x1b" "1", "Q" "N1"}) {
    SCOPED_TRACE(testing::PrintToString(keys));
    install_drives();
    g_calls[1] = 0;
    bool prompt_seen = false;
    EXPECT_EQ(run({}, {[&] { type(keys); },
                       [&] {
                         // The prompt has closed without a trace.
                         prompt_seen = ct::row_text(text_screen().last_row / 2 - 1)
                                           .find("QV") != std::string::npos;
                       }}),
              0);
    EXPECT_EQ(g_calls[1], 1);
    EXPECT_FALSE(prompt_seen);
  }
}

TEST_F(MainLoopTest, LabelSetsFollowTheShiftKeys) {
  const bool pc98 = console_edition() == Edition::Pc98;
  struct Case {
    ShiftState held;
    bool power_loaded;
    const char* first_label;
  } cases[] = {
      {0, false, "Logdsk"},
      {SHIFT_HELD, false, " Attr "},
      {CTRL_HELD, false, "Logdsk"},                       // no power extension: first set
      {CTRL_HELD, true, pc98 ? " MENU " : "Logdsk"},      // never on DOS/V
      {CTRL_HELD | SHIFT_HELD, true, pc98 ? " MENU " : " Attr "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.held << " power " << c.power_loaded);
    install_drives();
    if (c.power_loaded) core_hooks().power_loaded = [] { return true; };
    std::string held_label, released_label;
    const int row = text_screen().last_row;
    EXPECT_EQ(run({}, {[&] { ct::set_shift(c.held); },
                       [&] {
                         held_label = ct::row_text(row, 4, 6);
                         ct::set_shift(0);
                       },
                       [&] { released_label = ct::row_text(row, 4, 6); }}),
              0);
    EXPECT_EQ(held_label, c.first_label);
    EXPECT_EQ(released_label, "Logdsk");
    core_hooks().power_loaded = nullptr;
  }
}

TEST_F(MainLoopTest, GrphOpensTheShortcutMenuAndShiftGrphThePowerStatus) {
  struct Case {
    ShiftState held;
    int shortcut, status;
  } cases[] = {{GRPH_HELD, 1, 0},
               {GRPH_HELD | SHIFT_HELD, 0, console_edition() == Edition::Pc98 ? 1 : 0}};
  for (const Case& c : cases) {
    install_drives();
    int shortcut = 0, status = 0;
    // The menus run while the key is held; letting go of it ends them here (and a held key
    // whose menu the edition lacks is let go by the next step).
    core_hooks().shortcut_menu = [&] { ++shortcut; ct::set_shift(0); };
    core_hooks().power_status = [&] { ++status; ct::set_shift(0); };
    EXPECT_EQ(run({}, {[&] { ct::set_shift(c.held); }, [] { ct::set_shift(0); }}), 0);
    EXPECT_EQ(shortcut, c.shortcut);
    EXPECT_EQ(status, c.status);
  }
}

// The sleep wait after `sleep` idle seconds. The key typed when the wait has begun is a command
// in modes 0 and 1 (form 2 here), swallowed in mode 2.
TEST_F(MainLoopTest, SleepModes) {
  install_standard_commands();
  struct Case {
    int16_t mode;
    int16_t form_after;
  } cases[] = {{0, 1}, {1, 1}, {2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    install_drives();
    writable_settings().sleep = 3;
    writable_settings().sleepmode = c.mode;
    writable_settings().form = 0;  // display form 1
    bool typed = false;
    // The clock moves one second with every idle wait until the key is typed: at the reading of
    // the clock that makes the idle count reach `sleep`, before the wait begins. Then time stands
    // still, so that the wait does not come again.
    main_loop_test_hooks().now_seconds = [&] {
      const LoopState& st = loop_state();
      if (!typed && st.idle_seconds == 2 && clock_ - st.t_second >= 1) {
        typed = true;
        type("2");
      }
      return clock_;
    };
    int16_t form = -1;
    std::vector<std::function<void()>> steps;
    for (int i = 0; i < 8; ++i)
      steps.push_back([&] {
        if (!typed) ++clock_;
      });
    steps.push_back([&] { form = panel_view().form; });
    const int status = run({}, steps);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(typed);
    EXPECT_EQ(form, c.form_after);
  }
}

// Sleep mode 0 also ends when the shift keys change: the clock comes back in place of the sleep
// marker and the labels follow the key, without any command.
TEST_F(MainLoopTest, SleepMode0EndsOnAShiftChange) {
  CommandHandlers h;
  h.form2 = counted<0>;
  command_table() = build_command_table(h);
  install_drives();
  writable_settings().sleep = 3;
  writable_settings().sleepmode = 0;
  const int last = text_screen().last_row;
  auto marker_shown = [] { return ct::row_text(1, 64, 14) == "**************"; };
  int phase = 0;
  bool marker_before = false, marker_after = true;
  std::string labels_after;
  // The clock moves one second with every idle wait until the marker shows; then SHIFT is
  // pressed, and one idle pass later the screen is read and SHIFT let go.
  auto step = [&] {
    switch (phase) {
      case 0:
        if (!marker_shown()) {
          ++clock_;
          return;
        }
        marker_before = true;
        ct::set_shift(SHIFT_HELD);
        phase = 1;
        return;
      case 1:  // the pass that saw the change ends here; the next one draws
        phase = 2;
        return;
      case 2:
        marker_after = marker_shown();
        labels_after = ct::row_text(last, 4, 6);
        ct::set_shift(0);
        phase = 3;
        return;
    }
  };
  EXPECT_EQ(run({}, std::vector<std::function<void()>>(20, step)), 0);
  EXPECT_TRUE(marker_before);
  EXPECT_FALSE(marker_after);
  EXPECT_EQ(labels_after, " Attr ");
  EXPECT_EQ(g_calls[0], 0);
}

// The system clock set back an hour while the program is idle: the idle seconds count on from
// the new time, so the sleep wait still comes after `sleep` seconds.
TEST_F(MainLoopTest, ClockSetBackStillReachesTheSleepWait) {
  install_drives();
  writable_settings().sleep = 3;
  writable_settings().sleepmode = 2;
  bool marker = false;
  std::vector<std::function<void()>> steps = {[&] { clock_ -= 3600; }};
  for (int i = 0; i < 8; ++i)
    steps.push_back([&] {
      if (ct::row_text(1, 64, 14) == "**************")
        marker = true;
      else
        ++clock_;
    });
  EXPECT_EQ(run({}, steps), 0);
  EXPECT_TRUE(marker);
}

TEST_F(MainLoopTest, NetworkDirectoryIsReReadOnceAMinute) {
  install_standard_commands();
  struct Case {
    bool remote;
    int clock_set_back;  // seconds the system clock is set back before the minute
    int marked_after;
  } cases[] = {{true, 0, 0}, {false, 0, 2}, {true, 3600, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.remote << " " << c.clock_set_back);
    drives_[0].remote = c.remote;
    install_drives();
    int marked_before = -1, marked_after = -1;
    // Mark every file (A.TXT and B.TXT), then let a minute pass.
    EXPECT_EQ(run({}, {[&] { type_key(KEY_HOME); },
                       [&] {
                         marked_before = file_table().marked_count;
                         clock_ -= c.clock_set_back;
                       },
                       [&] { clock_ += 59; },
                       [&] { clock_ += 1; },
                       [&] { marked_after = file_table().marked_count; }}),
              0);
    EXPECT_EQ(marked_before, 2);
    EXPECT_EQ(marked_after, c.marked_after);
  }
}

TEST_F(MainLoopTest, StopAndCopyFlagsOpenTheirMenusAndAreCleared) {
  if (console_edition() != Edition::Pc98) GTEST_SKIP() << "PC-98 only";
  install_drives();
  int power = 0, modules = 0;
  uint16_t stop_after = 9, copy_after = 9;
  core_hooks().power_menu = [&] { ++power; };
  core_hooks().module_menu = [&] { ++modules; };
  EXPECT_EQ(run({}, {[&] {
                       // Two presses before the loop looks count as one.
                       text_screen().stop_requested = 1;
                       text_screen().stop_requested = 1;
                     },
                     [&] { text_screen().copy_requested = 1; },
                     [&] {
                       stop_after = text_screen().stop_requested;
                       copy_after = text_screen().copy_requested;
                     }}),
            0);
  EXPECT_EQ(power, 1);
  EXPECT_EQ(modules, 1);
  EXPECT_EQ(stop_after, 0);
  EXPECT_EQ(copy_after, 0);
}

// A key that comes with GRPH (a terminal that reports Alt only with its key, or the letter typed
// together with Alt) goes to the shortcut menu, which reads it; it is never a command.
TEST_F(MainLoopTest, KeyTypedWithGrphGoesToTheShortcutMenu) {
  CommandHandlers h;
  h.copy = counted<0>;
  command_table() = build_command_table(h);
  install_drives();
  g_calls[0] = 0;
  int opened = 0;
  KeyCode read = 0;
  core_hooks().shortcut_menu = [&] {
    // As the menu does: it closes at once when no key waits and GRPH is not held.
    if (key_waiting()) {
      ++opened;
      read = read_key_single();
    }
  };
  EXPECT_EQ(run({}, {[&] { type_key('c', GRPH_HELD); }}), 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(read, 'c');
  EXPECT_EQ(g_calls[0], 0);
  core_hooks().shortcut_menu = nullptr;
}

// Without a shortcut menu a GRPH character reaches the table as one key: on the PC-98 most of
// them are lead bytes (GRPH+S is 0x9F), and combined they would swallow the next key.
TEST_F(MainLoopTest, GrphCharacterWithoutAMenuDoesNotSwallowTheNextKey) {
  CommandHandlers h;
  h.copy = counted<0>;
  command_table() = build_command_table(h);
  install_drives();
  core_hooks().shortcut_menu = nullptr;
  g_calls[0] = 0;
  EXPECT_EQ(run({}, {[&] { type_key(0x9F, GRPH_HELD); }, [&] { type("c"); }}), 0);
  EXPECT_EQ(g_calls[0], 1);
}

TEST_F(MainLoopTest, LastKeyAndShiftAreKeptInTheSession) {
  CommandHandlers h;
  command_table() = build_command_table(h);
  install_drives();
  uint16_t key = 0, shift = 0;
  EXPECT_EQ(run({}, {[&] { type_key(KEY_DOWN, SHIFT_HELD); },
                     [&] {
                       key = session().last_key;
                       shift = session().shift;
                     }}),
            0);
  EXPECT_EQ(key, KEY_DOWN);
  EXPECT_EQ(shift & SHIFT_HELD, SHIFT_HELD);
}

}  // namespace
}  // namespace qv::core_test
