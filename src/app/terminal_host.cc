#include "app/terminal_host.h"

#include <algorithm>
#include <string>

#include "app/edition.h"
#include "console/host.h"
#include "platform/dos/new_file.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::app {

TerminalHost::~TerminalHost() {
  if (taken_) give_back();
}

void TerminalHost::present() {
  if (!terminal_.is_open()) return;
  // Video memory unchanged and nothing to repaint: no frame is built.
  if (!fill_frame_if_changed(frame_, snapshot_) && !terminal_.repaint_pending()) return;
  const term::TermSize size = terminal_.size();
  if (size.cols >= frame_.cols && size.rows >= frame_.rows) {
    terminal_.render(frame_);
    return;
  }
  // A window smaller than the screen shows a notice until it is large enough again, in the
  // user's language.
  notice_.resize(size.cols, size.rows);
  auto line = [&](int row, const std::string& cp932) {
    if (row < 0 || row >= size.rows) return;
    const int width = static_cast<int>(cp932.size());  // a double-byte character takes two cells
    int col = std::max(0, (size.cols - width) / 2);
    for (size_t i = 0; i < cp932.size() && col < size.cols; ++i) {
      const auto b = static_cast<uint8_t>(cp932[i]);
      if (sjis::is_lead(b) && i + 1 < cp932.size()) {
        if (col + 1 >= size.cols) break;
        term::Cell& left = notice_.at(col, row);
        left.ch = text::cp932_to_ucs(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(cp932[++i])));
        left.width = 2;
        notice_.at(col + 1, row).ch = 0;
        col += 2;
      } else {
        notice_.at(col++, row).ch = b < 0x80 ? b : text::cp932_to_ucs(b);
      }
    }
  };
  const std::string need = std::to_string(frame_.cols) + " x " + std::to_string(frame_.rows);
  const std::string now = std::to_string(size.cols) + " x " + std::to_string(size.rows);
  if (text::user_language_japanese()) {
    line(size.rows / 2 - 1, "QV:ウィンドウが小さすぎます");
    line(size.rows / 2, need + " 以上が必要です (現在 " + now + ")");
  } else {
    line(size.rows / 2 - 1, "QV: the window is too small");
    line(size.rows / 2, need + " needed, " + now + " now");
  }
  terminal_.render(notice_);
}

void TerminalHost::handle(const term::TermKey& key) {
  using Kind = term::TermKey::Kind;
  switch (key.kind) {
    case Kind::Resize:
      // The edition chooses its screen again where the program next looks (the main loop
      // between two commands); the next frame shows it, or the notice of a window too small.
      // Nothing is shown here: the old screen drawn for the new window would be a second frame.
      resized_ = true;
      break;
    case Kind::Modifier:
    case Kind::FocusLost:
    case Kind::FocusGained:
    case Kind::None:
      break;
    default:
      set_held_modifiers(terminal_.held_modifiers());
      feed_key(key);
      break;
  }
  set_held_modifiers(terminal_.held_modifiers());
}

int TerminalHost::wait_input(int timeout_ms) {
  if (!terminal_.is_open()) return -1;
  int handled = 0;
  term::TermKey key;
  // The Linux console tells of a held modifier only when asked: it is asked every 50 ms, and a
  // change ends the wait as an event would. Every other terminal reports what changes.
  const term::HeldModifiers held_before = terminal_.held_modifiers();
  const bool ask = held_before.source == term::HeldSource::LinuxConsole;
  constexpr int ASK_EVERY_MS = 50;
  int left = timeout_ms;
  for (;;) {
    int wait = left;
    if (ask && (wait < 0 || wait > ASK_EVERY_MS)) wait = ASK_EVERY_MS;
    bool got = false;
    while (terminal_.read_key(key, wait)) {
      handle(key);
      ++handled;
      got = true;
      wait = 0;  // then take whatever else has arrived, without waiting
    }
    if (got || !ask || left == 0) break;
    if (!(terminal_.held_modifiers() == held_before)) break;
    if (terminal_.hung_up()) break;
    if (left > 0) left = std::max(0, left - ASK_EVERY_MS);
  }
  // The Linux console reports held modifiers only when asked.
  set_held_modifiers(terminal_.held_modifiers());
  // Input gone for good (a hang-up the parent told us to ignore): the console's key reads then
  // give ESC instead of waiting forever.
  if (handled == 0 && terminal_.hung_up()) return -1;
  return handled;
}

void TerminalHost::bell() {
  if (terminal_.is_open()) terminal_.bell();
}

bool TerminalHost::take(std::string& error) {
  // The terminal's answers are taken at the first frame: the settings and the first directory
  // are read meanwhile.
  term::OpenOptions options;
  options.replies_later = true;
  // A copy ended by a signal takes its unfinished file with it.
  term::set_fatal_signal_cleanup(dos::remove_unfinished_files);
  if (!terminal_.open(options)) {
    error = terminal_.error();
    return false;
  }
  const term::TermSize size = terminal_.size();
  follow_terminal(size.cols, size.rows);
  install_console_host(this);
  taken_ = true;
  return true;
}

void TerminalHost::give_back() {
  if (!taken_) return;
  present();
  install_console_host(nullptr);
  terminal_.close();
  taken_ = false;
}

bool TerminalHost::suspend() { return terminal_.suspend(); }

bool TerminalHost::resume() {
  const bool ok = terminal_.resume();
  present();
  return ok;
}

bool TerminalHost::wait_key_suspended(std::string_view prompt) {
  auto utf8 = text::cp932_to_utf8(prompt);
  return terminal_.wait_key_while_suspended(utf8 ? *utf8 : std::string(prompt));
}

}  // namespace qv::app
