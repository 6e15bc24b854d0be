/*
 * Runs a program in a pseudo-terminal and plays the terminal for it, keeping the screen in
 * libvterm. The waiting methods pull output through read_some into feed, which handles the
 * keyboard-mode sequences itself, gives the rest to libvterm, and sends replies back through the
 * same descriptor as typed keys. The screen and the mode flags therefore advance only while a
 * method that reads is running. start comes first and works once per object; wait_exit drains the
 * last output, so the checks for a restored terminal belong after it.
 */
#include "platform/term/testing/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/term/input_decoder.h"
#include "platform/text/codec.h"

extern char** environ;

namespace qv::term::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and never goes below 0, because poll takes a negative timeout
// as forever. With 0.6 ms left it returns 0, which the wait loops treat as expired.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

int settermprop_cb(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<PtyScreen*>(user);
  // VTermValue is a union, so boolean is read only for the two properties that carry one.
  if (prop == VTERM_PROP_CURSORVISIBLE || prop == VTERM_PROP_ALTSCREEN)
    self->on_prop(prop, val->boolean);
  return 1;
}

// The entries are positional and settermprop is the fourth. libvterm keeps the pointer, so the
// table has to outlive every screen.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, settermprop_cb, nullptr, nullptr, nullptr, nullptr,
};

int colour_index(const VTermColor& c, bool fg) {
  // The default test comes first: a default colour also carries an ordinary colour type, and would
  // otherwise be reported as an index or as -2.
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // an RGB colour: our programs never set one
}

bool same_termios(const termios& a, const termios& b) {
  // Of the control characters only VMIN and VTIME are compared, so a change to another one still
  // counts as restored.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The characters of a libvterm cell as UTF-8.
void append_cell_text(std::string& out, const VTermScreenCell& c) {
  // A cell holds a base character and its combining marks, ended by a zero unless the array is
  // full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) text::append_utf8(out, c.chars[i]);
}

PtyOptions make_options(int cols, int rows) {
  PtyOptions o;
  o.cols = cols;
  o.rows = rows;
  return o;
}

}  // namespace

PtyScreen::PtyScreen(int cols, int rows) : PtyScreen(make_options(cols, rows)) {}

PtyScreen::PtyScreen(const PtyOptions& options)
    : cols_(options.cols), rows_(options.rows), options_(options) {
  // libvterm takes rows before columns, the reverse of the constructor's order.
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Without this libvterm ignores switches to the alternate screen, and alt_screen_ would stay
  // false.
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm stores this pointer for the callback, so the object must stay at its address; the
  // deleted copy operations ensure that.
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

PtyScreen::~PtyScreen() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    // A blocking wait is fine here, since SIGKILL cannot be caught or ignored.
    reap(true);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  vterm_free(vt_);
}

void PtyScreen::on_prop(int prop, int value) {
  if (prop == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = value != 0;
  if (prop == VTERM_PROP_ALTSCREEN) alt_screen_ = value != 0;
}

bool PtyScreen::start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (argv.empty() || pid_ > 0) return false;
  // A cooked terminal like a login shell leaves it, so "restored" means something.
  termios tio{};
  tio.c_iflag = ICRNL | IXON | IUTF8;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_cflag = CS8 | CREAD | B38400;
  tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
  const cc_t defaults[] = {3, 28, 127, 21, 4, 0, 1, 0, 17, 19, 26, 0, 18, 15, 23, 22, 0};
  for (size_t i = 0; i < sizeof defaults && i < NCCS; ++i) tio.c_cc[i] = defaults[i];
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols_);
  ws.ws_row = static_cast<unsigned short>(rows_);
  if (openpty(&master_, &slave_, nullptr, &tio, &ws) != 0) return false;
  // Reads the settings back, so that termios_restored compares with what the kernel holds and not
  // with what was asked for.
  tcgetattr(slave_, &initial_);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);  // the child's own copies are its 0, 1 and 2
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);  // a full pty never blocks a test

  // Build everything the child needs before fork: only async-signal-safe calls after it.
  std::vector<std::string> vars = options_.env;
  vars.insert(vars.end(), env.begin(), env.end());
  // The name must be followed directly by '=', so TERMINFO=x does not count as TERM. The size test
  // keeps the index within the string.
  auto has = [&](std::string_view name) {
    for (const auto& v : vars)
      if (v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=')
        return true;
    return false;
  };
  if (!has("TERM")) vars.push_back("TERM=xterm-256color");
  if (!has("LANG")) vars.push_back("LANG=C.UTF-8");
  if (!has("PATH")) {
    const char* path = getenv("PATH");
    vars.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  }
  // These arrays point into the strings of vars and args, so neither vector may change from here
  // until execve.
  std::vector<char*> cenv, cargv;
  for (auto& v : vars) cenv.push_back(v.data());
  cenv.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Only a session leader can take a controlling terminal, so setsid has to precede TIOCSCTTY.
    // The controlling terminal is what delivers SIGWINCH and the hang-up to the program.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // If the slave is itself one of 0 to 2, closing it would take away a standard stream.
    if (slave_ > 2) ::close(slave_);
    // The test runner may have left signals ignored or blocked; the program starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) {
      // Ignored signals and the signal mask survive exec, hence the reset. The two skipped signals
      // cannot be changed.
      if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    }
    // A failed chdir shows in wait_exit as 126, distinct from 127 for a failed exec. execve does
    // not search PATH, so argv[0] must be a path.
    if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent keeps its slave descriptor: the pty's termios stay readable after the program ends
  // and the program's last output is never lost to a hang-up.
  return true;
}

