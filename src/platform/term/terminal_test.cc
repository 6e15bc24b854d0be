// The terminal taken over and given back by a real program in a pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/term/terminal.h"

#include "platform/term/frame.h"
#include "platform/term/testing/pty_screen.h"

namespace qv::term {
namespace {

using testing::PtyOptions;
using testing::PtyScreen;

PtyOptions options(bool kitty = false, int cols = 80, int rows = 25) {
  PtyOptions o;
  o.cols = cols;
  o.rows = rows;
  o.kitty = kitty;
  return o;
}

TEST(TerminalOpen, RefusesWhatIsNotATerminalAndASecondOpen) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Terminal t;
  OpenOptions o;
  o.in_fd = p[0];
  o.out_fd = p[1];
  EXPECT_FALSE(t.open(o));
  EXPECT_EQ(t.error(), "not a terminal");
  EXPECT_FALSE(t.is_open());
  close(p[0]);
  close(p[1]);

  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  tcgetattr(slave, &before);
  o.in_fd = o.out_fd = slave;
  o.probe = false;
  ASSERT_TRUE(t.open(o)) << t.error();
  Terminal second;
  EXPECT_FALSE(second.open(o));
  EXPECT_EQ(second.error(), "the terminal is already open");
  t.close();
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_TRUE(second.open(o)) << second.error();  // once closed, it can be opened again
  second.close();
  close(master);
  close(slave);
}

struct Case {
  std::string name;
  bool kitty;
  char action;  // key sent, or 0 for a signal
  int signal;
  int expected_status;
};

template <typename Cases>
void run_end_cases(const Cases& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScreen pty(options(c.kitty));
    ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    EXPECT_TRUE(pty.alt_screen());
    EXPECT_FALSE(pty.termios_restored());  // raw mode while it runs
    EXPECT_EQ(pty.kitty_depth(), c.kitty ? 1 : 0);
    // Without the kitty protocol, modifyOtherKeys (tmux: extended keys) is asked for instead.
    EXPECT_EQ(pty.modify_other_keys(), c.kitty ? 0 : 1);
    EXPECT_NE(pty.row_text(0).find(c.kitty ? "kitty=yes amb=narrow" : "kitty=no amb=narrow"),
              std::string::npos) << pty.dump();
    if (c.action)
      pty.send(std::string(1, c.action));
    else
      pty.kill(c.signal);
    EXPECT_EQ(pty.wait_exit(5000), c.expected_status);
    EXPECT_FALSE(pty.alt_screen());
    EXPECT_TRUE(pty.cursor_visible());
    EXPECT_EQ(pty.kitty_depth(), 0);
    EXPECT_EQ(pty.modify_other_keys(), 0);
    EXPECT_TRUE(pty.termios_restored());
  }
}

// The wait for the rest of an escape sequence is the terminal's, not one call's: a caller that
// only ever takes what is there (zero waits, as the idle loop's keyboard checks do) still gets a
// lone ESC once the wait has run out.
TEST(TerminalOpen, ALoneEscArrivesThroughCallsThatDoNotWait) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Terminal t;
  OpenOptions o;
  o.in_fd = o.out_fd = slave;
  o.probe = false;
  ASSERT_TRUE(t.open(o)) << t.error();
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  TermKey key;
  bool got = false;
  for (int i = 0; i < 400 && !got; ++i) {
    got = t.read_key(key, 0);
    if (!got) usleep(5000);
  }
  EXPECT_TRUE(got);
  EXPECT_EQ(key.kind, TermKey::Kind::Esc);
  t.close();
  close(master);
  close(slave);
}

