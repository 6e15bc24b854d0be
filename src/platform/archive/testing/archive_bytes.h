// Archives built byte by byte, for the formats and names no Debian tool writes: ZIP members
// stored with CP932 names and no UTF-8 flag (as Japanese systems write them), LZH level-0
// archives, and tar files with hostile members (climbing names, absolute names, links).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qv::archive::testing {

struct Member {
  std::string name;          // stored bytes
  std::string data;          // contents (a link's target for a symbolic link)
  char kind = '0';           // '0' file, '5' directory, '2' symbolic link, '1' hard link
  uint32_t mode = 0644;
  int64_t mtime = 1577836800;  // 2020-01-01
  uint32_t claimed = 0;        // ZIP: the uncompressed size the headers claim (0: the real one)
};

inline uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

inline uint16_t crc16(const std::string& s) {
  uint16_t c = 0;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c >> 1) ^ ((c & 1) ? 0xA001 : 0));
  }
  return c;
}

inline void le16(std::string& o, uint32_t v) {
  o.push_back(static_cast<char>(v & 0xFF));
  o.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void le32(std::string& o, uint32_t v) {
  le16(o, v & 0xFFFF);
  le16(o, v >> 16);
}

// A ZIP file of stored members; `utf8` sets the UTF-8 flag on every name. Symbolic links carry
// Unix modes (made by Unix), as Info-ZIP stores them.
inline std::string zip(const std::vector<Member>& members, bool utf8 = false) {
  std::string out, cd;
  const uint16_t flags = utf8 ? 0x0800 : 0;
  const uint32_t dos_time = 0, dos_date = (40u << 9) | (1u << 5) | 1u;  // 2020-01-01
  for (const Member& m : members) {
    std::string name = m.name;
    if (m.kind == '5' && (name.empty() || name.back() != '/')) name.push_back('/');
    const std::string& data = m.kind == '5' ? std::string() : m.data;
    const uint32_t crc = crc32(data);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    le32(out, 0x04034b50); le16(out, 20); le16(out, flags); le16(out, 0);
    le16(out, dos_time); le16(out, dos_date); le32(out, crc);
    const uint32_t usize = m.claimed ? m.claimed : static_cast<uint32_t>(data.size());
    le32(out, static_cast<uint32_t>(data.size())); le32(out, usize);
    le16(out, static_cast<uint32_t>(name.size())); le16(out, 0);
    out += name;
    out += data;
    uint32_t unix_mode = (m.kind == '5' ? 0040000u : m.kind == '2' ? 0120000u : 0100000u) | m.mode;
    le32(cd, 0x02014b50); le16(cd, (3u << 8) | 20); le16(cd, 20); le16(cd, flags); le16(cd, 0);
    le16(cd, dos_time); le16(cd, dos_date); le32(cd, crc);
    le32(cd, static_cast<uint32_t>(data.size())); le32(cd, usize);
    le16(cd, static_cast<uint32_t>(name.size())); le16(cd, 0); le16(cd, 0); le16(cd, 0);
    le16(cd, 0); le32(cd, (unix_mode << 16) | (m.kind == '5' ? 0x10u : 0u)); le32(cd, offset);
    cd += name;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += cd;
  le32(out, 0x06054b50); le16(out, 0); le16(out, 0);
  le16(out, static_cast<uint32_t>(members.size())); le16(out, static_cast<uint32_t>(members.size()));
  le32(out, static_cast<uint32_t>(cd.size())); le32(out, cd_offset); le16(out, 0);
  return out;
}

// An LZH archive of level-0 headers, stored (-lh0-); names as stored ('\' between directories).
inline std::string lzh(const std::vector<Member>& members) {
  std::string out;
  for (const Member& m : members) {
    std::string body = "-lh0-";
    le32(body, static_cast<uint32_t>(m.data.size()));
    le32(body, static_cast<uint32_t>(m.data.size()));
    le16(body, 0);                                   // time
    le16(body, (40u << 9) | (1u << 5) | 1u);         // date 2020-01-01
    body.push_back(0x20);                            // attribute
    body.push_back(0);                               // level 0
    body.push_back(static_cast<char>(m.name.size()));
    body += m.name;
    le16(body, crc16(m.data));
    uint8_t sum = 0;
    for (unsigned char b : body) sum = static_cast<uint8_t>(sum + b);
    out.push_back(static_cast<char>(body.size()));
    out.push_back(static_cast<char>(sum));
    out += body;
    out += m.data;
  }
  out.push_back('\0');
  return out;
}

// A ustar archive; a symbolic or hard link's target is its `data`.
inline std::string tar(const std::vector<Member>& members) {
  std::string out;
  // Octal digits filling the field but its last byte (NUL).
  auto octal = [](char* field, size_t width, uint64_t v) {
    for (size_t i = width - 1; i-- > 0; v >>= 3) field[i] = static_cast<char>('0' + (v & 7));
  };
  for (const Member& m : members) {
    char h[512] = {};
    std::strncpy(h, m.name.c_str(), 100);
    octal(h + 100, 8, m.mode);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    const bool has_data = m.kind == '0';
    octal(h + 124, 12, has_data ? m.data.size() : 0);
    octal(h + 136, 12, static_cast<uint64_t>(m.mtime));
    h[156] = m.kind;
    if (m.kind == '1' || m.kind == '2') std::strncpy(h + 157, m.data.c_str(), 100);
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char b : h) sum += b;
    octal(h + 148, 7, sum);
    out.append(h, sizeof h);
    if (has_data) {
      out += m.data;
      out.append((512 - m.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace qv::archive::testing
