#include "viewer/viewer.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/program_state.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "extern/runner.h"
#include "panel/panel_state.h"
#include "platform/dos/files.h"
#include "platform/dos/shell.h"
#include "platform/text/sjis.h"
#include "screens/help_window.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "viewer/display_lines.h"
#include "viewer/editor.h"
#include "viewer/line_index.h"
#include "viewer/line_walk.h"
#include "viewer/search.h"

namespace qv {

namespace {

ViewerState g_state;
// The figures of the last closed Viewer, stored by its destructor because the index goes with it.
size_t g_index_bytes = 0;
int64_t g_last_count = 0;

void reset_viewer_state() {
  g_state = ViewerState{};
  g_index_bytes = 0;
  g_last_count = 0;
}
const StateReset reset_this{reset_viewer_state};
const SettingsCopy copy_this{[](const Settings& s) { g_state.pgscroll = s.pgscroll; }};

constexpr int16_t VIEW_LABEL = 19;  // Shift+F9
// Control keys are the letter's code less 0x40: ctrl('F') is 0x46 - 0x40 = 6.
constexpr KeyCode ctrl(char c) { return static_cast<KeyCode>(c - '@'); }

// Milliseconds of a monotonic clock. (<chrono> does not compile with the program's Shift-JIS
// execution character set: it spells "µs" in a literal.)
int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The open file, read through the DOS services at the offsets the index asks for.
class DosFileSource final : public viewer::ByteSource {
 public:
  // Takes the handle over: the destructor closes it. Copies are deleted because a second one would
  // close the same handle again.
  explicit DosFileSource(dos::DosHandle h) : handle_(h) {}
  ~DosFileSource() override { dos::dos_close(handle_); }
  DosFileSource(const DosFileSource&) = delete;
  DosFileSource& operator=(const DosFileSource&) = delete;

  int64_t read_at(uint64_t offset, void* buf, size_t n) override {
    uint64_t pos = 0;
    if (dos::dos_seek(handle_, static_cast<int64_t>(offset), 0, pos) != dos::DOS_OK) return -1;
    size_t done = 0;
    if (dos::dos_read(handle_, buf, n, done) != dos::DOS_OK) return -1;
    return static_cast<int64_t>(done);
  }
  uint64_t size() override {
    uint64_t len = 0;
    return dos::dos_file_length(handle_, len) == dos::DOS_OK ? len : 0;
  }

