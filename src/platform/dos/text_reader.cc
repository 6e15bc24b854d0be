/*
 * Cuts a file into lines from a block buffer. read_line takes bytes at pos_ and calls fill when
 * they run out; fill sets eof_ at the end or on a read error, and nothing more is read until the
 * next open. A lone CR ends a line too.
 */
#include "platform/dos/text_reader.h"

namespace qv::dos {

DosTextReader::~DosTextReader() { close(); }

DosStatus DosTextReader::open(std::string_view dos_path) {
  close();
  status_ = dos_open(dos_path, OPEN_READ, handle_);
  eof_ = status_ != DOS_OK;
  pos_ = len_ = 0;
  return status_;
}

DosStatus DosTextReader::open_host(std::string_view host_path) {
  close();
  status_ = dos_open_host(host_path, OPEN_READ, handle_);
  eof_ = status_ != DOS_OK;
  pos_ = len_ = 0;
  return status_;
}

void DosTextReader::close() {
  if (handle_ >= 0) dos_close(handle_);
  handle_ = -1;
  eof_ = true;
  pos_ = len_ = 0;
}

bool DosTextReader::fill() {
  if (eof_) return false;
  size_t done = 0;
  status_ = dos_read(handle_, buf_, sizeof buf_, done);
  if (status_ != DOS_OK || done == 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  len_ = done;
  return true;
}

bool DosTextReader::read_line(std::string& line, size_t max_line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ >= len_ && !fill()) return any && status_ == DOS_OK;
    char c = buf_[pos_];
    if (c == 0x1A) {
      // Ctrl-Z: the end of the text, whatever follows it.
      eof_ = true;
      // Emptying the buffer keeps later calls at the end as well.
      len_ = pos_;
      return any;
    }
    ++pos_;
    any = true;
    if (c == '\n') return true;
    if (c == '\r') {
      // The CR may be the block's last byte: without this read its LF would come back as an empty
      // line.
      if (pos_ >= len_ && !fill()) return true;
      if (buf_[pos_] == '\n') ++pos_;
      return true;
    }
    line.push_back(c);
    if (line.size() >= max_line) return true;
  }
}

}  // namespace qv::dos
