// The screen and the keys while a long operation runs (console/busy.h).
#include "console/busy.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
