#pragma once
// A thread of the main window that makes the device requests of a format run,
// one at a time, while the window's own thread goes on handling its messages:
// a slow write never freezes the window, and Stop is answered at once. The
// platform is touched by one thread at a time: the window's thread waits (in
// its event loop) until each request has returned.

#include <QAbstractEventDispatcher>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bramlex::app {

class DeviceRequestThread {
 public:
  DeviceRequestThread() = default;
  ~DeviceRequestThread();
  DeviceRequestThread(const DeviceRequestThread&) = delete;
  DeviceRequestThread& operator=(const DeviceRequestThread&) = delete;

  // Runs `request` on the thread and handles this thread's events until it
  // has returned. Call from the thread that runs the application's events.
  void Run(const std::function<void()>& request);

 private:
  void Serve();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  QAbstractEventDispatcher* waiter_ = nullptr;  // of the thread that waits for the request
  const std::function<void()>* pending_ = nullptr;
  bool done_ = false;
  bool quit_ = false;
};

}  // namespace bramlex::app
