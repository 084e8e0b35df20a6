// Carries a call made on another thread to the GUI thread and waits for its result. The GUI
// thread serves it whenever it dispatches events, also while a page pumps for its halt
// worker, so an extension calling the host from inside Halt or from a thread of its own is
// served there and never deadlocks with that wait.
#pragma once

#include <QObject>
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
  template <typename F>
  auto Call(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (OnGuiThread()) return f();
    if constexpr (std::is_void_v<R>) {
      QMetaObject::invokeMethod(this, [&f] { f(); }, Qt::BlockingQueuedConnection);
    } else {
      R result{};
      QMetaObject::invokeMethod(this, [&f, &result] { result = f(); }, Qt::BlockingQueuedConnection);
      return result;
    }
  }

 private:
  const std::thread::id gui_;
};

}  // namespace zantrix::devicepage
