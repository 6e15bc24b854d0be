// A program in a pseudo-terminal, its screen read through libvterm: the harness of the end-to-end
// tests.
//
//   qv::term::testing::PtyScreen pty(80, 25);
//   ASSERT_TRUE(pty.start({QVV_PATH, "-x"}, {"HOME=/tmp/x"}));
//   ASSERT_TRUE(pty.wait_for_text("A:\\", 5000)) << pty.dump();
//   pty.send_key({.kind = TermKey::Kind::F, .fn = 10});
//   EXPECT_EQ(pty.wait_exit(5000), 0);
//   EXPECT_TRUE(pty.terminal_restored());
//
// The harness plays a real terminal: it answers DA1 and the cursor position report (libvterm does),
// and with PtyOptions::kitty it also answers the kitty keyboard query as supporting, so a test can
// send press, repeat and release events itself (send_key encodes them). It also follows the kitty
// push/pop stack, which libvterm does not know. Every wait keeps reading the program's output, so
// the program never blocks on a full pty.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/input.h"

struct VTerm;
struct VTermScreen;

namespace qv::term::testing {

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  // Answer the kitty keyboard query (CSI ? u) as a kitty terminal would; send_key then uses the
  // kitty encoding.
  bool kitty = false;
  // Environment: the child gets exactly these "NAME=value" entries (and those given to start()),
  // plus TERM=xterm-256color and LANG=C.UTF-8 unless given, so tests do not depend on the
  // machine's locale; the parent's PATH is passed on unless given. Nothing else is inherited
  // (no HOME: give one in a temporary directory if the program needs it).
  std::vector<std::string> env;
  // Play a terminal that draws East-Asian ambiguous characters wide, as far as the program can
  // tell: a cursor position report comes one column further right (libvterm itself still draws
  // them narrow).
  bool ambiguous_wide = false;
  std::string cwd;  // empty: the parent's
};

struct CellInfo {
  std::string text;      // UTF-8; "" for the right half of a double-width character
  int width = 1;
  int fg = -1, bg = -1;  // palette index 0..15; -1 the terminal's default colour
  bool bold = false, underline = false, reverse = false, blink = false;
};

class PtyScreen {
 public:
  explicit PtyScreen(int cols = 80, int rows = 25);
  explicit PtyScreen(const PtyOptions& options);
  ~PtyScreen();  // kills a child still running (SIGKILL) and reaps it
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // argv[0] is the program's path. False if the pty or the fork failed (the exec failing shows as
  // exit status 127).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  pid_t pid() const { return pid_; }

  // Input to the program.
  void send(std::string_view bytes);
  void send_key(const TermKey& key);  // xterm encoding, or kitty with PtyOptions::kitty
  void send_text(std::string_view utf8) { send(utf8); }
  // Tests are compiled with the Shift-JIS execution charset, where "..." with Japanese text is
  // CP932: write screen texts as u8"..." and use these.
  void send_text(std::u8string_view utf8) { send(as_bytes(utf8)); }
  bool wait_for_text(std::u8string_view utf8, int timeout_ms, int row = -1) {
    return wait_for_text(as_bytes(utf8), timeout_ms, row);
  }
  bool wait_for_text_gone(std::u8string_view utf8, int timeout_ms) {
    return wait_for_text_gone(as_bytes(utf8), timeout_ms);
  }
  static std::string_view as_bytes(std::u8string_view s) {
    return std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
  }

  // Reads the program's output for up to `ms` (returns sooner if the program ended).
  void pump(int ms);
  // Waits until `utf8` appears anywhere on the screen (or on `row` when row >= 0).
  bool wait_for_text(std::string_view utf8, int timeout_ms, int row = -1);
  // Waits until `utf8` is nowhere on the screen.
  bool wait_for_text_gone(std::string_view utf8, int timeout_ms);
  // Waits until no output has come for `quiet_ms` (at most timeout_ms).
  bool wait_quiet(int quiet_ms, int timeout_ms);

  // The screen (0-based positions).
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  std::string row_text(int row) const;  // UTF-8, a double-width character once, trailing blanks kept
  std::string screen_text() const;      // all rows joined by '\n'
  std::string dump() const;             // numbered rows plus cursor and modes, for failure messages
  CellInfo cell(int col, int row) const;
  int cursor_col() const;
  int cursor_row() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }
  int kitty_depth() const { return kitty_depth_; }  // pushes minus pops seen
  int modify_other_keys() const { return modify_other_keys_; }  // the xterm level set (CSI > 4 ; n m)
  size_t bytes_received() const { return bytes_received_; }
  // Everything the program wrote since the last call (the raw bytes).
  std::string take_output();

  // Draws on the harness' screen as if another program had written there (to see a repaint).
  void scribble(std::string_view bytes);

  // Resizes the pty (the program gets SIGWINCH) and the screen.
  void resize(int cols, int rows);

  // Sends a signal to the program.
  void kill(int sig);
  // Closes the terminal side as a closed terminal window does: the program's terminal hangs up.
  void hang_up();
  // Waits for the program to end: its exit code (0..255), 128 + signal if a signal ended it, -1 on
  // timeout.
  int wait_exit(int timeout_ms);
  int raw_status() const { return status_; }
  bool exited() const { return exited_; }

  // After the program ended: normal screen, cursor visible, the kitty stack back at zero,
  // modifyOtherKeys reset and the pty's termios as they were before the program started.
  bool terminal_restored() const;
  bool termios_restored() const;

 private:
  void feed(const char* data, size_t n);
  void answer_queries();
  bool read_some(int timeout_ms);
  void reap(bool block);

  int cols_, rows_;
  PtyOptions options_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  bool eof_ = false;
  termios initial_{};
  bool alt_screen_ = false;
  bool cursor_visible_ = true;
  int kitty_depth_ = 0;
  int modify_other_keys_ = 0;
  std::vector<int> kitty_stack_;
  size_t bytes_received_ = 0;
  std::string carry_;   // the start of an escape sequence split across reads
  std::string output_;

 public:
  // libvterm callbacks
  void on_prop(int prop, int value);
};

}  // namespace qv::term::testing
