// libarchive, loaded when an archive is first read: the programs start without mapping it (and
// the compression libraries it pulls in), so a run that never opens an archive pays nothing.
//
// Every call goes through archive_api(): one record of function pointers with the library's own
// types. The library reads and writes names in the charset of the calling thread's locale;
// ArchiveLocale makes that UTF-8 for the scope it lives in, whatever the program's locale, so
// that names stored as UTF-8 come through as they are and other names as their stored bytes.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <string>

namespace qv::archive {

#define QV_ARCHIVE_FUNCTIONS(X)                                                         \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_filter_all)           \
  X(archive_read_support_format_7zip) X(archive_read_support_format_ar)                 \
  X(archive_read_support_format_cab) X(archive_read_support_format_cpio)                \
  X(archive_read_support_format_iso9660) X(archive_read_support_format_lha)             \
  X(archive_read_support_format_rar) X(archive_read_support_format_rar5)                \
  X(archive_read_support_format_tar) X(archive_read_support_format_warc)                \
  X(archive_read_support_format_xar) X(archive_read_support_format_zip_streamable)      \
  X(archive_read_support_format_zip_seekable)                                           \
  X(archive_read_set_open_callback) X(archive_read_set_read_callback)                   \
  X(archive_read_set_seek_callback) X(archive_read_set_skip_callback)                   \
  X(archive_read_set_close_callback) X(archive_read_set_callback_data)                  \
  X(archive_read_open1) X(archive_read_open_memory) X(archive_read_next_header)         \
  X(archive_read_data_block) X(archive_read_data_skip) X(archive_error_string)          \
  X(archive_format) X(archive_format_name) X(archive_entry_pathname)                    \
  X(archive_entry_hardlink) X(archive_entry_symlink) X(archive_entry_filetype)          \
  X(archive_entry_size) X(archive_entry_size_is_set) X(archive_entry_mtime)             \
  X(archive_entry_mtime_nsec) X(archive_entry_mtime_is_set) X(archive_entry_perm)       \
  X(archive_read_has_encrypted_entries) X(archive_entry_is_encrypted)                   \
  X(archive_read_set_options)

struct ArchiveApi {
#define QV_ARCHIVE_POINTER(f) decltype(&::f) f = nullptr;
  QV_ARCHIVE_FUNCTIONS(QV_ARCHIVE_POINTER)
#undef QV_ARCHIVE_POINTER
};

// The library's functions, loaded at the first call; nullptr when it cannot be loaded (`why`,
// when given, says so).
const ArchiveApi* archive_api(std::string* why = nullptr);

// The calling thread reads names in UTF-8 while this lives.
class ArchiveLocale {
 public:
  ArchiveLocale();
  ~ArchiveLocale();
  ArchiveLocale(const ArchiveLocale&) = delete;
  ArchiveLocale& operator=(const ArchiveLocale&) = delete;

 private:
  locale_t old_ = nullptr;
};

}  // namespace qv::archive