// Writes all the bytes, in pieces if need be. On an error other than the two handled ones, such as
// a master closed by hang_up, the rest is dropped silently.
void PtyScreen::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The input queue is full. Reading output meanwhile lets a program that is stuck writing
        // go on and get to its input.
        pump(5);
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyScreen::send_key(const TermKey& key) { send(encode_key(key, options_.kitty)); }

// Feeds output to libvterm, keeping the sequences libvterm does not know (the kitty keyboard
// protocol) for ourselves and answering its query in stream order, before the DA1 reply that
// usually follows it.
void PtyScreen::feed(const char* data, size_t n) {
  bytes_received_ += n;
  output_.append(data, n);
  // Scanning restarts at the ESC kept from the last read, so a sequence split between reads is
  // seen whole.
  std::string buf = carry_;
  carry_.clear();
  buf.append(data, n);
  // pos is the scan position and plain the start of the bytes not yet given to libvterm. Each
  // handled sequence first flushes plain up to pos, then moves both past itself, so libvterm never
  // sees it. For ESC [ > 1 u at offset 0, params is "1", end is 5 and the stack gains a 1.
  size_t pos = 0, plain = 0;
  while (pos < buf.size()) {
    if (buf[pos] != '\x1b') {
      ++pos;
      continue;
    }
    // ESC [ (? | > | < | =) params u
    size_t i = pos + 1;
    if (i >= buf.size()) break;
    if (buf[i] != '[') {
      ++pos;
      continue;
    }
    ++i;
    if (i >= buf.size()) break;
    char kind = buf[i];
    if (options_.ambiguous_wide && kind == '6') {
      if (i + 1 >= buf.size()) break;
      if (buf[i + 1] == 'n') {
        // The text before the query has to reach libvterm first, or the reported cursor would be
        // out of date; its own pending replies go out before this one. With the cursor at row 0,
        // column 0 the reply is ESC [ 1 ; 2 R, where a narrow terminal would say 1 ; 1.
        vterm_input_write(vt_, buf.data() + plain, pos - plain);
        answer_queries();
        send("\x1b[" + std::to_string(cursor_row() + 1) + ";" + std::to_string(cursor_col() + 2) + "R");
        pos = plain = i + 2;
        continue;
      }
    }
    if (kind != '?' && kind != '>' && kind != '<' && kind != '=') {
      // Not one of our sequences: it stays in the plain range and reaches libvterm unchanged.
      pos = i;
      continue;
    }
    ++i;
    size_t pstart = i;
    while (i < buf.size() && ((buf[i] >= '0' && buf[i] <= '9') || buf[i] == ';')) ++i;
    if (i >= buf.size()) break;
    if (kind == '>' && buf[i] == 'm') {
      // xterm's modifyOtherKeys: CSI > 4 ; level m sets it, CSI > 4 m resets it.
      std::string params = buf.substr(pstart, i - pstart);
      if (params == "4" || params.rfind("4;", 0) == 0) {
        vterm_input_write(vt_, buf.data() + plain, pos - plain);
        // "4;2" gives level 2, while "4" and "4;" give 0.
        modify_other_keys_ = params.size() > 2 ? atoi(params.c_str() + 2) : 0;
        pos = plain = i + 1;
        continue;
      }
    }
    if (buf[i] != 'u') {
      pos = i;
      continue;
    }
    std::string params = buf.substr(pstart, i - pstart);
    size_t end = i + 1;
    vterm_input_write(vt_, buf.data() + plain, pos - plain);
    answer_queries();
    // -1 marks a missing number. A push or set then uses 0, and a pop removes one entry.
    int num = params.empty() ? -1 : atoi(params.c_str());
    switch (kind) {
      case '>':
        kitty_stack_.push_back(num < 0 ? 0 : num);
        break;
      case '<': {
        int count = num < 1 ? 1 : num;
        while (count-- > 0 && !kitty_stack_.empty()) kitty_stack_.pop_back();
        break;
      }
      case '=':
        // Replaces the flags on top without changing the depth, and does nothing on an empty
        // stack.
        if (!kitty_stack_.empty()) kitty_stack_.back() = num < 0 ? 0 : num;
        break;
      case '?':
        // Without the kitty option the query is swallowed unanswered, as by a terminal that lacks
        // the protocol.
        if (options_.kitty) {
          std::string reply = "\x1b[?" +
                              std::to_string(kitty_stack_.empty() ? 0 : kitty_stack_.back()) + "u";
          send(reply);
        }
        break;
    }
    kitty_depth_ = static_cast<int>(kitty_stack_.size());
    pos = plain = end;
  }
  // An escape sequence cut off at the end waits for the next read (only the kinds we look at).
  size_t keep_from = buf.size();
  // pos is short of the end only when the loop broke off inside a sequence. A tail of 32 bytes or
  // more is not held back but given to libvterm as it is, which bounds carry_.
  if (pos < buf.size() && buf.size() - pos < 32) keep_from = pos;
  vterm_input_write(vt_, buf.data() + plain, keep_from - plain);
  carry_ = buf.substr(keep_from);
  answer_queries();
}