 private:
  dos::DosHandle handle_;
};

int digits(int64_t n) {
  int d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

class Viewer {
 public:
  Viewer(std::string_view name, dos::DosHandle handle)
      : name_(name), source_(std::make_unique<DosFileSource>(handle)) {
    const TextScreen& s = text_screen();
    R_ = s.last_row;
    C_ = s.last_col;
    ViewerState& vs = g_state;
    // Row 0 is the title, row 1 takes messages, and text fills rows 2 to R_ - 2: with R_ = 24 that
    // is 21 rows.
    vs.page_rows = static_cast<int16_t>(R_ - 3);
    vs.tab_size = settings().tabsize > 0 ? settings().tabsize : 8;
    // Comes last: it uses C_ and tab_size for decoding and page_rows for max_top.
    open_index();
  }

  // Runs before the members are destroyed, so the index can still be asked for its size and count.
  // The shared counts are cleared because they describe a file that is about to be closed.
  ~Viewer() {
    g_index_bytes = index_ ? index_->memory_bytes() : 0;
    g_last_count = index_ ? index_->count() : 0;
    ViewerState& vs = g_state;
    vs.more_to_read = 0;
    vs.line_count = vs.top = vs.max_top = 0;
  }

  void run();

 private:
  using Line = viewer::LineWalker::Line;

  ViewerState& vs() { return g_state; }
  int64_t count() const { return index_->count(); }
  int64_t max_top() const { return std::max<int64_t>(0, count() - g_state.page_rows); }
  size_t rows() const { return static_cast<size_t>(g_state.page_rows); }

  void open_index() {
    decoder_ = std::make_unique<viewer::LineDecoder>(
        *source_, viewer::DecodeRules{C_ + 1, g_state.tab_size});
    decoder_->examine_start();
    index_ = std::make_unique<viewer::LineIndex>(*source_, *decoder_);
    walker_ = std::make_unique<viewer::LineWalker>(*source_, *decoder_);
    for (int i = 0; i < 50 && index_->more(); ++i) index_->read_more();
    top_ = {};
    top_index_ = 0;
    sync();
  }

  // The window's width changed: the display lines are cut again for the new width and counted
  // again, and the view keeps its top line (the display line that now holds the first byte of
  // the old top). The encoding found so far holds on.
  void change_width() {
    const viewer::LineState old = top_;
    auto decoder = std::make_unique<viewer::LineDecoder>(*source_, viewer::DecodeRules{C_ + 1, g_state.tab_size});
    decoder->set_encoding(decoder_->encoding());
    walker_.reset();
    index_.reset();
    decoder_ = std::move(decoder);
    index_ = std::make_unique<viewer::LineIndex>(*source_, *decoder_);
    walker_ = std::make_unique<viewer::LineWalker>(*source_, *decoder_);
    for (int i = 0; i < 50 && index_->more(); ++i) index_->read_more();
    viewer::LineState top = old;
    std::vector<viewer::LineState> before;
    // (Where the start of the source line lies too far back the old start is kept: it is the
    // start of a character.)
    if (old != viewer::LineState{} && walker_->starts_before(old, 1, before)) {
      if (before.empty()) {
        top = {};
      } else {
        std::vector<Line> two;
        walker_->lines_from(before.back(), 2, two);
        top = two.size() == 2 && two[1].start == old ? old : before.back();
      }
    }
    top_ = top;
    top_index_ = -1;
    sync();
  }

  // Waits for a key: true when one has come, false when the count has to run again meanwhile
  // (the window changed its width). Without a terminal the key is read at once.
  bool wait_for_key() {
    ConsoleHost* host = console_host();
    while (host && !key_waiting()) {
      if (index_->more()) return false;
      host->present();
      if (host->wait_input(-1) < 0) break;
    }
    return true;
  }

  // The shared state follows the index; the number of the top line is taken from the count as
  // soon as the count reaches it.
  void sync() {
    if (top_index_ < 0) {
      top_index_ = index_->index_of(top_);
      // The count ended before the place shown (a Ctrl-Z earlier in the file, or the file
      // shrank): the view goes to the last page of what the count found.
      if (top_index_ < 0 && !index_->more()) {
        set_top_index(max_top());
        load_page();
        page_moved_ = true;  // drawn by the loop that reads (not under a box)
      }
    }
    ViewerState& s = vs();
    s.line_count = count();
    s.max_top = max_top();
    s.top = top_index_;
    s.more_to_read = index_->more() ? 1 : 0;
  }

  void set_top(const viewer::LineState& state, int64_t index) {
    top_ = state;
    top_index_ = index >= 0 ? index : index_->index_of(state);
    vs().top = top_index_;
  }
  void set_top_index(int64_t i) {
    top_index_ = std::max<int64_t>(0, i);
    top_ = index_->state_of(top_index_);
    vs().top = top_index_;
  }
  bool at_top() const { return top_.offset == 0 && top_.tab_pending == 0; }
  // No line stands a page below the top: the view shows the last page (or a line below its top).
  bool at_end() const { return page_.size() <= rows(); }

  // Reads display lines for a few milliseconds (or to the end).
  void read_slice() {
    const int64_t until = now_ms() + 3;
    int n = 0;
    while (index_->more()) {
      index_->read_more();
      if (++n % 256 == 0 && now_ms() >= until) break;
    }
    sync();
  }

  // The terminal shows the growing count now and then while the file is read.
  void show_progress() {
    const int64_t now = now_ms();
    if (now - last_present_ < 100) return;
    last_present_ = now;
    if (ConsoleHost* host = console_host()) host->present();
  }

  void draw_title() {
    char title[40];
    // The name is padded or cut to 12 bytes, so the title takes 8 + 12 + 1 = 21 columns whatever
    // the name. update_status relies on this when it keeps its fields at column 21 or beyond.
    std::snprintf(title, sizeof title, " FILE : %-12.12s ", name_.c_str());
    put_text_at(0, 0, make_attr(5, ATTR_REVERSE), title);
  }

  // Position and line fields. They grow to the left as the count gets more digits; whatever
  // stood right of the title before (a narrower field, a screen restored from under a box) is
  // cleared each time. The top line's number shows as "?" until the count reaches it.
  void update_status() {
    sync();
    const int w = std::clamp(digits(count()), 4, 19);
    char top[24] = "?";
    if (top_index_ >= 0) std::snprintf(top, sizeof top, "%lld", static_cast<long long>(top_index_ + 1));
    char line[64];
    std::snprintf(line, sizeof line, "Line : %*s/%-*lld", w, top, w, static_cast<long long>(count()));
    const int len = static_cast<int>(std::strlen(line));
    const int status_col = std::max(21, C_ - 1 - len);
    const int position_col = std::max(21, status_col - 9);
    fill_rect(21, 0, C_, 0, ' ', neutral_attr());
    const char* position = at_end() ? "[EOD]" : at_top() ? "[TOP]" : "     ";
    put_text_at(position_col, 0, make_attr(5, 0), position);
    put_text_at(status_col, 0, make_attr(settings().dltitle1), line);
  }

  // One display line from column 0: control bytes as the letter 0x40 above them, reversed.
  void draw_line(int row, std::string_view line) {
    // Never past the right edge (one cell per byte, double-byte characters whole).
    line = line.substr(0, sjis::fit(line, static_cast<size_t>(C_ + 1)));
    const uint16_t attr = neutral_attr();
    size_t run = 0;
    int col = 0;
    auto flush = [&](size_t end) {
      if (end > run) {
        set_attr(attr);
        goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(row));
        put_text(line.substr(run, end - run));
        col += static_cast<int>(end - run);
      }
    };
    for (size_t i = 0; i < line.size();) {
      const auto b = static_cast<uint8_t>(line[i]);
      if (b < 0x20) {
        flush(i);
        set_attr(add_modifiers(attr, ATTR_REVERSE));
        goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(row));
        put_char(static_cast<uint16_t>(b + 0x40));
        ++col;
        run = ++i;
        continue;
      }
      i = sjis::next(line, i);
    }
    flush(line.size());
    set_attr(neutral_attr());
  }

