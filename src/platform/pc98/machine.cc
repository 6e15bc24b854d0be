#include "platform/pc98/machine.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace qv::pc98 {

namespace {
constexpr size_t MEMORY_BYTES = 0x100000;
constexpr char EXT30_QUERY[] = "30BIOS_EXIST=";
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
  for (auto& v : vectors_) v = nullptr;
  keys_.reset();
  cursor_col_ = cursor_row_ = 0;
  cursor_shown_ = true;
  fkey_mode_ = config.fkey_mode;
  fkey_line_shown_ = true;
  lines25_ = !config.lines20;
  buzzer_on_ = false;
  bell_count_ = 0;
  pending_output_.clear();
  // Video memory after the machine's own start: blanks, visible white.
  for (uint16_t seg : {TVRAM_CODE_SEG, TVRAM_CODE_SEG_HIRES}) {
    uint8_t* p = far(seg, 0, TVRAM_PLANE_BYTES);
    for (size_t i = 0; i < TVRAM_PLANE_BYTES; i += 2) p[i] = ' ';
  }
  for (uint16_t seg : {TVRAM_ATTR_SEG, TVRAM_ATTR_SEG_HIRES}) {
    uint8_t* p = far(seg, 0, TVRAM_PLANE_BYTES);
    for (size_t i = 0; i < TVRAM_PLANE_BYTES; i += 2) p[i] = 0xE1;
  }
}

uint8_t* Machine::far(uint16_t seg, uint16_t off, size_t len) {
  size_t linear = static_cast<size_t>(seg) * 16 + off;
  if (!memory_ || linear > MEMORY_BYTES || len > MEMORY_BYTES - linear) return nullptr;
  return memory_.get() + linear;
}

uint8_t Machine::in_port(uint16_t port) const {
  if (port == HIRES_PORT) return config_.hires ? 0xFF : 0x00;
  return 0xFF;
}

void Machine::raise(uint8_t n) {
  if (vectors_[n]) vectors_[n]();
}

void Machine::key_press(const KeyEntry& key) {
  keys_.press(key);
}

// The shift byte: the keys held now, the locks, and (for a terminal that reports modifiers only
// with a key) the modifiers of the key at the head of the buffer or, once, of the key just read.
uint8_t Machine::shift_byte() {
  return keys_.flags();
}

void Machine::int18(Regs& r) {
  switch (r.ah()) {
    case 0x00:  // read a key; the caller waits until one is there
      if (keys_.empty()) {
        r.ax = 0;
        break;
      }
      r.ax = keys_.take().ax();
      break;
    case 0x01:  // key buffer state: BH = 1 and AX = the key when one is waiting
      if (keys_.empty()) {
        r.set_bh(0);
      } else {
        r.set_bh(1);
        r.ax = keys_.head().ax();
      }
      break;
    case 0x02:
      r.set_al(shift_byte());
      break;
    case 0x0B: {  // CRT mode; a resident 30-line extension answers the detection text
      uint8_t mode = lines25_ ? 0x00 : 0x01;
      if (config_.ext30) {
        if (r.bx == 0xC0A3 && r.es_di_host &&
            std::strncmp(r.es_di_host, EXT30_QUERY, sizeof EXT30_QUERY - 1) == 0) {
          r.es_di_host[sizeof EXT30_QUERY - 1] = '1';
        }
        if (config_.ext30_rows > 0) mode |= 0x10;
      }
      r.set_al(mode);
      break;
    }
    case 0x11:
      cursor_shown_ = true;
      break;
    case 0x12:
      cursor_shown_ = false;
      break;
    case 0x17:
      buzzer_on_ = true;
      break;
    case 0x18:
      if (buzzer_on_) {
        ++bell_count_;
        if (on_bell_) on_bell_();
      }
      buzzer_on_ = false;
      break;
    case 0xFF:  // 30-line extension: AX=FF03h BL=0 gives the bottom-row index in AL (AH in 20-line)
      if (config_.ext30 && r.al() == 0x03 && r.bl() == 0) {
        int last = (config_.ext30_rows > 0 ? config_.ext30_rows : (lines25_ ? 25 : 20)) - 1;
        if (last > 255) last = 255;
        r.ax = static_cast<uint16_t>(last << 8 | last);
      }
      break;
    default:
      break;
  }
}

void Machine::intdc(Regs& r) {
  switch (r.cl()) {
    case 0x0F:  // CTRL+function-key mode: AX=8000h reads it, any other AX sets it
      if (r.ax == 0x8000) {
        r.ax = fkey_mode_;
      } else {
        fkey_mode_ = r.ax;
      }
      break;
    case 0x10:
      if (r.ah() == 0x03) {
        cursor_col_ = r.dl();
        cursor_row_ = r.dh();
      }
      break;
    default:
      break;
  }
}

// ESC [ > 1 h / l hides / shows the function-key line; ESC [ > 3 h / l selects 20 / 25 lines.
// A sequence split over two writes is completed by the second.
void Machine::console_write(std::string_view bytes) {
  pending_output_.append(bytes);
  size_t i = 0;
  while (i < pending_output_.size()) {
    if (pending_output_[i] != '\x1b') {
      ++i;
      continue;
    }
    std::string_view rest(pending_output_);
    rest.remove_prefix(i);
    if (rest.size() < 5) break;  // wait for the rest of the sequence
    if (rest.substr(0, 3) == "\x1b[>" && (rest[4] == 'h' || rest[4] == 'l')) {
      bool set = rest[4] == 'h';
      if (rest[3] == '1') fkey_line_shown_ = !set;
      if (rest[3] == '3') lines25_ = !set;
      i += 5;
    } else {
      ++i;
    }
  }
  pending_output_.erase(0, i);
}

void Machine::Unmap::operator()(uint8_t* p) const { munmap(p, MEMORY_BYTES); }

}  // namespace qv::pc98
