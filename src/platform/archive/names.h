// Member names of archives made elsewhere: ZIP files written on Japanese systems store their
// names in CP932 without the UTF-8 flag, LZH archives the same; archives from old Unix systems
// may hold EUC-JP. The stored bytes become the host's UTF-8 here, and a stored path becomes the
// components it may have below the place it is read into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::archive {

// Turns stored names into UTF-8. A name that is valid UTF-8 stays as it is, unless the archive
// has shown itself to be in CP932 (a name that only CP932 reads was seen) and the name reads as
// CP932 too; any other name is read as CP932, else as EUC-JP, else kept as its bytes (a host
// name may hold any bytes). Decide per archive: give every name to observe() first when the whole
// list is known; a name given to decode() is observed as well.
class NameDecoder {
 public:
  void observe(std::string_view raw);
  std::string decode(std::string_view raw);
  bool archive_is_cp932() const { return cp932_; }

 private:
  bool cp932_ = false;
};

// The components of a stored path (already UTF-8) below the place it is read into: '/'
// separators, empty and "." components dropped, a leading '/' (an absolute name) and a drive
// prefix ("C:") taken off. With fold_dotdot, ".." takes away the component before it and stops
// at the top; without it a path holding ".." is refused. False, too, for a path that names
// nothing, a component longer than 255 bytes, or a path deeper than 256 levels.
bool member_components(std::string_view path, bool fold_dotdot, std::vector<std::string>& out);

}  // namespace qv::archive
