// The screen and the keys while a long operation runs (console/busy.h).
#include "console/busy.h"

#include <gtest/gtest.h>

#include <ctime>

#include "console/host.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;

// A terminal that counts the showings and never has input of its own.
class CountingHost final : public ConsoleHost {
 public:
  CountingHost() { install_console_host(this); }
  ~CountingHost() override { install_console_host(nullptr); }
  void present() override { ++presents; }
  int wait_input(int) override { return 0; }
  void bell() override {}
  int presents = 0;
};

class BusyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    ct::start_machine();
  }
  void TearDown() override { reset_settings(); }
};

TEST_F(BusyTest, TicksShowTheScreenOnlyInsideAScopeAndNotOnEveryCall) {
  CountingHost host;
  for (int i = 0; i < 1000; ++i) busy_tick();
  EXPECT_EQ(0, host.presents);
  {
    BusyScope scope;
    present_screen();  // as a key read does
    const int shown = host.presents;
    for (int i = 0; i < 1000; ++i) busy_tick();
    // A thousand ticks in a row take far less than the interval: a stalled machine may let one
    // or two through, never one per call.
    EXPECT_LT(host.presents - shown, 10);
  }
}

TEST_F(BusyTest, EscIsFoundAmongTheKeysAndTheRestDropped) {
  struct Case {
    const char* typed;
    bool esc;
  };
  for (const Case& c : {Case{"ab", false}, Case{"a\x1b" "b", true}, Case{"\x1b", true}, Case{"", false}}) {
    SCOPED_TRACE(c.typed);
    ct::push_keys(c.typed);
    EXPECT_EQ(c.esc, busy_esc());
    EXPECT_EQ(0, key_waiting());
  }
}

TEST_F(BusyTest, KeysTypedWhileTheOperationRanAreDroppedWhenItEnds) {
  {
    BusyScope outer;
    {
      BusyScope inner;
      ct::push_keys("kj");
    }
    // An inner scope leaves the keys to the operation around it.
    EXPECT_EQ(1, key_waiting());
  }
  EXPECT_EQ(0, key_waiting());
  ct::push_keys("x");
  EXPECT_EQ('x', read_key());
}

int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void sleep_ms(long ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&t, nullptr);
}

// A terminal with an ESC typed on its own: its reader hands it over only 25 ms after it first
// looked at it (it might have been the start of a key's sequence).
class LoneEscHost final : public ConsoleHost {
 public:
  LoneEscHost() { install_console_host(this); }
  ~LoneEscHost() override { install_console_host(nullptr); }
  void present() override {}
  void bell() override {}
  int wait_input(int) override {
    if (!typed) return 0;
    const int64_t now = monotonic_ms();
    if (seen_ms < 0) seen_ms = now;
    if (now - seen_ms < 25) return 0;
    typed = false;
    ct::push_key(KEY_ESC);
    return 1;
  }
  bool typed = false;
  int64_t seen_ms = -1;
};

TEST_F(BusyTest, EscTypedDuringALongStepIsDroppedWhenTheOperationEnds) {
  LoneEscHost host;
  {
    BusyScope scope;
    // One long step that looks at no key (a single large file copied), ESC typed meanwhile.
    sleep_ms(120);
    host.typed = true;
  }
  // Later looks at the terminal (the panel's next wait for a key) find nothing left.
  sleep_ms(30);
  host.wait_input(0);
  EXPECT_FALSE(host.typed);
  EXPECT_EQ(0, key_waiting());
}

TEST_F(BusyTest, EscTypedDuringALongStepIsFoundBetweenTwoSteps) {
  LoneEscHost host;
  BusyScope scope;
  host.typed = true;
  // The step draws its progress while it works (a large file copied), then the look for ESC.
  for (int i = 0; i < 30; ++i) {
    busy_tick();
    sleep_ms(10);
  }
  EXPECT_TRUE(busy_esc());
}

}  // namespace
}  // namespace qv
