// The glue between the emulated console and the host terminal, the console's ConsoleHost: present
// = video memory into a frame and render it; waiting for input = terminal events into the emulated
// keyboard; the bell; take the terminal before the screen starts and give it back after it stops;
// the hand-over to outside programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/host.h"
#include "platform/term/frame.h"
#include "platform/term/terminal.h"

namespace qv::app {

class TerminalHost final : public ConsoleHost {
 public:
  explicit TerminalHost(term::Terminal& terminal) : terminal_(terminal) {}
  ~TerminalHost() override;

  void present() override;
  int wait_input(int timeout_ms) override;
  void bell() override;

  bool take(std::string& error) override;
  int host_cols() const override { return terminal_.size().cols; }
  int host_rows() const override { return terminal_.size().rows; }
  void give_back() override;

  bool suspend() override;
  bool resume() override;
  bool wait_key_suspended(std::string_view prompt) override;

  // The window changed its size since the last call (the edition then takes the new size).
  bool take_resize() {
    const bool r = resized_;
    resized_ = false;
    return r;
  }

 private:
  void handle(const term::TermKey& key);

  term::Terminal& terminal_;
  term::Frame frame_;
  std::vector<uint8_t> snapshot_;  // what frame_ was filled from
  bool taken_ = false;
  bool resized_ = false;
  term::Frame notice_;  // shown instead of the screen while the window is too small for it
};

}  // namespace qv::app
