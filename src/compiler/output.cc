#include "compiler/output.h"

#include "platform/dos/host_files.h"
#include "settings/layout.h"

namespace qv::qvcc {

WriteResult write_settings_file(const std::string& host_path, std::string_view image) {
  using namespace layout;
  // The file is replaced as one step: a failure leaves the old one as it was, and nothing else.
  dos::AtomicFile file;
  if (!file.create(host_path)) return WriteResult::CannotCreate;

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
  switch (file.commit()) {
    case dos::AtomicFile::Commit::Ok: return WriteResult::Ok;
    // Data that only sits in the cache has not been written yet: the last block counts as failed.
    case dos::AtomicFile::Commit::NotFlushed: return WriteResult::ModuleBlock;
    case dos::AtomicFile::Commit::NotRenamed: break;
  }
  return WriteResult::CannotCreate;
}

}  // namespace qv::qvcc
