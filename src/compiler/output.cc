#include "compiler/output.h"

#include <optional>

#include "platform/dos/host_files.h"
#include "settings/layout.h"

namespace qv::qvcc {

namespace {

using namespace layout;

// Every block in file order; the first that is not written completely names the failure.
template <class File>
WriteResult write_blocks(File& file, std::string_view image) {
  struct Block {
    size_t offset, size;
    WriteResult failure;
  };
  const Block blocks[] = {
      {MAIN_BLOCK, MAIN_BLOCK_SIZE, WriteResult::MainBlock},
      {NETWORK_BLOCK, NETWORK_BLOCK_SIZE, WriteResult::NetworkBlock},
      {DRIVE_NAME_BLOCK, DRIVE_NAME_BLOCK_SIZE, WriteResult::DriveNameBlock},
      {MODULE_BLOCK, MODULE_BLOCK_SIZE, WriteResult::ModuleBlock},
  };
  for (const Block& b : blocks)
    if (!file.write(image.substr(b.offset, b.size))) return b.failure;
  return WriteResult::Ok;
}

// The file is replaced as one step: a failure leaves the old one as it was, and nothing else.
// nullopt when the directory gives no room for the new file or refuses the rename.
std::optional<WriteResult> replace_whole(const std::string& target, std::string_view image) {
  dos::AtomicFile file;
  if (!file.create(target)) return std::nullopt;
  if (WriteResult r = write_blocks(file, image); r != WriteResult::Ok) return r;
  switch (file.commit()) {
    case dos::AtomicFile::Commit::Ok: return WriteResult::Ok;
    // Data that only sits in the cache has not been written yet: the last block counts as failed.
    case dos::AtomicFile::Commit::NotFlushed: return WriteResult::ModuleBlock;
    case dos::AtomicFile::Commit::NotRenamed: break;
  }
  return std::nullopt;
}

}  // namespace

WriteResult write_settings_file(const std::string& host_path, std::string_view image) {
  const dos::ReplaceTarget target = dos::host_replace_target(host_path);
  // A file the user may not write to is write-protected: it is not replaced behind its back.
  if (target.existing_file && !target.writable) return WriteResult::CannotCreate;
  if (std::optional<WriteResult> r = replace_whole(target.path, image)) return *r;
  // A writable file in a directory that refuses a new file beside it (or the rename, as a sticky
  // directory does for another user's file) is overwritten where it is.
  if (!target.existing_file) return WriteResult::CannotCreate;
  dos::InPlaceFile file;
  if (!file.open(target.path, image.size())) return WriteResult::CannotCreate;
  if (WriteResult r = write_blocks(file, image); r != WriteResult::Ok) return r;
  return file.commit() ? WriteResult::Ok : WriteResult::ModuleBlock;
}

}  // namespace qv::qvcc
