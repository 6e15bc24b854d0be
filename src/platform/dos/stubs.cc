// Placeholders until each service lands in its own file.
#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/names.h"
#include "platform/dos/name_cache.h"
#include "platform/dos/shell.h"
#include "platform/dos/text_reader.h"

namespace qv::dos {
// Answers DOS service calls with fixed results, so callers can link and take their failure or
// empty paths without a host file system behind them. Status functions report an error and leave
// their output arguments as the caller set them, so an output means nothing until the status has
// been checked. Searches and lookups report that nothing was found. No state is kept between
// calls, so their order does not matter: selecting a drive, for example, does not change the drive
// reported afterwards.
bool parse_drive_map(std::string_view, std::vector<DriveConfig>&, std::string&) { return false; }
std::vector<DriveConfig> default_drive_map() { return {}; }
DosStatus dos_install_drives(const std::vector<DriveConfig>&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_init_drives(std::string*) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_start_from_host_cwd() { return DOSERR_INVALID_FUNCTION; }
// Null means there is no such drive; DirWalker::list turns it into DOSERR_INVALID_DRIVE before it
// reads anything.
const DriveConfig* dos_drive_config(int) { return nullptr; }
bool dos_drive_valid(int) { return false; }
// Drives count from zero, A: being 0, so 2 is C:.
int dos_get_drive() { return 2; }
int dos_select_disk(int) { return 26; }
int dos_drive_count() { return 26; }
DosStatus dos_get_current_dir(int, std::string&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_get_full_current_dir(int, std::string&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_chdir(std::string_view) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_mkdir(std::string_view) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_rmdir(std::string_view) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_full_path(std::string_view, std::string&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_host_path(std::string_view, std::string&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_path_from_host(std::string_view, std::string&) { return DOSERR_INVALID_FUNCTION; }
// Reports an exhausted search rather than an invalid function, so a caller that treats this code
// as the normal end sees an empty directory instead of a failure.
DosStatus dos_find_first(std::string_view, uint8_t, FindData&) { return DOSERR_NO_MORE_FILES; }
DosStatus dos_find_next(FindData&) { return DOSERR_NO_MORE_FILES; }
// Drops the search's hold on its snapshot; a second call finds it already empty and changes
// nothing.
void dos_find_close(FindData& fd) { fd.snapshot.reset(); }
bool dos_name_matches(std::string_view, std::string_view) { return false; }
bool is_valid_83(std::string_view) { return false; }
void alias_parts(std::string_view, std::string&, std::string&) {}
std::string make_alias(std::string_view, std::string_view, unsigned) { return {}; }
NameTable::NameTable(const std::vector<std::string>&) {}
// The result is an index into the names and 0 is a valid one, so a miss has to be negative.
long NameTable::find(std::string_view, const std::vector<std::string>&) const { return -1; }
std::string upper_dos_name(std::string_view n) { return std::string(n); }
DosStatus dos_open(std::string_view, uint8_t, DosHandle&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_create(std::string_view, uint8_t, DosHandle&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_create_new(std::string_view, uint8_t, DosHandle&) { return DOSERR_INVALID_FUNCTION; }
// No open or create here hands out a handle, so whatever value arrives is refused as invalid. The
// byte count is not set, not even to zero.
DosStatus dos_read(DosHandle, void*, size_t, size_t&) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_write(DosHandle, const void*, size_t, size_t&) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_seek(DosHandle, int64_t, int, uint64_t&) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_file_length(DosHandle, uint64_t&) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_close(DosHandle) { return DOSERR_INVALID_HANDLE; }
void dos_close_all() {}
DosStatus dos_get_file_time(DosHandle, uint16_t&, uint16_t&) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_set_file_time(DosHandle, uint16_t, uint16_t) { return DOSERR_INVALID_HANDLE; }
DosStatus dos_get_attributes(std::string_view, uint8_t&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_set_attributes(std::string_view, uint8_t) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_delete(std::string_view) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_rename(std::string_view, std::string_view) { return DOSERR_INVALID_FUNCTION; }
// FCB calls signal failure with 0xFF and success with 0, unlike the DosStatus functions around it.
uint8_t dos_fcb_rename(const uint8_t*) { return 0xFF; }
void to_fcb_name(std::string_view, char out[11]) {
  // An FCB name is 8 + 3 characters padded with blanks and has no terminating NUL, so all 11 bytes
  // are filled and the result must not be read as a C string.
  for (int i = 0; i < 11; ++i) out[i] = ' ';
}
DosStatus dos_access(std::string_view, bool) { return DOSERR_INVALID_FUNCTION; }
DosTextReader::~DosTextReader() {}
DosStatus DosTextReader::open(std::string_view) { return DOSERR_INVALID_FUNCTION; }
void DosTextReader::close() {}
// False ends a read loop at once; the line buffer keeps its earlier content.
bool DosTextReader::read_line(std::string&, size_t) { return false; }
DosStatus dos_disk_free(int, DiskFigures&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_ioctl_remote(int, bool&) { return DOSERR_INVALID_FUNCTION; }
int16_t dos_ioctl_removable(int) { return DOSERR_INVALID_FUNCTION; }
void dos_version(uint8_t& major, uint8_t& minor) {
  major = 6;
  // The minor number counts in hundredths: 6 and 20 together mean version 6.20, while 2 would mean
  // 6.02.
  minor = 20;
}
int dos_break_flag(int, int) { return 0; }
bool dos_machine_name(std::string&) { return false; }
DosStatus translate_command_line(std::string_view, std::string&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_run_command(std::string_view, int&) { return DOSERR_INVALID_FUNCTION; }
DosStatus dos_run_shell(int&) { return DOSERR_INVALID_FUNCTION; }
// The table is built from the member, because the parameter has been moved from by then. Members
// initialise in declaration order, so host_names must stay declared before table.
DirNames::DirNames(std::vector<std::string> names, const struct stat&, int64_t)
    : host_names(std::move(names)), table(host_names) {}
std::shared_ptr<const DirNames> NameCache::get(const std::string&, int&) { return nullptr; }
// The names are taken by value and dropped on return. Nothing is stored, so the result is null and
// a later get misses too.
std::shared_ptr<const DirNames> NameCache::put(const std::string&, std::vector<std::string>,
                                               const struct stat&, int64_t) { return nullptr; }
void NameCache::invalidate(const std::string&) {}
void NameCache::clear() {}
}  // namespace qv::dos
