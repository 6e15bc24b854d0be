#include "console/busy.h"

#include <ctime>

#include "console/backend.h"
#include "console/host.h"
#include "console/keyboard.h"

namespace qv {

namespace cb = console_backend;

namespace {

struct BusyState {
  int depth = 0;          // open scopes
  int64_t shown_ms = -1;  // when the screen last went to the terminal
  int64_t opened_ms = 0;  // when the outermost scope opened
};

// A lone ESC becomes a key only some time after the terminal's reader first sees it (25 ms: it
// could start a key's sequence). A long operation reads no keys while it works, so an ESC typed
// then is first seen as the operation ends: after one that took LONG_OPERATION_MS or more the
// keys are taken once more when LONE_ESC_WAIT_MS have passed, so that the ESC is dropped with
// the rest instead of arriving as a command afterwards. A quick one does not wait.
constexpr int64_t LONG_OPERATION_MS = 100;
constexpr int LONE_ESC_WAIT_MS = 40;

BusyState& state() {
  static BusyState s;
  return s;
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Takes what the terminal has sent and every key the machine holds; true when ESC was among them.
bool take_keys() {
  if (ConsoleHost* host = console_host()) host->wait_input(0);
  cb::before_key_check();
  bool esc = false;
  while (cb::bios_key_ready()) {
    if (cb::bios_read_key().ch == KEY_ESC) esc = true;
  }
  return esc;
}

}  // namespace

BusyScope::BusyScope() {
  if (state().depth++ == 0) state().opened_ms = now_ms();
}

BusyScope::~BusyScope() {
  if (--state().depth != 0) return;
  take_keys();
  if (console_host() != nullptr && now_ms() - state().opened_ms >= LONG_OPERATION_MS) {
    const timespec pause{0, LONE_ESC_WAIT_MS * 1'000'000L};
    nanosleep(&pause, nullptr);
    take_keys();
  }
}

bool busy() { return state().depth > 0; }

void present_screen() {
  ConsoleHost* host = console_host();
  if (!host) return;
  host->present();
  state().shown_ms = now_ms();
}

void busy_key_read() { state().shown_ms = -1; }

void busy_tick() {
  if (!busy() || console_host() == nullptr) return;
  if (state().shown_ms >= 0 && now_ms() - state().shown_ms < BUSY_PRESENT_EVERY_MS) return;
  present_screen();
  // What the terminal sent meanwhile goes to the key buffer (nothing is dropped here): an ESC
  // typed during one long step is then a key by the look between two steps.
  console_host()->wait_input(0);
}

bool busy_esc() {
  busy_tick();
  return take_keys();
}

}  // namespace qv
