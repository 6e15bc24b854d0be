// The pieces the end-to-end tests of the programs share: a temporary directory that goes with the
// test, keys, UTF-8 texts, starting a program and waiting for its screen, waiting for an answer,
// and the end through the exit prompt. Header only, for the tests linking qv_pty_testing and
// GoogleTest.
//
//   TempDir tmp("qvexample");                       // removed with all it holds at the end
//   PtyScreen pty(options);
//   ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "NOTE.TXT", WAIT_MS));
//   key(pty, TermKey::Kind::F, 3);
//   quit_with_esc_y(pty, WAIT_MS);
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/pty_screen.h"

namespace qv::term::testing {

using qv::term::TermKey;

// UTF-8 text in a source compiled for Shift-JIS literals.
inline std::string utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// A new directory below the system's temporary directory ("<prefix>XXXXXX"), removed with
// everything in it when the object goes. A directory that cannot be made throws, which fails the
// test whose fixture holds it before anything is written.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", tmpl, std::error_code(errno, std::generic_category()));
    }
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A program of a parameterised test; ctest lists the parameter by its name, not by its bytes.
struct Program {
  const char* name;
  const char* path;
  friend void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
};

// One key without text (a function key, a cursor key, ESC...).
inline void key(PtyScreen& pty, TermKey::Kind kind, int fn = 0, uint8_t mods = 0) {
  TermKey k;
  k.kind = kind;
  k.fn = fn;
  k.mods = mods;
  pty.send_key(k);
}

// A modifier key alone, as a kitty terminal reports it: `code` the key's number (57441 left
// Shift, 57442 left Ctrl, 57443 left Alt), `mod` its bit, `held` the modifiers held after it.
inline TermKey modifier_event(uint32_t code, uint8_t mod, uint8_t held, bool press) {
  TermKey k;
  k.kind = TermKey::Kind::Modifier;
  k.fn = mod;
  k.ch = code;
  k.mods = held;
  k.event = press ? EVENT_PRESS : EVENT_RELEASE;
  return k;
}

// Starts the program (with `env` added to the options' environment) and waits until `text`
// shows (anywhere, or on `row` when row >= 0).
inline ::testing::AssertionResult start_and_wait(PtyScreen& pty, const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& env, std::string_view text,
                                                 int timeout_ms, int row = -1) {
  if (!pty.start(argv, env)) return ::testing::AssertionFailure() << "cannot start " << argv.front();
  if (!pty.wait_for_text(text, timeout_ms, row)) {
    return ::testing::AssertionFailure() << "no \"" << text << "\" on the screen\n" << pty.dump();
  }
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult start_and_wait(PtyScreen& pty, const std::vector<std::string>& argv,
                                                 std::string_view text, int timeout_ms, int row = -1) {
  return start_and_wait(pty, argv, {}, text, timeout_ms, row);
}

// Waits until the program has answered what was sent when `sent_at` bytes had come from it: some
// output (at most `answer_ms`: a key may change nothing on the screen), then `quiet_ms` without.
inline bool wait_answered(PtyScreen& pty, size_t sent_at, int answer_ms, int quiet_ms, int timeout_ms) {
  for (int waited = 0; pty.bytes_received() == sent_at && waited < answer_ms; waited += 10) pty.pump(10);
  return pty.wait_quiet(quiet_ms, timeout_ms);
}

// Sends bytes and waits until the program has answered them (see wait_answered).
inline bool send_and_settle(PtyScreen& pty, std::string_view bytes, int answer_ms, int quiet_ms,
                            int timeout_ms) {
  const size_t before = pty.bytes_received();
  pty.send(bytes);
  return wait_answered(pty, before, answer_ms, quiet_ms, timeout_ms);
}

// The name of the entry under the cursor, as the details line shows it ("" when none).
inline std::string current_name(const PtyScreen& pty) {
  const std::string row = pty.row_text(4);
  const size_t at = row.find("Info ");
  if (at == std::string::npos) return "";
  const size_t end = row.find(' ', at + 5);
  return row.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// The first row from `first` up to `end` (exclusive; -1: the last row) that holds `text`; -1
// when none does.
inline int row_of(const PtyScreen& pty, const std::string& text, int first = 0, int end = -1) {
  if (end < 0) end = pty.rows();
  for (int r = first; r < end; ++r) {
    if (pty.row_text(r).find(text) != std::string::npos) return r;
  }
  return -1;
}

// ESC, then `answer` once the exit prompt is up (the DOS/V keyboard drops keys typed ahead of a
// read, as the machine does).
inline void answer_exit_prompt(PtyScreen& pty, std::string_view answer, int timeout_ms) {
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"QV を終了しますか"), timeout_ms)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, timeout_ms));
  pty.send(answer);
}

// The end through ESC and `yes` ("y" or "Y"): the program exits with 0.
inline void quit_with_esc_y(PtyScreen& pty, int timeout_ms, std::string_view yes = "y") {
  ASSERT_NO_FATAL_FAILURE(answer_exit_prompt(pty, yes, timeout_ms));
  EXPECT_EQ(pty.wait_exit(timeout_ms), 0) << pty.dump();
}

}  // namespace qv::term::testing
