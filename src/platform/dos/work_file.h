// Files the file manager generates for an outside program (the per-file batch, the archiver's
// response file) in the work directory.
//
// The work directory is a host directory: the first of QVTEMP, TEMP and TMP that is set (a host
// path, or a DOS path with a drive letter), else TMPDIR, else /tmp. Such a directory is often
// shared (/tmp): a generated file is therefore never opened by its bare name there, where a
// symbolic link or another user's file could wait for it. Each WorkFile makes a private
// directory of its own in the work directory (mode 0700, a fresh random name, never an existing
// one) and creates the file inside it with O_EXCL and O_NOFOLLOW (mode 0600). The file keeps the
// name it is asked for ("_qvbat.bat", "_qvresp"). The destructor removes the file and the
// directory, on every way out.
#pragma once

#include <string>
#include <string_view>

namespace qv::dos {

// The host path of the work directory (without a trailing '/', except for "/").
std::string dos_work_dir();

class WorkFile {
 public:
  WorkFile() = default;
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Creates `name` (a plain file name) in a private directory of the work directory. False
  // (nothing left behind) when the directory or the file cannot be made.
  bool create(std::string_view name);
  // Appends bytes; false on a write error (a full disk).
  bool write(std::string_view bytes);
  // Closes the file; false when the last writes failed. The file stays until remove().
  bool close();
  // Deletes the file and its private directory (also done by the destructor).
  void remove();

  bool created() const { return !path_.empty(); }
  // Why the last create failed: the host's errno (ENOENT: no work directory, ENOTDIR: not a
  // directory, EACCES or EROFS: not writable ...); 0 after a success.
  int error() const { return error_; }
  // The host path of the file ("/tmp/qv1a2b3c4d/_qvbat.bat"); empty before create.
  const std::string& host_path() const { return path_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::string dir_;
  std::string path_;
};

}  // namespace qv::dos
