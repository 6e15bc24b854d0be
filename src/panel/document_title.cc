// Titles of word-processor documents, read from a fixed place in the file.
#include <cstring>
#include <string>
#include <string_view>

#include "panel/panel_format.h"
#include "panel/panel_state.h"
#include "platform/dos/files.h"
#include "platform/text/sjis.h"

namespace qv {

namespace {

// Up to n bytes of a file of the current directory from offset; the number of bytes read, 0 when
// the file cannot be opened.
size_t read_file_part(std::string_view name, uint32_t offset, size_t n, char* out);

// The text before the first NUL.
std::string until_nul(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

bool ext_is(std::string_view ext, std::string_view want) { return sjis::iequal(ext, want); }

// The title is whatever bytes the file holds at that place. A double-byte character that the end
// of the field (or a NUL) cuts in two is dropped: its lead byte alone would join the next text
// written to the screen, the mark in front of the entry, and cover the name.
void drop_cut_character(std::string& title) {
  for (size_t p = 0; p < title.size(); p = sjis::next(title, p)) {
    if (sjis::is_lead(title[p]) && p + 1 == title.size()) {
      title.pop_back();
      return;
    }
  }
}

}  // namespace

// A title longer than the column is cut to L - 5 bytes (a double-byte character that starts
// inside is taken whole) and "..." is appended.
std::string fit_title(std::string_view title, size_t width) {
  if (title.size() <= width) return std::string(title);
  size_t keep = 0;
  while (keep < width - 5) keep = sjis::next(title, keep);
  std::string out(title.substr(0, keep));
  out += "...";
  return out;
}

std::string document_title(std::string_view name) {
  size_t dot = sjis::rfind_char(name, '.');
  if (dot == std::string_view::npos) return {};
  // The dot and at most three characters after it.
  std::string_view ext = name.substr(dot, 4);
  std::string title;
  char buf[256] = {};
  if (ext_is(ext, ".bun")) {
    size_t got = read_file_part(name, 0, 50, buf);
    if (got > 6) title.assign(buf + 6, std::min<size_t>(got, 46) - 6);
    // The field is fixed: bytes 6..45 whatever they hold; a NUL ends the text shown.
    title = until_nul(title.data(), title.size());
  } else if (ext_is(ext, ".jaw") || ext_is(ext, ".jsw") || ext_is(ext, ".jsh") ||
             ext_is(ext, ".jah") || ext_is(ext, ".$aw") || ext_is(ext, ".$sw") ||
             ext_is(ext, ".$sh") || ext_is(ext, ".jxw")) {
    std::string source(name);
    if (ext_is(ext, ".jxw")) source = std::string(name.substr(0, dot)) + ".ctl";
    size_t got = read_file_part(source, 0, 256, buf);
    if (got > 64) title = until_nul(buf + 64, got - 64);
  } else if (ext_is(ext, ".drh")) {
    size_t got = read_file_part(name, 476, 149, buf);
    title = until_nul(buf, got);
  }
  drop_cut_character(title);
  if (title.empty()) return {};
  return fit_title(title, panel_state().switches.wpttlext == 1 ? 53 : 30);
}

namespace {
size_t read_file_part(std::string_view name, uint32_t offset, size_t n, char* out) {
  dos::DosHandle h = -1;
  if (dos::dos_open(name, dos::OPEN_READ, h) != dos::DOS_OK) return 0;
  size_t done = 0;
  uint64_t pos = 0;
  if (offset == 0 || dos::dos_seek(h, offset, 0, pos) == dos::DOS_OK) {
    if (dos::dos_read(h, out, n, done) != dos::DOS_OK) done = 0;
  }
  dos::dos_close(h);
  return done;
}
}  // namespace

}  // namespace qv
