#include "format/write_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/testing/qt_printers.h"
#include "platform/linux/error_codes.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

TEST(ErrorCodeText, DiskFullHasItsText) {
  EXPECT_EQ(ErrorCodeText(platform::ERROR_DISK_FULL), QStringLiteral("112 - Недостаточно места на устройстве"));
  EXPECT_EQ(ErrorCodeText(4242), QStringLiteral("4242"));
}

// Whatever a write on Linux fails with, the format log says it in words.
TEST(ErrorCodeText, EveryCodeOfTheLinuxBackendHasAText) {
  for (int err = 1; err < 134; ++err) {
    for (const bool gone : {false, true}) {
      const uint32_t code = platform::linuxbackend::WindowsCodeForErrno(err, gone);
      EXPECT_TRUE(ErrorCodeText(code).contains(QStringLiteral(" - ")))
          << strerrorname_np(err) << " gone=" << gone << " gives " << code;
    }
  }
}

}  // namespace
}  // namespace bramlex::format
