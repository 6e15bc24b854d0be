// A path component in a large directory resolved without naming the whole directory.
//
// A host name that is a valid 8.3 name in ASCII keeps it as its DOS name unless another entry
// differing from it only in ASCII case comes before it in byte order; an alias always holds a
// '~'. So for a component of ASCII letters, digits and the like, without '~', the entry it
// names is the first of its case variants that exists, and which variants exist can be told by
// looking each up. Two looks that find the same inode under two spellings (a file system or
// directory that ignores case, or hard links) leave it unsure; so does anything else unusual.
// Unsure always means: name the whole directory as usual. Private to the DOS services.
#pragma once

#include <string>
#include <string_view>

namespace qv::dos {

// The first in byte order of the existing entries of `host_dir` whose names equal `name`
// without regard to ASCII case, when that can be told by looking up spellings (name ASCII, at
// most 8 letters where the upper-case spelling is absent, the file system one whose inode
// numbers are its own). False when unsure or
// when none exists.
bool first_case_variant(const std::string& host_dir, std::string_view name, std::string& found);

// The two questions below without asking whether the directory is worth it (for tests).
bool probe_dos_name_in(const std::string& host_dir, std::string_view dos_name,
                       std::string& host_name);
bool probe_own_name_in(const std::string& host_dir, std::string_view host_name);

// For a directory the DOS services hold no names of and that is large enough for naming it to
// cost (the directory's size says so): the host name of the entry that the valid 8.3
// component `dos_name` (CP932, as typed) names. False: resolve through the directory's names.
bool probe_dos_name(const std::string& host_dir, std::string_view dos_name,
                    std::string& host_name);

// The same directories: true when the existing entry `host_name` has its own name as DOS name.
bool probe_own_name(const std::string& host_dir, std::string_view host_name);

}  // namespace qv::dos
