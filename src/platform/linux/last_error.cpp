/*
 * Records a failure twice: in a thread-local record, which Code reads and Succeed marks as over,
 * and in latest_, which the threads share under mutex_. Text looks for the record that holds the
 * code asked about and passes its errno to ErrnoText.
 */
#include "platform/linux/last_error.h"

#include "platform/linux/error_codes.h"
#include "platform/win_errors.h"

namespace bramlex::platform::linuxbackend {
namespace {

struct ThreadFailure {
  uint32_t code = 0;
  int err = 0;
  bool standing = false;  // no call of this thread has succeeded since
};
thread_local ThreadFailure tFailure;

}  // namespace

void LastError::Fail(uint32_t code, int err) {
  tFailure = {code, err, true};
  const std::lock_guard lock(mutex_);
  latest_ = {code, err};
}

// The code and errno stay in place, because Text may still fall back on them.
void LastError::Succeed() { tFailure.standing = false; }

uint32_t LastError::Code() const { return tFailure.standing ? tFailure.code : ERROR_SUCCESS; }

QString LastError::Text(uint32_t code) const {
  int err = 0;
  if (tFailure.standing && tFailure.code == code) {
    err = tFailure.err;
  } else {
    Failure latest;
    {
      const std::lock_guard lock(mutex_);
      latest = latest_;
    }
    if (latest.code == code) {
      err = latest.err;
    } else if (tFailure.code == code) {
      err = tFailure.err;
    }
  }
  return ErrnoText(err != 0 ? err : ErrnoForWindowsCode(code));
}

}  // namespace bramlex::platform::linuxbackend
