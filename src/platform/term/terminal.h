// The host terminal: the one place that talks to the tty.
//
// Terminal::open takes the terminal over the way a full-screen DOS program owns its screen: raw mode
// (termios), the alternate screen, the kitty keyboard protocol when the terminal has it, focus
// reporting and ESC-prefixed Alt keys. close() gives everything back. The terminal is also given
// back on every other way out: at normal exit, and on every signal whose default action ends the
// process (SIGTERM, SIGHUP, SIGINT, SIGQUIT, the crash signals SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL, SIGSYS and SIGTRAP, and SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGPROF,
// SIGVTALRM, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals): the restore sequence is written
// with write(2), termios restored with tcsetattr, then the signal is raised again with its
// default action, so the exit status still tells what happened. A signal ignored when the
// terminal was opened stays ignored.
//
// Contract:
//  - open() fails (returns false, error() says why) when input or output is not a terminal or
//    termios cannot be set; nothing has been changed then.
//  - render(frame) shows the frame: only cells that differ from the last frame shown are sent, in
//    one write; the whole frame is sent after open, resume and any size change. A frame larger
//    than the terminal is clipped; the rest of a smaller frame's area stays blank. Call it before
//    every wait for a key: it is also the flush.
//  - read_key(key, timeout_ms) waits at most timeout_ms (negative: for ever) for one event and
//    returns false when none came. A size change arrives as Kind::Resize (the next render repaints
//    everything). A lone ESC is delivered 25 ms after it arrived (whatever the waits
//    of the calls in between); a sequence that stays
//    incomplete that long is given up.
//  - held_modifiers() is the live modifier state (see HeldSource for where it comes from); on the
//    Linux console it is read from the console on every call, so poll it while waiting.
//  - suspend() hands the terminal to an outside program: it leaves the alternate screen and raw mode
//    (the program's output stays on the normal screen). resume() takes it back and repaints the
//    whole last frame. From just before the hand-over until raw mode is set again SIGINT and
//    SIGQUIT are ignored: CTRL+C and CTRL+\ typed meanwhile go to the outside program, never
//    end this one (a program started meanwhile must set them back to their default action).
//    wait_key_while_suspended() asks for a key in between, on the normal screen.
//  - SIGTSTP from outside gives the terminal back while stopped; after SIGCONT (also after a
//    SIGSTOP) raw mode is set again and the whole frame repainted.
//  - When the input ends (the terminal went away) SIGHUP is raised; where it is ignored,
//    read_key keeps returning false after its wait and hung_up() is true.
//  - A forked child never restores its parent's terminal (not at exit, not on a crash).
//  - Only one Terminal is open at a time in a process (open fails with "the terminal is already
//    open"); the signal handlers restore that one.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

#include "platform/term/frame.h"
#include "platform/term/input.h"
#include "platform/term/input_decoder.h"
#include "platform/term/renderer.h"

namespace qv::term {

struct TermSize {
  int cols = 80;
  int rows = 25;
  friend bool operator==(const TermSize&, const TermSize&) = default;
};

struct OpenOptions {
  int in_fd = 0;
  int out_fd = 1;
  bool probe = true;        // ask for the kitty protocol and the ambiguous width (waits for replies)
  int probe_timeout_ms = 300;  // a terminal that answers no DA1 is waited for this long
  // The replies are taken at the first render, key read or hand-over instead of in open(): the
  // program does its own start-up work while the terminal answers. kitty() and
  // ambiguous_width() tell what was learnt only from then on.
  bool replies_later = false;
};

class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool open(const OpenOptions& options = {});
  void close();
  bool is_open() const { return open_; }
  const std::string& error() const { return error_; }
  // The terminal went away (its input ended); SIGHUP has been raised.
  bool hung_up() const { return hung_up_; }

  TermSize size() const { return size_; }
  bool kitty() const { return kitty_; }
  AmbiguousWidth ambiguous_width() const { return ambiguous_; }
  // For a terminal whose width table the probe could not see (or tests of the renderer).
  void set_ambiguous_width(AmbiguousWidth w) { ambiguous_ = w; renderer_.set_ambiguous_width(w); }

  void render(const Frame& frame);
  // The next render() must send the whole frame even if it did not change (after open, resume, a
  // size change, a continue after a stop).
  bool repaint_pending() const;
  bool read_key(TermKey& key, int timeout_ms);
  HeldModifiers held_modifiers();
  void bell();

  bool suspend();
  bool resume();
  // While suspended: writes the prompt (UTF-8) on the normal screen under the program's output
  // and waits for one key in raw mode, then gives the settings found at open back. False when
  // not suspended or the terminal went away.
  bool wait_key_while_suspended(std::string_view prompt);

  // Bytes of the last render() (for the byte-count benchmark and tests).
  size_t last_render_bytes() const { return last_render_bytes_; }

 private:
  bool write_all(const std::string& bytes);
  // Autowrap off, focus reports, Alt as ESC, the kitty push or modifyOtherKeys; `before` goes
  // out first in the same write.
  void enter_modes(std::string before = {}, std::string* out = nullptr);
  void set_restore_sequence();
  // Sends `before` and the questions in one write.
  void ask_terminal(const std::string& before);
  // Takes the replies (until the DA1 reply or the deadline) and gives what clears the probe's
  // traces.
  std::string take_replies();
  // Replies still to be taken: they are, and the modes follow; `out` (when given) gets the
  // bytes to send before its own instead of a write of their own.
  void finish_probe(std::string* out = nullptr);
  void give_back();       // the restore sequence and the settings found at open
  void repaint();         // the size read again and the last frame sent whole
  void update_size();
  void handle_signals_seen();

  bool open_ = false;
  bool suspended_ = false;
  std::string error_;
  int in_fd_ = 0;
  int out_fd_ = 1;
  termios saved_{};
  termios raw_{};
  TermSize size_;
  bool kitty_ = false;
  bool modify_other_keys_ = false;  // asked for (and popped by the restore sequence)
  bool linux_console_ = false;
  AmbiguousWidth ambiguous_ = AmbiguousWidth::Unknown;
  InputDecoder decoder_;
  Renderer renderer_;
  Frame last_;           // the last frame given to render(), repainted by resume()
  bool have_last_ = false;
  bool pending_resize_ = false;
  bool partial_timing_ = false;  // a sequence's start is waiting for its rest
  int64_t partial_deadline_ns_ = 0;  // steady clock (<chrono> cannot be included here)
  bool probe_pending_ = false;       // questions sent, replies not taken yet
  int64_t probe_deadline_ns_ = 0;    // steady clock
  bool hung_up_ = false;
  size_t last_render_bytes_ = 0;
};

// The process-wide terminal of the program.
Terminal& terminal();

// Runs first in the handler of every signal that ends the process, before the terminal is
// given back (the unfinished files of a copy are removed there). Async-signal-safe code only.
void set_fatal_signal_cleanup(void (*cleanup)());

}  // namespace qv::term