TEST(TerminalLife, TakesTheTerminalOverAndGivesItBackOnEveryEnd) {
  const Case cases[] = {
      {"normal end", false, 'q', 0, 0},
      {"normal end, kitty", true, 'q', 0, 0},
      {"SIGTERM", false, 0, SIGTERM, 128 + SIGTERM},
      {"SIGTERM, kitty", true, 0, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", false, 0, SIGHUP, 128 + SIGHUP},
      {"SIGINT", true, 0, SIGINT, 128 + SIGINT},
      {"crash SIGSEGV, kitty", true, 's', 0, 128 + SIGSEGV},
      {"abort", false, 'a', 0, 128 + SIGABRT},
      {"SIGSEGV from outside", true, 0, SIGSEGV, 128 + SIGSEGV},
      {"exit() without close", true, 'E', 0, 3},
      {"stack overflow", true, 'O', 0, 128 + SIGSEGV},
  };
  run_end_cases(cases);
}

// Every other signal whose default action ends the process gives the terminal back as well,
// then ends the program with that signal.
TEST(TerminalLife, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  std::vector<Case> cases;
  for (int sig : {SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM,
                  SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT, SIGBUS, SIGFPE, SIGILL, SIGQUIT,
                  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    cases.push_back({strsignal(sig), sig % 2 == 0, 0, sig, 128 + sig});
  }
  run_end_cases(cases);
}

// The cleanup set for the ending signals (the unfinished files of a copy) runs when a signal
// ends the program, and only then.
TEST(TerminalLife, EndingSignalRunsTheCleanupFirst) {
  struct CleanupCase {
    const char* name;
    char action;
    int signal;
    bool removed;
  } cases[] = {
      {"SIGTERM", 0, SIGTERM, true},
      {"SIGHUP", 0, SIGHUP, true},
      {"SIGINT", 0, SIGINT, true},
      {"normal end", 'q', 0, false},
  };
  for (const CleanupCase& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/qvcleanupXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    PtyOptions o = options();
    o.env.push_back(std::string("TERM_CHILD_CLEANUP=") + tmpl);
    PtyScreen pty(o);
    ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    if (c.action) {
      pty.send(std::string(1, c.action));
    } else {
      pty.kill(c.signal);
    }
    pty.wait_exit(5000);
    EXPECT_EQ(!c.removed, access(tmpl, F_OK) == 0);
    unlink(tmpl);
  }
}

// Signals the parent ignored (as nohup does) stay ignored: the program goes on and ends normally.
TEST(TerminalLife, SignalsIgnoredAtTheStartStayIgnored) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({"/bin/sh", "-c", "trap '' USR1 TSTP 40; exec \"$0\"", TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  for (int sig : {SIGUSR1, SIGTSTP, 40}) pty.kill(sig);
  pty.send("k");
  EXPECT_TRUE(pty.wait_for_text("key: Char U+006B", 5000, 1)) << pty.dump();
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
}

TEST(TerminalLife, TrivialProgramLeavesTheTerminalAsItWas) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TRIVIAL}));
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  // It did take the terminal over on the way.
  EXPECT_NE(pty.take_output().find("\x1b[?1049h"), std::string::npos);
}

TEST(TerminalLife, AForkedChildEndingLeavesTheTerminalToItsParent) {
  PtyScreen pty(options(true));
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  pty.send_key(TermKey{TermKey::Kind::Char, 'F'});
  ASSERT_TRUE(pty.wait_for_text("FORKED", 5000)) << pty.dump();
  EXPECT_TRUE(pty.alt_screen());
  EXPECT_EQ(pty.kitty_depth(), 1);
  EXPECT_FALSE(pty.termios_restored());
  pty.send_key(TermKey{TermKey::Kind::Char, 'q'});
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_TRUE(pty.terminal_restored());
}

TEST(TerminalLife, ShowsTheFrameWithColoursWidthsAndCursor) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  // READY is the first text of the frame: let the rest of it, and the cursor move, arrive.
  pty.wait_quiet(50, 2000);
  testing::CellInfo r = pty.cell(0, 0);
  EXPECT_EQ(r.text, "R");
  EXPECT_EQ(r.fg, COLOUR_YELLOW);
  EXPECT_EQ(r.bg, COLOUR_BLUE);
  testing::CellInfo kanji = pty.cell(0, 3);
  EXPECT_EQ(kanji.text, "\xe6\xbc\xa2");
  EXPECT_EQ(kanji.width, 2);
  EXPECT_EQ(kanji.fg, 8 + COLOUR_GREEN);  // bright
  EXPECT_EQ(pty.row_text(3).substr(0, 10), "\xe6\xbc\xa2\xe2\x94\x80|end");
  EXPECT_TRUE(pty.wait_for_text(u8"漢─|end", 0, 3));
  EXPECT_EQ(pty.cell(3, 3).text, "|");
  EXPECT_TRUE(pty.cursor_visible());
  EXPECT_EQ(pty.cursor_col(), 5);
  EXPECT_EQ(pty.cursor_row(), 0);
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
}

