// Disk images for tests, made with the Debian tools (mkfs.fat, mtools) and a few lines of our
// own for the headers and the PC-98 partition table, which no Debian tool writes.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::image::testing {

// Runs a shell command; its output is dropped unless the command redirects it itself.
inline int sh(const std::string& cmd) {
  std::string line = "{ " + cmd + "; } 2>/dev/null";
  if (cmd.find('>') == std::string::npos) line += " >/dev/null";
  int st = std::system(line.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// The host files the image tests copy into their images: HELLO.TXT and DATA.BIN (5000 bytes of a
// pattern, five 1024-byte clusters). Returns DATA.BIN's bytes.
inline std::string write_sample_files(const std::string& dir) {
  spit(dir + "/HELLO.TXT", "hello\r\n");
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>((i * 7 + 3) & 0xFF);
  spit(dir + "/DATA.BIN", data);
  return data;
}

inline void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// The 4096-byte header of FDI and HDI files.
inline std::string anex_header(uint32_t type, uint32_t ss, uint32_t s, uint32_t h, uint32_t c) {
  std::string hd(4096, '\0');
  put32(hd, 4, type);
  put32(hd, 8, 4096);
  put32(hd, 12, ss * s * h * c);
  put32(hd, 16, ss);
  put32(hd, 20, s);
  put32(hd, 24, h);
  put32(hd, 28, c);
  return hd;
}

// A PC-98 hard disk (SS 512, H 8, S 17, C 100): the IPL1 sector, the table in sector 1 with one
// FAT16 partition from cylinder 1 (1024-byte logical sectors, labelled PC98HDD). `files` are
// host files copied in with mcopy (names relative to `dir`). Returns the disk's bytes.
constexpr uint64_t PC98_PARTITION_OFFSET = 1ull * 8 * 17 * 512;  // in the disk, bytes
inline std::string pc98_disk(const std::string& dir, const std::string& files) {
  const uint32_t SS = 512, S = 17, H = 8, C = 100;
  std::string body(static_cast<size_t>(SS) * S * H * C, '\0');
  std::memcpy(&body[0], "\xcb\0\0\0IPL1", 8);
  body[510] = 0x55;
  body[511] = static_cast<char>(0xAA);
  std::string e(32, '\0');
  e[0] = static_cast<char>(0xA0);
  e[1] = static_cast<char>(0xA1);
  put16(e, 10, 1);
  put16(e, 14, C - 1);
  std::memcpy(&e[16], "MS-DOS          ", 16);
  body.replace(SS, 32, e);
  const uint64_t kib = (C - 1) * H * S * SS / 1024;
  std::string f = dir + "/pc98.disk";
  spit(f, body);
  sh("mkfs.fat -a -R 1 -S 1024 --offset=" + std::to_string(PC98_PARTITION_OFFSET / 1024) +
     " -F 16 -s 1 -r 512 -g 8/17 -h 136 -M 0xF8 -n PC98HDD --invariant " + f + " " +
     std::to_string(kib));
  if (!files.empty())
    sh("cd " + dir + " && mcopy -i " + f + "@@" + std::to_string(PC98_PARTITION_OFFSET) + " " +
       files + " ::/");
  std::string out = slurp(f);
  std::remove(f.c_str());
  return out;
}

// The same disk as an HDI file; mtools finds the volume at HDI_VOLUME_OFFSET.
constexpr uint64_t HDI_VOLUME_OFFSET = 4096 + PC98_PARTITION_OFFSET;
inline void make_hdi(const std::string& dir, const std::string& path, const std::string& files) {
  spit(path, anex_header(0, 512, 17, 8, 100) + pc98_disk(dir, files));
}

}  // namespace qv::image::testing
