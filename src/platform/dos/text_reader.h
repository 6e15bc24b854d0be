// Reading DOS text files line by line: CR LF (or a lone LF, as host files have) ends a line,
// and Ctrl-Z (0x1A) ends the file. For the parts that read text (settings sources, document
// titles, the viewer's line count).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"

namespace qv::dos {

class DosTextReader {
 public:
  DosTextReader() = default;
  ~DosTextReader();
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // Opens a DOS path for reading; the status of dos_open.
  DosStatus open(std::string_view dos_path);
  // The same for a file named by a host path.
  DosStatus open_host(std::string_view host_path);
  void close();

  // Next line without its line end. False at the end of the file (or at Ctrl-Z) and on a read
  // error (status() then tells it). A last line without line end is still returned. A line
  // longer than `max_line` bytes is returned in pieces of max_line bytes.
  bool read_line(std::string& line, size_t max_line = 65536);

  DosStatus status() const { return status_; }

 private:
  bool fill();

  DosHandle handle_ = -1;
  DosStatus status_ = DOS_OK;
  bool eof_ = false;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
};

}  // namespace qv::dos
