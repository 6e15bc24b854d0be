#include "platform/text/codec.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text/sjis.h"

namespace qv::text {
namespace {

#include "cp932_table.inc"

// One iconv descriptor per direction for the whole run; iconv descriptors are reset
// before every conversion so a failed call leaves no shift state behind.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of s; on an unconvertible or malformed input either fails (lossy false)
  // or writes `replacement` and skips the input character: one byte, or a whole double-byte
  // character when the input is CP932 (a lone trail byte would otherwise come out as ASCII).
  std::optional<std::string> run(std::string_view s, bool lossy, std::string_view replacement,
                                 bool cp932_input = false) {
    if (!ok()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(s.size() * 2 + 8);
    char* in = const_cast<char*>(s.data());
    size_t in_left = s.size();
    char buf[512];
    while (in_left > 0) {
      char* o = buf;
      size_t o_left = sizeof buf;
      size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
      out.append(buf, static_cast<size_t>(o - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        if (!lossy) return std::nullopt;
        out.append(replacement);
        size_t skip = 1;
        if (cp932_input && in_left > 1 && sjis::is_lead(static_cast<uint8_t>(*in))) skip = 2;
        in += skip;
        in_left -= skip;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* o = buf;
    size_t o_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& to_utf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}
Converter& from_utf8() {
  static Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t before = i;
    uint32_t cp = decode_utf8(s, i);
    if (cp == 0xFFFD && i == before + 1) return false;
  }
  return true;
}

namespace {
// ASCII is the same bytes in CP932 and UTF-8: such text (most names and paths) needs no
// converter, and so none is opened for it.
bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  return to_utf8().run(s, false, "");
}
std::optional<std::string> utf8_to_cp932(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  return from_utf8().run(s, false, "");
}

// From the table generated at build time from the same converter: the screen shows text
// without opening a converter (and loading its module) at all.
uint32_t cp932_to_ucs(uint16_t code) {
  if (code <= 0xFF) return CP932_SINGLE[code];
  const unsigned lead = code >> 8;
  if (lead < 0x81 || lead > 0xFC) return 0;
  return CP932_DOUBLE[lead - 0x81][code & 0xFF];
}

uint16_t ucs_to_cp932(uint32_t cp) {
  std::string u;
  append_utf8(u, cp);
  auto s = utf8_to_cp932(u);
  if (!s || s->empty() || s->size() > 2) return 0;
  if (s->size() == 1) return static_cast<uint8_t>((*s)[0]);
  return static_cast<uint16_t>(static_cast<uint8_t>((*s)[0]) << 8 | static_cast<uint8_t>((*s)[1]));
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t decode_utf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  size_t n;
  uint32_t cp;
  uint32_t min;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n;
  return cp;
}

namespace {

constexpr uint16_t UNKNOWN = 0xFFFF;  // not asked of iconv yet

struct Cp932Tables {
  std::vector<uint32_t> to_ucs = std::vector<uint32_t>(0x10000, 0);   // CP932 code -> code point
  std::vector<uint16_t> from_ucs = std::vector<uint16_t>(0x10000, 0); // BMP code point -> CP932
};

// Every single-byte and double-byte candidate, each followed by a line feed, decoded in one pass;
// a code that does not decode comes out as 0x01 and stays 0.
Cp932Tables build_cp932_tables() {
  Cp932Tables t;
  std::vector<uint16_t> codes;
  std::string in;
  auto add = [&](uint16_t code) {
    codes.push_back(code);
    if (code > 0xFF) in += static_cast<char>(code >> 8);
    in += static_cast<char>(code & 0xFF);
    in += '\n';
  };
  for (unsigned b = 0x20; b < 0x100; ++b) {
    if (b != 0x7F && !sjis::is_lead(static_cast<uint8_t>(b))) add(static_cast<uint16_t>(b));
  }
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!sjis::is_lead(static_cast<uint8_t>(lead))) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) add(static_cast<uint16_t>(lead << 8 | trail));
    }
  }
  auto out = to_utf8().run(in, true, "\x01", true);
  if (!out) return t;
  size_t pos = 0;
  for (uint16_t code : codes) {
    size_t end = out->find('\n', pos);
    if (end == std::string::npos) break;
    std::string_view piece(out->data() + pos, end - pos);
    pos = end + 1;
    if (piece.empty() || piece == "\x01") continue;
    size_t i = 0;
    uint32_t cp = decode_utf8(piece, i);
    if (i == piece.size() && cp != 0xFFFD) t.to_ucs[code] = cp;
  }
  // The other way: a character that decodes from exactly one code encodes to it; where CP932
  // spells a character twice, iconv chooses. Every other character (most of them have no CP932
  // form; a few, such as U+00A2, iconv maps one way only) is asked of iconv when first met.
  std::vector<uint8_t> seen(0x10000, 0);
  for (uint32_t code = 0x80; code < 0x10000; ++code) {
    const uint32_t cp = t.to_ucs[code];
    if (cp != 0 && cp < 0x10000 && seen[cp] < 2) ++seen[cp];
  }
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) t.from_ucs[cp] = UNKNOWN;
  for (uint32_t code = 0x80; code < 0x10000; ++code) {
    const uint32_t cp = t.to_ucs[code];
    if (cp != 0 && cp < 0x10000 && seen[cp] == 1) t.from_ucs[cp] = static_cast<uint16_t>(code);
  }
  for (uint32_t b = 0; b < 0x20; ++b) t.to_ucs[b] = b, t.from_ucs[b] = static_cast<uint16_t>(b);
  t.to_ucs[0x7F] = 0x7F;
  t.from_ucs[0x7F] = 0x7F;
  return t;
}

Cp932Tables& cp932_tables() {
  static Cp932Tables tables = build_cp932_tables();
  return tables;
}

}  // namespace

