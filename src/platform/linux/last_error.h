#pragma once
// The last error as the backend keeps it: per thread, as the system keeps its
// own, and with the errno each failure came from, so that the system's text of
// a code is the text of the failure that gave it, even where two errnos give
// the one code (ENXIO and ENOMEDIUM both give ERROR_DEV_NOT_EXIST).

#include <QString>
#include <cstdint>
#include <mutex>

namespace bramlex::platform::linuxbackend {

class LastError {
 public:
  // This thread's call failed with `code`; `err` is the errno it came from
  // (positive), 0 when none did.
  void Fail(uint32_t code, int err);
  // This thread's call succeeded.
  void Succeed();
  // This thread's last error.
  uint32_t Code() const;
  // The text of `code`: that of this thread's last failure while it still
  // stands; else, for a code that came from another thread (a request made on
  // a worker for this one), that of the latest failure anywhere; else that of
  // this thread's latest failure; whichever of them gave this very code. A
  // code none of them gave has the text of its closest errno.
  QString Text(uint32_t code) const;

 private:
  struct Failure {
    uint32_t code = 0;
    int err = 0;
  };
  mutable std::mutex mutex_;
  Failure latest_;  // the latest failure of any thread
};

}  // namespace bramlex::platform::linuxbackend