// Must run after each write to libvterm that could hold a query, since replies collect in its
// buffer until they are read.
void PtyScreen::answer_queries() {
  char reply[256];
  size_t n;
  while ((n = vterm_output_read(vt_, reply, sizeof reply)) > 0) send(std::string_view(reply, n));
}

// Takes at most one chunk. False covers a timeout, a closed master and a read error alike, so
// callers ask reap whether the program has ended.
bool PtyScreen::read_some(int timeout_ms) {
  if (master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  char buf[8192];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  feed(buf, static_cast<size_t>(n));
  return true;
}

void PtyScreen::reap(bool block) {
  // Once the child is reaped its pid may be reused, so it must not be waited for or signalled
  // again; exited_ guards both.
  if (pid_ <= 0 || exited_) return;
  int st = 0;
  pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  if (r == pid_) {
    exited_ = true;
    status_ = st;
  }
}

void PtyScreen::pump(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  do {
    // The parent's open slave keeps the master from reporting an end of output, so the wait is cut
    // into slices of 20 ms with a look at the child between them. The do loop makes pump(0) read
    // once too.
    if (!read_some(std::min(ms_left(deadline), 20))) {
      reap(false);
      if (exited_) {
        while (read_some(0)) {
        }
        return;
      }
    }
  } while (ms_left(deadline) > 0);
}

bool PtyScreen::wait_for_text(std::string_view utf8, int timeout_ms, int row) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches the rows joined by newlines, so a text that wraps onto the next row is not found.
  auto shown = [&] { return (row >= 0 ? row_text(row) : screen_text()).find(utf8) != std::string::npos; };
  for (;;) {
    if (shown()) return true;
    if (ms_left(deadline) == 0) return false;
    if (!read_some(std::min(ms_left(deadline), 20))) {
      reap(false);
      // The program has ended and nothing is left to read, so one last look at the screen decides
      // without using up the timeout.
      if (exited_ && !read_some(0)) return shown();
    }
  }
}

bool PtyScreen::wait_for_text_gone(std::string_view utf8, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (screen_text().find(utf8) == std::string::npos) return true;
    if (ms_left(deadline) == 0) return false;
    read_some(std::min(ms_left(deadline), 20));
  }
}

bool PtyScreen::wait_quiet(int quiet_ms, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Silence counts from the call, not from the last output before it, so success takes at least
  // quiet_ms. wait_quiet(50, 30) fails after about 30 ms even if nothing arrives.
  auto quiet_since = Clock::now();
  for (;;) {
    if (read_some(std::min(ms_left(deadline), 10))) quiet_since = Clock::now();
    if (Clock::now() - quiet_since >= std::chrono::milliseconds(quiet_ms)) return true;
    if (ms_left(deadline) == 0) return false;
  }
}