  // The lines from the top: a page and the one below it (which tells whether the view can move
  // on).
  void load_page() { walker_->lines_from(top_, rows() + 1, page_); }

  void draw_page() {
    load_page();
    fill_rect(0, 2, C_, static_cast<int16_t>(R_ - 1), ' ', neutral_attr());
    for (size_t i = 0; i < page_.size() && i < rows(); ++i) draw_line(2 + static_cast<int>(i), page_[i].text);
  }

  // The starts of up to n lines above the top. Above a top the count has not reached, the lines
  // are found back from the top; when that cannot be done (a source line of many megabytes),
  // the count is run to the top first.
  bool starts_above(size_t n, std::vector<viewer::LineState>& out) {
    out.clear();
    if (top_index_ < 0 && !walker_->starts_before(top_, n, out)) {
      read_whole_file();
      if (top_index_ < 0) return false;
    }
    if (top_index_ >= 0) {
      const int64_t first = std::max<int64_t>(0, top_index_ - static_cast<int64_t>(n));
      for (int64_t i = first; i < top_index_; ++i) out.push_back(index_->state_of(i));
    }
    return true;
  }

  // Moves the top up by n lines, or to the first line.
  void move_up(size_t n) {
    if (top_index_ >= 0) {
      set_top_index(top_index_ - static_cast<int64_t>(n));
      return;
    }
    std::vector<viewer::LineState> above;
    if (!starts_above(n, above) || above.empty()) return;
    if (top_index_ >= 0) {  // the count got there meanwhile
      set_top_index(top_index_ - static_cast<int64_t>(n));
      return;
    }
    set_top(above.size() < n ? viewer::LineState{} : above.front(), above.size() < n ? 0 : -1);
  }

