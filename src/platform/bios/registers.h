// The registers of a BIOS call, as both emulated machines take them: the console fills a record,
// calls the interrupt, and reads the results back.
#pragma once

#include <cstdint>

namespace qv::bioscall {

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0, es = 0;
  bool zf = false;  // zero flag on return (DOS/V keyboard BIOS AH=01h/11h: no key waiting)
  // ES:DI when it points into the calling program's own memory (the text of the PC-98 30-line
  // detection), which lies outside the emulated address space.
  char* es_di_host = nullptr;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
};

}  // namespace qv::bioscall
