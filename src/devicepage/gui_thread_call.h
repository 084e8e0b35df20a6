// Carries a call made on another thread to the GUI thread and waits for its result. The GUI
// thread serves it whenever it dispatches events, also while a page pumps for its halt
// worker, so an extension calling the host from inside Halt or from a thread of its own is
// served there and never deadlocks with that wait.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace zantrix::devicepage {

class GuiThreadCall : public QObject {
  Q_OBJECT

 public:
  // Serves calls on the thread that creates it.
  explicit GuiThreadCall(QObject* parent = nullptr) : QObject(parent), gui_(std::this_thread::get_id()) {}

  // Cheap enough for the forwarding services, which run on every frame.
  bool OnGuiThread() const { return std::this_thread::get_id() == gui_; }

  // Runs f on the GUI thread: directly when already there, else queued and waited for.
  // The wait is ours rather than a blocking queued connection, and so is the hand-over of
  // the call, so that the thread sanitizer can follow both.
  template <typename F>
  auto Call(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (OnGuiThread()) return f();
    std::mutex mutex;
    std::condition_variable served;
    bool done = false;
    if constexpr (std::is_void_v<R>) {
      Post([&] {
        f();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        served.notify_one();  // under the lock: the caller's frame outlives the notification
      });
      std::unique_lock<std::mutex> lock(mutex);
      served.wait(lock, [&] { return done; });
    } else {
      R result{};
      Post([&] {
        R r = f();
        std::lock_guard<std::mutex> lock(mutex);
        result = r;
        done = true;
        served.notify_one();
      });
      std::unique_lock<std::mutex> lock(mutex);
      served.wait(lock, [&] { return done; });
      return result;
    }
  }

 protected:
  // One event per carried call; each serves every call queued by then.
  void customEvent(QEvent*) override { Serve(); }

 private:
  // The call travels in a queue of ours, under a lock the thread sanitizer sees; the event
  // Qt carries holds nothing but its type, which only Qt reads.
  template <typename G>
  void Post(G&& g) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queue_.emplace_back(std::forward<G>(g));
    }
    QCoreApplication::postEvent(this, new QEvent(ServeEventType()));
  }
  void Serve() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      calls.swap(queue_);
    }
    for (auto& call : calls) call();
  }
  static QEvent::Type ServeEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  const std::thread::id gui_;
};

}  // namespace zantrix::devicepage