  bool scroll_forward() {
    if (page_.size() <= rows()) return false;
    scroll_region_up(0, 2, C_, static_cast<int16_t>(R_ - 2), ' ', neutral_attr());
    set_top(page_[1].start, top_index_ >= 0 ? top_index_ + 1 : -1);
    load_page();
    if (page_.size() >= rows()) draw_line(R_ - 2, page_[rows() - 1].text);
    return true;
  }

  bool scroll_back() {
    if (at_top()) return false;
    std::vector<viewer::LineState> above;
    if (top_index_ > 0) {
      above.push_back(index_->state_of(top_index_ - 1));
    } else if (!starts_above(1, above) || above.empty()) {
      return false;
    }
    scroll_region_down(0, 2, C_, static_cast<int16_t>(R_ - 2), ' ', neutral_attr());
    set_top(above.back(), top_index_ > 0 ? top_index_ - 1 : -1);
    load_page();
    if (!page_.empty()) draw_line(2, page_[0].text);
    return true;
  }

  void next_page() {
    ViewerState& s = vs();
    if (s.pgscroll != 1) {
      for (int i = 0; i < s.page_rows; ++i) scroll_forward();
      return;
    }
    // A page on when two pages follow, else the last page: up to it from a found line that
    // stands below its top; nothing is redrawn when the view is on it.
    std::vector<Line> ahead;
    walker_->lines_from(top_, 2 * rows() + 1, ahead);
    const size_t n = ahead.size();
    const size_t step = n > 2 * rows() ? rows() : n > rows() ? n - rows() : 0;
    if (step > 0) {
      set_top(ahead[step].start, top_index_ >= 0 ? top_index_ + static_cast<int64_t>(step) : -1);
    } else if (n == rows() || at_top()) {
      return;
    } else {
      move_up(rows() - n);
    }
    draw_page();
  }

  void previous_page() {
    ViewerState& s = vs();
    if (s.pgscroll != 1) {
      for (int i = 0; i < s.page_rows; ++i) scroll_back();
      return;
    }
    move_up(rows());
    draw_page();
  }

  // The last page, from the end of the file: shown at once, however far the count has got.
  void go_to_end() {
    std::vector<viewer::LineState> last;
    if (index_->more() && walker_->starts_before(walker_->end(), rows(), last)) {
      set_top(last.empty() ? viewer::LineState{} : last.front(), last.size() < rows() ? 0 : -1);
    } else {
      read_whole_file();
      set_top_index(max_top());
    }
    draw_page();
  }

  // Jump and a backward search above an uncounted line need the count. ESC stops the reading;
  // what was read so far stays, and the reading goes on in the background afterwards.
  void read_whole_file() {
    if (!index_->more()) return;
    SaveArea box = busy_box("ファイル全体を読み込み中です...");
    while (index_->more()) {
      if (key_waiting()) {
        if (read_key_single() == KEY_ESC) break;
        continue;
      }
      update_status();
      show_progress();
      read_slice();
    }
    if (box) restore_screen(box.get());
    update_status();
    redraw_if_moved();
  }

  void redraw_if_moved() {
    if (!page_moved_ || search_box_) return;
    page_moved_ = false;
    draw_page();
    update_status();
  }

  void blank_row_1() { fill_rect(0, 1, C_, 1, ' ', neutral_attr()); }

