// Watches the calls recorded in a call record from a thread of its own and reports a call
// that has not returned within a limit, once per call (and once more after each LookAgain).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "guard/call_record.h"

namespace zantrix::guard {

struct StuckCall {
  std::string path;  // empty when the module was not named
  ExtCall call = ExtCall::kNone;
  std::chrono::milliseconds running{0};
};

class Watchdog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // onStuck runs on the watchdog's thread; before it runs, the record marks the slot stuck.
  // now is read once per look, on the watchdog's thread.
  Watchdog(CallRecord& record, std::chrono::milliseconds limit, std::function<void(const StuckCall&)> onStuck,
           Clock now = std::chrono::steady_clock::now);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // How often it looks: an eighth of the limit, between 10 ms and half a second.
  std::chrono::milliseconds tick() const { return tick_; }
  // Any thread. The calls reported already that are still running are reported again, at a
  // look that begins at once: for an owner whose answer to a stuck call has changed since.
  void LookAgain();

 private:
  void Run();

  CallRecord& record_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds tick_;
  std::function<void(const StuckCall&)> onStuck_;
  Clock now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool again_ = false;
  std::thread thread_;
};

// The path the record names for key, or an empty string.
std::string NamedPath(const RecordLayout& layout, uint64_t key);

}  // namespace zantrix::guard
