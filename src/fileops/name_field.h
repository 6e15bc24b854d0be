// The name fields of Rename, Make directory and the copy's new name. A host drive takes long
// host names: the field is wider and scrolls over up to 255 bytes, so a name is never cut short.
// A disk image holds 8.3 names only: its field keeps its width, and a name that is no 8.3 name is
// refused with a notice that says so (and asked again), never cut to fit.
#pragma once

#include <functional>
#include <string>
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

// What a caller makes of a typed new name.
enum class NewNameVerdict { Take, Taken, Refuse };

// The new name of an entry at a same-name clash: asked under `title` in `field`, starting from
// `name`, until `judge` takes a typed name (true) or the user gives up (ESC: false). A name the
// field's drive cannot hold is refused with its notice, a name equal to `name` or refused by
// `judge` with a beep, one that is Taken with "同名のファイルがあります" on the message line (a
// file the user chose to keep is never replaced here); the line is cleared again once a name is
// taken.
bool ask_new_name(const std::string& title, const NameField& field, std::string_view name,
                  const std::function<NewNameVerdict(std::string_view typed)>& judge);

}  // namespace qv
