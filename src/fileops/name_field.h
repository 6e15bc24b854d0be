// The name fields of Rename, Make directory and the copy's new name. A host drive takes long
// host names: the field is wider and scrolls over up to 255 bytes, so a name is never cut short.
// A disk image holds 8.3 names only: its field keeps its width, and a name that is no 8.3 name is
// refused with a notice that says so (and asked again), never cut to fit.
#pragma once

#include <string_view>

namespace qv {

struct NameField {
  int width = 13;      // cells of the field
  int max_bytes = 12;  // the longest text it takes
  bool names_83 = false;  // the drive holds 8.3 names only
};

// The field for names on `drive` (0 = A); `dos_width` is the field of an 8.3 name.
NameField name_field_for(int drive, int dos_width);
// The field of a host drive, wherever the name goes.
NameField host_name_field(int dos_width);

// True when `name` (one name, or with `path` a path of names separated by '\') can be stored
// on the field's drive as typed; otherwise a notice says why and false.
bool name_fits(const NameField& field, std::string_view name, bool path = false);

}  // namespace qv
