#include "platform/term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <linux/tiocl.h>
#endif

namespace qv::term {
namespace {

using Clock = std::chrono::steady_clock;

// A sequence still incomplete after this long is given up; a lone ESC is an Esc key by then.
// Terminals send a sequence in one write, so the wait matters only over slow links.
constexpr int kEscapeWaitMs = 25;

// --- State the signal handlers use: plain data, written before the handlers can see it. -------
volatile sig_atomic_t g_active = 0;  // 1 while the terminal is ours and must be given back
int g_in_fd = 0;
int g_out_fd = 1;
termios g_saved;
char g_restore[128];
size_t g_restore_len = 0;
int g_wake[2] = {-1, -1};  // self-pipe: a signal wakes the key wait
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;     // continued after on_tstp gave the terminal back
volatile sig_atomic_t g_repaint = 0;  // continued after a stop we did not see (SIGSTOP)
bool g_atexit_installed = false;
const void* g_owner = nullptr;  // the open Terminal
pid_t g_pid = 0;                // the process that opened it

// Every signal whose default action ends the process: the terminal is given back before it
// ends, whichever it is (the real-time signals are added at run time).
constexpr int kFatalSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV, SIGABRT,   SIGBUS,  SIGFPE,  SIGILL,
    SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2,   SIGPROF, SIGVTALRM, SIGSYS,
    SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr int kMaxSignal = 65;
// Old actions by signal number; `handled` tells which signals have our handler.
struct sigaction g_old_actions[kMaxSignal];
bool g_handled[kMaxSignal];
struct sigaction g_old_winch, g_old_tstp, g_old_cont;
alignas(16) char g_alt_stack[64 * 1024];

void write_raw(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void give_back_terminal() {
  // A forked child that never reached exec (and ends through exit or a crash) leaves the
  // terminal to its parent.
  if (!g_active || getpid() != g_pid) return;
  g_active = 0;
  write_raw(g_out_fd, g_restore, g_restore_len);
  tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

void wake() {
  if (g_wake[1] >= 0) {
    int saved = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wake[1], &c, 1);
    errno = saved;
  }
}

// Async-signal-safe: raises sig again with its default action (from within its own handler).
void raise_default(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void (*volatile g_fatal_cleanup)() = nullptr;

void on_fatal_signal(int sig) {
  int saved = errno;
  // A forked child leaves its parent's files alone.
  if (auto* cleanup = g_fatal_cleanup; cleanup != nullptr && getpid() == g_pid) cleanup();
  give_back_terminal();
  // The default action ends the process with the signal, so the parent sees what happened.
  raise_default(sig);
  errno = saved;
}

void on_winch(int) {
  g_winch = 1;
  wake();
}

void on_tstp(int) {
  // Stopped from outside (kill -TSTP): give the terminal back while stopped.
  int saved = errno;
  bool was_active = g_active;
  give_back_terminal();
  raise_default(SIGTSTP);
  // continued here
  struct sigaction sa {};
  sa.sa_handler = on_tstp;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (was_active) {
    g_cont = 1;
    wake();
  }
  errno = saved;
}

void on_cont(int) {
  // Whoever had the terminal meanwhile may have changed its settings or drawn over our screen.
  g_repaint = 1;
  wake();
}

void at_exit_restore() { give_back_terminal(); }

template <typename F>
void for_each_fatal_signal(F f) {
  for (int sig : kFatalSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig) f(sig);
}

void install_fatal_handler(int sig) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_ONSTACK;
  sigaction(sig, &sa, nullptr);
}

void install_handlers() {
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);  // a stack overflow can still restore the terminal

  // Each handler is set in the call that reads the one before (one call per signal instead of
  // two); signals are held back meanwhile, so one the parent chose to ignore (nohup) and that
  // arrives in between is still ignored once its action is put back.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_handler = on_fatal_signal;
  fatal.sa_flags = SA_ONSTACK;
  for_each_fatal_signal([&](int sig) {
    g_handled[sig] = false;
    if (sigaction(sig, &fatal, &g_old_actions[sig]) != 0) return;
    // A signal the parent chose to ignore (nohup) stays ignored.
    if (g_old_actions[sig].sa_handler == SIG_IGN) {
      sigaction(sig, &g_old_actions[sig], nullptr);
      return;
    }
    g_handled[sig] = true;
  });
  struct sigaction w {};
  sigemptyset(&w.sa_mask);
  w.sa_handler = on_winch;
  sigaction(SIGWINCH, &w, &g_old_winch);
  w.sa_handler = on_tstp;
  sigaction(SIGTSTP, &w, &g_old_tstp);
  if (g_old_tstp.sa_handler == SIG_IGN) sigaction(SIGTSTP, &g_old_tstp, nullptr);
  w.sa_handler = on_cont;
  sigaction(SIGCONT, &w, &g_old_cont);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void remove_handlers() {
  for_each_fatal_signal([](int sig) {
    if (!g_handled[sig]) return;
    sigaction(sig, &g_old_actions[sig], nullptr);
    g_handled[sig] = false;
  });
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  if (g_old_tstp.sa_handler != SIG_IGN) sigaction(SIGTSTP, &g_old_tstp, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
}

// While an outside program has the terminal, CTRL+C and CTRL+\ are its business: they reach
// the whole foreground group, and must not end the file manager waiting for it.
void ignore_keyboard_signals() {
  struct sigaction ign {};
  sigemptyset(&ign.sa_mask);
  ign.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGQUIT}) {
    if (g_handled[sig]) sigaction(sig, &ign, nullptr);
  }
}

void restore_keyboard_signals() {
  for (int sig : {SIGINT, SIGQUIT}) {
    if (g_handled[sig]) install_fatal_handler(sig);
  }
}

// The Linux console's shift state (bit 0 Shift, 1 AltGr, 2 Ctrl, 3 Alt); -1 on any other terminal.
int linux_shift_state(int fd) {
#ifdef __linux__
  char sub = TIOCL_GETSHIFTSTATE;
  if (ioctl(fd, TIOCLINUX, &sub) == 0) return static_cast<unsigned char>(sub);
#endif
  return -1;
}

int ms_until(Clock::time_point t) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

Terminal& terminal() {
  static Terminal instance;
  return instance;
}

void set_fatal_signal_cleanup(void (*cleanup)()) { g_fatal_cleanup = cleanup; }

Terminal::~Terminal() { close(); }

bool Terminal::write_all(const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = ::write(out_fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pf{out_fd_, POLLOUT, 0};
        poll(&pf, 1, 100);
        continue;
      }
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool Terminal::open(const OpenOptions& options) {
  if (open_) return true;
  error_.clear();
  if (g_owner) {
    error_ = "the terminal is already open";
    return false;
  }
  in_fd_ = options.in_fd;
  out_fd_ = options.out_fd;
  if (!isatty(in_fd_) || !isatty(out_fd_)) {
    error_ = "not a terminal";
    return false;
  }
  if (tcgetattr(in_fd_, &saved_) != 0) {
    error_ = std::string("cannot read the terminal settings: ") + strerror(errno);
    return false;
  }
  if (g_wake[0] < 0) {
    if (pipe(g_wake) != 0) {
      error_ = std::string("pipe: ") + strerror(errno);
      return false;
    }
    for (int fd : g_wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // Raw: every key reaches us, CTRL+C and CTRL+S included (a DOS program reads them itself).
  raw_ = saved_;
  raw_.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
  raw_.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw_.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw_.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;

  // The handlers see the saved settings before anything is changed.
  g_in_fd = in_fd_;
  g_out_fd = out_fd_;
  g_pid = getpid();
  g_saved = saved_;
  g_active = 0;
  install_handlers();
  if (!g_atexit_installed) {
    atexit(at_exit_restore);
    g_atexit_installed = true;
  }
  // TCSADRAIN, not FLUSH: keys typed ahead while the program started are kept, as the BIOS
  // keyboard buffer keeps them.
  if (tcsetattr(in_fd_, TCSADRAIN, &raw_) != 0) {
    error_ = std::string("cannot set raw mode: ") + strerror(errno);
    remove_handlers();
    return false;
  }

  linux_console_ = linux_shift_state(in_fd_) >= 0;
  decoder_.set_linux_console(linux_console_);

  open_ = true;
  g_owner = this;
  suspended_ = false;
  update_size();
  kitty_ = false;
  modify_other_keys_ = false;
  // Restore sequence without the kitty pop until we know the protocol is there.
  set_restore_sequence();
  // The alternate screen, the questions, the modes: as few writes as the replies allow.
  g_active = 1;
  std::string before_modes = "\x1b[?1049h";
  if (options.probe) {
    ask_terminal(before_modes);
    probe_deadline_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             (Clock::now() + std::chrono::milliseconds(options.probe_timeout_ms))
                                 .time_since_epoch())
                             .count();
    probe_pending_ = true;
    renderer_.invalidate();
    if (options.replies_later) return true;
    before_modes = take_replies();
  }
  enter_modes(std::move(before_modes));
  renderer_.set_ambiguous_width(ambiguous_);
  renderer_.invalidate();
  return true;
}

void Terminal::set_restore_sequence() {
  // CAN first: a signal may cut a frame in the middle of a sequence, which this ends.
  std::string s = "\x18";
  if (kitty_) s += "\x1b[<u";  // the alternate screen's own stack, popped before leaving it
  if (modify_other_keys_) s += "\x1b[>4m";  // xterm's modifyOtherKeys, tmux's extended keys off
  s += "\x1b[?1004l\x1b[?1036l\x1b[?7h\x1b[0m\x1b[?25h\x1b[?1049l";
  g_active = 0;  // the handlers never see a half-written sequence
  memcpy(g_restore, s.data(), s.size());
  g_restore_len = s.size();
}

// Asks, in one go, where a box-drawing character leaves the cursor (probed on row 2: a report at
// row 1 would read as Shift+F3), whether the kitty protocol is there, and for DA1, whose reply
// comes after the others on every terminal, so it ends the wait.
void Terminal::ask_terminal(const std::string& before) {
  decoder_.replies() = TerminalReplies{};
  decoder_.expect_cursor_report(true);
  // With a single row the report would come from row 1: the width is then left unknown.
  write_all(before + (size_.rows >= 2 ? "\x1b[2;1H\xe2\x94\x80\x1b[6n\x1b[?u\x1b[c" : "\x1b[?u\x1b[c"));
}

std::string Terminal::take_replies() {
  probe_pending_ = false;
  const auto deadline = Clock::time_point(std::chrono::nanoseconds(probe_deadline_ns_));
  while (!decoder_.replies().da1_seen) {
    // Past the deadline the replies that are already there are still taken (none is left to
    // be read as keys).
    pollfd pf{in_fd_, POLLIN, 0};
    int r = poll(&pf, 1, ms_until(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n <= 0) break;
    decoder_.feed(std::string_view(buf, static_cast<size_t>(n)));  // keys typed meanwhile are kept
  }
  decoder_.expect_cursor_report(false);
  const TerminalReplies& rep = decoder_.replies();
  if (rep.cpr_row == 2) ambiguous_ = rep.cpr_col >= 3 ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow;
  kitty_ = rep.kitty_flags_seen;
  return "\x1b[2;1H\x1b[2K\x1b[H";
}

void Terminal::finish_probe(std::string* out) {
  if (!probe_pending_ || !open_) return;
  enter_modes(take_replies(), out);
  renderer_.set_ambiguous_width(ambiguous_);
  renderer_.invalidate();
}

void Terminal::enter_modes(std::string before, std::string* out) {
  std::string s = std::move(before);
  s += "\x1b[?7l\x1b[?1004h\x1b[?1036h";  // no autowrap; focus reports; Alt as ESC prefix
  // 1 disambiguate, 2 event types, 4 alternate keys, 8 all keys as escapes, 16 associated text:
  // the text tells what a shifted key produces on the user's layout.
  if (kitty_) s += "\x1b[>31u";
  // Without the kitty protocol, xterm's modifyOtherKeys (level 1) and tmux's extended keys tell
  // SHIFT+RET, CTRL+RET, CTRL+Tab and the like apart (CSI 27 ; mods ; key ~, or CSI key ; mods u).
  // Not on the Linux console, whose parser knows no CSI > sequences.
  modify_other_keys_ = !kitty_ && !linux_console_;
  if (modify_other_keys_) s += "\x1b[>4;1m";
  // The pop is in the restore sequence before the push goes out (a pop too many is harmless, a
  // push left on the stack is not).
  set_restore_sequence();
  g_active = 1;
  if (out) {
    *out += s;
  } else {
    write_all(s);
  }
}

void Terminal::close() {
  if (!open_) return;
  finish_probe();  // no reply is left to reach the shell
  // Not given back already (at exit), and not in a forked child: the terminal is its parent's.
  if (!suspended_ && g_active && getpid() == g_pid) give_back();
  remove_handlers();
  g_owner = nullptr;
  open_ = false;
  suspended_ = false;
  have_last_ = false;
}

void Terminal::give_back() {
  g_active = 0;
  write_all(std::string(g_restore, g_restore_len));
  tcsetattr(in_fd_, TCSAFLUSH, &saved_);
}

void Terminal::repaint() {
  update_size();
  renderer_.invalidate();
  if (have_last_) render(last_);
}

void Terminal::update_size() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size_ = TermSize{ws.ws_col, ws.ws_row};
  }
}

void Terminal::render(const Frame& frame) {
  if (&frame != &last_) {
    last_ = frame;
    have_last_ = true;
  }
  if (!open_ || suspended_) return;
  // The modes that follow the replies go out in the frame's write.
  std::string out;
  finish_probe(&out);
  handle_signals_seen();
  const size_t modes = out.size();
  out += renderer_.render(frame, size_.cols, size_.rows);
  last_render_bytes_ = out.size() - modes;
  if (!out.empty()) write_all(out);
}

bool Terminal::repaint_pending() const {
  return !renderer_.valid() || g_winch || g_cont || g_repaint;
}

void Terminal::handle_signals_seen() {
  if (g_winch) {
    g_winch = 0;
    update_size();
    renderer_.invalidate();  // after a resize the terminal's picture is not to be trusted
    pending_resize_ = true;
  }
  if (g_cont || g_repaint) {
    bool reenter = g_cont;
    g_cont = 0;
    g_repaint = 0;
    if (open_ && !suspended_) {
      tcsetattr(in_fd_, TCSAFLUSH, &raw_);
      if (reenter) {  // the screen was given back: take it again (the kitty push included)
        write_all("\x1b[?1049h");
        enter_modes();
      }
      repaint();
    }
  }
}

bool Terminal::read_key(TermKey& key, int timeout_ms) {
  if (!open_ || hung_up_) {
    if (hung_up_ && timeout_ms != 0) poll(nullptr, 0, timeout_ms < 0 ? 100 : std::min(100, timeout_ms));
    return false;
  }
  finish_probe();
  const bool forever = timeout_ms < 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  for (;;) {
    handle_signals_seen();
    if (pending_resize_) {
      pending_resize_ = false;
      key = TermKey{};
      key.kind = TermKey::Kind::Resize;
      return true;
    }
    if (decoder_.next(key)) {
      if (key.kind == TermKey::Kind::FocusLost) decoder_.clear_held();
      if (linux_console_ && key.kind == TermKey::Kind::F && (key.fn == 11 || key.fn == 12)) {
        // The console sends Shift+F1/F2 as F11/F12; its shift state tells them apart.
        int shift = linux_shift_state(in_fd_);
        if (shift >= 0 && (shift & 0x01)) {
          key.fn -= 10;
          key.mods |= MOD_SHIFT;
        }
      }
      return true;
    }
    // The wait for the rest of a sequence runs from when its start arrived, across calls: the
    // callers' short and zero waits do not start it again.
    if (decoder_.has_partial()) {
      if (!partial_timing_) {
        partial_timing_ = true;
        partial_deadline_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   (Clock::now() + std::chrono::milliseconds(kEscapeWaitMs))
                                       .time_since_epoch())
                                   .count();
      }
    } else {
      partial_timing_ = false;
    }
    int wait = forever ? -1 : ms_until(deadline);
    if (partial_timing_) {
      int p = ms_until(Clock::time_point(std::chrono::nanoseconds(partial_deadline_ns_)));
      wait = wait < 0 ? p : std::min(wait, p);
    }
    pollfd pf[2] = {{in_fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    int r = poll(pf, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (pf[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<size_t>(n)));
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal is gone: end the way a hang-up ends the program. Where SIGHUP is ignored
        // the caller sees hung_up(); the wait still lasts its time so no loop runs hot.
        hung_up_ = true;
        raise(SIGHUP);
        if (timeout_ms != 0) poll(nullptr, 0, timeout_ms < 0 ? 100 : std::min(100, ms_until(deadline)));
        return false;
      }
    }
    if (partial_timing_ && ms_until(Clock::time_point(std::chrono::nanoseconds(partial_deadline_ns_))) == 0) {
      decoder_.expire();
      partial_timing_ = false;
      continue;
    }
    if (r == 0) {
      if (!forever && ms_until(deadline) == 0) return false;
    }
  }
}

HeldModifiers Terminal::held_modifiers() {
  finish_probe();
  HeldModifiers h;
  if (int sub = linux_console_ ? linux_shift_state(in_fd_) : -1; sub >= 0) {
    h.source = HeldSource::LinuxConsole;
    if (sub & 0x01) h.mods |= MOD_SHIFT;
    if (sub & 0x04) h.mods |= MOD_CTRL;
    if (sub & (0x08 | 0x02)) h.mods |= MOD_ALT;  // Alt and AltGr
    return h;
  }
  if (kitty_) {
    h.source = HeldSource::Kitty;
    h.mods = decoder_.kitty_held();
    return h;
  }
  h.source = HeldSource::PerEvent;
  h.mods = decoder_.last_event_mods();
  return h;
}

void Terminal::bell() {
  if (open_ && !suspended_) write_all("\a");
}

bool Terminal::suspend() {
  if (!open_ || suspended_) return open_;
  finish_probe();
  // Before cooked mode lets the keyboard raise them.
  ignore_keyboard_signals();
  give_back();
  suspended_ = true;
  return true;
}

bool Terminal::resume() {
  if (!open_ || !suspended_) return open_;
  // The outside program may have left the settings changed: start again from ours. A key typed
  // at its end is kept for the program's own "press a key".
  if (tcsetattr(in_fd_, TCSADRAIN, &raw_) != 0) return false;
  // Raw mode is set: the keyboard raises no signal any more, only kill(1) does.
  restore_keyboard_signals();
  suspended_ = false;
  write_all("\x1b[?1049h");
  enter_modes();
  repaint();
  return true;
}

bool Terminal::wait_key_while_suspended(std::string_view prompt) {
  if (!open_ || !suspended_) return false;
  if (tcsetattr(in_fd_, TCSADRAIN, &raw_) != 0) return false;
  // The program may have left the cursor anywhere on its line, and the colours changed.
  std::string out = "\x1b[0m\r\n";
  out.append(prompt);
  write_all(out);
  bool got = false;
  TermKey key;
  // read_key works on the raw input whatever the screen; kitty events are off while suspended.
  const bool was_suspended = suspended_;
  while (read_key(key, -1)) {
    using K = TermKey::Kind;
    if (key.kind == K::Resize || key.kind == K::Modifier || key.kind == K::FocusLost ||
        key.kind == K::FocusGained || key.kind == K::None || key.event == EVENT_RELEASE) {
      continue;
    }
    got = true;
    break;
  }
  suspended_ = was_suspended;
  write_all("\r\n");
  tcsetattr(in_fd_, TCSADRAIN, &saved_);
  return got || !hung_up_;
}

}  // namespace qv::term
