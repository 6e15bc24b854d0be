#include "platform/archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/archive/libarchive_api.h"
#include "platform/dos/host_fs.h"

namespace qv::archive {

namespace {
constexpr size_t kReadBlock = 256 * 1024;
}

struct ArchiveReader::Impl {
  const ArchiveApi* api = nullptr;
  struct ::archive* a = nullptr;
  int fd = -1;                // a host file read through the DOS services' host file system
  std::vector<char> buffer;
  int read_errno = 0;

  ~Impl() {
    if (a != nullptr) api->archive_read_free(a);
    if (fd >= 0) dos::host_fs().close(fd);
  }

  static la_ssize_t read_cb(struct ::archive*, void* self, const void** out) {
    Impl* s = static_cast<Impl*>(self);
    ssize_t n;
    do {
      n = dos::host_fs().read(s->fd, s->buffer.data(), s->buffer.size());
    } while (n == -EINTR);
    if (n < 0) {
      s->read_errno = static_cast<int>(-n);
      return -1;
    }
    *out = s->buffer.data();
    return n;
  }
  static la_int64_t seek_cb(struct ::archive*, void* self, la_int64_t offset, int whence) {
    Impl* s = static_cast<Impl*>(self);
    int64_t r = dos::host_fs().seek(s->fd, offset, whence);
    if (r < 0) {
      s->read_errno = static_cast<int>(-r);
      return ARCHIVE_FATAL;
    }
    return r;
  }
  static la_int64_t skip_cb(struct ::archive*, void* self, la_int64_t request) {
    Impl* s = static_cast<Impl*>(self);
    if (request <= 0) return 0;
    int64_t here = dos::host_fs().seek(s->fd, 0, SEEK_CUR);
    struct stat st;
    if (here < 0 || dos::host_fs().fstat(s->fd, &st) != 0) return 0;  // read over instead
    // Never past the end: what is skipped is what is there.
    int64_t left = st.st_size > here ? st.st_size - here : 0;
    int64_t step = request < left ? request : left;
    if (dos::host_fs().seek(s->fd, step, SEEK_CUR) < 0) return 0;
    return step;
  }
};

ArchiveReader::ArchiveReader() : impl_(std::make_unique<Impl>()) {}
ArchiveReader::~ArchiveReader() {
  ArchiveLocale utf8;
  impl_.reset();
}

namespace {

int start(const ArchiveApi*& api, struct ::archive*& a, const std::string& lha_charset, std::string& why) {
  api = archive_api(&why);
  if (api == nullptr) return -ENOSYS;
  a = api->archive_read_new();
  if (a == nullptr) {
    why = "out of memory";
    return -ENOMEM;
  }
  api->archive_read_support_filter_all(a);
  // Every archive format but mtree, which is a text describing files of the host (and can make
  // the reader look at them), not an archive that holds them.
  api->archive_read_support_format_7zip(a);
  api->archive_read_support_format_ar(a);
  api->archive_read_support_format_cab(a);
  api->archive_read_support_format_cpio(a);
  api->archive_read_support_format_iso9660(a);
  api->archive_read_support_format_lha(a);
  api->archive_read_support_format_rar(a);
  api->archive_read_support_format_rar5(a);
  api->archive_read_support_format_tar(a);
  api->archive_read_support_format_warc(a);
  api->archive_read_support_format_xar(a);
  api->archive_read_support_format_zip_streamable(a);
  // A ZIP file read from its central directory (where the sizes are right even for members
  // written with data descriptors), when the source can seek.
  api->archive_read_support_format_zip_seekable(a);
  // LZH headers carry no charset and the reader cannot pass their bytes on as they are: they
  // are read as CP932, the charset of the systems that made them (names.h reads the ZIP ones).
  api->archive_read_set_options(a, ("lha:hdrcharset=" + lha_charset).c_str());
  return 0;
}

std::string error_of(const ArchiveApi* api, struct ::archive* a, int read_errno) {
  if (read_errno != 0) return std::strerror(read_errno);
  const char* e = api->archive_error_string(a);
  return e != nullptr && *e ? e : "damaged archive";
}

}  // namespace

int ArchiveReader::open_host(const std::string& host_path, std::string& why) {
  ArchiveLocale utf8;
  Impl& s = *impl_;
  int fd = dos::host_fs().open_regular(host_path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(-fd);
    return fd;
  }
  s.fd = fd;
  if (int r = start(s.api, s.a, lha_charset_, why); r < 0) return r;
  s.buffer.resize(kReadBlock);
  s.api->archive_read_set_read_callback(s.a, &Impl::read_cb);
  s.api->archive_read_set_seek_callback(s.a, &Impl::seek_cb);
  s.api->archive_read_set_skip_callback(s.a, &Impl::skip_cb);
  s.api->archive_read_set_callback_data(s.a, &s);
  if (s.api->archive_read_open1(s.a) != ARCHIVE_OK) {
    why = error_of(s.api, s.a, s.read_errno);
    return -EIO;
  }
  return 0;
}

int ArchiveReader::open_memory(const void* data, size_t size, std::string& why) {
  ArchiveLocale utf8;
  Impl& s = *impl_;
  if (int r = start(s.api, s.a, lha_charset_, why); r < 0) return r;
  if (s.api->archive_read_open_memory(s.a, data, size) != ARCHIVE_OK) {
    why = error_of(s.api, s.a, 0);
    return -EIO;
  }
  return 0;
}

int ArchiveReader::next(MemberHeader& h, std::string& why) {
  ArchiveLocale utf8;
  Impl& s = *impl_;
  if (s.a == nullptr) return 0;
  struct archive_entry* e = nullptr;
  int r = s.api->archive_read_next_header(s.a, &e);
  if (r == ARCHIVE_EOF) return 0;
  if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || e == nullptr) {
    why = error_of(s.api, s.a, s.read_errno);
    return -EIO;
  }
  const ArchiveApi& api = *s.api;
  h = MemberHeader{};
  if (const char* p = api.archive_entry_pathname(e)) h.raw_name = p;
  if (const char* p = api.archive_entry_symlink(e)) h.symlink = p;
  if (const char* p = api.archive_entry_hardlink(e)) h.hardlink = p;
  h.type = static_cast<mode_t>(api.archive_entry_filetype(e));
  h.perm = static_cast<uint32_t>(api.archive_entry_perm(e)) & 07777;
  h.size_known = api.archive_entry_size_is_set(e) != 0;
  int64_t size = api.archive_entry_size(e);
  h.size = h.size_known && size > 0 ? static_cast<uint64_t>(size) : 0;
  if (api.archive_entry_mtime_is_set(e)) {
    h.mtime = api.archive_entry_mtime(e);
    h.mtime_nsec = api.archive_entry_mtime_nsec(e);
    if (h.mtime_nsec < 0 || h.mtime_nsec > 999999999) h.mtime_nsec = 0;
  }
  h.encrypted = api.archive_entry_is_encrypted(e) != 0;
  ++members_;
  return 1;
}