TEST(TerminalLife, KeepsColumnsOnATerminalThatDrawsAmbiguousCharactersWide) {
  PtyOptions o = options();
  o.ambiguous_wide = true;
  PtyScreen pty(o);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY kitty=no amb=wide", 5000)) << pty.dump();
  // The box-drawing line became ASCII; everything after it stays in its column.
  EXPECT_EQ(pty.row_text(3).substr(0, 8), "\xe6\xbc\xa2-|end") << pty.dump();
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
}

// The replies taken at the first frame instead of in open(): what they tell is known from
// then on, keys typed ahead are kept and no reply is read as a key.
TEST(TerminalLife, RepliesTakenAtTheFirstFrameTellTheSame) {
  struct Case {
    bool kitty, wide;
    const char* ready;
  } cases[] = {
      {false, false, "READY kitty=no amb=narrow"},
      {true, false, "READY kitty=yes amb=narrow"},
      {false, true, "READY kitty=no amb=wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ready);
    PtyOptions o = options(c.kitty);
    o.ambiguous_wide = c.wide;
    PtyScreen pty(o);
    ASSERT_TRUE(pty.start({TERM_TEST_CHILD}, {"TERM_CHILD_LATER=1"}));
    pty.send("k");
    ASSERT_TRUE(pty.wait_for_text(c.ready, 5000)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text("key: Char U+006B", 5000, 1)) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(5000), 0);
    EXPECT_TRUE(pty.terminal_restored());
  }
}

TEST(TerminalLife, ReadsKeysAndALoneEscQuickly) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  struct Case {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"\x1b[15;5~", "key: Ctrl+F5"},
      {"\x1bOP", "key: F1"},
      {"\x1b[1;2R", "key: Shift+F3"},  // never taken for a cursor report
      {"\x1b", "key: Esc"},
      {"\x1bx", "key: Alt+Char U+0078"},
      {"\xe3\x81\x82", "key: Char U+3042"},
      {"\x01", "key: Ctrl+Char U+0061"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    pty.send(c.bytes);
    EXPECT_TRUE(pty.wait_for_text(std::string(c.shown) + " ", 5000, 1)) << pty.dump();
  }
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
}

TEST(TerminalLife, KeysTypedAheadOfTheStartAreKept) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  pty.send("k");  // most likely before the program has set raw mode
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("key: Char U+006B", 5000, 1)) << pty.dump();
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
}

TEST(TerminalLife, KittyReportsHeldModifiers) {
  PtyScreen pty(options(true));
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY kitty=yes", 5000)) << pty.dump();
  TermKey shift{TermKey::Kind::Modifier, 57441, MOD_SHIFT, MOD_SHIFT, EVENT_PRESS};
  pty.send_key(shift);
  EXPECT_TRUE(pty.wait_for_text("held: S-- kitty", 5000, 2)) << pty.dump();
  TermKey ctrl{TermKey::Kind::Modifier, 57448, MOD_CTRL, MOD_SHIFT | MOD_CTRL, EVENT_PRESS};
  pty.send_key(ctrl);
  EXPECT_TRUE(pty.wait_for_text("held: S-C kitty", 5000, 2)) << pty.dump();
  shift.event = EVENT_RELEASE;
  pty.send_key(shift);
  EXPECT_TRUE(pty.wait_for_text("held: --C kitty", 5000, 2)) << pty.dump();
  pty.send_key(TermKey{TermKey::Kind::FocusLost});
  EXPECT_TRUE(pty.wait_for_text("held: --- kitty", 5000, 2)) << pty.dump();
  pty.send_key(TermKey{TermKey::Kind::Pause});
  EXPECT_TRUE(pty.wait_for_text("key: Pause ", 5000, 1)) << pty.dump();
  pty.send_key(TermKey{TermKey::Kind::Char, 'q'});
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_TRUE(pty.terminal_restored());
}

TEST(TerminalLife, WithoutKittyTheHeldStateIsThatOfTheLastKey) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  pty.send("\x1b[1;2A");
  EXPECT_TRUE(pty.wait_for_text("held: S-- per-event", 5000, 2)) << pty.dump();
  pty.send("x");
  EXPECT_TRUE(pty.wait_for_text("held: --- per-event", 5000, 2)) << pty.dump();
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
}