  void search(bool forward, int offset) {
    ViewerState& s = vs();
    SaveArea box = busy_box("文字列を検索中です...");
    if (!box) {
      blank_row_1();
      put_text_at(0, 1, neutral_attr(), "メモリが不足しています！");
      beep();
      return;
    }
    search_box_ = true;
    bool stopped = false;
    bool found = false;
    viewer::LineState at{};
    int64_t at_index = -1;
    int64_t polled = 0;
    // A search through a large file can be stopped with ESC.
    auto esc = [&] {
      if (!key_waiting()) return false;
      stopped = read_key_single() == KEY_ESC;
      return stopped;
    };
    if (forward) {
      // From the top line, or the one below it; the found line need not have been counted.
      viewer::LineState from = top_;
      bool any = true;
      if (offset > 0) {
        std::vector<Line> two;
        walker_->lines_from(top_, 2, two);
        any = two.size() == 2;
        if (any) from = two[1].start;
      }
      if (any) {
        found = walker_->search(from, s.search_text, s.case_sensitive != 0, esc, at) ==
                viewer::LineWalker::Found::Yes;
      }
    } else {
      if (top_index_ < 0) read_whole_file();
      viewer::LineMatcher match(s.search_text, s.case_sensitive != 0);
      auto poll = [&] { return ++polled % 4096 == 0 && esc(); };
      const int64_t start = top_index_ < 0 ? -1 : top_index_ + offset;
      if (top_index_ < 0) stopped = true;
      const int64_t from = std::min(start, count() - 1);
      for (int64_t block = from < 0 ? -1 : from / viewer::LineIndex::STRIDE; block >= 0 && !found && !stopped;
           --block) {
        index_->fetch(block * viewer::LineIndex::STRIDE, viewer::LineIndex::STRIDE, lines_);
        for (int64_t j = static_cast<int64_t>(lines_.size()) - 1; j >= 0; --j) {
          const int64_t i = block * viewer::LineIndex::STRIDE + j;
          if (i > from) continue;
          if (match(lines_[static_cast<size_t>(j)])) {
            found = true;
            at_index = i;
            break;
          }
          if (poll()) break;
        }
      }
    }
    restore_screen(box.get());
    box.reset();
    search_box_ = false;
    redraw_if_moved();
    blank_row_1();
    if (found) {
      if (at_index >= 0) set_top_index(at_index);
      else set_top(at, -1);
      draw_page();
      std::string text = s.search_text;
      text += " 発見！";
      put_text_at(0, 1, make_attr(settings().dltitle1), text);
    } else if (stopped) {
      put_text_at(0, 1, neutral_attr(), "ユーザーからの中止要求を検出しました");
    } else {
      put_text_at(0, 1, neutral_attr(), "文字列が見つかりません");
    }
    beep();
  }

  void search_prompt(bool forward) {
    ViewerState& s = vs();
    const char* title = forward ? "前（↓）方向に文字列を検索します" : "後（↑）方向に文字列を検索します";
    if (input_box(title, "検索文字列を入力してください", 64, s.search_text) != KEY_RET) return;
    // An empty text matches every line, so it starts no search.
    if (s.search_text[0] == '\0') return;
    search(forward, 0);
  }

  void jump() {
    char range[48];
    std::snprintf(range, sizeof range, "[ 1 - %lld ]", static_cast<long long>(count()));
    // Six digits reach line 999999; a larger file gets a field wide enough for its lines.
    const int width = std::clamp(digits(static_cast<int64_t>(source_->size()) + 1), 6, 19);
    char text[24] = {};
    if (input_box("ジャンプ先の行番号を入力してください", range, width, text) != KEY_RET) return;
    read_whole_file();
    long long typed = std::strtoll(text, nullptr, 10);  // not a number: 0
    typed = std::clamp<long long>(typed, -1, INT64_MAX / 2);
    int64_t n = static_cast<int64_t>(typed) - 1;
    if (n >= count()) n = count() - 1;
    if (n < 0) n = 0;
    if (n > max_top()) n = max_top();
    set_top_index(n);
    draw_page();
  }

