#include "platform/linux/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <latch>
#include <thread>

#include "platform/win_errors.h"

namespace bramlex::platform::linuxbackend {
namespace {

QString Text(int err) { return QString::fromLocal8Bit(strerror(err)); }

// Two disks of a batch fail on their own threads with one code from two
// errnos: each thread reads the text of its own failure.
TEST(LastError, EachThreadReadsTheTextOfItsOwnFailureOfACode) {
  LastError last;
  std::latch firstFailed{1}, secondFailed{1};
  QString firstText, secondText;
  uint32_t firstCode = 0;
  std::thread first([&] {
    last.Fail(ERROR_DEV_NOT_EXIST, ENXIO);
    firstFailed.count_down();
    secondFailed.wait();
    firstCode = last.Code();
    firstText = last.Text(ERROR_DEV_NOT_EXIST);
  });
  std::thread second([&] {
    firstFailed.wait();
    last.Fail(ERROR_DEV_NOT_EXIST, ENOMEDIUM);
    secondFailed.count_down();
    secondText = last.Text(ERROR_DEV_NOT_EXIST);
  });
  first.join();
  second.join();
  EXPECT_EQ(firstCode, ERROR_DEV_NOT_EXIST);
  EXPECT_EQ(firstText, Text(ENXIO));
  EXPECT_EQ(secondText, Text(ENOMEDIUM));
  EXPECT_EQ(last.Code(), ERROR_SUCCESS) << "this thread has not failed";
}

// The window's device requests run on a worker; the window reads the text.
TEST(LastError, ACodeFromAnotherThreadHasTheTextOfTheFailureThatGaveIt) {
  LastError last;
  last.Fail(ERROR_GEN_FAILURE, EPROTO);  // an earlier failure of this thread
  last.Succeed();
  std::thread([&] { last.Fail(ERROR_GEN_FAILURE, ENODATA); }).join();
  EXPECT_EQ(last.Code(), ERROR_SUCCESS);
  EXPECT_EQ(last.Text(ERROR_GEN_FAILURE), Text(ENODATA));

  // This thread's own failure, later calls of it succeeded since, and another failure elsewhere.
  last.Fail(ERROR_NOT_READY, EAGAIN);
  last.Succeed();
  std::thread([&] { last.Fail(ERROR_IO_DEVICE, EIO); }).join();
  EXPECT_EQ(last.Text(ERROR_NOT_READY), Text(EAGAIN));
  // A code no failure gave: the text of its closest errno.
  EXPECT_EQ(last.Text(ERROR_WRITE_PROTECT), Text(EROFS));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