int ArchiveReader::read_block(const void*& data, size_t& size, int64_t& offset, std::string& why) {
  ArchiveLocale utf8;
  Impl& s = *impl_;
  la_int64_t off = 0;
  int r = s.api->archive_read_data_block(s.a, &data, &size, &off);
  if (r == ARCHIVE_EOF) return 0;
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
    why = error_of(s.api, s.a, s.read_errno);
    return -EIO;
  }
  if (off < 0) {
    why = "damaged archive (a negative offset)";
    return -EIO;
  }
  offset = off;
  return 1;
}

std::string lha_charset_of(const std::string& host_path) {
  ArchiveReader r;
  std::string why;
  if (r.open_host(host_path, why) < 0) return "CP932";
  MemberHeader h;
  int k;
  while ((k = r.next(h, why)) == 1) {
    if (r.format_name().find("lha") == std::string::npos) return "CP932";
  }
  // Names that CP932 cannot read: an archive made on a Unix system in EUC-JP.
  return k < 0 && why.find("convert") != std::string::npos ? "EUC-JP" : "CP932";
}

std::string ArchiveReader::format_name() const {
  if (impl_->a == nullptr) return {};
  const char* n = impl_->api->archive_format_name(impl_->a);
  return n ? n : "";
}

}  // namespace qv::archive