TEST(TerminalLife, RepaintsEverythingAfterAResize) {
  PtyScreen pty(80, 25);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  pty.resize(100, 30);
  ASSERT_TRUE(pty.wait_for_text("size=100x30", 5000)) << pty.dump();
  EXPECT_NE(pty.row_text(0).find("READY"), std::string::npos) << pty.dump();
  EXPECT_EQ(pty.row_text(3).substr(0, 10), "\xe6\xbc\xa2\xe2\x94\x80|end");
  // Smaller than the frame: clipped, nothing wraps or scrolls.
  pty.resize(20, 10);
  ASSERT_TRUE(pty.wait_for_text("size=20x10", 5000)) << pty.dump();
  EXPECT_EQ(pty.row_text(0).substr(0, 5), "READY") << pty.dump();
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(5000), 0);
  EXPECT_TRUE(pty.terminal_restored());
}

TEST(TerminalLife, SuspendHandsTheTerminalToAnOutsideProgramAndResumeRepaints) {
  for (bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty" : "xterm");
    PtyOptions o = options(kitty);
    // The outside program waits for a line, so the terminal is looked at while it surely runs.
    o.env = {"TERM_CHILD_SHELL=stty -a | grep -q ' icanon' && echo OUTSIDE-COOKED; read line"};
    PtyScreen pty(o);
    ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    pty.send("!");
    ASSERT_TRUE(pty.wait_for_text("OUTSIDE-COOKED", 5000)) << pty.dump();
    EXPECT_FALSE(pty.alt_screen());
    EXPECT_TRUE(pty.termios_restored());
    EXPECT_EQ(pty.kitty_depth(), 0);
    pty.send("\r");
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    EXPECT_TRUE(pty.alt_screen());
    EXPECT_FALSE(pty.termios_restored());
    EXPECT_EQ(pty.kitty_depth(), kitty ? 1 : 0);
    EXPECT_EQ(pty.row_text(3).substr(0, 10), "\xe6\xbc\xa2\xe2\x94\x80|end");
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(5000), 0);
    EXPECT_TRUE(pty.terminal_restored());
  }
}

// CTRL+C and CTRL+\\ reach the whole foreground group, the file manager waiting for its outside
// program included: while the program has the terminal they never end the file manager, which
// afterwards ends on them again (given back first).
TEST(TerminalLife, KeyboardSignalsDuringAHandOverLeaveTheProgramRunning) {
  PtyOptions o = options();
  // The text stays on the normal screen only while the outside program runs: it waits for a
  // line once it is written, so that a loaded machine still reads it before the screen comes back.
  o.env = {"TERM_CHILD_SHELL=kill -INT $PPID; kill -QUIT $PPID; sleep 0.1; echo OUTSIDE-DONE; read line"};
  PtyScreen pty(o);
  ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  pty.send("!");
  ASSERT_TRUE(pty.wait_for_text("OUTSIDE-DONE", 5000)) << pty.dump();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
  EXPECT_TRUE(pty.alt_screen());
  pty.send("x");
  EXPECT_TRUE(pty.wait_for_text("key: Char U+0078", 5000, 1)) << pty.dump();
  pty.kill(SIGINT);
  EXPECT_EQ(pty.wait_exit(5000), 128 + SIGINT);
  EXPECT_TRUE(pty.terminal_restored());
}

// Stopped and continued from outside: the screen and raw mode come back, and the kitty stack is
// pushed once only, whichever way the stop went.
TEST(TerminalLife, StopAndContinueFromOutside) {
  struct Case {
    const char* name;
    int stop;
  } cases[] = {{"SIGTSTP", SIGTSTP}, {"SIGSTOP", SIGSTOP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScreen pty(options(true));
    ASSERT_TRUE(pty.start({TERM_TEST_CHILD}));
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    pty.kill(c.stop);
    pty.pump(100);
    pty.scribble("\x1b[2J");  // someone else draws over the screen meanwhile
    pty.kill(SIGCONT);
    pty.pump(300);
    ASSERT_TRUE(pty.wait_for_text("READY", 5000)) << pty.dump();
    EXPECT_TRUE(pty.alt_screen());
    EXPECT_EQ(pty.kitty_depth(), 1);
    EXPECT_FALSE(pty.termios_restored());
    pty.send_key(TermKey{TermKey::Kind::F, 0, 5});
    EXPECT_TRUE(pty.wait_for_text("key: F5 ", 5000, 1)) << pty.dump();
    pty.send_key(TermKey{TermKey::Kind::Char, 'q'});
    EXPECT_EQ(pty.wait_exit(5000), 0);
    EXPECT_TRUE(pty.terminal_restored());
  }
}

}  // namespace
}  // namespace qv::term
