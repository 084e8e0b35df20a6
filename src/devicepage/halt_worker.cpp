#include "devicepage/halt_worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace zantrix::devicepage {
namespace {

std::atomic<bool> failNextStart{false};
// GUI thread only.
std::function<void()> heldQuitNote;

// Takes the application's quit event while installed; the wait issues it again later.
class QuitGate : public QObject {
 public:
  QuitGate() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }
  ~QuitGate() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }
  bool taken() const { return taken_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the application's own events are looked at: the others include events other
    // threads posted (carried calls, the worker's wake-up), handed over by Qt's own locks.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      taken_ = true;
      if (heldQuitNote) heldQuitNote();
      return true;
    }
    return false;
  }

 private:
  bool taken_ = false;
};

// Receives the worker's wake-up, which ends the GUI thread's wait for events.
class Waker : public QObject {};

}  // namespace

void SetHeldQuitNote(std::function<void()> note) { heldQuitNote = std::move(note); }

void FailNextHaltThreadStartForTest() { failNextStart.store(true); }

HaltResult RunHaltOnWorker(const std::function<void()>& body) {
  HaltResult result;
  if (!QCoreApplication::instance()) {
    // Nothing to pump without an application.
    body();
    result.ran = HaltRan::kOnCallingThread;
    return result;
  }
  Waker waker;
  std::atomic<bool> done{false};
  std::thread worker;
  // Made here and freed here by Qt once delivered: an event made on the worker would be
  // handed to this thread through Qt's own lock, which the thread sanitizer cannot see.
  auto wakeUp = std::make_unique<QEvent>(QEvent::User);
  try {
    if (failNextStart.exchange(false))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker = std::thread([&, event = wakeUp.get()] {
      body();
      done.store(true, std::memory_order_release);
      QCoreApplication::postEvent(&waker, event);
    });
    (void)wakeUp.release();  // the worker posts it; Qt owns it from then on
  } catch (const std::system_error&) {
    body();
    result.ran = HaltRan::kOnCallingThread;
    return result;
  }
  {
    QuitGate gate;
    while (!done.load(std::memory_order_acquire))
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The worker has posted its wake-up; joining waits only for it to return.
    worker.join();
    result.quitTaken = gate.taken();
  }
  // Issued again as the event it was, sent at once: QCoreApplication::quit() does nothing
  // outside exec(), a posted Quit is dropped by the next loop that starts, and whoever ends
  // the program on a quit (the main window's close path) takes the event.
  if (result.quitTaken) {
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  }
  return result;
}

}  // namespace zantrix::devicepage
