// Typed command lines and inserted values through the command interpreter's translation into
// shell text, on a small directory tree with hostile names.
//
// The first byte chooses the case: a line as typed (with the marks of inserted values anywhere in
// it), or one value inserted into "prog VALUE end" (as a file name or as text), where the shell
// text must be exactly three words with nothing the shell would read as syntax outside quotes,
// both as inserted and as the line offered for editing shows it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/shell.h"

namespace {

std::string g_root;

void make_tree() {
  char tmpl[] = "/tmp/qvfuzz.XXXXXX";
  g_root = mkdtemp(tmpl);
  namespace fs = std::filesystem;
  for (const char* d : {"c/SRC", "c/sub dir", "d"}) fs::create_directories(g_root + "/" + d);
  for (const char* f : {"c/readme.txt", "c/a;touch X", "c/$(id)", "c/-I", "c/zz long name.txt",
                        "c/SRC/S1.TXT", "c/it's", "c/PROG.BAT"}) {
    std::ofstream(g_root + "/" + f) << "x";
  }
  std::vector<qv::dos::DriveConfig> map;
  std::string err;
  if (!qv::dos::parse_drive_map("C=" + g_root + "/c;D=" + g_root + "/d", map, err) ||
      qv::dos::dos_install_drives(map) != qv::dos::DOS_OK || qv::dos::dos_chdir("C:\\") != qv::dos::DOS_OK) {
    std::fprintf(stderr, "fuzz tree: %s\n", err.c_str());
    std::abort();
  }
}

// The shell words of a translated line as /bin/sh would split them (quote removal only); aborts
// on anything outside quotes that the shell would read as an operator, an expansion or a glob.
std::vector<std::string> plain_words(const std::string& sh) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < sh.size(); ++i) {
    const char c = sh[i];
    if (c == ' ') {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
      continue;
    }
    if (c == '\'') {
      size_t end = sh.find('\'', i + 1);
      if (end == std::string::npos) std::abort();  // an open quote
      cur += sh.substr(i + 1, end - i - 1);
      i = end;
      in_word = true;
      continue;
    }
    if (c == '\\' && i + 1 < sh.size()) {
      cur.push_back(sh[++i]);
      in_word = true;
      continue;
    }
    if (std::string_view(";&|<>()$`\"*?[\n\t\r#").find(c) != std::string_view::npos) std::abort();
    if (c == '~' && !in_word) std::abort();
    cur.push_back(c);
    in_word = true;
  }
  if (in_word) words.push_back(cur);
  return words;
}

void check_three_words(const std::string& line) {
  std::string sh;
  if (qv::dos::translate_command_line(line, sh) != qv::dos::DOS_OK) return;
  std::vector<std::string> w = plain_words(sh);
  if (w.size() != 3 || w[0] != "prog" || w[2] != "end") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) make_tree();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string sh;
  switch (data[0] % 3) {
    case 0:
      // As typed: anything goes, nothing may break.
      qv::dos::translate_command_line(rest, sh);
      qv::dos::dos_editable_line(rest);
      break;
    default: {
      const std::string line = "prog " + qv::dos::dos_data(rest, data[0] % 3 == 1) + " end";
      check_three_words(line);
      check_three_words(qv::dos::dos_editable_line(line));
      break;
    }
  }
  return 0;
}
