#include "platform/dosv/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace qv::dosv {

namespace {
constexpr size_t MEMORY_BYTES = 0x100000;
constexpr size_t SHADOW_CELLS = SHADOW_BYTES / 2;
constexpr uint16_t BLANK = 0x0720;  // blank in white on black
}  // namespace

Machine& machine() {
  static Machine m;
  return m;
}

void Machine::reset(const MachineConfig& config) {
  config_ = config;
  memory_.reset();
  void* block = mmap(nullptr, MEMORY_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) std::abort();  // the emulated machine cannot run without its memory
  memory_.reset(static_cast<uint8_t*>(block));
  // The text mode that fits the terminal, at most 106 x 45.
  set_text_mode(std::clamp(config.term_cols, 1, 106), std::clamp(config.term_rows, 1, 45));
  cursor_shape_ = config.cursor_shape;
  blink_ = true;
  status_shown_ = std::min<int>(config.status_rows, mode_rows_ - 1) > 0;
  update_calls_ = 0;
  keys_.reset();
  bell_count_ = 0;
}

uint8_t* Machine::far(uint16_t seg, uint16_t off, size_t len) {
  size_t linear = static_cast<size_t>(seg) * 16 + off;
  if (!memory_ || linear > MEMORY_BYTES || len > MEMORY_BYTES - linear) return nullptr;
  return memory_.get() + linear;
}

uint16_t Machine::shadow_word(size_t i) {
  const uint8_t* p = memory_.get() + static_cast<size_t>(SHADOW_SEG) * 16 + i * 2;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Machine::set_shadow_word(size_t i, uint16_t w) {
  uint8_t* p = memory_.get() + static_cast<size_t>(SHADOW_SEG) * 16 + i * 2;
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

bool Machine::follow_window(int term_cols, int term_rows) {
  const int cols = std::clamp(term_cols, 80, 106);
  const int rows = std::clamp(term_rows, 11, 45);
  config_.term_cols = term_cols;
  config_.term_rows = term_rows;
  if (cols == mode_cols_ && rows == mode_rows_) return false;
  set_text_mode(cols, rows);
  return true;
}

void Machine::set_text_mode(int cols, int rows) {
  mode_cols_ = cols;
  mode_rows_ = rows;
  uint8_t status = std::min<int>(config_.status_rows, mode_rows_ - 1);
  memory_[BDA_COLUMNS] = static_cast<uint8_t>(mode_cols_);
  memory_[BDA_COLUMNS + 1] = 0;
  memory_[BDA_LAST_ROW] = static_cast<uint8_t>(mode_rows_ - 1 - status);
  display_.assign(SHADOW_CELLS, BLANK);
  for (size_t i = 0; i < SHADOW_CELLS; ++i) set_shadow_word(i, BLANK);
  cursor_col_ = cursor_row_ = 0;
}

void Machine::key_press(const KeyEntry& key) {
  keys_.press(key);
}

// As on the PC-98 side: held keys, locks, and the per-key modifiers of a terminal without a live
// modifier report (the head of the buffer, or once the key just read).
uint8_t Machine::kb_flags() {
  uint8_t flags = keys_.flags();
  memory_[BDA_KB_FLAGS] = flags;
  return flags;
}

// AH=06h / 07h: AL rows to scroll (0 clears the window), BH fill attribute, CH/CL top-left,
// DH/DL bottom-right. The window is clipped to the buffer; the BIOS shows the result at once.
void Machine::scroll_window(Regs& r, bool up) {
  int cols = mode_cols_;
  int max_row = static_cast<int>(SHADOW_CELLS / static_cast<size_t>(cols)) - 1;
  int r1 = r.ch(), c1 = r.cl(), r2 = std::min<int>(r.dh(), max_row), c2 = std::min<int>(r.dl(), cols - 1);
  if (r1 > r2 || c1 > c2) return;
  int height = r2 - r1 + 1;
  int n = r.al() == 0 || r.al() >= height ? height : r.al();
  uint16_t blank = static_cast<uint16_t>(r.bh() << 8 | ' ');
  auto at = [cols](int row, int col) { return static_cast<size_t>(row * cols + col); };
  if (up) {
    for (int row = r1; row <= r2; ++row) {
      for (int col = c1; col <= c2; ++col) {
        set_shadow_word(at(row, col), row + n <= r2 ? shadow_word(at(row + n, col)) : blank);
      }
    }
  } else {
    for (int row = r2; row >= r1; --row) {
      for (int col = c1; col <= c2; ++col) {
        set_shadow_word(at(row, col), row - n >= r1 ? shadow_word(at(row - n, col)) : blank);
      }
    }
  }
  for (int row = r1; row <= r2; ++row) {
    for (int col = c1; col <= c2; ++col) display_[at(row, col)] = shadow_word(at(row, col));
  }
}

void Machine::int10(Regs& r) {
  switch (r.ah()) {
    case 0x01:
      cursor_shape_ = r.cx;
      break;
    case 0x02:
      cursor_row_ = r.dh();
      cursor_col_ = r.dl();
      break;
    case 0x03:
      r.cx = cursor_shape_;
      r.dx = static_cast<uint16_t>(cursor_row_ << 8 | cursor_col_);
      break;
    case 0x06:
      scroll_window(r, true);
      break;
    case 0x07:
      scroll_window(r, false);
      break;
    case 0x0E:  // teletype output: only the bell is of interest here
      if (r.al() == 0x07) {
        ++bell_count_;
        if (on_bell_) on_bell_();
      }
      break;
    case 0x0F:
      r.ax = static_cast<uint16_t>(mode_cols_ << 8 | 0x03);
      r.bx &= 0x00FF;
      break;
    case 0x10:
      if (r.al() == 0x03) blink_ = r.bl() != 0;
      break;
    case 0x1D:
      if (r.al() == 0x12) {  // status line: report its rows and give them to the program
        r.set_bl(status_shown_ ? config_.status_rows : 0);
        status_shown_ = false;
      } else if (r.al() == 0x00) {
        status_shown_ = r.bl() != 0;
      }
      break;
    case 0xFE:  // address of the shadow buffer
      r.es = SHADOW_SEG;
      r.di = 0;
      break;
    case 0xFF: {  // show CX cells of the shadow buffer starting at ES:DI
      ++update_calls_;
      long linear = static_cast<long>(r.es) * 16 + r.di - static_cast<long>(SHADOW_SEG) * 16;
      if (linear < 0 || linear % 2 != 0) break;
      size_t first = static_cast<size_t>(linear / 2);
      for (size_t i = first; i < first + r.cx && i < SHADOW_CELLS; ++i) display_[i] = shadow_word(i);
      break;
    }
    default:
      break;
  }
}

void Machine::int16(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      if (keys_.empty()) {
        r.ax = 0;
        break;
      }
      r.ax = keys_.take().ax();
      break;
    case 0x01:
      r.zf = keys_.empty();
      if (!keys_.empty()) r.ax = keys_.head().ax();
      break;
    case 0x02:
      r.set_al(kb_flags());
      break;
    default:
      break;
  }
}

void Machine::int21(Regs& r) {
  if (r.ah() == 0x0C) keys_.flush();
}

void Machine::Unmap::operator()(uint8_t* p) const { munmap(p, MEMORY_BYTES); }

}  // namespace qv::dosv
