// Build-time generator: the CP932 -> UCS table, read from glibc's iconv, written as C++ source.
// The program's messages are converted with it where iconv itself may be unusable (the C library
// out of memory at start-up), so no table is written by hand.
#include <iconv.h>

#include <cstdio>
#include <cstdint>

namespace {

uint16_t decode(iconv_t cd, const char* in, size_t len) {
  char src[2] = {in[0], len > 1 ? in[1] : '\0'};
  unsigned char out[8] = {};
  char* ip = src;
  char* op = reinterpret_cast<char*>(out);
  size_t il = len, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || sizeof out - ol != 2) return 0;
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  iconv_t cd = iconv_open("UCS-2LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 1;
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  std::fprintf(f, "// Generated from glibc's CP932 converter by gen_cp932_table. Do not edit.\n");
  std::fprintf(f, "const uint16_t CP932_SINGLE[256] = {");
  for (unsigned b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    std::fprintf(f, "%s%u", b == 0 ? "\n" : b % 16 ? "," : ",\n", is_lead(b) ? 0u : decode(cd, &c, 1));
  }
  std::fprintf(f, "};\nconst uint16_t CP932_DOUBLE[124][256] = {");
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    std::fprintf(f, "%s{", lead == 0x81 ? "\n" : ",\n");
    for (unsigned trail = 0; trail < 256; ++trail) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const bool ok = is_lead(lead) && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
      std::fprintf(f, "%s%u", trail == 0 ? "" : ",", ok ? decode(cd, pair, 2) : 0u);
    }
    std::fprintf(f, "}");
  }
  std::fprintf(f, "};\n");
  iconv_close(cd);
  return std::fclose(f) == 0 ? 0 : 1;
}