// Offsets in the result are bytes, not columns: a double-width character followed by B on a row of
// 4 columns gives that character, B and one space.
std::string PtyScreen::row_text(int row) const {
  std::string out;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    if (c.chars[0] == 0xFFFFFFFF) continue;  // the right half of a double-width character
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    append_cell_text(out, c);
    if (c.width == 2) ++col;
  }
  return out;
}

std::string PtyScreen::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    if (r) out += '\n';
    out += row_text(r);
  }
  return out;
}

std::string PtyScreen::dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    char num[16];
    snprintf(num, sizeof num, "%2d|", r);
    out += num;
    out += row_text(r);
    out += "|\n";
  }
  out += "cursor " + std::to_string(cursor_col()) + "," + std::to_string(cursor_row()) +
         (cursor_visible_ ? " visible" : " hidden") + (alt_screen_ ? ", alternate screen" : "") +
         ", kitty depth " + std::to_string(kitty_depth_) +
         ", modifyOtherKeys " + std::to_string(modify_other_keys_) + "\n";
  return out;
}

CellInfo PtyScreen::cell(int col, int row) const {
  CellInfo info;
  VTermScreenCell c{};
  // A position outside the screen returns the defaults, with an empty text.
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return info;
  if (c.chars[0] != 0xFFFFFFFF) append_cell_text(info.text, c);
  if (c.chars[0] == 0) info.text = " ";
  info.width = c.width;
  info.fg = colour_index(c.fg, true);
  info.bg = colour_index(c.bg, false);
  info.bold = c.attrs.bold;
  info.underline = c.attrs.underline != 0;
  info.reverse = c.attrs.reverse;
  info.blink = c.attrs.blink;
  return info;
}

int PtyScreen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

int PtyScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

// Leaves bytes_received_ alone, so counts taken earlier stay comparable.
std::string PtyScreen::take_output() {
  std::string out;
  out.swap(output_);
  return out;
}

// Bypasses feed, so the recorded output, the byte count and the keyboard modes do not change.
// Replies are discarded, as the program would take them for input.
void PtyScreen::scribble(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  char sink[256];
  while (vterm_output_read(vt_, sink, sizeof sink) > 0) {
  }
}

void PtyScreen::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // The screen changes size before the kernel is told, so the repaint that follows the signal
  // lands in the new dimensions.
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
}

void PtyScreen::kill(int sig) {
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

void PtyScreen::hang_up() {
  if (master_ >= 0) ::close(master_);
  // The -1 makes read_some return false from here on and keeps the destructor from closing the
  // descriptor twice.
  master_ = -1;
}

int PtyScreen::wait_exit(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The end of the child wakes the wait at once (a pidfd), so the time to exit is measured
  // without a polling step; without pidfds, every 10 ms.
  int pidfd = pid_ > 0 && !exited_ ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
  for (;;) {
    // Looking at the child before the deadline lets a timeout of 0 report a program that has
    // already ended.
    reap(false);
    if (exited_) {
      // Output written just before the exit may still be in the pty, including the sequences that
      // reset the screen and the modes.
      while (read_some(0)) {
      }
      break;
    }
    if (ms_left(deadline) == 0) {
      if (pidfd >= 0) ::close(pidfd);
      // A timeout leaves the program running, so the wait can be repeated; the destructor kills it
      // otherwise.
      return -1;
    }
    if (pidfd >= 0) {
      pollfd p[2] = {{master_, POLLIN, 0}, {pidfd, POLLIN, 0}};  // poll skips a closed master
      poll(p, 2, ms_left(deadline));
      // Output is read during the wait as well, or a program blocked on a full pty would never
      // reach its exit.
      if (p[0].revents & POLLIN) read_some(0);
    } else {
      read_some(std::min(ms_left(deadline), 10));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A program ended by signal 15 gives 143.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

bool PtyScreen::termios_restored() const {
  termios now{};
  if (slave_ < 0 || tcgetattr(slave_, &now) != 0) return false;
  return same_termios(now, initial_);
}

bool PtyScreen::terminal_restored() const {
  // The first two flags come from libvterm's callback and the next two from feed, so they reflect
  // only output already read.
  return !alt_screen_ && cursor_visible_ && kitty_depth_ == 0 && modify_other_keys_ == 0 &&
         termios_restored();
}

}  // namespace qv::term::testing
