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
};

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

BusyScope::BusyScope() { ++state().depth; }

BusyScope::~BusyScope() {
  if (--state().depth == 0) take_keys();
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
}

bool busy_esc() {
  busy_tick();
  return take_keys();
}

}  // namespace qv
