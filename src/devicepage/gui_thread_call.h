// Carries a call made on another thread to the GUI thread and waits for its result. The GUI
// thread serves it whenever it dispatches events, also while a page pumps for its halt
// worker, so an extension calling the host from inside Halt or from a thread of its own is
// served there and never deadlocks with that wait.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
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

  // Who made a carried call: the address in its code and the name of the call, for a close
  // that refuses it.
  struct Origin {
    const void* caller = nullptr;
    const char* what = "";
  };

  // Cheap enough for the forwarding services, which run on every frame.
  bool OnGuiThread() const { return std::this_thread::get_id() == gui_; }

  // Runs f on the GUI thread: directly when already there, else queued and waited for.
  // The wait is ours rather than a blocking queued connection, and so is the hand-over of
  // the call, so that the thread sanitizer can follow both. Once closed, a call from another
  // thread is not run and answers refused; once sealed, no call is run at all.
  template <typename F, typename R = std::invoke_result_t<F&>, std::enable_if_t<!std::is_void_v<R>, int> = 0>
  R Call(F&& f, R refused = R{}, Origin origin = {}) {
    if (sealed_.load(std::memory_order_acquire)) return refused;
    if (OnGuiThread()) return f();
    std::mutex mutex;
    std::condition_variable served;
    bool done = false;
    R result = refused;
    auto finish = [&](const R& r) {
      std::lock_guard<std::mutex> lock(mutex);
      result = r;
      done = true;
      served.notify_one();  // under the lock: the caller's frame outlives the notification
    };
    if (!Post([&] { finish(f()); }, [&] { finish(refused); }, origin)) return refused;
    std::unique_lock<std::mutex> lock(mutex);
    served.wait(lock, [&] { return done; });
    return result;
  }

  // The same for a call without a result; once closed it is not run.
  template <typename F, std::enable_if_t<std::is_void_v<std::invoke_result_t<F&>>, int> = 0>
  void Call(F&& f) {
    Call(
        [&] {
          f();
          return true;
        },
        false);
  }

  // GUI thread. Answers every call still waiting with its refusal, without running it, and
  // refuses the calls that come later; calls on the GUI thread itself still run. told hears
  // of each call refused so, before its caller does.
  void Close(const std::function<void(const Origin&)>& told = {}) {
    std::deque<Carried> calls;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      closed_ = true;
      calls.swap(queue_);
    }
    for (auto& call : calls) {
      if (told) told(call.origin);
      call.refuse();
    }
  }

  // Closes, and refuses the calls made on the GUI thread too: what they would serve is gone.
  void Seal() {
    Close();
    sealed_.store(true, std::memory_order_release);
  }

 protected:
  // One event per carried call; each serves every call queued by then.
  void customEvent(QEvent*) override { Serve(); }

 private:
  struct Carried {
    std::function<void()> run;
    std::function<void()> refuse;
    Origin origin;
  };
  // The call travels in a queue of ours, under a lock the thread sanitizer sees; the event
  // Qt carries holds nothing but its type, which only Qt reads. False once closed.
  // The event is made under the lock that Serve takes before Qt frees it, so that the
  // thread sanitizer sees its making happen before its freeing.
  template <typename G, typename H>
  bool Post(G&& run, H&& refuse, const Origin& origin) {
    QEvent* event = nullptr;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (closed_) return false;
      queue_.push_back(Carried{std::forward<G>(run), std::forward<H>(refuse), origin});
      event = new QEvent(ServeEventType());
    }
    QCoreApplication::postEvent(this, event);
    return true;
  }
  void Serve() {
    std::deque<Carried> calls;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      calls.swap(queue_);
    }
    for (auto& call : calls) call.run();
  }
  static QEvent::Type ServeEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  std::mutex queueMutex_;
  std::deque<Carried> queue_;
  bool closed_ = false;
  std::atomic<bool> sealed_{false};
  const std::thread::id gui_;
};

}  // namespace zantrix::devicepage
