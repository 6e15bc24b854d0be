// Any bytes as a file in the viewer: every display line must be whole Shift-JIS that fits the
// screen width, the file must be read to its end in a bounded number of lines, and a line
// decoded again from the index must be the line that was found when the file was read.
//
// Input: the screen width, the tab size and the encoding (0: decided from the file, 1 Shift-JIS,
// 2 UTF-8, 3 EUC-JP, 4 binary) in the first three bytes, then the file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/sjis.h"
#include "viewer/display_lines.h"
#include "viewer/line_index.h"

namespace {

using namespace qv::viewer;

void check_line(const std::string& line, int width) {
  if (line.size() > static_cast<size_t>(width)) std::abort();
  for (size_t i = 0; i < line.size(); ++i) {
    if (!qv::sjis::is_lead(static_cast<uint8_t>(line[i]))) continue;
    if (i + 1 >= line.size() || !qv::sjis::is_trail(static_cast<uint8_t>(line[i + 1]))) std::abort();
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  DecodeRules rules;
  rules.width = 2 + data[0] % 119;
  rules.tab_size = data[1] % 17;
  const int encoding = data[2] % 5;
  const std::string file(reinterpret_cast<const char*>(data + 3), size - 3);

  detect_encoding(file, true);
  detect_encoding(file.substr(0, file.size() / 2), false);

  MemorySource source(file);
  LineDecoder decoder(source, rules);
  decoder.examine_start();
  if (encoding != 0) decoder.set_encoding(static_cast<TextEncoding>(encoding));

  // Every source byte ends up on some line; a tab owes at most tab_size spaces, and a line that
  // holds nothing else still moves on.
  const int tab = rules.tab_size ? rules.tab_size : 8;
  const int64_t bound = static_cast<int64_t>(file.size() + 1) * (tab + 2) + 2;
  LineIndex index(source, decoder);
  while (index.more()) {
    index.read_more();
    if (index.count() > bound) std::abort();
  }

  std::vector<std::string> all;
  index.fetch(0, index.count(), all);
  if (static_cast<int64_t>(all.size()) != index.count()) std::abort();
  for (const std::string& line : all) check_line(line, rules.width);

  // Lines decoded again from their checkpoints.
  std::vector<std::string> one;
  for (int64_t k = index.count() - 1, step = 1; k >= 0; k -= step, step = step * 2 + 1) {
    index.fetch(k, 1, one);
    if (one.size() != 1 || one[0] != all[static_cast<size_t>(k)]) std::abort();
  }
  return 0;
}