  void toggle_case() {
    ViewerState& s = vs();
    show_message();
    if (s.case_sensitive == 0) {
      show_message("検索時に大文字・小文字を区別します");
      // A search reads this flag when it starts, so the change shows with the next one.
      s.case_sensitive = 1;
    } else {
      show_message("検索時に大文字・小文字を区別しません");
      s.case_sensitive = 0;
    }
    beep();
  }

  // The editor may have changed the file: it is read again, and the view stays where it was.
  bool reload() {
    dos::DosHandle h = -1;
    if (dos::dos_open(name_, dos::OPEN_READ, h) != dos::DOS_OK) return false;
    const int64_t top = std::max<int64_t>(0, top_index_);
    walker_.reset();
    index_.reset();
    decoder_.reset();
    source_ = std::make_unique<DosFileSource>(h);
    open_index();
    while (index_->more() && count() < top + vs().page_rows) read_slice();
    set_top_index(std::min(top, std::max<int64_t>(0, count() - 1)));
    return true;
  }

  std::string name_;
  std::unique_ptr<DosFileSource> source_;
  std::unique_ptr<viewer::LineDecoder> decoder_;
  std::unique_ptr<viewer::LineIndex> index_;
  std::unique_ptr<viewer::LineWalker> walker_;
  std::vector<std::string> lines_;
  std::vector<Line> page_;     // the lines from the top (load_page)
  viewer::LineState top_;      // where the top line starts
  int64_t top_index_ = 0;      // its number, -1 until the count reaches it
  bool page_moved_ = false;    // the count moved the top: the page is to be drawn again
  bool search_box_ = false;    // the search's box is up (the page is drawn after it)
  int R_ = 24, C_ = 79;
  int64_t last_present_ = 0;
};

void Viewer::run() {
  fill_rect(0, 0, C_, static_cast<int16_t>(R_ - 1), ' ', neutral_attr());
  draw_title();
  draw_page();
  // The window changes its size: the view fills the new screen from the same top line.
  const ScreenLayer layer([this] {
    const TextScreen& ts = text_screen();
    R_ = ts.last_row;
    const bool narrower_or_wider = ts.last_col != C_;
    C_ = ts.last_col;
    if (narrower_or_wider) change_width();
    g_state.page_rows = static_cast<int16_t>(R_ - 3);
    fill_rect(0, 0, C_, static_cast<int16_t>(R_ - 1), ' ', neutral_attr());
    draw_title();
    draw_page();
    update_status();
  });
  for (;;) {
    while (index_->more() && !key_waiting()) {
      update_status();
      show_progress();
      read_slice();
      redraw_if_moved();
    }
    if (index_->more()) index_->read_more();
    update_status();
    redraw_if_moved();
    if (!wait_for_key()) continue;  // a new width has the lines counted again
    ShiftState shift = 0;
    const KeyCode key = upcase_key(read_key_single(&shift));
    const bool shifted = (shift & SHIFT_HELD) != 0;
    if (key == KEY_RET && shifted) {
      // The editor starts at the top line's number: the count is run to it first.
      if (top_index_ < 0) read_whole_file();
      if (top_index_ < 0) {
        beep();
        continue;
      }
      edit_at_line(top_index_, name_);
      if (!reload()) return;
      fill_rect(0, 0, C_, static_cast<int16_t>(R_ - 1), ' ', neutral_attr());
      draw_title();
      draw_page();
      continue;
    }
    switch (key) {
      case KEY_ESC:
      case 'Q':
      case KEY_RET:
        return;
      case ctrl('F'):
      case 'F':
        search_prompt(true);
        break;
      case ctrl('B'):
      case 'B':
        search_prompt(false);
        break;
      case ctrl('L'):
      case 'L':
        search(true, 1);
        break;
      case ctrl('H'):
      case 'H':
      case 'O':
        search(false, -1);
        break;
      case ctrl('J'):
      case 'J':
        jump();
        break;
      case '@':
        toggle_case();
        break;
      case KEY_HOME:
        set_top_index(0);
        draw_page();
        break;
      case KEY_CLR:
        go_to_end();
        break;
      case KEY_UP:
      case ctrl('E'):
      case 'E':
        for (int i = 0; i < (shifted ? 3 : 1); ++i) scroll_back();
        break;
      case KEY_DOWN:
      case ctrl('X'):
      case 'X':
        for (int i = 0; i < (shifted ? 3 : 1); ++i) scroll_forward();
        break;
      case KEY_ROLLUP:
      case KEY_RIGHT:
      case ctrl('C'):
      case 'C':
        next_page();
        break;
      case KEY_ROLLDOWN:
      case KEY_LEFT:
      case ctrl('R'):
      case 'R':
        previous_page();
        break;
      case KEY_HELP:
        help_window(VIEWER_HELP_COUNT, VIEWER_HELP_LINES);
        break;
      default:
        beep();
        break;
    }
    // What the key changed is shown at the next look at the keyboard (which brings the screen
    // up to date), not at the next progress step of the count.
    last_present_ = 0;
  }
}

}  // namespace

