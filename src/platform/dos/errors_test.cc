/*
 * Checks the translation of host errors and the critical-error protocol through the real DOS
 * services. The first test calls the translation directly. The others run on a temporary tree
 * mapped to drives, inject a host error into one kind of host call and then call a service.
 * recording_handler notes what it was told in `calls` and returns `answer`, so a test sets
 * `answer` first and reads `calls` afterwards.
 */
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/dos/disk.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

// EIO stands twice because only the writing flag separates a read fault (30) from a write fault
// (29). EPROTO stands for an errno without a DOS counterpart, which ends as the general failure
// 31.
TEST(DosErrors, HostErrorsTranslateInOnePlace) {
  struct Case {
    int host_errno;
    bool writing;
    DosStatus dos;
  } cases[] = {
      {ENOENT, false, DOSERR_FILE_NOT_FOUND}, {ENOTDIR, false, DOSERR_PATH_NOT_FOUND},
      {EACCES, false, DOSERR_ACCESS_DENIED},  {EEXIST, false, DOSERR_ACCESS_DENIED},
      {ENOTEMPTY, false, DOSERR_ACCESS_DENIED}, {EMFILE, false, DOSERR_TOO_MANY_OPEN_FILES},
      {ENOSPC, true, DOSERR_DISK_FULL},       {EXDEV, false, DOSERR_NOT_SAME_DEVICE},
      {EROFS, true, DOSERR_WRITE_PROTECT},    {ENOMEDIUM, false, DOSERR_NOT_READY},
      {EIO, false, DOSERR_READ_FAULT},        {EIO, true, DOSERR_WRITE_FAULT},
      {ENXIO, false, DOSERR_BAD_UNIT},        {EPROTO, false, DOSERR_GEN_FAILURE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.dos, dos_error_from_errno(c.host_errno, c.writing)) << c.host_errno;
}

struct Call {
  int drive;
  uint8_t flags;
  int code;
};
// The handler is a plain function pointer without a context argument, so its record and its answer
// have to live at namespace scope.
std::vector<Call> calls;
int answer = 0;  // 0 retry, else fail
int recording_handler(int drive, uint8_t flags, int code) {
  calls.push_back({drive, flags, code});
  return answer;
}

class CriticalTest : public ::testing::Test {
 protected:
  // `calls` and `answer` outlive each test and are reset here; the default answer is retry. The
  // tree holds one file, d/data.txt, which the tests reach as D:\DATA.TXT.
  void SetUp() override {
    calls.clear();
    answer = 0;
    t.file("d/data.txt", "payload");
    ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
    set_critical_error_handler(recording_handler);
  }
  TempTree t;
};

// Injected host errors of media DOS would call critical: the handler hears drive, flags and
// code; retry repeats the real call, fail ends it with 19 + code.
TEST_F(CriticalTest, RetryAndFailOnRealCalls) {
  // An answer of 2 shows that the result depends on the code, not on the value returned: a read
  // EIO has code 11 and gives 19 + 11 = 30. The rows share one file, and the read rows must stay
  // before the write rows, since they expect the text "payload" that a write changes.
  struct Case {
    HostOp op;
    int host_errno;
    int answer;
    int code;
    bool write;
    DosStatus result;
  } cases[] = {
      {HostOp::Open, EROFS, 0, CRIT_WRITE_PROTECT, true, DOS_OK},
      {HostOp::Open, EROFS, 2, CRIT_WRITE_PROTECT, true, DOSERR_WRITE_PROTECT},
      {HostOp::Read, ENOMEDIUM, 0, CRIT_NOT_READY, false, DOS_OK},
      {HostOp::Read, ENOMEDIUM, 2, CRIT_NOT_READY, false, DOSERR_NOT_READY},
      {HostOp::Read, EIO, 2, CRIT_READ_FAULT, false, DOSERR_READ_FAULT},
      {HostOp::Write, EIO, 0, CRIT_WRITE_FAULT, true, DOS_OK},
      {HostOp::Write, EIO, 2, CRIT_WRITE_FAULT, true, DOSERR_WRITE_FAULT},
      {HostOp::ListDir, ENOMEDIUM, 0, CRIT_NOT_READY, false, DOS_OK},
      {HostOp::ListDir, ENOMEDIUM, 2, CRIT_NOT_READY, false, DOSERR_NOT_READY},
      {HostOp::StatFs, ENOMEDIUM, 2, CRIT_NOT_READY, false, DOSERR_NOT_READY},
  };
  for (const Case& c : cases) {
    calls.clear();
    answer = c.answer;
    DosStatus got = DOS_OK;
    DosHandle h = -1;
    size_t done = 0;
    char buf[16];
    // A count of 1 faults only the first host call, so a retry reaches the real file and can
    // succeed.
    auto inject = [&] { inject_host_error(c.op, c.host_errno, 1); };
    switch (c.op) {
      case HostOp::Open:
        inject();
        got = dos_open("D:\\DATA.TXT", OPEN_READWRITE, h);
        break;
      case HostOp::Read:
        ASSERT_EQ(DOS_OK, dos_open("D:\\DATA.TXT", OPEN_READ, h));
        inject();
        got = dos_read(h, buf, sizeof buf, done);
        if (got == DOS_OK) {
          EXPECT_EQ("payload", std::string(buf, done));
        }
        break;
      case HostOp::Write:
        ASSERT_EQ(DOS_OK, dos_open("D:\\DATA.TXT", OPEN_WRITE, h));
        inject();
        got = dos_write(h, "PAY", 3, done);
        if (got == DOS_OK) {
          EXPECT_EQ(3u, done);
        }
        break;
      case HostOp::ListDir: {
        inject();
        FindData fd;
        got = dos_find_first("D:\\*.*", 0, fd);
        break;
      }
      case HostOp::StatFs: {
        inject();
        DiskFigures f;
        // Drive D is 4 here but 3 for the handler, which counts A as 0.
        got = dos_disk_free(4, f);
        break;
      }
      default:
        break;
    }
    // h is still -1 after a failed open and in the rows that open nothing. Closing comes before
    // the checks, because a failed ASSERT leaves the test at once.
    if (h >= 0) dos_close(h);
    EXPECT_EQ(c.result, got) << int(c.op) << " errno " << c.host_errno << " answer " << c.answer;
    // One call is right for both answers: a retry succeeds the second time, and a fail ends the
    // access. This must be an ASSERT, as calls[0] is read next.
    ASSERT_EQ(1u, calls.size()) << int(c.op);
    EXPECT_EQ(3, calls[0].drive);
    EXPECT_EQ(c.code, calls[0].code);
    EXPECT_TRUE(calls[0].flags & CRIT_FLAG_RETRY);
    EXPECT_EQ(c.write, (calls[0].flags & CRIT_FLAG_WRITE) != 0);
    EXPECT_EQ(0, host_fs().delivered() - 1) << "the fault was used once";
    clear_injected_errors();
  }
  // The retried write put "PAY" over the first three bytes and opening for writing cut nothing
  // off, so "load" is still there.
  EXPECT_EQ("PAYload", t.read("d/data.txt"));
}

TEST_F(CriticalTest, WithoutHandlerAndOrdinaryErrors) {
  set_critical_error_handler(nullptr);
  inject_host_error(HostOp::Open, ENOMEDIUM, 1);
  DosHandle h;
  EXPECT_EQ(DOSERR_NOT_READY, dos_open("D:\\DATA.TXT", OPEN_READ, h));
  EXPECT_EQ(ENOMEDIUM, dos_last_error().host_errno);
  // The context is the host path the name resolved to, not the DOS path given by the caller.
  EXPECT_EQ(t.path("d/data.txt"), dos_last_error().path);

  // An ordinary error is no critical error: the handler is not asked.
  set_critical_error_handler(recording_handler);
  inject_host_error(HostOp::Open, EACCES, 1);
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("D:\\DATA.TXT", OPEN_READ, h));
  EXPECT_TRUE(calls.empty());

  // A full disk is a short count for DOS, not a failed call: the copy compares the count.
  ASSERT_EQ(DOS_OK, dos_open("D:\\DATA.TXT", OPEN_WRITE, h));
  inject_host_error(HostOp::Write, ENOSPC, 1);
  // Starts at 99 so that the check for 0 proves dos_write set it.
  size_t done = 99;
  EXPECT_EQ(DOS_OK, dos_write(h, "abc", 3, done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(DOSERR_DISK_FULL, dos_last_error().status);
  dos_close(h);

  // A handler that always answers retry on a medium that never comes back: the layer gives up.
  inject_host_error(HostOp::Open, ENOMEDIUM, CRIT_MAX_RETRIES + 10);
  // The fault is injected ten times more often than the retry limit, so the open cannot succeed by
  // outlasting it. `calls` was empty until here, so its size is the number of times this one open
  // asked.
  EXPECT_EQ(DOSERR_NOT_READY, dos_open("D:\\DATA.TXT", OPEN_READ, h));
  EXPECT_EQ(static_cast<size_t>(CRIT_MAX_RETRIES), calls.size());
}

}  // namespace
}  // namespace qv::dos