uint16_t ucs_to_cp932_fast(uint32_t cp) {
  if (cp < 0x80) return static_cast<uint16_t>(cp);
  if (cp >= 0x10000) return 0;
  uint16_t& code = cp932_tables().from_ucs[cp];
  if (code == UNKNOWN) code = (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : ucs_to_cp932(cp);
  return code;
}

uint32_t cp932_to_ucs_fast(uint16_t code) {
  if (code < 0x80) return code;
  return cp932_tables().to_ucs[code];
}

bool is_cp932_char(uint16_t code) { return code < 0x80 || cp932_tables().to_ucs[code] != 0; }

uint16_t eucjp_to_cp932(uint8_t b1, uint8_t b2) {
  if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE) return 0;
  const unsigned j1 = b1 - 0x80u, j2 = b2 - 0x80u;  // JIS row and cell bytes, 0x21..0x7E
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70u : 0xB0u);
  const unsigned s2 = (j1 & 1) ? j2 + (j2 < 0x60 ? 0x1Fu : 0x20u) : j2 + 0x7Eu;
  const auto code = static_cast<uint16_t>(s1 << 8 | s2);
  return is_cp932_char(code) ? code : 0;
}

uint16_t eucjp0212_to_cp932(uint8_t b2, uint8_t b3) {
  if (b2 < 0xA1 || b2 > 0xFE || b3 < 0xA1 || b3 > 0xFE) return 0;
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(94 * 94, 0);
    // eucJP-ms adds the IBM extensions to JIS X 0212 (the same characters CP932 holds at
    // 0xFA40..); plain EUC-JP where the C library lacks it.
    Converter to_ucs("UTF-32LE", "EUC-JP-MS");
    Converter fallback("UTF-32LE", "EUC-JP");
    Converter& c = to_ucs.ok() ? to_ucs : fallback;
    for (unsigned r = 0; r < 94; ++r) {
      for (unsigned k = 0; k < 94; ++k) {
        const char in[3] = {'\x8F', static_cast<char>(0xA1 + r), static_cast<char>(0xA1 + k)};
        const auto out = c.run(std::string_view(in, 3), false, "");
        if (!out || out->size() != 4) continue;
        uint32_t cp = 0;
        for (int b = 3; b >= 0; --b) cp = cp << 8 | static_cast<uint8_t>((*out)[static_cast<size_t>(b)]);
        // Private-use characters (the user-defined rows) are no character to show.
        if (cp < 0x80 || (cp >= 0xE000 && cp <= 0xF8FF)) continue;
        const uint16_t code = ucs_to_cp932_fast(cp);
        if (code >= 0x100 || (code >= 0xA1 && code <= 0xDF)) t[r * 94 + k] = code;
      }
    }
    return t;
  }();
  return table[(b2 - 0xA1u) * 94 + (b3 - 0xA1u)];
}

namespace {

// CP932 text as UTF-8 through the table generated at build time: no converter is opened, so a
// message still comes out whole when the C library has no memory left to open one. '?' for a
// byte that is no character.
std::string cp932_to_utf8_static(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3 / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint16_t ucs = CP932_SINGLE[c];
    if (sjis::is_lead(c) && i + 1 < s.size()) ucs = CP932_DOUBLE[c - 0x81][static_cast<uint8_t>(s[++i])];
    if (c < 0x80) ucs = c;
    if (ucs == 0 && c != 0) ucs = '?';
    append_utf8(out, ucs);
  }
  return out;
}

}  // namespace

std::string to_locale(std::string_view cp932) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') codeset = "ANSI_X3.4-1968";
  // A UTF-8 locale, and the C or POSIX locale (ASCII, which has no Japanese): UTF-8, as the
  // screen is written, instead of question marks.
  if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0 ||
      strcasecmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "ASCII") == 0 ||
      strcasecmp(codeset, "US-ASCII") == 0)
    return cp932_to_utf8_static(cp932);
  if (strcasecmp(codeset, "CP932") == 0 || strcasecmp(codeset, "SHIFT_JIS") == 0 ||
      strcasecmp(codeset, "SJIS") == 0 || strcasecmp(codeset, "WINDOWS-31J") == 0)
    return std::string(cp932);
  Converter c(codeset, "CP932");
  if (!c.ok()) return std::string(cp932);
  return c.run(cp932, true, "?", true).value_or(std::string(cp932));
}

bool user_language_japanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

}  // namespace qv::text
