// Any bytes from the terminal: the decoder must never overflow, read out of bounds or hang, must
// give up nothing it holds once the wait runs out, and must decode the same keys however the
// bytes are split between reads (the first input byte chooses the split points).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/term/input_decoder.h"

namespace {

using qv::term::InputDecoder;
using qv::term::TermKey;

std::vector<TermKey> drain(InputDecoder& d) {
  std::vector<TermKey> out;
  TermKey k;
  while (d.next(k)) {
    if (k.kind == TermKey::Kind::Char && (k.ch > 0x10FFFF || (k.ch >= 0xD800 && k.ch <= 0xDFFF)))
      std::abort();
    out.push_back(k);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned step = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  InputDecoder whole;
  whole.expect_cursor_report(data[0] & 0x80);
  whole.feed(bytes);
  std::vector<TermKey> a = drain(whole);
  whole.expire();
  if (whole.has_partial()) std::abort();
  std::vector<TermKey> tail = drain(whole);
  a.insert(a.end(), tail.begin(), tail.end());
  if (a.size() > 2 * bytes.size() + 1) std::abort();

  InputDecoder split;
  split.expect_cursor_report(data[0] & 0x80);
  std::vector<TermKey> b;
  for (size_t i = 0; i < bytes.size(); i += step) {
    split.feed(bytes.substr(i, step));
    std::vector<TermKey> got = drain(split);
    b.insert(b.end(), got.begin(), got.end());
  }
  split.expire();
  std::vector<TermKey> rest = drain(split);
  b.insert(b.end(), rest.begin(), rest.end());
  if (a != b) std::abort();
  return 0;
}
