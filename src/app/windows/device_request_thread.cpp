#include "app/windows/device_request_thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace bramlex::app {

DeviceRequestThread::~DeviceRequestThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DeviceRequestThread::Run(const std::function<void()>& request) {
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  {
    std::lock_guard lock(mutex_);
    waiter_ = QAbstractEventDispatcher::instance();
    pending_ = &request;
    done_ = false;
  }
  changed_.notify_all();

  // Events are handled until the request is done; the thread's wake-up after
  // the request makes the wait for more events return.
  const auto finished = [this] {
    std::lock_guard lock(mutex_);
    return done_;
  };
  while (!finished()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void DeviceRequestThread::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
    if (quit_) return;
    const std::function<void()>* request = pending_;
    lock.unlock();
    (*request)();
    lock.lock();
    pending_ = nullptr;
    done_ = true;
    if (waiter_ != nullptr) waiter_->wakeUp();
  }
}

}  // namespace bramlex::app
