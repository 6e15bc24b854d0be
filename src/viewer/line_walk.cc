/*
 * Cuts display lines around any position by first finding a place where cutting may begin, then
 * decoding forward with the shared cursor. Going back, source_line_start scans raw bytes for a
 * line end, and starts_before gathers the starts that follow it, one source line after another,
 * until it has enough. The search scans blocks for an anchor taken from the text and leaves the
 * verdict to LineMatcher on decoded lines. cursor_ and scratch_ are reused by these methods, so
 * each seeks before it reads.
 */
#include "viewer/line_walk.h"

#include <algorithm>
#include <cstring>

#include "platform/text/sjis.h"
#include "viewer/search.h"

namespace qv::viewer {

namespace {

constexpr size_t BACK_BLOCK = 16384;
constexpr size_t SEARCH_BLOCK = 1u << 20;

// The full-width letters A to Z and a to z in Shift-JIS. The two cases differ in the trail byte,
// so a byte search cannot find one by the other.
bool full_width_letter(uint8_t lead, uint8_t trail) {
  return lead == 0x82 && ((trail >= 0x60 && trail <= 0x79) || (trail >= 0x81 && trail <= 0x9A));
}

// a-z to A-Z, byte by byte (the compiler makes it a vector loop).
void upper_ascii(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    // The unsigned subtraction wraps for bytes below 'a', so one comparison tests both ends of the
    // range: 'b' (0x62) becomes 0x42, and '[' stays.
    p[i] = static_cast<uint8_t>(c - (static_cast<uint8_t>(c - 'a') < 26 ? 0x20 : 0));
  }
}

}  // namespace

LineWalker::LineWalker(ByteSource& source, LineDecoder& decoder)
    : source_(&source), decoder_(&decoder), cursor_(source, 16384) {}

// -1 stands for no byte read, which keeps it apart from a zero byte.
int LineWalker::byte_at(uint64_t offset) {
  uint8_t b = 0;
  return source_->read_at(offset, &b, 1) == 1 ? b : -1;
}

void LineWalker::lines_from(const LineState& from, size_t n, std::vector<Line>& out) {
  out.clear();
  LineState state = from;
  cursor_.seek(state.offset);
  while (out.size() < n) {
    const LineState start = state;
    const LineEnd end = decoder_->read_line(cursor_, state, scratch_);
    // Eof with an empty line means no line is left; Eof with text is a last line without a line
    // end, which is kept.
    if (end == LineEnd::Eof && scratch_.empty()) return;
    out.push_back({start, scratch_});
    if (end == LineEnd::Eof) return;
  }
}

bool LineWalker::source_line_start(uint64_t end, uint64_t& start) {
  const uint64_t floor = end > MAX_BACK ? end - MAX_BACK : 0;
  std::vector<uint8_t> buf(BACK_BLOCK);
  for (uint64_t hi = end; hi > floor;) {
    const uint64_t lo = std::max(floor, hi > BACK_BLOCK ? hi - BACK_BLOCK : 0);
    const int64_t got = source_->read_at(lo, buf.data(), static_cast<size_t>(hi - lo));
    if (got <= 0) {  // the file shrank: nothing stands there any more
      hi = lo;
      continue;
    }
    const void* nl = memrchr(buf.data(), '\n', static_cast<size_t>(got));
    if (nl != nullptr) {
      start = lo + static_cast<uint64_t>(static_cast<const uint8_t*>(nl) - buf.data()) + 1;
      return true;
    }
    hi = lo;
  }
  start = 0;
  // No line end was found down to `floor`. If that is 0, the source line starts the file;
  // otherwise its start is unknown.
  return floor == 0;
}

bool LineWalker::starts_before(const LineState& before, size_t n, std::vector<LineState>& out) {
  out.clear();
  if (n == 0) return true;
  LineState limit = before;
  uint64_t end = before.offset;
  // A line that starts a source line: the line end before it belongs to the line before.
  if (before.tab_pending == 0 && end > 0 && byte_at(end - 1) == '\n') --end;
  std::vector<LineState> chunk;
  for (;;) {
    uint64_t line_start = 0;
    if (!source_line_start(end, line_start)) return false;
    chunk.clear();
    LineState state{line_start, 0};
    cursor_.seek(line_start);
    bool ended_early = false;
    while (viewer::starts_before(state, limit)) {
      const LineState start = state;
      const LineEnd e = decoder_->read_line(cursor_, state, scratch_);
      if (!(e == LineEnd::Eof && scratch_.empty())) chunk.push_back(start);
      // Keeps a very long source line from piling up starts: with n = 4 the list is cut back to
      // its last 4 whenever it reaches 72.
      if (chunk.size() >= 2 * n + 64) chunk.erase(chunk.begin(), chunk.end() - static_cast<ptrdiff_t>(n));
      if (e == LineEnd::Eof) {
        // The decoder met the end of the text while still before the limit, so the starts gathered
        // from beyond this point do not count.
        ended_early = viewer::starts_before(state, limit);
        break;
      }
    }
    // The text ends in this source line (a Ctrl-Z): the lines found after it are none.
    if (ended_early) out.clear();
    // Only the starts still lacking are taken, from the end of the chunk, and put in front to keep
    // the order: with n = 3 and one found, a chunk of 5 gives its last 2.
    const size_t take = std::min(chunk.size(), n - out.size());
    out.insert(out.begin(), chunk.end() - static_cast<ptrdiff_t>(take), chunk.end());
    if (out.size() >= n || line_start == 0) return true;
    limit = {line_start, 0};
    end = line_start - 1;  // the line end of the source line before
  }
}

