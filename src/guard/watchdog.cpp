/*
 * Polls the record's call slots on a thread of its own and hands calls that outlast the limit to a
 * callback. Run remembers what it saw in each slot and measures from there. The mutex guards stop_
 * and again_, through which the destructor and LookAgain cut its wait short.
 */
#include "guard/watchdog.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zantrix::guard {

// A path that fills its field without a terminator counts as unnamed.
std::string NamedPath(const RecordLayout& layout, uint64_t key) {
  if (key == 0) return {};
  for (const RecordModule& m : layout.modules) {
    if (std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m.key)).load(std::memory_order_acquire) != key) continue;
    size_t n = strnlen(m.path, sizeof m.path);
    return n < sizeof m.path ? std::string(m.path, n) : std::string();
  }
  return {};
}

// A limit of 10000 ms gives 1250, cut to a tick of 500; 40 ms gives 5, raised to 10.
Watchdog::Watchdog(CallRecord& record, std::chrono::milliseconds limit, std::function<void(const StuckCall&)> onStuck,
                   Clock now)
    : record_(record),
      limit_(limit),
      tick_(std::clamp(limit / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(500))),
      onStuck_(std::move(onStuck)),
      now_(std::move(now)) {
  // Started last, when the members Run uses are ready.
  thread_ = std::thread([this] { Run(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Waits for a running onStuck_ to return.
  thread_.join();
}

void Watchdog::LookAgain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    again_ = true;
  }
  wake_.notify_all();
}

void Watchdog::Run() {
  using Clock = std::chrono::steady_clock;
  struct Seen {
    uint64_t module = 0;
    uint32_t seq = 0;
    Clock::time_point since;
    bool reported = false;
  } seen[kSlotCount];
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, tick_, [this] { return stop_ || again_; });
    if (stop_) break;
    if (again_) {
      again_ = false;
      // since stays, so a call already over the limit is reported at this look.
      for (Seen& s : seen) s.reported = false;
    }
    RecordLayout& layout = *record_.layout();
    Clock::time_point now = now_();
    for (int i = 0; i < kSlotCount; ++i) {
      RecordSlot& slot = layout.callSlots[i];
      uint64_t module = std::atomic_ref<uint64_t>(slot.module).load(std::memory_order_acquire);
      uint32_t seq = std::atomic_ref<uint32_t>(slot.seq).load(std::memory_order_relaxed);
      Seen& s = seen[i];
      // A new module or seq means another call, and timing starts at this look, up to about a tick
      // after the call began.
      if (module == 0 || module != s.module || seq != s.seq) {
        s = Seen{module, seq, now, false};
        continue;
      }
      if (s.reported || now - s.since < limit_) continue;
      s.reported = true;
      StuckCall stuck;
      stuck.call = static_cast<ExtCall>(std::atomic_ref<uint32_t>(slot.call).load(std::memory_order_relaxed));
      stuck.path = NamedPath(layout, module);
      stuck.running = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.since);
      // Marked first, because onStuck_ may end the process.
      std::atomic_ref<int32_t>(layout.header.stuckSlot).store(i, std::memory_order_release);
      // Lets onStuck_ call LookAgain, which takes the same mutex.
      lock.unlock();
      onStuck_(stuck);
      lock.lock();
    }
  }
}

}  // namespace zantrix::guard
