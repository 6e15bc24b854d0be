// What the main loop's tests put in its way: a clock of their own and a call made whenever the
// loop waits between two keyboard polls (where a test types its next keys). The program leaves
// both empty; a reset empties them.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

struct MainLoopTestHooks {
  std::function<int64_t()> now_seconds;  // the loop's clock in whole seconds; empty: system clock
  std::function<void()> between_polls;
};

MainLoopTestHooks& main_loop_test_hooks();

}  // namespace qv