std::string LineWalker::anchor_of(std::string_view text, bool case_sensitive, TextEncoding encoding) {
  // In the other encodings the file's double-byte characters have different bytes from the
  // Shift-JIS search text, so only ASCII can serve there.
  const bool as_is = encoding == TextEncoding::ShiftJis || encoding == TextEncoding::Binary;
  size_t best = 0, best_len = 0, run = 0;
  // The extra round at i == text.size() closes a run that reaches the end of the text.
  for (size_t i = 0; i <= text.size();) {
    size_t n = 0;
    if (i < text.size()) {
      const auto b = static_cast<uint8_t>(text[i]);
      if (b > 0x20 && b < 0x7F) {
        n = 1;
      } else if (as_is && sjis::is_lead(b) && i + 1 < text.size() &&
                 sjis::is_trail(static_cast<uint8_t>(text[i + 1])) &&
                 (case_sensitive || !full_width_letter(b, static_cast<uint8_t>(text[i + 1])))) {
        n = 2;
      }
    }
    if (n == 0) {
      // The strict comparison keeps the earlier of two runs of equal length.
      if (i - run > best_len) best = run, best_len = i - run;
      // Steps over a whole character, so that a trail byte in the ASCII range does not start a
      // run.
      i = i < text.size() ? sjis::next(text, i) : i + 1;
      run = i;
      continue;
    }
    i += n;
  }
  return std::string(text.substr(best, best_len));
}

LineWalker::Found LineWalker::search(const LineState& from, std::string_view text, bool case_sensitive,
                                     const std::function<bool()>& stop, LineState& at) {
  LineMatcher match(text, case_sensitive);
  LineState pos = from;  // the lines before pos cannot match
  const std::string anchor = anchor_of(text, case_sensitive, decoder_->encoding());
  if (anchor.empty()) {
    // Nothing of the text reads alike in the file: every line is cut and compared.
    cursor_.seek(pos.offset);
    for (int64_t k = 1;; ++k) {
      // There are no blocks on this path, so `stop` is asked once in 4096 lines.
      if (k % 4096 == 0 && stop()) return Found::Stopped;
      const LineState start = pos;
      const LineEnd e = decoder_->read_line(cursor_, pos, scratch_);
      if (e == LineEnd::Eof && scratch_.empty()) return Found::No;
      if (match(scratch_)) {
        at = start;
        return Found::Yes;
      }
      if (e == LineEnd::Eof) return Found::No;
    }
  }
  std::string needle = anchor;
  const bool fold = !case_sensitive && std::any_of(needle.begin(), needle.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  // The needle is folded by the same byte rule as the block. Folding can also change trail bytes
  // and so bring up false candidates, which `match` then rejects, but a real one is not lost.
  if (fold) upper_ascii(reinterpret_cast<uint8_t*>(needle.data()), needle.size());
  // The block is held only while the search runs.
  std::vector<uint8_t> block(SEARCH_BLOCK);
  uint8_t* data = block.data();
  for (uint64_t scan = pos.offset;;) {
    if (stop()) return Found::Stopped;
    const int64_t got = source_->read_at(scan, data, SEARCH_BLOCK);
    if (got <= 0) return Found::No;
    size_t len = static_cast<size_t>(got);
    bool text_ends = false;
    // A Ctrl-Z cuts the block short, so bytes after it yield no candidates and no further block is
    // read.
    if (decoder_->ctrl_z_ends()) {
      if (const void* z = std::memchr(data, 0x1A, len)) {
        len = static_cast<size_t>(static_cast<const uint8_t*>(z) - data);
        text_ends = true;
      }
    }
    if (fold) upper_ascii(data, len);
    // The overlap between blocks can start before `pos`; bytes already dealt with are skipped.
    size_t i = pos.offset > scan ? static_cast<size_t>(pos.offset - scan) : 0;
    while (i + needle.size() <= len) {
      const void* hit = memmem(data + i, len - i, needle.data(), needle.size());
      if (hit == nullptr) break;
      const size_t h = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
      // The source line that holds the candidate is cut into display lines and compared.
      uint64_t line_start = 0;
      if (const void* nl = memrchr(data, '\n', h)) {
        line_start = scan + static_cast<uint64_t>(static_cast<const uint8_t*>(nl) - data) + 1;
      } else if (scan <= pos.offset || !source_line_start(scan + h, line_start)) {
        line_start = pos.offset;
      }
      // Never goes back before `pos`, whose state may also owe tab spaces.
      LineState state = line_start <= pos.offset ? pos : LineState{line_start, 0};
      cursor_.seek(state.offset);
      LineEnd e;
      do {
        const LineState start = state;
        e = decoder_->read_line(cursor_, state, scratch_);
        if (e == LineEnd::Eof && scratch_.empty()) return Found::No;
        if (match(scratch_)) {
          at = start;
          return Found::Yes;
        }
      } while (e == LineEnd::Full);
      // The loop goes through all the display lines of the source line, since the anchor's hit
      // does not tell which of them holds the text.
      if (e == LineEnd::Eof) return Found::No;
      // The whole source line has been compared without a match, so the scan goes on behind it,
      // even if that is beyond this block.
      pos = state;
      if (pos.offset >= scan + len) break;
      i = static_cast<size_t>(pos.offset - scan);
    }
    if (text_ends || scan + static_cast<uint64_t>(got) >= source_->size()) return Found::No;
    // The next block holds again the bytes a needle cut by this block's end began with.
    scan = std::max(pos.offset, scan + len - (needle.size() - 1));
  }
}

}  // namespace qv::viewer
