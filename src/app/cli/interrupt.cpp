#include "app/cli/interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace bramlex::cli {
namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t lastSignal = 0;

extern "C" void OnInterrupt(int signal) {
  lastSignal = signal;
  requested = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool InterruptRequested() { return requested != 0; }

void ClearInterruptRequest() { requested = 0; }

void RequestInterrupt(int signal) {
  lastSignal = signal;
  requested = 1;
}

int InterruptSignal() { return lastSignal; }

// The three signals stay blocked except while waiting in ppoll, so a signal
// that comes between the check of the flag and the wait still ends the wait.
bool ReadLineUnlessInterrupted(int fd, QString& line) {
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  QByteArray bytes;
  bool gotLine = false;
  for (;;) {
    if (InterruptRequested()) break;
    pollfd input{fd, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &previous) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gotLine = !bytes.isEmpty();
      break;
    }
    if (c == '\n') {
      gotLine = true;
      break;
    }
    bytes.append(c);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!gotLine || InterruptRequested()) return false;
  while (bytes.endsWith('\r')) bytes.chop(1);
  line = QString::fromUtf8(bytes);
  return true;
}

}  // namespace bramlex::cli