// VIEWER_HELP_COUNT fixes the size: a line too many does not compile, a line too few leaves a null
// pointer at the end.
const char* const VIEWER_HELP_LINES[VIEWER_HELP_COUNT] = {
    "[ESC],[Q],[RET]    ビューモード終了   ",
    "[Shift+RET]        エディタ起動       ",
    "                                      ",
    "[CTRL+F],[F]       前（↓）検索       ",
    "[CTRL+B],[B]       後（↑）検索       ",
    "[CTRL+L],[L]       前（↓）へ次を検索 ",
    "[CTRL+H],[H]       後（↑）へ次を検索 ",
    "[@]                大小文字区別切換え ",
    "[HOME/CLR]         ファイルの先頭へ   ",
    "[Shift+HOME/CLR]   ファイルの末尾へ   ",
    "                                      ",
    "[↑],[↓]          １行スクロール     ",
    "[R-UP],[R-DOWN]    ページスクロール   ",
    "[CTRL+J]           指定行へジャンプ   ",
};

ViewerState& viewer_state() { return g_state; }
size_t viewer_index_bytes() { return g_index_bytes; }
int64_t viewer_last_count() { return g_last_count; }

int16_t run_viewer(std::string_view name) {
  ViewerState& s = g_state;
  // The setting is taken once; later views keep what the @ key chose.
  if (!s.case_taken) {
    s.case_sensitive = settings().pscase != 0 ? 1 : 0;
    s.case_taken = true;
  }
  SaveArea saved = allocate_save_area();
  // Allocated before the file is opened, so this way out has no handle to close.
  if (!saved) return -1;
  dos::DosHandle h = -1;
  // Only a regular file is opened (the DOS services refuse a directory, a FIFO or a device).
  if (dos::dos_open(name, dos::OPEN_READ, h) != dos::DOS_OK) {
    message_box("ファイルを開けません", "ファイルの閲覧を中止しました");
    return -1;
  }
  save_screen(saved.get());
  {
    // The inner block ends the Viewer, closing the file and clearing the shared counts, before the
    // screen is put back.
    Viewer v(name, h);
    v.run();
  }
  restore_screen(saved.get());
  return 0;
}

int16_t cmd_view() {
  const FileEntry* e = file_table().count == 0 ? nullptr : current_entry();
  if (e == nullptr) {
    beep();
    return 0;
  }
  return view_file(e->name_view());
}

int16_t view_file(std::string_view name) {
  draw_fkey_label(VIEW_LABEL, true, PANEL_FKEY_LABELS);
  ViewerState& s = g_state;
  s.page_rows = static_cast<int16_t>(text_screen().last_row - 3);
  if (settings().pager[0] != '\0') {
    std::string line(settings().pager, strnlen(settings().pager, PAGER_SIZE));
    line += ' ';
    line += dos::dos_data(name, true);
    line += " $R$K";
    run_template(line.c_str());
  } else {
    run_viewer(name);
  }
  draw_fkey_label(VIEW_LABEL, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
