// Runs a halt on a worker thread of its own while the GUI thread keeps dispatching every
// event (timers, repaint, other pages, the log window), and returns when the worker has
// ended. A quit request that arrives meanwhile is held back until then and issued again.
#pragma once

#include <functional>

namespace zantrix::devicepage {

enum class HaltRan {
  kOnWorker,
  // No thread could be started: the halt ran on the calling thread instead.
  kOnCallingThread,
};

struct HaltResult {
  HaltRan ran = HaltRan::kOnWorker;
  bool quitTaken = false;  // a quit arrived during the wait and was issued again afterwards
};

// GUI thread. note runs each time a wait takes a quit request to hold it back, as it takes it:
// whoever must know at once that the program is asked to end (a halt that never returns
// holds the request for ever) is told there. Empty: nobody is.
void SetHeldQuitNote(std::function<void()> note);

// Hook for tests: makes the next thread start fail as if the system had no threads left.
void FailNextHaltThreadStartForTest();

// GUI thread. body must not throw.
HaltResult RunHaltOnWorker(const std::function<void()>& body);

}  // namespace zantrix::devicepage
